#!/usr/bin/python3
"""Runs scripts/check_layers.py on small trees of its own and checks what it finds."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent.parent.parent / "scripts" / "check_layers.py"


def run(files, *extra):
    """Writes `files` (path -> text) into a fresh tree and runs the check on it: (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run(
            [sys.executable, str(SCRIPT), "--root", root, *extra],
            capture_output=True,
            text=True,
            timeout=60,
            check=False,
        )
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_a_clean_tree_holds(self):
        code, out = run(
            {
                "engine/solve.h": "#include <vector>\n",
                "api/profile.h": '#include "engine/solve.h"\n',
                "api/profile.cpp": '#include "api/profile.h"\n',
                "ui/screen.cpp": '#include "api/profile.h"\n#include "ui/platform/fonts.h"\n',
                "ui/platform/fonts.h": "#include <SDL.h>\n",
                "cli/main.cpp": '#include "api/profile.h"\n#include "build/version.h"\n',
                "main.cpp": '#include "ui/screen.h"\n',
            }
        )
        self.assertEqual(code, 0, out)
        self.assertIn("layers hold", out)

    def test_a_cycle_fails_and_lists_its_modules(self):
        code, out = run(
            {
                "api/alpha.h": '#include "api/beta.h"\n',
                "api/beta.h": "",
                "api/beta.cpp": '#include "api/beta.h"\n#include "api/gamma.h"\n',
                "api/gamma.h": '#include "api/alpha.h"\n',
                "api/alone.cpp": '#include "api/alpha.h"\n',
            },
            "--list",
        )
        self.assertEqual(code, 1, out)
        self.assertIn("[3] api/alpha api/beta api/gamma", out)
        self.assertIn("modules include each other in a cycle: api/alpha api/beta api/gamma", out)
        self.assertNotIn("api/alone api", out)

    def test_a_header_and_its_source_are_one_module(self):
        code, out = run({"api/store.h": "", "api/store.cpp": '#include "api/store.h"\n'})
        self.assertEqual(code, 0, out)

    def test_each_layer_rule_names_its_offender(self):
        cases = [
            ("engine/trajectory.cpp", '#include "api/units.h"\n', "api/units.h", "engine/ includes"),
            ("engine/trajectory.cpp", '#include "ui/app.h"\n', "ui/app.h", "engine/ includes"),
            ("api/storage.cpp", '#include "ui/app.h"\n', "ui/app.h", "api/ includes"),
            ("api/storage.cpp", '#include "cli/tool.h"\n', "cli/tool.h", "api/ includes"),
            ("ui/platform/window.cpp", '#include "api/units.h"\n', "api/units.h", "ui/platform/ includes"),
            ("ui/set_screen.cpp", "#include <SDL.h>\n", "SDL.h", "a screen includes"),
            ("ui/set_screen.cpp", "#include <vulkan/vulkan.h>\n", "vulkan/vulkan.h", "a screen includes"),
            ("ui/set_screen.cpp", '#include "ui/platform/renderer.h"\n', "renderer.h", "renderer header"),
        ]
        for source, text, target, words in cases:
            with self.subTest(source=source, target=target):
                code, out = run(
                    {
                        source: text,
                        "api/units.h": "",
                        "ui/app.h": "",
                        "cli/tool.h": "",
                        "ui/platform/renderer.h": "",
                    }
                )
                self.assertEqual(code, 1, out)
                line = next((l for l in out.splitlines() if l.startswith(source + ":1:")), "")
                self.assertIn(words, line, out)
                self.assertIn(target, line, out)

    def test_the_platform_allow_list_lets_its_headers_through(self):
        code, out = run({"ui/platform/file_dialog.cpp": '#include "api/child_process.h"\n', "api/child_process.h": ""})
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
