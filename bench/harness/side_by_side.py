#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Side-by-side figures of Tirsolet beside a peer program, measured whole-process.

    side_by_side.py --build DIR COMMAND [--rounds N] [--seconds S] [--server KIND]

Commands:
  core     the capture core (tirsolet_core_recorder) beside arecord through the ALSA PulseAudio
           plugin: CPU per recorded second, same seconds, Stereo16bit48000Hz (default 10 s).
  program  the real tirsolet under Xvfb and trayer, used like a person (icon docked, the format
           chosen in its options window, a double click on the icon), recording 30 s, ended by
           SIGTERM, which keeps the recording; whole-process CPU from exec to exit, beside
           arecord's whole process recording the same seconds.
  idle     resident memory (smaps_rollup) of tirsolet idle with its icon docked, beside the
           minimal Qt tray program with the same four-entry menu; context switches while idle.
  startup  CPU from exec to the icon docked: tirsolet beside the minimal program.

Every recording figure is measured on two rigs: a source fed by a player at 20 ms latency
(the server then sends about 200 packets a second to every recording client), and a source
whose pace is set by the rig's pacer and by the recorders' own fragment size. Rounds interleave
the programs (A, B, A, B...); each figure is printed as the median of the per-round ratios with
their minimum and maximum. Every rig is started and stopped here, in a private temporary folder.
"""

import argparse
import contextlib
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RIGS = os.path.join(ROOT, "tests", "rigs")
ARECORD = ["arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-r", "48000", "-c", "2"]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def log(text):
    print(text, flush=True)


class Failure(Exception):
    """A step of a benchmark that did not work; the figure is not printed."""


# ---- Processes ----------------------------------------------------------------------------------


def spawn(args, env=None, log_file=None):
    out = open(log_file, "ab") if log_file else subprocess.DEVNULL
    try:
        return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=out if log_file else subprocess.DEVNULL,
                                start_new_session=True)
    finally:
        if log_file:
            out.close()


def reap(process, timeout=None):
    """Waits for the process to end; returns (exit status, CPU seconds of all its threads)."""
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG if deadline else 0)
        if pid == process.pid:
            break
        if time.monotonic() > deadline:
            process.kill()
            deadline = None
            continue
        time.sleep(0.05)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_utime + usage.ru_stime


def run_measured(args, env, timeout, log_file):
    """Runs a program to its end; returns what reap returns. Its output goes to log_file."""
    with contextlib.suppress(FileNotFoundError):
        os.remove(log_file)
    process = spawn(args, env, log_file)
    return reap(process, timeout)


def tail(path, lines=5):
    """The last lines of a log, for a failure's message."""
    try:
        with open(path, errors="replace") as f:
            return " | ".join(f.read().strip().splitlines()[-lines:]) or "(nothing)"
    except OSError:
        return "(no output)"


def cpu_so_far(pid):
    """CPU seconds of a running process: the larger of its own counter (which keeps the time of
    ended threads, in clock ticks) and the sum of its live threads' run times (nanoseconds)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    nanoseconds = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                nanoseconds += int(f.read().split()[0])
    return max(ticks, nanoseconds / 1e9)


def resident_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                return int(line.split()[1])
    raise Failure(f"no Rss in /proc/{pid}/smaps_rollup")


def context_switches(pid):
    """Voluntary and involuntary context switches of all the process's live threads."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:",
                                        "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
    return total


def stop(process):
    """Ends a process started by spawn with SIGTERM; returns what reap returns."""
    if process.returncode is not None:
        return process.returncode, 0.0
    with contextlib.suppress(ProcessLookupError):
        os.kill(process.pid, signal.SIGTERM)
    return reap(process, 10)


def kill_group(process):
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(process.pid, signal.SIGTERM)
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(5)


# ---- WAV files ----------------------------------------------------------------------------------


def wav_info(path):
    """(channels, rate, bits, seconds of data) of a RIFF WAVE file."""
    with open(path, "rb") as f:
        data = f.read(4096)
        size = os.fstat(f.fileno()).st_size
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure(f"{path} is not a WAV file")
    offset, fmt = 12, None
    while offset + 8 <= len(data):
        chunk, length = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        if chunk == b"fmt ":
            _, channels, rate, per_second, _, bits = struct.unpack_from("<HHIIHH", data, offset + 8)
            fmt = (channels, rate, bits, per_second)
        elif chunk == b"data":
            if fmt is None:
                raise Failure(f"{path} has no format before its data")
            length = min(length, size - offset - 8)
            return fmt[0], fmt[1], fmt[2], length / fmt[3]
        offset += 8 + length + (length & 1)
    raise Failure(f"{path} has no data chunk")


# ---- Rigs ---------------------------------------------------------------------------------------


class AudioRig:
    """A private server (PulseAudio or PipeWire) from tests/rigs/pulse-rig.sh, with a sine played
    into its null sink by a player at the given latency (None: the player's default)."""

    def __init__(self, work, kind, latency_ms):
        self.dir = os.path.join(work, f"audio-{kind}-{latency_ms or 'default'}")
        self.kind, self.latency_ms = kind, latency_ms
        self.player = None

    def __enter__(self):
        os.makedirs(self.dir, exist_ok=True)
        # The clients' runtime folder is a private one too: nothing of the caller's session.
        runtime = os.path.join(self.dir, "client-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{self.dir}/pulse/native",
                        XDG_RUNTIME_DIR=runtime)
        self.env.pop("TIRSOLET_AUDIO_DRIVER", None)
        result = subprocess.run([os.path.join(RIGS, "pulse-rig.sh"), "start", self.dir, self.kind],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise Failure(f"the {self.kind} rig did not start: {result.stderr.strip()}")
        try:
            latency = f"--latency-msec={self.latency_ms}" if self.latency_ms else ""
            # An hour of sine, produced as fast as the player takes it.
            self.player = spawn(["sh", "-c", "sox -n -r 48000 -c 2 -b 16 -t raw - synth 3600 "
                                 "sine 440 vol 0.5 | pacat --playback --rate=48000 --channels=2 "
                                 f"--format=s16le {latency}"], self.env)
            deadline = time.monotonic() + 10
            while "pacat" not in subprocess.run(
                    ["pactl", "list", "short", "clients"], env=self.env, capture_output=True,
                    text=True).stdout:
                if time.monotonic() > deadline or self.player.poll() is not None:
                    raise Failure("the player did not connect to the rig's server")
                time.sleep(0.1)
            time.sleep(1)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.player is not None:
            kill_group(self.player)
        subprocess.run([os.path.join(RIGS, "pulse-rig.sh"), "stop", self.dir],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def describe(self):
        server = "PulseAudio" if self.kind == "pulseaudio" else "PipeWire"
        if self.latency_ms:
            return f"{server}, player at {self.latency_ms} ms"
        if self.kind == "pulseaudio":
            return f"{server}, paced by the rig's pacer and the recorder's fragments"
        return f"{server}, player at its default latency"


class XRig:
    """Xvfb on a free display with trayer as the tray host (tests/rigs/x-rig.sh)."""

    def __init__(self, work):
        self.dir = os.path.join(work, "x")

    def __enter__(self):
        result = subprocess.run([os.path.join(RIGS, "x-rig.sh"), "start", self.dir],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise Failure(f"the X rig did not start: {result.stderr.strip()}")
        with open(os.path.join(self.dir, "env")) as f:
            self.display = f.read().strip().split("=", 1)[1]
        return self

    def __exit__(self, *exc):
        subprocess.run([os.path.join(RIGS, "x-rig.sh"), "stop", self.dir],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def desktop_env(work, display, audio_env):
    """The environment of a tray program on the rig: its display, its audio server and folders
    of its own (runtime, configuration, state, temporary), no session bus of the caller's."""
    home = os.path.join(work, "home")
    env = dict(audio_env, DISPLAY=display, TMPDIR=os.path.join(home, "tmp"),
               XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_STATE_HOME=os.path.join(home, "state"),
               DBUS_SESSION_BUS_ADDRESS=f"unix:path={home}/no-session-bus")
    for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "TIRSOLET_AUDIO_DRIVER"):
        env.pop(name, None)
    for name in ("TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    return env


def xdo(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def docked_icon(env, pid):
    """The centre (x, y) of the process's icon docked in the tray (a viewable window of at most
    32 pixels whose parent is not the root window), or None."""
    for window in xdo(env, "search", "--onlyvisible", "--pid", str(pid)).split():
        geometry = xdo(env, "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if (values and int(values["WIDTH"]) <= 32 and int(values["HEIGHT"]) <= 32
                and "(the root window)" not in subprocess.run(
                    ["xwininfo", "-children", "-id", window], env=env, capture_output=True,
                    text=True).stdout.split("Parent window id:", 1)[-1].split("\n", 1)[0]):
            return (int(values["X"]) + int(values["WIDTH"]) // 2,
                    int(values["Y"]) + int(values["HEIGHT"]) // 2)
    return None


def wait_until(what, seconds, poll=0.02):
    deadline = time.monotonic() + seconds
    while True:
        value = what()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(poll)


def visible_windows(env, pid):
    """Viewable windows of the process: [(x, y, width, height)]."""
    found = []
    for window in xdo(env, "search", "--onlyvisible", "--pid", str(pid)).split():
        values = dict(line.split("=", 1)
                      for line in xdo(env, "getwindowgeometry", "--shell", window).split()
                      if "=" in line)
        if values:
            found.append((int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                          int(values["HEIGHT"])))
    return found


def sized_window(env, pid, width, height):
    """The first viewable window of the process with this size, or None."""
    return next((w for w in visible_windows(env, pid) if w[2:] == (width, height)), None)


def list_over(env, pid, wx, wy):
    """Whether a drop-down list of the process is open over the window at (wx, wy)."""
    return any(wx <= x < wx + 288 and w > 200 and (x, y) != (wx, wy)
               for x, y, w, _ in visible_windows(env, pid))


# ---- Figures ------------------------------------------------------------------------------------


def figure(name, unit, ours, peer, peer_name, goal, scale=1.0, fmt="{:.1f}"):
    """Prints one figure: the medians of both sides and the median (min-max) of the ratios of
    the rounds in which both sides were measured."""
    pairs = [(a, b) for a, b in zip(ours, peer) if a is not None and b is not None and b > 0]
    if not pairs:
        log(f"{name}: no round measured both programs")
        return
    ratios = [a / b for a, b in pairs]
    ours_median = statistics.median(a for a, _ in pairs) * scale
    peer_median = statistics.median(b for _, b in pairs) * scale
    log(f"{name}: tirsolet {fmt.format(ours_median)} {unit}, {peer_name} "
        f"{fmt.format(peer_median)} {unit}; ratio {statistics.median(ratios):.2f} "
        f"({min(ratios):.2f}-{max(ratios):.2f}) over {len(pairs)} rounds; goal {goal}")


def round_line(round_number, text):
    log(f"  round {round_number}: {text}")


def core(args, work):
    recorder = os.path.join(args.build, "bench", "capture", "tirsolet_core_recorder")
    if not os.access(recorder, os.X_OK):
        raise Failure(f"{recorder} is not built")
    seconds = args.seconds or 10
    for kind in servers(args):
        for latency in (20, None):
            with AudioRig(work, kind, latency) as rig:
                ours, peer = [], []
                for number in range(1, args.rounds + 1):
                    row = []
                    for name, command in (("tirsolet", [recorder]), ("arecord", ARECORD + ["-d"])):
                        path = os.path.join(rig.dir, f"{name}.wav")
                        with contextlib.suppress(FileNotFoundError):
                            os.remove(path)
                        argv = (command + [path, str(seconds)] if name == "tirsolet"
                                else command + [str(seconds), path])
                        log_file = os.path.join(work, f"{name}.log")
                        status, cpu = run_measured(argv, rig.env, seconds + 30, log_file)
                        per_second = None
                        if status == 0:
                            channels, rate, bits, recorded = wav_info(path)
                            if (channels, rate, bits) != (2, 48000, 16) or recorded <= 0:
                                raise Failure(f"{name} recorded {channels}x{rate}x{bits}")
                            per_second = cpu / recorded
                            row.append(f"{name} {cpu * 1000:.0f} ms for {recorded:.2f} s")
                        else:
                            row.append(f"{name} failed (status {status}: {tail(log_file)})")
                        (ours if name == "tirsolet" else peer).append(per_second)
                    round_line(number, ", ".join(row))
                # The goal is set for the 20 ms rig; elsewhere the figure is watched, not aimed.
                figure(f"core, CPU per recorded second [{rig.describe()}]", "ms", ours, peer,
                       "arecord", "<= 0.5" if latency else "-", scale=1000)


def program(args, work):
    tirsolet = os.path.join(args.build, "app", "tirsolet")
    seconds = args.seconds or 30
    with XRig(work) as x:
        for kind in servers(args):
            for latency in (20, None):
                with AudioRig(work, kind, latency) as rig:
                    env = desktop_env(work, x.display, rig.env)
                    ours, peer, phases = [], [], []
                    for number in range(1, args.rounds + 1):
                        cpu, recorded, phase = record_with_tirsolet(tirsolet, env, seconds, work)
                        phases.append(phase)
                        path = os.path.join(rig.dir, "arecord.wav")
                        log_file = os.path.join(work, "arecord.log")
                        status, arecord = run_measured(ARECORD + ["-d", str(seconds), path],
                                                       rig.env, seconds + 30, log_file)
                        if status != 0:
                            log(f"  arecord failed (status {status}: {tail(log_file)})")
                            arecord = None
                        ours.append(cpu)
                        peer.append(arecord)
                        round_line(number, f"tirsolet {cpu:.3f} s ({recorded:.1f} s recorded), "
                                   f"arecord {arecord if arecord is None else f'{arecord:.3f}'} s")
                    figure(f"whole tray program, start-up + {seconds} s at 48 kHz stereo "
                           f"[{rig.describe()}]", "s", ours, peer, "arecord", "<= 0.8",
                           fmt="{:.3f}")
                    start, options, recording = (statistics.median(p[i] for p in phases) * 1000
                                                 for i in range(3))
                    log(f"  tirsolet's CPU by phase (medians): start-up to the icon docked "
                        f"{start:.0f} ms, options window and format chosen {options:.0f} ms, "
                        f"recording, its windows and the exit {recording:.0f} ms "
                        f"({recording / seconds:.2f} ms per recorded second)")


def record_with_tirsolet(tirsolet, env, seconds, work):
    """One use of the program: started, the 48 kHz stereo format chosen in its options window,
    a recording started with a double click on the icon, ended after `seconds` with SIGTERM
    (the program finishes the recording and keeps it). Returns (CPU seconds, seconds kept,
    (CPU seconds up to the icon docked, of the options window, of the recording and exit))."""
    kept = os.path.join(env["XDG_STATE_HOME"], "tirsolet")
    shutil.rmtree(kept, ignore_errors=True)
    log_file = os.path.join(work, "tirsolet.log")
    process = spawn([tirsolet], env, log_file)
    try:
        icon = wait_until(lambda: docked_icon(env, process.pid), 20)
        if icon is None:
            raise Failure(f"the icon did not dock: {tail(log_file)}")
        docked = cpu_so_far(process.pid)
        # The menu's first entry opens the options window; its format list's last entry is
        # Stereo16bit48000Hz.
        xdo(env, "mousemove", str(icon[0]), str(icon[1]), "click", "3")
        time.sleep(0.5)
        xdo(env, "key", "Down", "Return")
        options = wait_until(lambda: sized_window(env, process.pid, 288, 176), 10, 0.1)
        if not options:
            raise Failure("the options window did not open")
        time.sleep(0.3)
        wx, wy, _, _ = sized_window(env, process.pid, 288, 176)
        # The format list: at (16, 40) in the group box at (8, 8), 241 by 21 pixels. A click
        # opens its list (a window of its own over the options window), End and Return take
        # the last entry and close it.
        for _ in range(3):
            xdo(env, "mousemove", str(wx + 8 + 16 + 120), str(wy + 8 + 40 + 10), "click", "1")
            if wait_until(lambda: list_over(env, process.pid, wx, wy), 3, 0.1):
                break
        else:
            raise Failure("the format list did not open")
        xdo(env, "key", "End", "Return")
        if not wait_until(lambda: not list_over(env, process.pid, wx, wy), 3, 0.1):
            raise Failure("the format list did not close")
        chosen = cpu_so_far(process.pid)
        xdo(env, "mousemove", str(icon[0]), str(icon[1]), "click", "--repeat", "2", "--delay",
            "80", "1")
        time.sleep(seconds)
        status, cpu = stop(process)
    finally:
        if process.returncode is None:
            process.kill()
            reap(process)
    if status != 0:
        raise Failure(f"tirsolet ended with status {status}: {tail(log_file)}")
    files = [f for f in os.listdir(kept)] if os.path.isdir(kept) else []
    if len(files) != 1:
        raise Failure(f"tirsolet kept {len(files)} recordings instead of one")
    channels, rate, bits, recorded = wav_info(os.path.join(kept, files[0]))
    if (channels, rate, bits) != (2, 48000, 16):
        raise Failure(f"tirsolet recorded {channels}x{rate}x{bits} instead of 48 kHz stereo")
    shutil.rmtree(kept)
    return cpu, recorded, (docked, chosen - docked, cpu - chosen)


def tray_programs(args):
    minimal = os.path.join(args.build, "bench", "app", "tirsolet_minimal_tray")
    tirsolet = os.path.join(args.build, "app", "tirsolet")
    for path in (minimal, tirsolet):
        if not os.access(path, os.X_OK):
            raise Failure(f"{path} is not built")
    return tirsolet, minimal


def launch_until_docked(command, env, work):
    """Starts a tray program; returns (process, CPU seconds at the moment its icon docked)."""
    log_file = os.path.join(work, "tray.log")
    process = spawn(command, env, log_file)
    if not wait_until(lambda: docked_icon(env, process.pid), 20, 0.01):
        stop(process)
        raise Failure(f"the icon of {os.path.basename(command[0])} did not dock: "
                      f"{tail(log_file)}")
    return process, cpu_so_far(process.pid)


def startup(args, work):
    tirsolet, minimal = tray_programs(args)
    programs = (("tirsolet", [tirsolet]), ("minimal", [minimal]),
                ("balloon", [minimal, "--balloon"]))
    with XRig(work) as x, AudioRig(work, "pulseaudio", None) as rig:
        env = desktop_env(work, x.display, rig.env)
        for _, command in programs:  # once each before counting: caches warmed
            stop(launch_until_docked(command, env, work)[0])
        cpu = {key: [] for key, _ in programs}
        for number in range(1, args.rounds + 1):
            for key, command in programs:
                process, seconds = launch_until_docked(command, env, work)
                stop(process)
                cpu[key].append(seconds)
            round_line(number, ", ".join(f"{key} {cpu[key][-1] * 1000:.0f} ms"
                                         for key, _ in programs))
        figure("start-up CPU, exec to icon docked", "ms", cpu["tirsolet"], cpu["minimal"],
               "minimal tray program with the same menu", "<= 1.3", scale=1000, fmt="{:.0f}")
        # Tirsolet shows its start-up balloon as it starts; so does this yardstick.
        figure("  the same beside the minimal program showing the start-up balloon too", "ms",
               cpu["tirsolet"], cpu["balloon"], "minimal program with balloon", "-",
               scale=1000, fmt="{:.0f}")


def idle(args, work):
    tirsolet, minimal = tray_programs(args)
    settle, quiet = 8, 4
    with XRig(work) as x, AudioRig(work, "pulseaudio", None) as rig:
        env = desktop_env(work, x.display, rig.env)
        memory = {"tirsolet": [], "minimal": [], "balloon": []}
        switches = {"tirsolet": [], "minimal": []}
        for number in range(1, args.rounds + 1):
            row = []
            for key, command in (("tirsolet", [tirsolet]), ("minimal", [minimal]),
                                 ("balloon", [minimal, "--balloon"])):
                process, _ = launch_until_docked(command, env, work)
                try:
                    # The start-up balloon (6 s) shown and gone, then quiet.
                    time.sleep(settle)
                    before = context_switches(process.pid)
                    time.sleep(quiet)
                    if key in switches:
                        switches[key].append(context_switches(process.pid) - before)
                    memory[key].append(resident_kib(process.pid))
                finally:
                    stop(process)
                row.append(f"{key} {memory[key][-1] / 1024:.1f} MiB")
            round_line(number, ", ".join(row))
        figure("idle resident memory, icon docked", "MiB", memory["tirsolet"], memory["minimal"],
               "minimal tray program with the same 4-entry menu", "<= 1.2", scale=1 / 1024)
        figure("  the same beside the minimal program showing the start-up balloon too", "MiB",
               memory["tirsolet"], memory["balloon"], "minimal program with balloon", "-",
               scale=1 / 1024)
        log(f"context switches of all threads in {quiet} idle seconds (median): tirsolet "
            f"{statistics.median(switches['tirsolet']):.0f}, minimal "
            f"{statistics.median(switches['minimal']):.0f}; goal: none")


def servers(args):
    if args.server == "all":
        kinds = ["pulseaudio"]
        if subprocess.run([os.path.join(RIGS, "pulse-rig.sh"), "available", "pipewire"]
                          ).returncode == 0:
            kinds.append("pipewire")
        return kinds
    return [args.server]


COMMANDS = {"core": core, "program": program, "idle": idle, "startup": startup}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("command", choices=sorted(COMMANDS))
    parser.add_argument("--build", required=True, help="the Release build tree")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, help="seconds recorded per run "
                        "(core: 10, program: 30)")
    parser.add_argument("--server", choices=["pulseaudio", "pipewire", "all"],
                        default="pulseaudio", help="the audio server of the recording figures")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if args.seconds is not None and args.seconds <= 0:
        parser.error("--seconds must be positive")
    args.build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="tirsolet-bench-")
    started = time.monotonic()
    try:
        COMMANDS[args.command](args, work)
    except Failure as failure:
        log(f"{args.command}: FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
        log(f"({args.command}: {time.monotonic() - started:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
