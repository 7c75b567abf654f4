#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/install-deps.sh decides which Debian packages to install: driven here with stand-ins
for dpkg-query and apt-get that play a machine's installed packages and apt's answers, and log
every call to apt.

    test_install_deps.py SCRIPTS_DIR
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = pathlib.Path(sys.argv.pop(1)).resolve()
SERVERS = {"pulseaudio", "pipewire", "pipewire-pulse", "wireplumber"}

DPKG_QUERY = r"""#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE: "installed" for the packages in $STUB_INSTALLED.
for pkg; do :; done
case " $STUB_INSTALLED " in
  *" $pkg "*) echo installed ;;
  *) echo "dpkg-query: no packages found matching $pkg" >&2; exit 1 ;;
esac
"""

APT_GET = r"""#!/bin/sh
# Logs its arguments. "-s install PKG...": plans an "Inst" of each package and the "Remv" lines of
# $STUB_REMOVES ("pkg=victim,victim pkg2=victim"); fails for a package in $STUB_UNKNOWN.
echo "$*" >>"$STUB_LOG"
simulate=0; packages=""; seen_install=0
for arg; do
  case "$arg" in
    -s) simulate=1 ;;
    install) seen_install=1 ;;
    -*) ;;
    *) [ $seen_install -eq 1 ] && packages="$packages $arg" ;;
  esac
done
[ $simulate -eq 1 ] || exit 0
for pkg in $packages; do
  case " $STUB_UNKNOWN " in
    *" $pkg "*) echo "E: Package '$pkg' has no installation candidate" >&2; exit 100 ;;
  esac
done
for pkg in $packages; do
  echo "Inst $pkg (1.0 Debian:12/stable [amd64])"
  for rule in $STUB_REMOVES; do
    if [ "${rule%%=*}" = "$pkg" ]; then
      for victim in $(echo "${rule#*=}" | tr , ' '); do echo "Remv $victim [1.0]"; done
    fi
  done
done
"""


def read_list(name):
    names = set()
    for line in (SCRIPTS / "packages" / f"{name}.txt").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            names.add(line)
    return names


LISTS = {p.stem: read_list(p.stem) for p in (SCRIPTS / "packages").glob("*.txt")}
EVERY_PACKAGE = set().union(*LISTS.values())
AUDIO = LISTS["audio-pulseaudio"] | LISTS["audio-pipewire"]
# The shell rigs' packages that no other list names.
SHELLS_ONLY = LISTS["shells"] - set().union(*(v for k, v in LISTS.items() if k != "shells"))
# The audio rig's packages that no other list names (dbus serves the tray rig too).
AUDIO_ONLY = AUDIO - set().union(*(v for k, v in LISTS.items() if not k.startswith("audio-")))


class Machine:
    """A run of install-deps.sh on a machine with the given packages installed."""

    def __init__(self, profile, installed, ci=False, removes="", unknown="", extra_env=None):
        with tempfile.TemporaryDirectory() as tmp:
            stubs = pathlib.Path(tmp)
            for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET),
                               ("sudo", '#!/bin/sh\nexec "$@"\n')):
                (stubs / name).write_text(text)
                (stubs / name).chmod(0o755)
            log = stubs / "apt.log"
            log.touch()
            env = {
                "PATH": f"{stubs}:/usr/bin:/bin",
                "HOME": tmp,
                "STUB_INSTALLED": " ".join(sorted(installed)),
                "STUB_LOG": str(log),
                "STUB_REMOVES": removes,
                "STUB_UNKNOWN": unknown,
            }
            if ci:
                env["CI"] = "true"
            env.update(extra_env or {})
            run = subprocess.run([str(SCRIPTS / "install-deps.sh"), profile], env=env,
                                 capture_output=True, text=True, timeout=60)
            self.returncode = run.returncode
            self.stderr = run.stderr
            self.apt_calls = log.read_text().splitlines()

    def installs(self):
        """The real (not simulated) installs: (whether without recommends, packages) each."""
        for call in self.apt_calls:
            words = call.split()
            if "install" in words and "-s" not in words:
                yield ("--no-install-recommends" in words,
                       {w for w in words[words.index("install") + 1:] if not w.startswith("-")})

    def installed_by_apt(self):
        """The packages of the real installs, empty when there was none."""
        return set().union(*(packages for _, packages in self.installs()))

    def installed_without_recommends(self):
        return set().union(*(packages for bare, packages in self.installs() if bare))


class FreshMachine(unittest.TestCase):
    def test_run_installs_only_building_and_running(self):
        machine = Machine("run", installed=set())
        self.assertEqual(machine.returncode, 0, machine.stderr)
        self.assertEqual(machine.installed_by_apt(), LISTS["build"] | LISTS["app"])
        for unwanted in SERVERS | {"xvfb", "trayer", "libgtest-dev", "libbenchmark-dev", "lintian"}:
            self.assertNotIn(unwanted, machine.installed_by_apt())

    def test_apt_is_updated_and_simulated_before_installing(self):
        machine = Machine("run", installed=set())
        kinds = ["update" if "update" in c.split() else "simulate" if "-s" in c.split()
                 else "install" for c in machine.apt_calls]
        self.assertEqual(kinds, ["update", "simulate", "install"])


class NothingMissing(unittest.TestCase):
    def test_no_apt_call_at_all(self):
        for profile in ("run", "test", "bench", "package"):
            for ci in (False, True):
                with self.subTest(profile=profile, ci=ci):
                    machine = Machine(profile, installed=EVERY_PACKAGE, ci=ci)
                    self.assertEqual(machine.returncode, 0, machine.stderr)
                    self.assertEqual(machine.apt_calls, [])


class AudioServers(unittest.TestCase):
    """Which audio packages the test and benchmark set-ups install, by what the machine has."""

    CASES = [
        # (CI, audio packages already installed, audio packages expected to be installed)
        (False, set(), {"pulseaudio", "pulseaudio-utils"}),
        (False, {"pipewire"}, {"pulseaudio", "pulseaudio-utils"}),
        (False, {"pulseaudio"}, {"pulseaudio-utils"}),
        (False, {"pipewire", "pipewire-pulse"}, {"wireplumber", "pulseaudio-utils"}),
        (False, {"pulseaudio", "pipewire", "pipewire-pulse"}, {"wireplumber", "pulseaudio-utils"}),
        (True, set(), {"pulseaudio", "pulseaudio-utils", "pipewire", "pipewire-pulse",
                       "wireplumber"}),
        (True, {"pipewire", "pipewire-pulse", "wireplumber"}, {"pulseaudio", "pulseaudio-utils"}),
    ]

    def test_servers_by_machine(self):
        for profile in ("test", "bench"):
            for ci, present, expected in self.CASES:
                with self.subTest(profile=profile, ci=ci, present=sorted(present)):
                    installed = (EVERY_PACKAGE - AUDIO_ONLY) | present
                    machine = Machine(profile, installed=installed, ci=ci)
                    self.assertEqual(machine.returncode, 0, machine.stderr)
                    self.assertEqual(machine.installed_by_apt(), expected)

    def test_run_and_package_install_no_server(self):
        for profile in ("run", "package"):
            with self.subTest(profile=profile):
                machine = Machine(profile, installed=set(), ci=True)
                self.assertEqual(machine.returncode, 0, machine.stderr)
                self.assertFalse(machine.installed_by_apt() & AUDIO_ONLY)


class DesktopShells(unittest.TestCase):
    """The whole desktops of the shell rigs: on a throw-away machine or when asked for, without
    what they only recommend; never on a developer's machine unasked, never for the other uses."""

    def test_by_machine(self):
        base = EVERY_PACKAGE - SHELLS_ONLY
        cases = [
            # (CI, TIRSOLET_SHELL_RIGS, shells installed)
            (True, None, True),
            (False, "1", True),
            (False, None, False),
            (False, "0", False),
        ]
        for ci, opt_in, expected in cases:
            with self.subTest(ci=ci, opt_in=opt_in):
                env = {} if opt_in is None else {"TIRSOLET_SHELL_RIGS": opt_in}
                machine = Machine("test", installed=base, ci=ci, extra_env=env)
                self.assertEqual(machine.returncode, 0, machine.stderr)
                wanted = SHELLS_ONLY
                self.assertEqual(machine.installed_by_apt(), wanted if expected else set())
                self.assertEqual(machine.installed_without_recommends(),
                                 wanted if expected else set())

    def test_other_lists_keep_their_recommends(self):
        machine = Machine("test", installed=set(), ci=True)
        self.assertEqual(machine.returncode, 0, machine.stderr)
        self.assertFalse(machine.installed_without_recommends() & LISTS["build"])
        self.assertLessEqual(LISTS["build"] | LISTS["rigs"], machine.installed_by_apt())

    def test_other_uses_install_no_shell(self):
        for profile in ("run", "bench", "package"):
            with self.subTest(profile=profile):
                machine = Machine(profile, installed=set(), ci=True,
                                  extra_env={"TIRSOLET_SHELL_RIGS": "1"})
                self.assertEqual(machine.returncode, 0, machine.stderr)
                self.assertFalse(machine.installed_by_apt() & {"gnome-shell", "sway",
                                                                "plasma-workspace"})

    def test_a_removal_by_a_shell_is_refused(self):
        machine = Machine("test", installed=EVERY_PACKAGE - {"sway"}, ci=True,
                          removes="sway=swaylock-effects")
        self.assertNotEqual(machine.returncode, 0)
        self.assertEqual(machine.installed_by_apt(), set())
        self.assertRegex(machine.stderr, r"sway conflicts with .*swaylock-effects")


class Refusals(unittest.TestCase):
    def test_a_removal_is_refused_and_named(self):
        # A PipeWire desktop: PulseAudio would take pipewire-audio and GNOME's core with it.
        installed = (EVERY_PACKAGE - AUDIO_ONLY) | {"pipewire", "pipewire-pulse", "wireplumber"}
        machine = Machine("test", installed=installed, ci=True,
                          removes="pulseaudio=pipewire-audio,gnome-core")
        self.assertNotEqual(machine.returncode, 0)
        self.assertEqual(machine.installed_by_apt(), set())
        self.assertRegex(machine.stderr, r"pulseaudio conflicts with .*pipewire-audio gnome-core")
        self.assertIn("Nothing was installed", machine.stderr)

    def test_a_package_apt_cannot_install_stops_everything(self):
        machine = Machine("run", installed=set(), unknown="qt6-base-dev")
        self.assertNotEqual(machine.returncode, 0)
        self.assertEqual(machine.installed_by_apt(), set())
        self.assertIn("apt cannot install", machine.stderr)

    def test_an_unknown_use_is_a_usage_error(self):
        for arguments in ("", "everything"):
            with self.subTest(arguments=arguments):
                machine = Machine(arguments, installed=set())
                self.assertEqual(machine.returncode, 2)
                self.assertEqual(machine.apt_calls, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
