#!/usr/bin/env python3
"""Takes the README's picture of the window: the window program's first start, drawn on a virtual display.

    python3 scripts/screenshot.py [--program PROGRAM] [--out FILE] [--cache FOLDER]

PROGRAM is a built `vesk-ballistic` (default: the run command's build,
build/release/libexec/vesk-ballistic/vesk-ballistic); FILE the PNG written (default: docs/screenshot.png).
The program starts on a virtual display of its own (Xvfb, 96 dpi) with a scratch settings folder, in English,
with its clock held, so the picture shows what a first start shows; it writes a PNG of its frame once it has
nothing more to draw, and is then ended. FOLDER keeps the baked font atlas between runs (default: a scratch
folder, so the fonts are baked anew). Needs the packages xvfb and xauth (`bash scripts/setup.sh test`).
Exits with 1 when the program draws no frame.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start_display():
    # Xvfb picks a free display and names it through -displayfd once it accepts connections.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-screen", "0", "1920x1200x24", "-dpi", "96", "-nolisten", "tcp", "-displayfd",
         str(write_end)],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        number = ready.readline().strip()
    if not number:
        server.kill()
        server.wait()
        sys.exit("Xvfb did not start")
    return server, f":{number}"


def take(program, out, cache, scratch, display):
    """Runs the program until it goes idle after its first frames; whether it wrote `out`."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("VESK_", "XDG_", "LC_", "WAYLAND_")) and name not in ("LANG", "LANGUAGE")}
    env.update(DISPLAY=display, LANG="C.UTF-8", HOME=scratch,
               VESK_BALLISTIC_HOME=os.path.join(scratch, "settings"),
               XDG_CACHE_HOME=cache, XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               XDG_RUNTIME_DIR=scratch,
               VESK_TRACE_FD="3", VESK_CAPTURE_PNG=out, VESK_HELD_CLOCK="1")
    read_end, write_end = os.pipe()
    errors = tempfile.TemporaryFile()
    child = subprocess.Popen([program], env=env, pass_fds=(3,), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=errors,
                             preexec_fn=lambda: os.dup2(write_end, 3))
    os.close(write_end)
    # A program that hangs is ended, and the picture is missing.
    guard = threading.Timer(300, child.kill)
    guard.start()
    drawn = False
    with os.fdopen(read_end) as trace:
        for line in trace:
            if line.strip() == "idle":
                drawn = True
                break
        child.send_signal(signal.SIGTERM)
        for _ in trace:  # to its end, so the program never blocks on a full pipe
            pass
    child.wait()
    guard.cancel()
    if not drawn or not os.path.isfile(out):
        errors.seek(0)
        print(f"{program} drew no frame (exit {child.returncode}):\n"
              + errors.read().decode(errors="replace")[-2000:], file=sys.stderr)
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/release/libexec/vesk-ballistic/vesk-ballistic"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs/screenshot.png"))
    parser.add_argument("--cache", help="folder that keeps the baked font atlas between runs")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit(f"{args.program} is not built: bash scripts/dev.sh run builds it")
    out = os.path.abspath(args.out)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    server, display = start_display()
    try:
        with tempfile.TemporaryDirectory(prefix="vesk-screenshot-") as scratch:
            # Drawn into the scratch folder, then copied beside the target and renamed over it: a failed run
            # leaves the old picture whole.
            partial = os.path.join(scratch, "frame.png")
            if not take(args.program, partial, args.cache or os.path.join(scratch, "cache"), scratch, display):
                return 1
            temporary = out + ".part"
            with open(partial, "rb") as frame, open(temporary, "wb") as kept:
                kept.write(frame.read())
            os.replace(temporary, out)
    finally:
        server.terminate()
        server.wait()
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
