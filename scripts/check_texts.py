#!/usr/bin/python3
"""Checks the fixed texts that the screens hand to the translation layer or to the widget kit.

The English text is the key of every translation table: api/i18n.cpp lists the keys (kEnglishKeys) and each
language's table in api/translations/ translates them. The script reads the sources of ui/ (ui/platform/ knows
nothing of translation) and fails, listing the offenders, when
  - a string literal given to a translating call (TRANSLATED below: `tr`, `tr_args`, the status messages, the
    kit's captions, headers, hints and buttons, the screens' own helpers that translate what they get, and any
    function of the same file that hands a parameter straight to `tr` or `tr_args`) is
    not a key, so it shows in English in every language, or a key is missing from a table;
  - a key is used in two senses, as a heading (a screen's or a card's title) and as a button's action: one
    English word can be both ("Set" the screen, "Set" the button that applies), but other languages tell them
    apart, so the action takes a key of its own ("Set##apply") that the tables translate as a verb. The
    heading's words are kept apart from the action's wherever the tables translate the two differently.

A literal is checked where it is a whole argument of the call or a branch of a `?:` there; texts built with
fmt::format are filled in English on purpose (status sentences with a cause after the colon) and are not
looked at.

Usage: check_texts.py [--root DIR]
Standard library only; run with /usr/bin/python3.
"""

import argparse
import json
import re
import sys
from pathlib import Path

# Callee name -> the 0-based positions of its arguments that are English keys. A name may be qualified by the
# file that defines it ("model_popup.cpp:label") when another function of that name doesn't translate.
TRANSLATED = {
    # The translation layer and the status line.
    "tr": (0,),
    "tr_args": (0,),
    "info": (0,),
    "error": (0,),
    # The widget kit (ui/theme.h).
    "card": (0,),
    "header": (0, 1),
    "header_plain": (0, 1),
    "caps": (0,),
    "caps_label": (0,),
    "hint": (0,),
    "link_text": (0,),
    "primary": (0,),
    "secondary": (0,),
    "outline_accent": (0,),
    "button_width": (0,),
    "field": (0, 3),
    "field_switch": (0, 3),
    # The screens' own helpers that translate what they are given.
    "danger_button": (0,),
    "title": (0,),
    "muted_label": (0,),
    "table_field": (0, 3),
    "measured": (0,),
    "model_popup.cpp:label": (0,),
    "model_popup.cpp:edit": (2,),
    "flat_button": (1, 3),
    "chip": (1,),
    "painted_button": (2,),
    "loupe": (3,),
    "loupe_caption": (1,),
    "progress_card": (0,),
    "name_modal": (2, 3, 4, 5, 6),
    "set_toast": (1,),
}

# Keys that are a heading and an action in one sense: a modal named after the button that opens it.
SAME_SENSE = {"Set Zero Conditions"}

# Calls whose English argument is a heading, and calls whose English argument is an action.
HEADINGS = {"card", "header", "header_plain", "title", "caps_label"}
ACTIONS = {"primary", "secondary", "outline_accent", "danger_button", "flat_button", "painted_button"}

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
CALL = re.compile(r"(?<![\w.>:])(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)\s*\(|(?<=[.>])([A-Za-z_]\w*)\s*\(")


def decode(body):
    """The text of a C++ string literal's body (simple, octal-free \\x, \\u and \\U escapes)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2 :]).group(0)
            out.append(int(digits, 16))
            i += 2 + len(digits)
        elif n in "uU":
            width = 4 if n == "u" else 8
            out += chr(int(body[i + 2 : i + 2 + width], 16)).encode("utf-8")
            i += 2 + width
        else:
            out += {"n": "\n", "t": "\t"}.get(n, n).encode("utf-8")
            i += 2
    return out.decode("utf-8", errors="replace")


def strip_comments(text):
    """The source with comments blanked out (line numbers kept) and literals untouched."""
    out = []
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = len(text) if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = len(text) if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text[i] == '"':
            m = LITERAL.match(text, i)
            if not m:
                out.append(text[i])
                i += 1
                continue
            out.append(m.group(0))
            i = m.end()
        elif text[i] == "'":
            m = re.compile(r"'(?:[^'\\\n]|\\.)*'").match(text, i)
            end = m.end() if m else i + 1
            out.append(text[i:end])
            i = end
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def arguments(text, open_at):
    """The top-level argument texts of the call whose '(' is at `open_at`, with their offsets."""
    depth = 0
    args = []
    start = open_at + 1
    i = open_at
    while i < len(text):
        c = text[i]
        if c == '"':
            m = LITERAL.match(text, i)
            i = m.end() if m else i + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append((text[start:i], start))
                return args
        elif c == "," and depth == 1:
            args.append((text[start:i], start))
            start = i + 1
        i += 1
    return args


def top_level(text, marks):
    """Offsets in `text` of the characters of `marks` outside literals and brackets."""
    found = []
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c == '"':
            m = LITERAL.match(text, i)
            i = m.end() if m else i + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c in marks and not (c == ":" and (text[i - 1 : i] == ":" or text[i + 1 : i + 2] == ":")):
            found.append(i)
        i += 1
    return found


def literal_text(expression):
    """The text of an expression made only of adjacent literals; None for any other expression."""
    pieces = list(LITERAL.finditer(expression))
    outside = LITERAL.sub("", expression)
    if not pieces or outside.strip():
        return None
    return "".join(decode(p.group(1)) for p in pieces)


def english_of(argument):
    """The literal texts an argument stands for: a literal (adjacent pieces joined) or the literal branches of
    a `?:` at its top level; nothing for any other expression (a call, a variable, a concatenation)."""
    arg = argument.strip()
    branches = [arg]
    question = top_level(arg, "?")
    if question:
        colon = [at for at in top_level(arg, ":") if at > question[0]]
        branches = [arg[question[0] + 1 : colon[0]], arg[colon[0] + 1 :]] if colon else []
    texts = [literal_text(branch.strip()) for branch in branches]
    # Texts without a letter (symbols, numbers, blanks) read the same in every language.
    return [t for t in texts if t is not None and re.search(r"[^\W\d_]", t)]


def english_keys(root):
    source = (root / "api" / "i18n.cpp").read_text(encoding="utf-8")
    m = re.search(r"kEnglishKeys\{\{(.*?)\}\};", source, re.S)
    if not m:
        raise SystemExit("api/i18n.cpp: no kEnglishKeys list")
    listed = strip_comments(m.group(1))
    starts = [0] + [at + 1 for at in top_level(listed, ",")]
    ends = top_level(listed, ",") + [len(listed)]
    keys = [literal_text(listed[a:b].strip()) for a, b in zip(starts, ends)]
    return [k for k in keys if k is not None]


DEFINITION = re.compile(r"(?<![\w.>:])([A-Za-z_]\w*)\s*\(")
PASSES_ON = re.compile(r"(?<![\w.>])(?:api::)?(?:tr|tr_args)\s*\(\s*([A-Za-z_]\w*)\s*[,)]")


def helpers(text):
    """The functions defined in `text` that give a parameter straight to `tr` or `tr_args`: name -> the
    positions of those parameters. A caller's literal in such a place is a key as well."""
    found = {}
    for m in DEFINITION.finditer(text):
        open_at = m.end() - 1
        params = arguments(text, open_at)
        if not params:
            continue
        close_at = params[-1][1] + len(params[-1][0])
        after = re.match(r"\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->\s*[\w:<>]+\s*)?\{", text[close_at:])
        if not after:
            continue
        # A parameter's name is the last word of its declaration (a type and a name), before any default.
        names = []
        for param, _ in params:
            declared = param.split("=")[0].strip().replace("&", " ").replace("*", " ")
            words = declared.split()
            names.append(words[-1] if len(words) > 1 else None)
        body_at = close_at + after.end() - 1
        end = body_at
        depth = 0
        for i in range(body_at, len(text)):
            if text[i] == "{":
                depth += 1
            elif text[i] == "}":
                depth -= 1
                if depth == 0:
                    end = i
                    break
        positions = {names.index(p.group(1)) for p in PASSES_ON.finditer(text, body_at, end) if p.group(1) in names}
        if positions:
            found[m.group(1)] = tuple(sorted(positions))
    return found


def uses(root):
    """Every (key text, callee, file, line) of a literal given to a translating call in ui/, the helpers of
    each file that pass a parameter on to `tr` included."""
    found = []
    for path in sorted((root / "ui").rglob("*")):
        if path.suffix not in (".h", ".cpp") or "platform" in path.relative_to(root / "ui").parts:
            continue
        text = strip_comments(path.read_text(encoding="utf-8"))
        own = helpers(text)
        for m in CALL.finditer(text):
            name = m.group(1) or m.group(2)
            listed = TRANSLATED.get(f"{path.name}:{name}", TRANSLATED.get(name))
            if listed is None and name not in own:
                continue
            positions = set(listed or ()) | set(own.get(name, ()))
            if positions is None:
                continue
            open_at = m.end() - 1
            if name in ("label", "edit") and text[max(0, m.start() - 7) : m.start()].endswith("theme::"):
                continue
            for index, (arg, offset) in enumerate(arguments(text, open_at)):
                if index not in positions:
                    continue
                line = text.count("\n", 0, offset) + 1
                for english in english_of(arg):
                    found.append((english, name, path.relative_to(root).as_posix(), line))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    options = parser.parse_args()
    root = options.root

    keys = english_keys(root)
    key_set = set(keys)
    problems = []
    tables = {}
    for path in sorted((root / "api" / "translations").glob("*.json")):
        table = json.loads(path.read_text(encoding="utf-8"))
        tables[path.stem] = table
        for key in keys:
            if not table.get(key):
                problems.append(f"api/translations/{path.name}: no translation of {key!r}")

    found = uses(root)
    for english, name, where, line in found:
        if english not in key_set:
            problems.append(f"{where}:{line}: {name}({english!r}) is in no translation table")

    # One key, two senses: a heading's words used for an action where the tables say the heading as a noun.
    roles = {}
    for english, name, where, line in found:
        role = "heading" if name in HEADINGS else "action" if name in ACTIONS else None
        if role:
            roles.setdefault(english, {}).setdefault(role, []).append(f"{where}:{line}")
    for english, seen in sorted(roles.items()):
        if len(seen) < 2 or english in SAME_SENSE:
            continue
        differs = [code for code, table in tables.items() if any(
            table.get(english) != table.get(other) for other in keys
            if other.startswith(english + "##") and table.get(other))]
        note = f" (the tables say it differently: {', '.join(differs)})" if differs else ""
        problems.append(
            f"{english!r} is a heading at {', '.join(seen['heading'])} and an action at "
            f"{', '.join(seen['action'])}: give the action a key of its own{note}")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the translated texts")
        return 1
    print(f"{len(found)} translated texts of the screens checked against {len(keys)} keys and {len(tables)} tables")
    return 0


if __name__ == "__main__":
    sys.exit(main())
