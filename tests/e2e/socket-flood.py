#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A flood of connections on a local socket, as a hostile program of the same user makes it.

    socket-flood.py SOCKET COUNT STATUS_FILE

Threads connect COUNT times in all, each connection made the ordinary (blocking) way and then
held open without a word, until the process is ended (SIGTERM), which closes them all. The
status file holds "connected N attempts M" and is rewritten as the numbers change.
"""
import os
import signal
import socket
import sys
import threading

THREADS = 20


def main():
    path, count, status_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lock = threading.Lock()
    held = []
    numbers = {"connected": 0, "attempts": 0}

    def report():
        text = "connected %d attempts %d\n" % (numbers["connected"], numbers["attempts"])
        with open(status_file + ".new", "w") as out:
            out.write(text)
        os.replace(status_file + ".new", status_file)

    def flood(share):
        for _ in range(share):
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            with lock:
                numbers["attempts"] += 1
                report()
            try:
                connection.connect(path)
            except OSError:
                connection.close()
                continue
            with lock:
                held.append(connection)
                numbers["connected"] += 1
                report()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    with lock:
        report()
    threads = [threading.Thread(target=flood, args=(count // THREADS,), daemon=True)
               for _ in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    signal.pause()


if __name__ == "__main__":
    main()
