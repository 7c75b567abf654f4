#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every name in the package lists is a real Debian package: installed, or one that apt can
install. A virtual name (one that only other packages provide) is never reported installed by
dpkg-query, so the set-up would call apt at every run.

    test_package_names.py PACKAGES_DIR

Exits 77 (skipped) when a name is not installed and apt has no package lists to judge it by.
"""
import pathlib
import subprocess
import sys

SKIPPED = 77


def names(folder):
    for path in sorted(pathlib.Path(folder).glob("*.txt")):
        for line in path.read_text().splitlines():
            name = line.split("#", 1)[0].strip()
            if name:
                yield path.name, name


def installed(name):
    run = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}\n", name],
                         capture_output=True, text=True)
    return "installed" in run.stdout.split()


def candidate(name):
    """apt's candidate version of the name, or None for a virtual or unknown name."""
    run = subprocess.run(["apt-cache", "policy", name], capture_output=True, text=True,
                         check=True)
    for line in run.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        if key == "Candidate":
            return None if value.strip() == "(none)" else value.strip()
    return None


def main():
    have_lists = any(pathlib.Path("/var/lib/apt/lists").glob("*_Packages*"))
    wrong, unjudged = [], []
    for list_name, name in names(sys.argv[1]):
        if installed(name):
            continue
        if not have_lists:
            unjudged.append(name)
        elif candidate(name) is None:
            wrong.append(f"{list_name}: {name}")
    for entry in wrong:
        print(f"not a package apt can install (virtual or unknown): {entry}")
    if wrong:
        return 1
    if unjudged:
        print("apt has no package lists to judge these by: " + " ".join(unjudged))
        return SKIPPED
    print("every listed name is a real package")
    return 0


if __name__ == "__main__":
    sys.exit(main())
