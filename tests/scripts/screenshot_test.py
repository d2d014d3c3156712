#!/usr/bin/env python3
"""scripts/screenshot.py makes the README's picture: a whole PNG of the window at its start size.

    screenshot_test.py --program PROGRAM [--cache FOLDER] [--width W --height H]

The pixels are not compared: the picture changes with every change of the screens.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "screenshot.py")
ARGS = None


def png_size(data):
    """The width and height of a PNG whose every chunk is whole and whose pixels all decompress; else an
    AssertionError naming what is wrong."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at = 8
    header = None
    pixels = b""
    kinds = []
    while at < len(data):
        assert at + 12 <= len(data), "a chunk cut short"
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert len(body) == length, f"chunk {kind!r} cut short"
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"chunk {kind!r} damaged"
        kinds.append(kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            pixels += body
        at += 12 + length
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND", f"chunks {kinds}"
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    assert depth == 8 and interlace == 0
    assert len(zlib.decompress(pixels)) == height * (1 + width * channels), "pixels missing"
    return width, height


class Screenshot(unittest.TestCase):
    def test_the_picture_is_a_whole_png_of_the_start_size(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "docs", "screenshot.png")
            command = [sys.executable, SCRIPT, "--program", ARGS.program, "--out", out]
            if ARGS.cache:
                command += ["--cache", ARGS.cache]
            ran = subprocess.run(command, capture_output=True, text=True, timeout=600)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            with open(out, "rb") as picture:
                self.assertEqual(png_size(picture.read()), (ARGS.width, ARGS.height))
            self.assertEqual(os.listdir(os.path.dirname(out)), ["screenshot.png"])

    def test_a_program_that_isnt_there_leaves_the_old_picture(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "screenshot.png")
            with open(out, "wb") as old:
                old.write(b"old")
            ran = subprocess.run([sys.executable, SCRIPT, "--program", os.path.join(scratch, "none"),
                                  "--out", out], capture_output=True, text=True, timeout=60)
            self.assertNotEqual(ran.returncode, 0)
            self.assertIn("is not built", ran.stderr)
            with open(out, "rb") as kept:
                self.assertEqual(kept.read(), b"old")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--cache")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=820)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
