#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The command line: --help and --version are answered with no display at all (so before any
window, tray icon or application object exists); Qt's own options are left to Qt; anything else
is refused with a clear error before the program starts.

    test_command_line.py PROGRAM VERSION
"""
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM, VERSION = sys.argv[1:3]
del sys.argv[1:3]


def run(arguments, platform):
    """Runs the program with no display; `platform` is Qt's platform plugin. With "xcb" and no
    DISPLAY, creating the application object fails at once: a zero exit proves none was made."""
    with tempfile.TemporaryDirectory() as home:
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": home,
               "XDG_STATE_HOME": home, "XDG_RUNTIME_DIR": home, "TMPDIR": home,
               "QT_QPA_PLATFORM": platform, "TIRSOLET_AUDIO_DRIVER": "simulated", "LANG": "C.UTF-8"}
        for inherited in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if inherited in os.environ:
                env[inherited] = os.environ[inherited]
        # A program that started its tray instead of answering would still be running: the
        # time-out ends the test then.
        return subprocess.run([PROGRAM, *arguments], env=env, capture_output=True, text=True,
                              timeout=60)


class Answers(unittest.TestCase):
    def test_version_and_help_without_a_display(self):
        for arguments in (["--version"], ["-v"], ["-platform", "offscreen", "--version"]):
            with self.subTest(arguments=arguments):
                answer = run(arguments, platform="xcb")
                self.assertEqual((answer.returncode, answer.stdout, answer.stderr),
                                 (0, f"tirsolet {VERSION}\n", ""))
        for arguments in (["--help"], ["-h"]):
            with self.subTest(arguments=arguments):
                answer = run(arguments, platform="xcb")
                self.assertEqual(answer.returncode, 0, answer.stderr)
                self.assertEqual(answer.stderr, "")
                self.assertTrue(answer.stdout.startswith("Uso: tirsolet [opciones]\n"))
                for option in ("-h, --help", "-v, --version"):
                    self.assertIn(option, answer.stdout)

    def test_without_options_the_program_needs_its_display(self):
        # The counterpart of the test above: the same start with no option does try to open the
        # display, and fails without one.
        self.assertNotEqual(run([], platform="xcb").returncode, 0)


class Refusals(unittest.TestCase):
    CASES = [
        # (arguments, the argument the error names)
        (["--bogus"], "bogus"),
        (["grabacion.wav"], "grabacion.wav"),
        # Qt takes its own option and its value; only what is left is refused.
        (["-platform", "offscreen", "--bogus"], "bogus"),
        # A word after one dash is one option: "-reverse" (Qt's) does not hold "-v".
        (["-reverse", "--bogus"], "bogus"),
    ]

    def test_unknown_arguments_are_named_and_refused_before_start(self):
        for arguments, named in self.CASES:
            with self.subTest(arguments=arguments):
                answer = run(arguments, platform="offscreen")
                self.assertEqual(answer.returncode, 2, answer.stdout + answer.stderr)
                self.assertEqual(answer.stdout, "")
                self.assertIn(named, answer.stderr)
                self.assertIn("tirsolet --help", answer.stderr)
                self.assertNotIn("platform", answer.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
