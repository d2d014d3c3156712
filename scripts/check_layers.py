#!/usr/bin/python3
"""Checks that the program's modules form layers without cycles.

A module is a source's path without its extension: api/storage.h and api/storage.cpp are the module
api/storage. The script reads the #include lines of engine/, api/, ui/, cli/ and main.cpp, quoted or in
angle brackets alike (every library exports the tree's root, so <api/units.h> finds the tree's header), and
fails, listing the offenders, when
  - modules include each other in a cycle (each strongly connected component of more than one module is
    printed);
  - engine/ includes api/, ui/ or cli/; api/ includes ui/ or cli/;
  - the session part (SESSION, linked by the console program too) or cli/ includes anything of ui/ outside
    the session part;
  - ui/platform/ includes a header of the tree outside ui/platform/ that PLATFORM_ALLOWED does not name;
  - a screen of ui/ (anything outside ui/platform/) includes SDL or a renderer header;
  - a module of one screen (SCREENS) includes a module of another screen, or a shared module of ui/
    (SHARED) other than the application object includes a screen's module;
  - a module of ui/ outside ui/platform/ is named in none of SESSION, SCREENS, SHARED and BUILD_TOOLS.

Usage: check_layers.py [--root DIR] [--list]
  --list   print every strongly connected component found, then check as usual.
Standard library only; run with /usr/bin/python3.
"""

import argparse
import re
import sys
from pathlib import Path

TOP_FOLDERS = ("engine", "api", "ui", "cli")
TOP_FILES = ("main.cpp",)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")

# The layers below each top folder: a module of the key may include none of the folders named.
FORBIDDEN = {
    "engine": ("api", "ui", "cli"),
    "api": ("ui", "cli"),
}

# Headers outside ui/platform/ that ui/platform/ may include: the three small libraries of their own that it
# shares with the api (starting a helper program, reading a file with a cap and writing a whole one, the text
# foundation), not the api itself.
PLATFORM_ALLOWED = {
    "api/child_process.h",
    "api/file_read.h",
    "api/file_write.h",
    "api/strings.h",
    "api/unique_fd.h",
}

# The part of ui/ that the console program links as well: the session and the app folder. It and cli/ stand on
# engine/ and api/ only.
SESSION = {"ui/session", "ui/app_dir"}

# The screens of ui/, each with the modules that draw it. No screen includes another's modules.
SCREENS = {
    "about": {"ui/about"},
    "dope card view": {"ui/dope_view", "ui/dope_picture"},
    "import": {"ui/import_ui"},
    "model pop-up": {"ui/model_popup", "ui/model_popup_drag_chart", "ui/model_popup_read", "ui/model_popup_save"},
    "profiles": {"ui/profiles_screen"},
    "reticles": {"ui/reticle_screen"},
    "Set": {"ui/set_screen", "ui/set_screen_tabs"},
    "Shoot": {
        "ui/shoot_screen",
        "ui/shoot_screen_controls",
        "ui/shoot_screen_scope",
        "ui/shoot_screen_turret",
        "ui/truing",
    },
    "Shooting View": {"ui/shooting_view"},
    "storage": {"ui/storage_screen"},
}

# What the screens share: the application object, the screens' records and the operations they see, the
# widget kit and the kits of several screens. None of them includes a screen's module, but the application
# object, which draws them all.
SHARED = {
    "ui/app",
    "ui/compass",
    "ui/dope_state",
    "ui/fitted_modal",
    "ui/listing_read",
    "ui/recovery",
    "ui/reticles",
    "ui/saving",
    "ui/scope_kit",
    "ui/screen_ops",
    "ui/set_state",
    "ui/shoot_screen_state",
    "ui/theme",
    "ui/theme_draw",
    "ui/theme_kit",
    "ui/ui_state",
}
DRAWS_EVERY_SCREEN = {"ui/app"}

# Programs of ui/ that the build runs and nothing links.
BUILD_TOOLS = {"ui/assets/make_art"}

SCREEN_OF = {module: screen for screen, modules in SCREENS.items() for module in modules}

# What a screen may not include: the window system and the renderers live in ui/platform/ only.
SCREEN_FORBIDDEN_SYSTEM = re.compile(r"^(SDL2?/|SDL[_.]|vulkan/|GLES\d*/|EGL/|GL/|imgui_impl_)")
SCREEN_FORBIDDEN_HEADERS = {
    "ui/platform/renderer.h",
    "ui/platform/vulkan_backend.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def sources(root):
    found = []
    for folder in TOP_FOLDERS:
        base = root / folder
        if base.is_dir():
            found += [p for p in sorted(base.rglob("*")) if p.is_file() and p.suffix in SOURCE_SUFFIXES]
    found += [root / name for name in TOP_FILES if (root / name).is_file()]
    return found


def module_of(relative):
    return str(Path(relative).with_suffix("")).replace("\\", "/")


def includes(path):
    """(kind, name, line number) of each #include of a file; kind is '"' or '<'."""
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                out.append((m.group(1), m.group(2), number))
    return out


def resolve(root, including, kind, name):
    """The tree-relative path of an include, or None for a header from outside the tree. A quoted name is
    looked for at the tree's root and beside the including file, a bracketed one at the root."""
    places = (root / name, including.parent / name) if kind == '"' else (root / name,)
    for candidate in places:
        if candidate.is_file():
            try:
                relative = candidate.resolve().relative_to(root.resolve())
            except ValueError:
                return None
            text = str(relative).replace("\\", "/")
            if text.split("/")[0] in TOP_FOLDERS or text in TOP_FILES:
                return text
            return None
    return None


def strongly_connected(graph):
    """Tarjan's algorithm, iterative so that deep graphs do not hit the recursion limit."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    components = []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return components


def screen_problem(where, module, target_module):
    """What is wrong with a module of ui/ (outside ui/platform/ and the session part) including another,
    or None."""
    screen = SCREEN_OF.get(module)
    target_screen = SCREEN_OF.get(target_module)
    if target_screen is None or target_screen == screen:
        return None
    if screen is not None:
        return f'{where}: the {screen} screen includes "{target_module}" of the {target_screen} screen'
    if module in DRAWS_EVERY_SCREEN:
        return None
    return f'{where}: the shared "{module}" includes "{target_module}" of the {target_screen} screen'


def check(root, list_components, out):
    graph = {}
    problems = []
    for path in sources(root):
        relative = str(path.relative_to(root)).replace("\\", "/")
        module = module_of(relative)
        graph.setdefault(module, set())
        top = relative.split("/")[0]
        in_platform = relative.startswith("ui/platform/")
        in_session = module in SESSION
        is_screen_side = top == "ui" and not in_platform and not in_session and module not in BUILD_TOOLS
        if is_screen_side and module not in SCREEN_OF and module not in SHARED:
            problems.append(f"{relative}: ui/ module {module} is in no screen and not shared; name it in "
                            "SCREENS or SHARED")
        for kind, name, line in includes(path):
            where = f"{relative}:{line}"
            shown = f"<{name}>" if kind == "<" else f'"{name}"'
            target = resolve(root, path, kind, name)
            if target is None:
                if is_screen_side and SCREEN_FORBIDDEN_SYSTEM.match(name):
                    problems.append(f"{where}: a screen includes {shown}; only ui/platform/ may")
                continue
            target_top = target.split("/")[0]
            target_module = module_of(target)
            if target_top in FORBIDDEN.get(top, ()):
                problems.append(f'{where}: {top}/ includes "{target}" from the layer above')
            if (in_session or top == "cli") and target_top == "ui" and target_module not in SESSION:
                part = "the session part" if in_session else "cli/"
                problems.append(f'{where}: {part} includes "{target}"; it stands on engine/, api/ and the '
                                "session part only")
            if in_platform and not target.startswith("ui/platform/") and target not in PLATFORM_ALLOWED:
                problems.append(f'{where}: ui/platform/ includes "{target}" from outside it')
            if is_screen_side and target in SCREEN_FORBIDDEN_HEADERS:
                problems.append(f'{where}: a screen includes the renderer header "{target}"')
            if is_screen_side:
                found = screen_problem(where, module, target_module)
                if found:
                    problems.append(found)
            if target_module != module:
                graph[module].add(target_module)
                graph.setdefault(target_module, set())

    cycles = [c for c in strongly_connected(graph) if len(c) > 1]
    if list_components:
        print(f"{len(cycles)} cycle(s) between modules:", file=out)
        for c in cycles:
            print(f"  [{len(c)}] " + " ".join(c), file=out)
    for c in cycles:
        problems.append(f"modules include each other in a cycle: {' '.join(c)}")
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description="Checks the modules' layers and that no cycle remains.")
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--list", action="store_true", help="print every cycle found")
    args = parser.parse_args(argv)
    problems = check(args.root, args.list, sys.stdout)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layer problem(s)")
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
