#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/build.sh configures a tree again when its options change, and the tree then has the
options of the latest call: driven here with a stand-in for cmake that logs every call and keeps
a cache of the -D and -U options the way CMake's does.

    test_build_script.py SCRIPTS_DIR
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = pathlib.Path(sys.argv.pop(1)).resolve()

CMAKE = r"""#!/usr/bin/env python3
import json, os, pathlib, sys
args = sys.argv[1:]
with open(os.environ["STUB_LOG"], "a") as log:
    log.write(json.dumps(args) + "\n")
if args[0] == "--build":
    sys.exit(0)
tree = pathlib.Path(args[args.index("-B") + 1])
tree.mkdir(parents=True, exist_ok=True)
cache_file = tree / "cache.json"
cache = json.loads(cache_file.read_text()) if cache_file.exists() else {}
i = 0
while i < len(args):
    if args[i] == "-U":
        cache.pop(args[i + 1], None)
        i += 1
    elif args[i].startswith("-D"):
        name, value = args[i][2:].split("=", 1)
        cache[name.split(":")[0]] = value
    i += 1
if os.environ.get("STUB_FAIL"):
    sys.exit(1)
cache_file.write_text(json.dumps(cache))
(tree / "build.ninja").write_text("")
"""


class BuildScript(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        base = pathlib.Path(self.work.name)
        bin_dir = base / "bin"
        bin_dir.mkdir()
        (bin_dir / "cmake").write_text(CMAKE)
        (bin_dir / "cmake").chmod(0o755)
        self.log = base / "log"
        self.tree = base / "tree"
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", STUB_LOG=str(self.log))

    def tearDown(self):
        self.work.cleanup()

    def build(self, *options, fail=False):
        """Runs the script; returns whether it configured, and its exit status."""
        self.log.write_text("")
        env = dict(self.env, STUB_FAIL="1" if fail else "")
        status = subprocess.run([SCRIPTS / "build.sh", self.tree, *options], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        calls = self.log.read_text().splitlines()
        return any('"-B"' in call for call in calls), status

    def cache(self):
        return json.loads((self.tree / "cache.json").read_text())

    def test_options_of_each_call_are_the_trees(self):
        self.assertEqual(self.build(), (True, 0))
        self.assertEqual(self.build(), (False, 0))
        # First configured without the sanitizers: asked for them, the tree gets them.
        self.assertEqual(self.build("-DTIRSOLET_SANITIZE=ON", "-DCMAKE_BUILD_TYPE=Debug"), (True, 0))
        self.assertEqual(self.cache(), {"TIRSOLET_SANITIZE": "ON", "CMAKE_BUILD_TYPE": "Debug"})
        self.assertEqual(self.build("-DTIRSOLET_SANITIZE=ON", "-DCMAKE_BUILD_TYPE=Debug"), (False, 0))
        # Left out now: back to its default instead of kept by the cache.
        self.assertEqual(self.build("-DCMAKE_BUILD_TYPE:STRING=Debug"), (True, 0))
        self.assertEqual(self.cache(), {"CMAKE_BUILD_TYPE": "Debug"})
        self.assertEqual(self.build("-DCMAKE_BUILD_TYPE:STRING=Debug"), (False, 0))
        # The last option of the earlier call counts as much as the others.
        self.assertEqual(self.build("-DCMAKE_BUILD_TYPE=Debug", "-DTIRSOLET_WERROR=ON"), (True, 0))
        self.assertEqual(self.build("-DCMAKE_BUILD_TYPE=Debug"), (True, 0))
        self.assertEqual(self.cache(), {"CMAKE_BUILD_TYPE": "Debug"})

    def test_a_failed_configuration_is_tried_again(self):
        self.assertEqual(self.build(), (True, 0))
        self.assertEqual(self.build("-DTIRSOLET_WERROR=ON", fail=True)[1], 1)
        self.assertEqual(self.build("-DTIRSOLET_WERROR=ON"), (True, 0))
        self.assertEqual(self.cache(), {"TIRSOLET_WERROR": "ON"})


if __name__ == "__main__":
    unittest.main()
