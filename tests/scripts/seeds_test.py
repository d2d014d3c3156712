#!/usr/bin/env python3
"""The fuzz targets' seeds in the tree are what the seed writer writes today, and writing them again
rewrites none of them (their bytes and modification times stay).

    seeds_test.py --maker BUILD/fuzz/vesk_fuzz_make_seeds --corpus fuzz/corpus
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def snapshot(folder):
    """Each file's bytes and modification time (ns), by its path under `folder`."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = (f.read(), os.stat(path).st_mtime_ns)
    return files


class Seeds(unittest.TestCase):
    def test_writing_the_seeds_again_changes_nothing(self):
        with tempfile.TemporaryDirectory() as scratch:
            corpus = os.path.join(scratch, "corpus")
            shutil.copytree(ARGS.corpus, corpus)
            before = snapshot(corpus)
            ran = subprocess.run([ARGS.maker, corpus], capture_output=True, text=True, timeout=600)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            after = snapshot(corpus)
            self.assertEqual(sorted(set(after) - set(before)), [], "seeds the tree lacks")
            changed = sorted(name for name in before if after.get(name, (None,))[0] != before[name][0])
            self.assertEqual(changed, [], "seeds whose bytes differ from the tree's: write them again")
            touched = sorted(name for name in before if after[name][1] != before[name][1])
            self.assertEqual(touched, [], "seeds written again with the same bytes")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--maker", required=True)
    parser.add_argument("--corpus", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
