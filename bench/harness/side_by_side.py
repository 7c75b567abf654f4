#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Side-by-side figures of Tirsolet beside a peer program, measured whole-process.

    side_by_side.py --build DIR COMMAND [--rounds N] [--seconds S] [--server KIND]

Commands:
  core     the capture core (tirsolet_core_recorder) beside arecord through the ALSA PulseAudio
           plugin, parec, SoX's PulseAudio input and, on PipeWire, pw-record: CPU per recorded
           second from exec to exit and per second of a steady window of S seconds (default 10),
           alone and with the audio server's processes, 48 kHz stereo 16-bit.
  program  the real tirsolet under Xvfb and trayer, used like a person (icon docked, the format
           chosen in its options window, a double click on the icon), recording with a steady
           window of S seconds (default 30), ended by SIGTERM, which keeps the recording;
           whole-process CPU from exec to exit, by phase and in the window, beside the same
           peers' whole processes recording as long.
  idle     resident memory (smaps_rollup) of tirsolet idle with its icon docked, beside the
           minimal Qt tray program with the same four-entry menu; context switches, CPU,
           threads and inotify watches while idle; the same of tirsolet again once a recording
           has been saved through its save dialog.
  startup  CPU from exec to the icon docked: tirsolet beside the minimal program.

Every recording figure is measured on two rigs: a source fed by a player at 20 ms latency
(the server then sends about 200 packets a second to every recording client), and the player at
its default latency, which leaves the null sink rendering in large blocks (as large as the rig's
pacer and the recorders' own fragment sizes allow). A recording's steady window opens 2 s after
it starts; the audio server's CPU in it is that of pulseaudio, or of PipeWire's pipewire,
wireplumber and pipewire-pulse. Rounds interleave the programs (A, B, C, then B, C, A...); each
figure is printed as the median of the per-round ratios with their minimum and maximum. Every
rig is started and stopped here, in a private temporary folder.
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


def main_thread_cpu(pid):
    """CPU seconds of the process's main thread so far (its run time, in nanoseconds)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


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
        # PipeWire's own clients (pw-record) find the rig's server by its runtime folder.
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{self.dir}/pulse/native",
                        XDG_RUNTIME_DIR=runtime, PIPEWIRE_RUNTIME_DIR=self.dir,
                        PIPEWIRE_REMOTE="pipewire-0")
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
            self.servers = self.server_pids()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def server_pids(self):
        """The server's processes: pulseaudio; or PipeWire's pipewire, wireplumber and
        pipewire-pulse, found in the session the rig started them in."""
        if self.kind == "pulseaudio":
            with open(os.path.join(self.dir, "pulse", "pid")) as f:
                return [int(f.read().strip())]
        with open(os.path.join(self.dir, "session.pid")) as f:
            session = int(f.read().strip())
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            with contextlib.suppress(OSError):
                with open(f"/proc/{entry}/stat") as f:
                    head, rest = f.read().rsplit(")", 1)
                if (int(rest.split()[3]) == session and head.split("(", 1)[1] in
                        ("pipewire", "wireplumber", "pipewire-pulse")):
                    pids.append(int(entry))
        if len(pids) != 3:
            raise Failure(f"found {len(pids)} of PipeWire's three processes in session {session}")
        return pids

    def server_cpu(self):
        """CPU seconds of the server's processes so far."""
        return sum(cpu_so_far(pid) for pid in self.servers)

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
            # The null sink then renders in blocks as long as its clients allow: the rig's pacer
            # asks for 250 ms, and a recorder's own fragments set the rest.
            return f"{server}, player at its default latency (large blocks)"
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


def spread(name, unit, values, scale=1.0, fmt="{:.1f}", goal="-"):
    """Prints one figure of one program: the median of the rounds, with the minimum and
    maximum."""
    if not values:
        log(f"{name}: not measured")
        return
    shown = [fmt.format(v * scale) for v in (statistics.median(values), min(values), max(values))]
    log(f"{name}: {shown[0]} {unit} ({shown[1]}-{shown[2]}) over {len(values)} rounds; "
        f"goal {goal}")


def round_line(round_number, text):
    log(f"  round {round_number}: {text}")


# ---- Recorders ----------------------------------------------------------------------------------

# Seconds a recorder runs before its steady window opens, and after it closes.
SETTLE, TAIL = 2, 1


class Recorder:
    """A program that records 48 kHz stereo 16-bit from the default source into a WAV file:
    `argv(path, seconds)` starts it; it stops by itself after the seconds, or on SIGINT."""

    def __init__(self, name, argv, stops_itself, kinds=("pulseaudio", "pipewire")):
        self.name, self.argv, self.stops_itself, self.kinds = name, argv, stops_itself, kinds

    def available(self, kind):
        return kind in self.kinds and shutil.which(self.argv("x.wav", 1)[0]) is not None


# Tirsolet's peers, each as a user would run it: arecord through the ALSA PulseAudio plugin,
# PulseAudio's parec, SoX's PulseAudio input, and on PipeWire its own pw-record.
PEERS = [
    Recorder("arecord", lambda path, seconds: ARECORD + ["-d", str(seconds), path], True),
    Recorder("parec", lambda path, seconds: ["parec", "--rate=48000", "--channels=2",
                                             "--format=s16le", "--file-format=wav", path], False),
    Recorder("sox", lambda path, seconds: ["sox", "-q", "-t", "pulseaudio", "-r", "48000", "-c",
                                           "2", "-b", "16", "-e", "signed-integer", "default",
                                           path, "trim", "0", str(seconds)], True),
    Recorder("pw-record", lambda path, seconds: ["pw-record", "--rate", "48000", "--channels",
                                                 "2", "--format", "s16", path], False,
             kinds=("pipewire",)),
]


def peers_on(kind):
    present = [peer for peer in PEERS if peer.available(kind)]
    for peer in PEERS:
        if kind in peer.kinds and peer not in present:
            log(f"  ({peer.name} is not installed: left out)")
    return present


def sleep_until(moment):
    time.sleep(max(0.0, moment - time.monotonic()))


class Window:
    """CPU in a steady window of a recording: the recorder's, and the audio server's, per
    second of the window."""

    def __init__(self, pid, rig, opens_at, seconds):
        sleep_until(opens_at)
        client, server, opened = cpu_so_far(pid), rig.server_cpu(), time.monotonic()
        main = main_thread_cpu(pid)
        switches = context_switches(pid)
        sleep_until(opens_at + seconds)
        elapsed = time.monotonic() - opened
        self.main = (main_thread_cpu(pid) - main) / elapsed
        self.client = (cpu_so_far(pid) - client) / elapsed
        self.server = (rig.server_cpu() - server) / elapsed
        # Wake-ups of the client's threads (its context switches) per second.
        self.wakeups = (context_switches(pid) - switches) / elapsed

    @property
    def both(self):
        return self.client + self.server


class Result:
    """One recorder's run: CPU seconds from exec to exit, the seconds its file holds, and its
    steady window."""

    def __init__(self, cpu, recorded, window):
        self.cpu, self.recorded, self.window = cpu, recorded, window

    def text(self, name):
        return (f"{name} {self.cpu * 1000:.0f} ms for {self.recorded:.1f} s, window "
                f"{self.window.client * 1000:.2f} ms/s (+ server {self.window.server * 1000:.2f}),"
                f" {self.window.wakeups:.1f} wake-ups/s")


def record(recorder, rig, window, work):
    """Runs the recorder for SETTLE + window + TAIL seconds; its CPU is measured whole and in
    the window."""
    total = SETTLE + window + TAIL
    path = os.path.join(rig.dir, f"{recorder.name}.wav")
    log_file = os.path.join(work, f"{recorder.name}.log")
    for old in (path, log_file):
        with contextlib.suppress(FileNotFoundError):
            os.remove(old)
    process = spawn(recorder.argv(path, total), rig.env, log_file)
    started = time.monotonic()
    try:
        try:
            steady = Window(process.pid, rig, started + SETTLE, window)
        except OSError:
            raise Failure(f"{recorder.name} ended early: {tail(log_file)}")
        if recorder.stops_itself:
            status, cpu = reap(process, total + 30)
            if status != 0:
                raise Failure(f"{recorder.name} ended with status {status}: {tail(log_file)}")
        else:
            sleep_until(started + total)
            os.kill(process.pid, signal.SIGINT)
            _, cpu = reap(process, 10)
    finally:
        if process.returncode is None:
            process.kill()
            reap(process)
    channels, rate, bits, recorded = wav_info(path)
    if (channels, rate, bits) != (2, 48000, 16) or recorded <= 0:
        raise Failure(f"{recorder.name} recorded {channels}x{rate}x{bits}, {recorded:.2f} s")
    return Result(cpu, recorded, steady)


def idle_server(rig, seconds):
    """The server's CPU per second with the player alone."""
    before, started = rig.server_cpu(), time.monotonic()
    time.sleep(seconds)
    return (rig.server_cpu() - before) / (time.monotonic() - started)


def peer_figures(title, ours, results, unit, scale, fmt, goals, value):
    """One line per peer: `value` of Tirsolet's runs beside the peer's, round by round."""
    log(title)
    for name, runs in results.items():
        figure(f"    beside {name}", unit, [value(r) if r else None for r in ours],
               [value(r) if r else None for r in runs], name, goals.get(name, "-"),
               scale=scale, fmt=fmt)


def interleaved(recorders, rounds, run):
    """Runs every recorder once a round, in an order that turns round by round; a peer's failed
    run is printed and left out of the figures. Returns {name: [Result or None]}."""
    results = {recorder.name: [] for recorder in recorders}
    for number in range(1, rounds + 1):
        shift = (number - 1) % len(recorders)
        row = []
        for recorder in recorders[shift:] + recorders[:shift]:
            try:
                result = run(recorder)
                row.append(result.text(recorder.name))
            except Failure as failure:
                if recorder is recorders[0]:
                    raise
                result = None
                row.append(f"{recorder.name} failed ({failure})")
            results[recorder.name].append(result)
        round_line(number, "; ".join(row))
    return results


def core(args, work):
    recorder = os.path.join(args.build, "bench", "capture", "tirsolet_core_recorder")
    if not os.access(recorder, os.X_OK):
        raise Failure(f"{recorder} is not built")
    window = args.seconds or 10
    ours = Recorder("tirsolet", lambda path, seconds: [recorder, path, str(seconds)], True)
    # Another build of the core recorder, run in the same rounds as a peer: a change measured
    # beside what it changed, under the same load.
    before = []
    if args.before:
        other = os.path.join(os.path.abspath(args.before), "bench", "capture",
                             "tirsolet_core_recorder")
        if not os.access(other, os.X_OK):
            raise Failure(f"{other} is not built")
        before = [Recorder("tirsolet-before", lambda path, seconds: [other, path, str(seconds)],
                           True)]
    for kind in servers(args):
        for latency in (20, None):
            with AudioRig(work, kind, latency) as rig:
                idle = idle_server(rig, window)
                recorders = [ours] + before + peers_on(kind)
                results = interleaved(recorders, args.rounds,
                                      lambda r: record(r, rig, window, work))
                mine = results.pop("tirsolet")
                log(f"core [{rig.describe()}], {SETTLE + window + TAIL} s per run:")
                # The goal is set for the 20 ms rig; elsewhere the figure is watched, not aimed.
                peer_figures("  CPU per recorded second, whole process from exec to exit:",
                             mine, results, "ms", 1000, "{:.2f}",
                             {"arecord": "<= 0.5"} if latency else {},
                             lambda r: r.cpu / r.recorded)
                peer_figures(f"  CPU per second of the steady {window} s window:", mine, results,
                             "ms", 1000, "{:.2f}", {}, lambda r: r.window.client)
                peer_figures("  wake-ups of the client's threads per second of the window:",
                             mine, results, "/s", 1, "{:.1f}", {}, lambda r: r.window.wakeups)
                peer_figures(f"  client and audio server together in the window (the server "
                             f"with the player alone: {idle * 1000:.2f} ms/s):", mine, results,
                             "ms", 1000, "{:.2f}", {}, lambda r: r.window.both)


def program(args, work):
    tirsolet = os.path.join(args.build, "app", "tirsolet")
    window = args.seconds or 30
    total = SETTLE + window + TAIL
    with XRig(work) as x:
        for kind in servers(args):
            for latency in (20, None):
                with AudioRig(work, kind, latency) as rig:
                    env = desktop_env(work, x.display, rig.env)
                    idle = idle_server(rig, window)
                    ours = Recorder("tirsolet", None, True)
                    recorders = [ours] + peers_on(kind)
                    results = interleaved(
                        recorders, args.rounds,
                        lambda r: (record_with_tirsolet(tirsolet, env, rig, window, work)
                                   if r is ours else record(r, rig, window, work)))
                    mine = results.pop("tirsolet")
                    log(f"whole tray program [{rig.describe()}], {total} s of 48 kHz stereo "
                        f"per run:")
                    peer_figures(f"  CPU from exec to exit (start-up, options window, {total} s "
                                 f"of recording, exit) beside the peer's whole process "
                                 f"recording as long:", mine, results, "s", 1, "{:.3f}",
                                 {"arecord": "<= 0.8"}, lambda r: r.cpu)
                    peer_figures(f"  CPU per second of the steady {window} s window of the "
                                 f"recording:", mine, results, "ms", 1000, "{:.2f}", {},
                                 lambda r: r.window.client)
                    peer_figures(f"  client and audio server together in the window (the "
                                 f"server with the player alone: {idle * 1000:.2f} ms/s):",
                                 mine, results, "ms", 1000, "{:.2f}", {},
                                 lambda r: r.window.both)
                    spread("  tirsolet's main thread (the event loop: the buffers, the level "
                           "events, the progress window, which is shown) in the steady window",
                           "ms/s", [r.window.main for r in mine], 1000, "{:.2f}", "<= 0.3")
                    start, options, recording = (statistics.median(r.phases[i] for r in mine)
                                                 * 1000 for i in range(3))
                    steady = statistics.median(r.window.client for r in mine) * 1000
                    log(f"  tirsolet's CPU by phase (medians): start-up to the icon docked "
                        f"{start:.0f} ms, options window and format chosen {options:.0f} ms, "
                        f"recording, its windows and the exit {recording:.0f} ms "
                        f"({recording / total:.2f} ms per recorded second); steady recording "
                        f"{steady:.2f} ms per second")


def record_with_tirsolet(tirsolet, env, rig, window, work):
    """One use of the program: started, the 48 kHz stereo format chosen in its options window,
    a recording started with a double click on the icon, ended after SETTLE + window + TAIL
    seconds with SIGTERM (the program finishes the recording and keeps it). Its steady window
    opens SETTLE seconds after the double click. The result's phases are the CPU seconds up to
    the icon docked, of the options window, and of the recording and exit."""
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
        started = time.monotonic()
        steady = Window(process.pid, rig, started + SETTLE, window)
        sleep_until(started + SETTLE + window + TAIL)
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
    result = Result(cpu, recorded, steady)
    result.phases = (docked, chosen - docked, cpu - chosen)
    return result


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


def inotify_watches(pid):
    """How many inotify watches the process holds (the watch lines of its inotify descriptors'
    fdinfo)."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        with contextlib.suppress(OSError):
            if os.readlink(f"/proc/{pid}/fd/{fd}") != "anon_inode:inotify":
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                count += sum(line.startswith("inotify wd:") for line in f)
    return count


class Idle:
    """A tray program at rest for `quiet` seconds: context switches of all its threads, CPU per
    second, then its resident memory, threads and inotify watches."""

    def __init__(self, pid, quiet):
        switches, cpu, started = context_switches(pid), cpu_so_far(pid), time.monotonic()
        time.sleep(quiet)
        self.switches = context_switches(pid) - switches
        self.cpu = (cpu_so_far(pid) - cpu) / (time.monotonic() - started)
        self.memory = resident_kib(pid)
        self.threads = len(os.listdir(f"/proc/{pid}/task"))
        self.watches = inotify_watches(pid)

    def text(self):
        return (f"{self.memory / 1024:.1f} MiB, {self.switches} switches, "
                f"{self.cpu * 1000:.2f} ms/s, {self.threads} threads, {self.watches} watches")


def record_and_save(env, pid, icon, path):
    """A recording of about 2 s, started with a double click on the icon, stopped with
    "Detener" and saved as `path` through the save dialog, which is gone afterwards."""
    xdo(env, "mousemove", str(icon[0]), str(icon[1]), "click", "--repeat", "2", "--delay", "80",
        "1")
    progress = wait_until(lambda: sized_window(env, pid, 201, 138), 10, 0.1)
    if not progress:
        raise Failure("the progress window did not open")
    time.sleep(2.5)
    # "Detener": at (80, 80) in the group box at (8, 8), 91 by 25 pixels.
    xdo(env, "mousemove", str(progress[0] + 8 + 80 + 45), str(progress[1] + 8 + 80 + 12),
        "click", "1")

    def dialog():
        found = xdo(env, "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                    "^ Eliga").split()
        return found[0] if found else None

    shown = wait_until(dialog, 10, 0.1)
    if not shown:
        raise Failure("the save dialog did not open")
    xdo(env, "windowfocus", "--sync", shown)
    time.sleep(0.5)
    xdo(env, "type", "--delay", "15", path)
    for _ in range(3):
        xdo(env, "key", "Return")
        if wait_until(lambda: os.path.exists(path + ".wav"), 3, 0.1):
            break
    else:
        raise Failure(f"the recording was not saved as {path}.wav")
    if not wait_until(lambda: not dialog(), 10, 0.1):
        raise Failure("the save dialog stayed")


def idle(args, work):
    tirsolet, minimal = tray_programs(args)
    settle, quiet = 8, 4
    with XRig(work) as x, AudioRig(work, "pulseaudio", None) as rig:
        env = desktop_env(work, x.display, rig.env)
        saved = os.path.join(work, "saved")
        os.makedirs(saved, exist_ok=True)
        runs = {"tirsolet": [], "after a save": [], "minimal": [], "balloon": []}
        for number in range(1, args.rounds + 1):
            row = []
            for key, command in (("tirsolet", [tirsolet]), ("minimal", [minimal]),
                                 ("balloon", [minimal, "--balloon"])):
                process, _ = launch_until_docked(command, env, work)
                try:
                    # The start-up balloon (6 s) shown and gone, then quiet.
                    time.sleep(settle)
                    runs[key].append(Idle(process.pid, quiet))
                    row.append(f"{key} {runs[key][-1].text()}")
                    if key == "tirsolet":
                        # The same process once a recording has been saved through the dialog,
                        # given the time Qt's painter threads take to end.
                        record_and_save(env, process.pid, docked_icon(env, process.pid),
                                        os.path.join(saved, f"take-{number}"))
                        time.sleep(settle / 2)
                        runs["after a save"].append(Idle(process.pid, quiet))
                        row.append(f"after a save {runs['after a save'][-1].text()}")
                finally:
                    stop(process)
            round_line(number, "; ".join(row))

        def values(key, what):
            return [getattr(run, what) for run in runs[key]]

        figure("idle resident memory, icon docked", "MiB", values("tirsolet", "memory"),
               values("minimal", "memory"), "minimal tray program with the same 4-entry menu",
               "<= 1.2", scale=1 / 1024)
        figure("  the same beside the minimal program showing the start-up balloon too", "MiB",
               values("tirsolet", "memory"), values("balloon", "memory"),
               "minimal program with balloon", "-", scale=1 / 1024)
        figure("  the same after a recording saved through the save dialog, beside the minimal "
               "program", "MiB", values("after a save", "memory"), values("minimal", "memory"),
               "minimal program", "-", scale=1 / 1024)
        figure("  after a save beside before the recording (the same process)", "MiB",
               values("after a save", "memory"), values("tirsolet", "memory"),
               "tirsolet before", "1.0", scale=1 / 1024)
        for name, what, unit, scale, fmt in (
                (f"context switches of all threads in {quiet} idle seconds", "switches", "", 1,
                 "{:.0f}"),
                ("CPU while idle", "cpu", "ms/s", 1000, "{:.2f}"),
                ("threads", "threads", "", 1, "{:.0f}"),
                ("inotify watches", "watches", "", 1, "{:.0f}")):
            medians = {key: fmt.format(statistics.median(values(key, what)) * scale)
                       for key in ("tirsolet", "after a save", "minimal")}
            ranges = {key: "-".join(fmt.format(f(values(key, what)) * scale) for f in (min, max))
                      for key in ("tirsolet", "after a save", "minimal")}
            log(f"{name} (median, min-max): tirsolet {medians['tirsolet']} {unit} "
                f"({ranges['tirsolet']}), after a save {medians['after a save']} "
                f"({ranges['after a save']}), minimal {medians['minimal']} "
                f"({ranges['minimal']}); goal: after a save as before")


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
    parser.add_argument("--before", help="core: another build tree, whose core recorder runs "
                        "in the same rounds as a peer (tirsolet-before)")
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
