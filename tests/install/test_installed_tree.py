#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installation as a package or a user makes it: "cmake --install" of the build tree, staged
under DESTDIR, then the tree, the menu entry, the icons, the AppStream metainfo and the manual
page checked with the tools that desktops and Debian use on them.

    test_installed_tree.py BUILD_DIR STAGE_DIR PREFIX BINDIR DATADIR MANDIR APPSTREAM_ID VERSION
                           CHANGELOG "MODULE;..."

The directories are the absolute install directories the build was configured with.
"""
import os
import pathlib
import ctypes
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

(BUILD, STAGE, PREFIX, BINDIR, DATADIR, MANDIR, APPSTREAM_ID, VERSION,
 CHANGELOG, MODULES) = sys.argv[1:11]
del sys.argv[1:11]
# The capture backends built as modules (the PulseAudio one unless the build left it out).
MODULES = [module for module in MODULES.split(";") if module]
STAGE = pathlib.Path(STAGE)


def staged(path):
    """The staged location of an absolute install path."""
    return STAGE / pathlib.Path(path).relative_to("/")


def png_size(path):
    with open(path, "rb") as picture:
        header = picture.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **options)


def setUpModule():
    shutil.rmtree(STAGE, ignore_errors=True)
    install = run("cmake", "--install", BUILD, env={**os.environ, "DESTDIR": str(STAGE)})
    if install.returncode != 0:
        raise RuntimeError(f"cmake --install failed:\n{install.stdout}{install.stderr}")


class Tree(unittest.TestCase):
    def test_exactly_the_program_and_its_desktop_files(self):
        expected = {f"{BINDIR}/tirsolet",
                    f"{DATADIR}/applications/tirsolet.desktop",
                    f"{DATADIR}/icons/hicolor/16x16/apps/tirsolet.png",
                    f"{DATADIR}/icons/hicolor/32x32/apps/tirsolet.png",
                    f"{DATADIR}/icons/hicolor/48x48/apps/tirsolet.png",
                    f"{DATADIR}/icons/hicolor/scalable/apps/tirsolet.svg",
                    f"{DATADIR}/metainfo/{APPSTREAM_ID}.metainfo.xml",
                    f"{MANDIR}/man1/tirsolet.1"} | set(MODULES)
        found = {"/" + str(p.relative_to(STAGE)) for p in STAGE.rglob("*") if not p.is_dir()}
        self.assertEqual(found, expected)
        self.assertTrue(os.access(staged(f"{BINDIR}/tirsolet"), os.X_OK))

    def test_driver_modules_load_and_offer_their_driver(self):
        # What the program does at its first recording: load the module with all its libraries
        # and find its one entry.
        for module in MODULES:
            with self.subTest(module=module):
                if b"libasan.so" in staged(module).read_bytes():
                    self.skipTest("a sanitizer build's module loads only into a sanitized program")
                library = ctypes.CDLL(str(staged(module)), mode=os.RTLD_NOW | os.RTLD_LOCAL)
                self.assertTrue(hasattr(library, "tirsolet_create_wave_in_driver"))

    def test_icons_are_as_large_as_their_folder_says(self):
        for side in (16, 32, 48):
            with self.subTest(side=side):
                picture = staged(f"{DATADIR}/icons/hicolor/{side}x{side}/apps/tirsolet.png")
                self.assertEqual(png_size(picture), (side, side))

    def test_installed_program_answers_its_version(self):
        answer = run(str(staged(f"{BINDIR}/tirsolet")), "--version",
                     env={"PATH": "/usr/bin:/bin"})
        self.assertEqual((answer.returncode, answer.stdout), (0, f"tirsolet {VERSION}\n"))


class MenuEntry(unittest.TestCase):
    ENTRY = staged(f"{DATADIR}/applications/tirsolet.desktop")

    def keys(self):
        section = re.search(r"^\[Desktop Entry\]\n(.*?)(?=^\[|\Z)", self.ENTRY.read_text(),
                            re.M | re.S).group(1)
        return dict(line.split("=", 1) for line in section.splitlines() if "=" in line)

    def test_valid_for_the_desktop(self):
        check = run("desktop-file-validate", str(self.ENTRY))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout + check.stderr, "")

    def test_starts_the_installed_program_by_its_absolute_path(self):
        keys = self.keys()
        self.assertEqual(keys["Exec"], f"{BINDIR}/tirsolet")
        self.assertTrue(staged(keys["Exec"]).is_file())
        self.assertEqual(keys["Icon"], "tirsolet")


class Metainfo(unittest.TestCase):
    FILE = staged(f"{DATADIR}/metainfo/{APPSTREAM_ID}.metainfo.xml")

    def test_valid_offline(self):
        # --no-net: the machine that builds may have no network; the screenshot and web page
        # addresses are then checked for their form only. --strict fails on any issue above the
        # pedantic ones, save one: the id's top-level domain is the reserved ".example", which
        # the validator does not know (an information, not a warning).
        options = ["--no-net", "--strict", "--explain", "--override=cid-maybe-not-rdns=pedantic"]
        for command in (["validate", *options, str(self.FILE)],
                        ["validate-tree", *options, str(staged(PREFIX))]):
            with self.subTest(command=command[0]):
                check = run("appstreamcli", *command)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_names_what_was_installed(self):
        root = ElementTree.parse(self.FILE).getroot()
        self.assertEqual(root.findtext("id"), APPSTREAM_ID)
        launchable = root.find("launchable[@type='desktop-id']").text
        self.assertTrue(staged(f"{DATADIR}/applications/{launchable}").is_file())
        self.assertEqual(root.findtext("provides/binary"), "tirsolet")
        self.assertEqual(root.find("releases/release").get("version"), VERSION)
        self.assertEqual(root.findtext("project_license"), "GPL-3.0-or-later")
        self.assertTrue(root.findtext("screenshots/screenshot/image").startswith("https://"))

    def test_release_is_the_packaged_version(self):
        # The Debian changelog's newest entry and the program's version move together.
        newest = pathlib.Path(CHANGELOG).read_text().splitlines()[0]
        self.assertRegex(newest, rf"^tirsolet \({re.escape(VERSION)}\) ")


class ManualPage(unittest.TestCase):
    PAGE = staged(f"{MANDIR}/man1/tirsolet.1")

    def test_renders_without_warnings(self):
        # As lintian reads it.
        render = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", str(self.PAGE),
                     env={**os.environ, "MANROFFSEQ": "", "MANWIDTH": "80"})
        self.assertEqual(render.returncode, 0, render.stderr)
        self.assertEqual(render.stderr, "")

    def test_documents_every_option_of_the_help(self):
        help_text = run(str(staged(f"{BINDIR}/tirsolet")), "--help").stdout
        page = self.PAGE.read_text().replace("\\-", "-")
        options = re.findall(r"--[a-z][a-z-]*", help_text)
        self.assertTrue(options)
        for option in options:
            self.assertIn(option, page)
        self.assertIn(f"Tirsolet {VERSION}", page)


if __name__ == "__main__":
    unittest.main(verbosity=2)
