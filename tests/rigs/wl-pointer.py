#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A pointer for a wlroots compositor that has none (sway headless): moves a virtual pointer to a
point of the layout and, if asked, clicks a button there, through the compositor's
zwlr_virtual_pointer_manager_v1, speaking the Wayland wire protocol itself.

    wl-pointer.py WIDTHxHEIGHT X Y [BUTTON [COUNT]]

WIDTHxHEIGHT is the layout's size (the absolute motion's extent); BUTTON is 1 (left), 2 (middle)
or 3 (right); COUNT presses of it, 80 ms apart, make a double click with 2. The virtual pointer
lives as long as this program: it stays a moment after the last release so that what the click
opened has taken it, and is then destroyed (what it opened stays open). Connects to
$WAYLAND_DISPLAY (an absolute path, or a name in $XDG_RUNTIME_DIR).
"""
import os
import socket
import struct
import sys
import time

BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT


class Connection:
    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.last_id = 1
        self.pending = b""

    def new_id(self):
        self.last_id += 1
        return self.last_id

    def request(self, obj, opcode, fmt="", *args):
        payload = b"".join(arg if isinstance(arg, bytes) else struct.pack("<" + f, arg)
                           for f, arg in zip(fmt, args))
        self.sock.sendall(struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def events(self):
        while True:
            while len(self.pending) >= 8:
                obj, word = struct.unpack("<II", self.pending[:8])
                size = word >> 16
                if len(self.pending) < size:
                    break
                body, self.pending = self.pending[8:size], self.pending[size:]
                if obj == 1 and word & 0xFFFF == 0:
                    sys.exit("wl-pointer: protocol error from the compositor")
                yield obj, word & 0xFFFF, body
            data = self.sock.recv(65536)
            if not data:
                sys.exit("wl-pointer: the compositor closed the connection")
            self.pending += data

    def roundtrip(self):
        callback = self.new_id()
        self.request(1, 0, "I", callback)  # wl_display.sync
        for obj, _, _ in self.events():
            if obj == callback:
                return


def wire_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def main():
    if len(sys.argv) not in (4, 5, 6):
        sys.exit(__doc__)
    width, height = map(int, sys.argv[1].split("x"))
    x, y = int(sys.argv[2]), int(sys.argv[3])
    button = BUTTONS[int(sys.argv[4])] if len(sys.argv) > 4 else None
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 1

    wl = Connection()
    registry = wl.new_id()
    wl.request(1, 1, "I", registry)  # wl_display.get_registry
    done = wl.new_id()
    wl.request(1, 0, "I", done)
    found = {}
    for obj, opcode, body in wl.events():
        if obj == registry and opcode == 0:  # wl_registry.global
            name, length = struct.unpack("<II", body[:8])
            found[body[8:8 + length - 1].decode()] = name
        elif obj == done:
            break

    def bind(interface, version):
        if interface not in found:
            sys.exit(f"wl-pointer: the compositor offers no {interface}")
        new = wl.new_id()
        wl.request(registry, 0, "IsII", found[interface], wire_string(interface), version, new)
        return new

    seat = bind("wl_seat", 1)
    manager = bind("zwlr_virtual_pointer_manager_v1", 1)
    pointer = wl.new_id()
    wl.request(manager, 0, "II", seat, pointer)  # create_virtual_pointer

    def now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    wl.request(pointer, 1, "IIIII", now(), x, y, width, height)  # motion_absolute
    wl.request(pointer, 4)  # frame
    wl.roundtrip()
    if button is not None:
        time.sleep(0.1)  # the surface under the pointer gets it before the press
        for press in range(count):
            if press:
                time.sleep(0.08)
            for state in (1, 0):
                wl.request(pointer, 2, "III", now(), button, state)  # button
                wl.request(pointer, 4)
                wl.roundtrip()
                if state:
                    time.sleep(0.03)
        time.sleep(0.3)
    wl.request(pointer, 8)  # destroy
    wl.roundtrip()


if __name__ == "__main__":
    main()
