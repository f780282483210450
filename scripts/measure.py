#!/usr/bin/env python3
"""The measuring half of scripts/measure, which prepares the screen, the service, the prefix and
the exes and then runs this: starts the app and the floor under Wine, samples /proc, and prints
the table of figures, ratios to the floor and targets."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")
APP_CLASS = "Tamberlo.Velquin.NativeWindow"
FLOOR_CLASS = "Velquin.Floor"
MIB = 1024 * 1024
# The app's settled private memory may exceed the floor's by this much (tests/hostile reads it).
PRIVATE_BUDGET_MIB = 15
# The most an empty window may cost on a machine quiet enough to measure on (per cent of a core,
# program + wineserver + X); quiet runs gave 4 to 5.
FLOOR_MOST_PCT = 10


def cpu_seconds(pid):
    """User + system time of a process so far, all its threads; None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    # After the name: state is field 3, utime 14 and stime 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory(pid):
    """(private bytes, resident bytes) from smaps_rollup; None when the process is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            values = {}
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                    values[parts[0][:-1]] = int(parts[1]) * 1024
    except OSError:
        return None
    return values.get("Private_Clean", 0) + values.get("Private_Dirty", 0), values.get("Rss", 0)


def now_us():
    return time.time_ns() // 1000


class Program:
    """One Windows program under Wine: started, watched for its first paint, sampled, ended."""

    def __init__(self, args, name, exe, extra, window_class):
        self.args, self.name, self.exe, self.extra, self.window_class = args, name, exe, extra, window_class
        self.stamp = os.path.join(args.out, f"{name}.first-paint")
        self.peak_private = 0
        self.peak_rss = 0
        self.proc = None

    def start(self):
        if os.path.exists(self.stamp):
            os.remove(self.stamp)
        env = dict(os.environ, VELQUIN_PRINT_FIRST_PAINT=self.stamp)
        started = now_us()
        self.proc = subprocess.Popen([self.args.wine, self.exe] + self.extra, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        return started

    def sample_memory(self):
        m = memory(self.proc.pid)
        if m:
            self.peak_private = max(self.peak_private, m[0])
            self.peak_rss = max(self.peak_rss, m[1])
        return m

    def wait_first_paint(self, limit=90):
        """Microseconds of the first paint, sampling memory meanwhile."""
        end = time.time() + limit
        while time.time() < end:
            self.sample_memory()
            try:
                with open(self.stamp) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except (OSError, ValueError):
                pass
            if self.proc.poll() is not None and not os.path.exists(self.stamp):
                sys.exit(f"measure: {self.name} ended before its first paint")
            time.sleep(0.02)
        sys.exit(f"measure: {self.name} painted nothing within {limit} s")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def idle(self, seconds):
        """CPU per cent of one core over `seconds`: the program, the wineserver and the X server
        together (and each); memory sampled every second."""
        pids = {"program": self.proc.pid, "wineserver": self.args.wineserver, "x": self.args.xserver}
        before = {k: cpu_seconds(p) for k, p in pids.items()}
        t0 = time.monotonic()
        last = None
        while time.monotonic() - t0 < seconds:
            time.sleep(min(1.0, max(0.0, seconds - (time.monotonic() - t0))))
            last = self.sample_memory() or last
        elapsed = time.monotonic() - t0
        after = {k: cpu_seconds(p) for k, p in pids.items()}
        if any(v is None for v in list(before.values()) + list(after.values())):
            sys.exit(f"measure: a process of {self.name}'s run ended while it was measured")
        share = {k: 100 * (after[k] - before[k]) / elapsed for k in pids}
        share["total"] = sum(share.values())
        return share, last


def idle_without_program(args, seconds):
    """CPU per cent of one core over `seconds` of the wineserver and the X server with no program
    running: what Wine's own services cost, charged to every phase alike."""
    pids = {"wineserver": args.wineserver, "x": args.xserver}
    before = {k: cpu_seconds(p) for k, p in pids.items()}
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    after = {k: cpu_seconds(p) for k, p in pids.items()}
    if any(v is None for v in list(before.values()) + list(after.values())):
        sys.exit("measure: the wineserver or the X server ended while nothing ran")
    return {k: 100 * (after[k] - before[k]) / elapsed for k in pids}


def show_window(args, window_class, command):
    """Minimises, restores, hides or shows the window of `window_class` from outside, as the
    taskbar or a notification-area icon would."""
    subprocess.run([args.wine, args.floor, "--show", window_class, command], check=False,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def measure_starts(args, app, floor):
    """Start to first paint of each, `starts` times alternately; the medians in ms."""
    times = {"app": [], "floor": []}
    for _ in range(args.starts):
        for key, program in (("floor", floor), ("app", app)):
            started = program.start()
            painted = program.wait_first_paint()
            times[key].append((painted - started) / 1000)
            program.stop()
            time.sleep(1)
    return {k: statistics.median(v) for k, v in times.items()}, times


def measure_running(args, program):
    program.start()
    program.wait_first_paint()
    time.sleep(args.settle)
    visible, settled = program.idle(args.seconds)
    show_window(args, program.window_class, "minimise")
    time.sleep(2)
    minimised, _ = program.idle(args.seconds)
    show_window(args, program.window_class, "restore")
    show_window(args, program.window_class, "hide")
    time.sleep(2)
    hidden, _ = program.idle(args.seconds)
    program.stop()
    return visible, minimised, hidden, settled


def ratio(a, b):
    return a / b if b else float("inf")


def main():
    p = argparse.ArgumentParser()
    for name in ("wine", "out", "origin", "app", "floor", "shipped-x86", "bench", "quick-bench", "lock-tool"):
        p.add_argument("--" + name, default="")
    for name in ("seconds", "starts", "settle", "wineserver", "xserver"):
        p.add_argument("--" + name, type=int, required=True)
    p.add_argument("--size", action="append", default=[])
    args = p.parse_args()

    app = Program(args, "app", args.app, [], APP_CLASS)
    floor = Program(args, "floor", args.floor, ["--url", args.origin + "/native/session/"], FLOOR_CLASS)
    floor_once = Program(args, "floor", args.floor,
                         ["--url", args.origin + "/native/session/", "--exit-after-first-paint"], FLOOR_CLASS)

    # One start of each first, not counted: Wine's and the disk's caches warm up, and the app
    # fills its icon cache.
    for program in (floor_once, app):
        program.start()
        program.wait_first_paint()
        program.stop()
    app.peak_private = app.peak_rss = 0

    print(f"measure: no program, {args.seconds} s", file=sys.stderr)
    time.sleep(args.settle)
    nobody = idle_without_program(args, args.seconds)

    print("measure: start-up", file=sys.stderr)
    start_ms, start_all = measure_starts(args, app, floor_once)
    print(f"measure: app visible and minimised, {args.seconds} s each", file=sys.stderr)
    app_visible, app_minimised, app_hidden, app_settled = measure_running(args, app)
    print(f"measure: floor visible and minimised, {args.seconds} s each", file=sys.stderr)
    floor_visible, floor_minimised, floor_hidden, floor_settled = measure_running(args, floor)
    # Last, as the lock stays on for later starts: the app started with the lock on opens on its
    # lock screen, visible and idle.
    app_locked = None
    if args.lock_tool:
        print(f"measure: app visible and locked, {args.seconds} s", file=sys.stderr)
        done = subprocess.run([args.wine, args.lock_tool, "--lock", "24681357"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 0:
            app.start()
            app.wait_first_paint()
            time.sleep(args.settle)
            app_locked, _ = app.idle(args.seconds)
            app.stop()
    # An empty window costs a few per cent of a core under Wine. Far more means something else
    # ran in this Wine or on this machine (a wineserver spinning, another build), and every ratio
    # would measure that instead of the app.
    if floor_visible["total"] > FLOOR_MOST_PCT:
        sys.exit(f"measure: the floor alone cost {floor_visible['total']:.2f} % of a core "
                 f"(program {floor_visible['program']:.2f}, wineserver {floor_visible['wineserver']:.2f}, "
                 f"X {floor_visible['x']:.2f}; at most {FLOOR_MOST_PCT} % is a quiet machine): run again")

    # The tick's paint (countdowns that moved, drawn into the kept frame) and a whole repaint.
    bench_pct = {}
    if args.bench and os.path.exists(args.bench):
        try:
            with open(args.bench) as f:
                for b in json.load(f)["benchmarks"]:
                    if "pct_of_33ms" in b:
                        bench_pct[b["name"].split("/")[0]] = b["pct_of_33ms"]
        except (OSError, ValueError, KeyError):
            bench_pct = {}

    # Quick pick's answer to the shortcut and the main window shown from hidden, in ms of real time.
    quick_ms = {}
    if args.quick_bench and os.path.exists(args.quick_bench):
        try:
            with open(args.quick_bench) as f:
                for b in json.load(f)["benchmarks"]:
                    if b.get("time_unit") == "ms" and "error_occurred" not in b:
                        quick_ms[b["name"].split("/")[0]] = b["real_time"]
        except (OSError, ValueError, KeyError):
            quick_ms = {}

    sizes = {}
    for item in args.size:
        name, path = item.split("=", 1)
        sizes[name] = os.path.getsize(path)

    rows = []

    def row(what, app_value, floor_value, shown_ratio, target, met):
        rows.append((what, app_value, floor_value, shown_ratio, target, "yes" if met else "NO"))

    def cpu(share):
        return f"{share['total']:.2f} %"

    r = ratio(app_visible["total"], floor_visible["total"])
    row("CPU, visible, idle (12 cards)", cpu(app_visible), cpu(floor_visible), f"{r:.2f} x", "<= 1.3 x", r <= 1.3)
    r = ratio(app_minimised["total"], floor_visible["total"])
    row("CPU, minimised (vs floor visible)", cpu(app_minimised), cpu(floor_minimised), f"{r:.2f} x", "<= 0.1 x",
        r <= 0.1)
    r = ratio(app_hidden["total"], floor_visible["total"])
    row("CPU, hidden (vs floor visible)", cpu(app_hidden), cpu(floor_hidden), f"{r:.2f} x", "<= 0.1 x", r <= 0.1)
    if app_locked:
        r = ratio(app_locked["total"], app_visible["total"])
        row("CPU, visible and locked (vs app unlocked)", cpu(app_locked), cpu(floor_visible), f"{r:.2f} x",
            "<= 1.0 x", r <= 1.0)
    extra = (app_settled[0] - floor_settled[0]) / MIB
    row("Private memory, settled", f"{app_settled[0] / MIB:.1f} MiB", f"{floor_settled[0] / MIB:.1f} MiB",
        f"{extra:+.1f} MiB", f"<= +{PRIVATE_BUDGET_MIB} MiB", extra <= PRIVATE_BUDGET_MIB)
    row("Private memory, peak", f"{app.peak_private / MIB:.1f} MiB", f"{floor.peak_private / MIB:.1f} MiB",
        f"{(app.peak_private - floor.peak_private) / MIB:+.1f} MiB", "", True)
    row("Resident set, settled", f"{app_settled[1] / MIB:.1f} MiB", f"{floor_settled[1] / MIB:.1f} MiB",
        f"{(app_settled[1] - floor_settled[1]) / MIB:+.1f} MiB", "", True)
    r = ratio(start_ms["app"], start_ms["floor"])
    row("Start to first paint (median)", f"{start_ms['app']:.0f} ms", f"{start_ms['floor']:.0f} ms", f"{r:.2f} x",
        "<= 1.5 x", r <= 1.5)
    if "BM_PaintTick" in bench_pct:
        pct = bench_pct["BM_PaintTick"]
        whole = bench_pct.get("BM_PaintKeptFrame", float("inf"))
        row("One tick's paint 500x700, 12 cards", f"{pct:.2f} % of 33 ms", "", "", "<= 1.5 %, < whole",
            pct <= 1.5 and pct < whole)
    if "BM_PaintKeptFrame" in bench_pct:
        row("Whole repaint 500x700, 12 cards", f"{bench_pct['BM_PaintKeptFrame']:.2f} % of 33 ms", "", "", "", True)
    if "BM_QuickPickFromHotkey" in quick_ms:
        q = quick_ms["BM_QuickPickFromHotkey"]
        shown = quick_ms.get("BM_MainWindowFromHidden")
        row("Quick pick, shortcut to first paint", f"{q:.1f} ms",
            f"{shown:.1f} ms (main window shown)" if shown else "", f"{q / shown:.2f} x" if shown else "",
            "< 100 ms", q < 100)
    x86 = sizes.get("Velquin-x86.exe", 0)
    row("Velquin-x86.exe (stripped)", f"{x86 / 1e6:.2f} MB", "", "", "< 3 MB", x86 < 3e6)
    if args.shipped_x86:
        row("Velquin-x86.exe in dist/ zip", f"{int(args.shipped_x86) / 1e6:.2f} MB", "", "", "< 3 MB",
            int(args.shipped_x86) < 3e6)
    row("Velquin-x64.exe (stripped)", f"{sizes.get('Velquin-x64.exe', 0) / 1e6:.2f} MB",
        f"{sizes.get('floor.exe', 0) / 1e6:.2f} MB", "", "", True)

    header = ("What", "App", "Floor", "Ratio", "Target", "Met")
    widths = [max(len(str(x[i])) for x in rows + [header]) for i in range(len(header))]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for cells in rows:
        print(line(cells))
    print()
    print(f"CPU is % of one core over {args.seconds} s: program + wineserver + Xvfb "
          f"(app visible {app_visible['program']:.2f} + {app_visible['wineserver']:.2f} + {app_visible['x']:.2f}; "
          f"floor visible {floor_visible['program']:.2f} + {floor_visible['wineserver']:.2f} + {floor_visible['x']:.2f}; "
          f"app minimised {app_minimised['program']:.2f} + {app_minimised['wineserver']:.2f} + {app_minimised['x']:.2f}; "
          f"app hidden {app_hidden['program']:.2f} + {app_hidden['wineserver']:.2f} + {app_hidden['x']:.2f}" +
          (f"; app locked {app_locked['program']:.2f} + {app_locked['wineserver']:.2f} + {app_locked['x']:.2f}"
           if app_locked else "") + ").")
    print(f"With no program running, the same {args.seconds} s cost {nobody['wineserver']:.2f} + {nobody['x']:.2f} "
          "(wineserver + Xvfb): Wine's own services, in every figure above.")
    print("Starts (ms): app " + ", ".join(f"{t:.0f}" for t in start_all["app"]) +
          "; floor " + ", ".join(f"{t:.0f}" for t in start_all["floor"]) + ".")


if __name__ == "__main__":
    main()
