#!/usr/bin/python3
"""Runs scripts/check_texts.py on small trees of its own and checks what it finds."""

import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent.parent.parent / "scripts" / "check_texts.py"

KEYS = ["Set", "Set##apply", "Save", "Not saved: {0}", "Long text that goes on and on"]
FRENCH = {
    "Set": "Réglages",
    "Set##apply": "Appliquer",
    "Save": "Enregistrer",
    "Not saved: {0}": "Non enregistré : {0}",
    "Long text that goes on and on": "Un long texte",
}


def run(screen, french=None):
    """Writes a tree with the keys above, a French table and `screen` as ui/screen.cpp, and runs the check on
    it: (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        base = Path(root)
        (base / "api" / "translations").mkdir(parents=True)
        (base / "ui" / "platform").mkdir(parents=True)
        listed = "\n".join(f"    {json.dumps(k)}," for k in KEYS[:-1]) + '\n    "Long text that "\n    "goes on and on",'
        (base / "api" / "i18n.cpp").write_text(
            f"constexpr std::array<std::string_view, {len(KEYS)}> kEnglishKeys{{{{\n{listed}\n}}}};\n", encoding="utf-8"
        )
        (base / "api" / "translations" / "fr.json").write_text(
            json.dumps(FRENCH if french is None else french, ensure_ascii=False), encoding="utf-8"
        )
        (base / "ui" / "screen.cpp").write_text(screen, encoding="utf-8")
        # The platform layer doesn't translate: its texts are not looked at.
        (base / "ui" / "platform" / "dialog.cpp").write_text('void f() { error("Not a key"); }\n', encoding="utf-8")
        done = subprocess.run(
            [sys.executable, str(SCRIPT), "--root", root], capture_output=True, text=True, timeout=60, check=False
        )
        return done.returncode, done.stdout


class CheckTexts(unittest.TestCase):
    def test_keys_in_every_place_hold(self):
        code, out = run(
            """
            void show(ScreenOps& ops, bool ok) {
                theme::header_plain("Set", std::nullopt, [] {});  // the screen's title
                if (theme::primary("Set##apply")) ops.error(fmt::format("Not saved: {}", why));
                ops.info(ok ? "Save" : "Not saved: {0}");
                theme::hint("Long text that "
                            "goes on and on");
                theme::label("Any text: the plain label doesn't translate", 12, 0);
                flat_button(rect, "Save", true, "", "Ctrl+S");
                api::tr(name);  // a name, not a fixed text
            }
            """
        )
        self.assertEqual(code, 0, out)

    def test_a_fixed_text_in_no_table_is_found(self):
        code, out = run(
            """
            void show(ScreenOps& ops, bool ok) {
                ops.error("Not exported: the export stopped unexpectedly");
                theme::hint(ok ? "Save" : "A hint "
                                          "in no table");
                flat_button(rect, "Dope", true, "The dope card", "Ctrl+D");
                api::tr_args("{0}: missing {1}", {a, b});
            }
            """
        )
        self.assertEqual(code, 1, out)
        for text in ("Not exported: the export stopped unexpectedly", "A hint in no table", "Dope", "The dope card",
                     "{0}: missing {1}"):
            self.assertIn(repr(text), out)
        self.assertNotIn("Ctrl+D", out)
        self.assertNotIn("'Save'", out)

    def test_a_helper_that_passes_its_parameter_to_tr_is_followed(self):
        code, out = run(
            """
            void strip(ImDrawList& painter, const Rect& rect, std::string_view label, std::string_view value) {
                const std::string caption = api::tr(label);
            }
            void show(ImDrawList& painter) {
                strip(painter, rect, "ZOOM", "35x");
                strip(painter, rect, "Save", "1");
            }
            """
        )
        self.assertEqual(code, 1, out)
        self.assertIn("strip('ZOOM') is in no translation table", out)
        self.assertNotIn("'35x'", out)
        self.assertNotIn("'Save'", out)

    def test_a_key_missing_from_a_table_is_found(self):
        french = dict(FRENCH)
        del french["Save"]
        french["Set##apply"] = ""
        code, out = run("void f() {}\n", french)
        self.assertEqual(code, 1, out)
        self.assertIn("fr.json: no translation of 'Save'", out)
        self.assertIn("fr.json: no translation of 'Set##apply'", out)

    def test_a_heading_used_as_an_action_is_found(self):
        code, out = run(
            """
            void show() {
                theme::header_plain("Set", std::nullopt, [] {});
                if (flat_button(places.set, "Set", offered, "")) requests.set = true;
            }
            """
        )
        self.assertEqual(code, 1, out)
        self.assertIn("'Set' is a heading at ui/screen.cpp:3 and an action at ui/screen.cpp:4", out)
        self.assertIn("the tables say it differently: fr", out)


if __name__ == "__main__":
    unittest.main()
