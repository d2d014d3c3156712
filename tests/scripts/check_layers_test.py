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
    def assert_each_breach_named(self, cases, headers):
        """Each case, a source with one include line, fails the check on a line naming the source's line 1,
        the words and the target."""
        for source, text, target, words in cases:
            with self.subTest(source=source, text=text):
                code, out = run({source: text, **headers})
                self.assertEqual(code, 1, out)
                line = next((l for l in out.splitlines() if l.startswith(source + ":1:")), "")
                self.assertIn(words, line, out)
                self.assertIn(target, line, out)

    def test_a_clean_tree_holds(self):
        code, out = run(
            {
                "engine/solve.h": "#include <vector>\n",
                "api/profile.h": '#include "engine/solve.h"\n',
                "api/profile.cpp": '#include "api/profile.h"\n',
                "ui/set_screen.cpp": '#include "api/profile.h"\n#include "ui/platform/fonts.h"\n',
                "ui/platform/fonts.h": "#include <SDL.h>\n",
                "cli/main.cpp": '#include "api/profile.h"\n#include "build/version.h"\n#include <ui/session.h>\n',
                "main.cpp": '#include "ui/set_screen.h"\n',
                "ui/session.h": '#include "api/profile.h"\n#include "ui/app_dir.h"\n',
                "ui/app_dir.h": "",
                # A screen and the shared parts it stands on; the application object draws every screen.
                "ui/shooting_view.cpp": '#include "ui/scope_kit.h"\n#include "ui/shoot_screen_state.h"\n',
                "ui/shoot_screen.cpp": '#include "ui/shoot_screen_scope.h"\n#include "ui/scope_kit.h"\n',
                "ui/shoot_screen_scope.h": "",
                "ui/scope_kit.h": '#include "ui/theme.h"\n',
                "ui/shoot_screen_state.h": "",
                "ui/theme.h": "",
                "ui/app.cpp": '#include "ui/shooting_view.h"\n#include "ui/shoot_screen.h"\n#include "ui/set_screen.h"\n',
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
        self.assert_each_breach_named(
            cases, {"api/units.h": "", "ui/app.h": "", "cli/tool.h": "", "ui/platform/renderer.h": ""}
        )

    def test_each_breach_the_old_check_missed_is_named(self):
        headers = {
            "api/units.h": "",
            "ui/app.h": "",
            "ui/theme.h": "",
            "ui/session.h": "",
            "ui/shoot_screen.h": "",
            "ui/shoot_screen_controls.h": "",
            "ui/reticle_screen.h": "",
            "ui/platform/renderer.h": "",
            "ui/platform/window.h": "",
        }
        cases = [
            # Angle brackets find the tree's headers as the compiler does.
            ("engine/trajectory.cpp", "#include <api/units.h>\n", "api/units.h", "engine/ includes"),
            ("api/storage.cpp", "#include <ui/app.h>\n", "ui/app.h", "api/ includes"),
            ("ui/platform/window.cpp", "#include <api/units.h>\n", "api/units.h", "ui/platform/ includes"),
            ("ui/set_screen.cpp", "#include <ui/platform/renderer.h>\n", "renderer.h", "renderer header"),
            # The session part and the console program stand on engine/ and api/ only.
            ("ui/session.cpp", '#include "ui/theme.h"\n', "ui/theme.h", "the session part includes"),
            ("ui/app_dir.cpp", "#include <ui/platform/window.h>\n", "ui/platform/window.h", "the session part"),
            ("cli/main.cpp", '#include "ui/app.h"\n', "ui/app.h", "cli/ includes"),
            ("cli/main.cpp", "#include <ui/theme.h>\n", "ui/theme.h", "cli/ includes"),
            # No screen includes another's modules, nor does a shared part.
            ("ui/shooting_view.cpp", '#include "ui/shoot_screen_controls.h"\n', "ui/shoot_screen_controls",
             "the Shooting View screen includes"),
            ("ui/set_screen_tabs.cpp", "#include <ui/reticle_screen.h>\n", "ui/reticle_screen",
             "the Set screen includes"),
            ("ui/scope_kit.cpp", '#include "ui/shoot_screen.h"\n', "ui/shoot_screen", "the shared"),
        ]
        self.assert_each_breach_named(cases, headers)

    def test_a_new_module_of_ui_must_say_where_it_belongs(self):
        code, out = run({"ui/lonely.cpp": '#include "ui/theme.h"\n', "ui/theme.h": ""})
        self.assertEqual(code, 1, out)
        self.assertIn("ui/lonely.cpp: ui/ module ui/lonely is in no screen and not shared", out)

    def test_a_cycle_through_angle_brackets_is_found(self):
        code, out = run({"api/alpha.h": "#include <api/beta.h>\n", "api/beta.h": '#include "api/alpha.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("modules include each other in a cycle: api/alpha api/beta", out)

    def test_a_system_header_in_brackets_is_not_the_tree(self):
        code, out = run({"api/units.cpp": "#include <vector>\n#include <fmt/format.h>\n"})
        self.assertEqual(code, 0, out)

    def test_the_platform_allow_list_lets_its_headers_through(self):
        code, out = run({"ui/platform/file_dialog.cpp": '#include "api/child_process.h"\n', "api/child_process.h": ""})
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
