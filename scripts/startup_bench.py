#!/usr/bin/env python3
"""The window program's start, from exec to its first drawn frame, for one or more builds run in turn.

    python3 scripts/startup_bench.py [--rounds N] [--cpus 2,3] NAME=PROGRAM [NAME=PROGRAM ...]

PROGRAM is a built `vesk-ballistic` (e.g. build/release/libexec/vesk-ballistic/vesk-ballistic). Each round
starts every build once in every case, in an order shuffled per round, so a busy spell of the machine
falls on all of them alike; the table gives each case's median over the rounds, with the lowest and the
highest. The cases: GLES and Vulkan, a warm start (the font atlas in the cache) and a cold one (the cache
emptied first), over 12 profiles (the starters) and over 5,000. The program runs on a virtual display of
its own (Xvfb), pinned to `--cpus` with taskset, and learns nothing of the measurement but the trace
descriptor through which it says when it drew a frame.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def start_display():
    # Xvfb picks a free display and names it through -displayfd once it accepts connections.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-displayfd", str(write_end)],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        number = ready.readline().strip()
    if not number:
        server.kill()
        sys.exit("Xvfb did not start")
    return server, f":{number}"


def run_once(program, env, cpus, stop_at="frame 1"):
    """Seconds from exec to the trace line `stop_at`; the program is then ended with SIGTERM."""
    read_end, write_end = os.pipe()
    argv = ["taskset", "-c", cpus, program] if cpus else [program]
    started = time.monotonic()
    errors = tempfile.TemporaryFile()
    child = subprocess.Popen(argv, env=env, pass_fds=(3,), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=errors,
                             preexec_fn=lambda: os.dup2(write_end, 3))
    os.close(write_end)
    # A program that hangs is ended, and its run fails below.
    guard = threading.Timer(60, child.kill)
    guard.start()
    elapsed = None
    with os.fdopen(read_end) as trace:
        for line in trace:
            if line.strip() == stop_at:
                elapsed = time.monotonic() - started
                break
        child.send_signal(signal.SIGTERM)
        for _ in trace:  # to the end, so the program never blocks on a full pipe
            pass
    child.wait()
    guard.cancel()
    if elapsed is None:
        errors.seek(0)
        sys.exit(f"{program} drew no frame (exit {child.returncode}):\n"
                 + errors.read().decode(errors="replace")[-2000:])
    errors.close()
    return elapsed


def make_home(root, program, env, profiles, cpus):
    """A settings folder with the starter profiles, and copies of them up to `profiles` files."""
    home = os.path.join(root, f"home-{profiles}")
    os.makedirs(home)
    env = dict(env, VESK_BALLISTIC_HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))
    run_once(program, env, cpus, stop_at="idle")  # writes the settings and the starters
    folder = os.path.join(home, "VeskBallistic", "Profiles")
    starters = sorted(f for f in os.listdir(folder) if f.endswith(".xlsx") and not f.endswith(".log.xlsx"))
    for i in range(profiles - len(starters)):
        source = starters[i % len(starters)]
        shutil.copyfile(os.path.join(folder, source), os.path.join(folder, f"copy-{i:05d}-{source}"))
    return home


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("builds", nargs="+", metavar="NAME=PROGRAM")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpus", default="", help="taskset CPU list for the program, e.g. 2,3")
    parser.add_argument("--renderers", default="gles,vulkan")
    parser.add_argument("--profiles", default="12,5000")
    parser.add_argument("--starts", default="warm,cold")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    for name, program in builds:
        if not os.access(program, os.X_OK):
            sys.exit(f"{name}: {program} is no program")

    load_before = open("/proc/loadavg").read().split()[:3]
    server, display = start_display()
    root = tempfile.mkdtemp(prefix="vesk-startup-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "VESK_BALLISTIC_HOME")}
        env.update(DISPLAY=display, VESK_TRACE_FD="3")
        homes = {}
        for profiles in [int(p) for p in args.profiles.split(",")]:
            for renderer in args.renderers.split(","):
                for name, program in builds:
                    # A settings folder per build, so no build reads another's font cache.
                    home = make_home(os.path.join(root, f"{name}-{renderer}"), program,
                                     dict(env, VESK_RENDERER=renderer), profiles, args.cpus)
                    homes[(name, renderer, profiles)] = home
        cases = [(renderer, start, profiles) for profiles in [int(p) for p in args.profiles.split(",")]
                 for renderer in args.renderers.split(",") for start in args.starts.split(",")]
        times = {}
        for round_number in range(args.rounds):
            runs = [(case, build) for case in cases for build in builds]
            random.shuffle(runs)
            for (renderer, start, profiles), (name, program) in runs:
                home = homes[(name, renderer, profiles)]
                if start == "cold":
                    shutil.rmtree(os.path.join(home, "cache"), ignore_errors=True)
                run_env = dict(env, VESK_RENDERER=renderer, VESK_BALLISTIC_HOME=home,
                               XDG_CACHE_HOME=os.path.join(home, "cache"))
                if start == "warm":
                    run_once(program, run_env, args.cpus, stop_at="idle")  # the cache is there
                seconds = run_once(program, run_env, args.cpus)
                times.setdefault((renderer, start, profiles, name), []).append(seconds)
            print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)
        load_after = open("/proc/loadavg").read().split()[:3]
        print(f"load average (1, 5, 15 min) before: {' '.join(load_before)}, after: {' '.join(load_after)}, "
              f"of {os.cpu_count()} cores")
        print(f"{'renderer':8} {'start':5} {'profiles':>8} {'build':12} {'median':>7} {'min':>7} {'max':>7}")
        for renderer, start, profiles in cases:
            for name, _ in builds:
                t = times[(renderer, start, profiles, name)]
                print(f"{renderer:8} {start:5} {profiles:8} {name:12} {statistics.median(t) * 1000:6.0f}ms "
                      f"{min(t) * 1000:6.0f}ms {max(t) * 1000:6.0f}ms")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
