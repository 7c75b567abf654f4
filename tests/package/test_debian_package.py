#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package as scripts/package.sh builds it from this tree: it builds, lintian finds no
error or warning in it (the script fails otherwise), its dependencies are the shared libraries
the program links, and it holds the program, its desktop files and Debian's own documents.

    test_debian_package.py SOURCE_DIR OUTPUT_DIR VERSION

Exits 77 (skipped) where the package tools are not installed.
"""
import io
import pathlib
import shutil
import subprocess
import sys
import tarfile
import unittest

SOURCE, OUTPUT, VERSION = sys.argv[1:4]
del sys.argv[1:4]
OUTPUT = pathlib.Path(OUTPUT)
SKIPPED = 77


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True).stdout.strip()


def filesystem(deb):
    """The package's file system tree, as dpkg-deb gives it."""
    tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], capture_output=True,
                          check=True).stdout
    return tarfile.open(fileobj=io.BytesIO(tree))


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = subprocess.run([f"{SOURCE}/scripts/package.sh", "--no-deps", str(OUTPUT)],
                               capture_output=True, text=True, timeout=1800)
        if build.returncode != 0:
            raise RuntimeError("scripts/package.sh failed:\n" + build.stdout[-6000:] +
                               build.stderr[-6000:])
        cls.deb = next(OUTPUT.glob(f"tirsolet_{VERSION}_*.deb"))

    def test_dependencies_come_from_the_linked_libraries(self):
        depends = {entry.split()[0] for entry in field(self.deb, "Depends").split(", ")}
        self.assertLessEqual({"libc6", "libpulse0", "libqt6core6", "libqt6gui6", "libqt6widgets6"},
                             depends)
        self.assertEqual(field(self.deb, "Version"), VERSION)

    def test_contents(self):
        with filesystem(self.deb) as tree:
            files = {member.name.removeprefix(".") for member in tree if not member.isdir()}
        multiarch = subprocess.run(["dpkg-architecture", "-q", "DEB_HOST_MULTIARCH"],
                                   capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(files, {
            "/usr/bin/tirsolet",
            # The PulseAudio backend, loaded by the program at its first recording.
            f"/usr/lib/{multiarch}/tirsolet/pulse.so",
            "/usr/share/applications/tirsolet.desktop",
            "/usr/share/icons/hicolor/16x16/apps/tirsolet.png",
            "/usr/share/icons/hicolor/32x32/apps/tirsolet.png",
            "/usr/share/icons/hicolor/48x48/apps/tirsolet.png",
            "/usr/share/icons/hicolor/scalable/apps/tirsolet.svg",
            "/usr/share/metainfo/example.tirsolet.Tirsolet.metainfo.xml",
            "/usr/share/man/man1/tirsolet.1.gz",
            "/usr/share/doc/tirsolet/copyright",
            "/usr/share/doc/tirsolet/changelog.gz",
        })

    def test_menu_entry_starts_the_packaged_program(self):
        with filesystem(self.deb) as tree:
            entry = tree.extractfile("./usr/share/applications/tirsolet.desktop").read().decode()
        self.assertIn("\nExec=/usr/bin/tirsolet\n", entry)


if __name__ == "__main__":
    missing = [tool for tool in ("dpkg-buildpackage", "dh", "lintian") if not shutil.which(tool)]
    if missing:
        print("package tools not installed: " + " ".join(missing))
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
