#!/usr/bin/python3
"""The platforms benchmark: the text exports of the native library, the 32-bit
DLL and the 64-bit DLL (both under Wine) timed in one run, interleaved case
by case, and each DLL's time as a ratio to the native one.

One zelkcrypt_platform_bench process per platform stays up for the whole
run; every repetition times each case on each platform in turn, the order
rotating, so drifts of the shared machine fall on all three alike. Run it
through scripts/bench --platforms, which builds the three first.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def platforms():
    """The platforms whose builds exist, as (name, command line)."""
    found = []
    native = os.path.join(ROOT, "build/release/bench/zelkcrypt_platform_bench")
    library = os.path.join(ROOT, "build/release/libzelkcrypt.so.1")
    if os.path.exists(native) and os.path.exists(library):
        found.append(("native", [native, library]))
    for preset in ("win32", "win64"):
        tree = os.path.join(ROOT, "build", preset)
        program = os.path.join(tree, "bench/zelkcrypt_platform_bench.exe")
        dll = os.path.join(tree, "zelkcrypt.dll")
        if os.path.exists(program) and os.path.exists(dll):
            wine_run = os.path.join(ROOT, "cmake/wine-run")
            found.append((preset, [wine_run, "--prefix=" + os.path.join(tree, "wineprefix"),
                                   program, dll]))
    return found


class Timer:
    """One platform's timing program, spoken to over its standard streams."""

    def __init__(self, name, argv):
        self.name = name
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"{self.name}: the timing program ended")
        return line.strip()

    def cases(self):
        self.process.stdin.write("list\n")
        self.process.stdin.flush()
        names = []
        for line in self.process.stdout:
            line = line.strip()
            if line == "end":
                return names
            names.append(line)
        raise RuntimeError(f"{self.name}: the timing program ended")

    def run(self, case, seconds):
        """Seconds per call of |case| and the hash of its output."""
        words = self.ask(f"run {case} {seconds}").split()
        if len(words) != 4 or words[0] != case:
            raise RuntimeError(f"{self.name}: {' '.join(words)}")
        return float(words[1]), words[3]

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
        except OSError:
            pass
        self.process.wait(timeout=60)


def format_seconds(s):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if s >= scale or unit == "ns":
            return f"{s / scale:.2f} {unit}"
    return f"{s:g} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--smoke", action="store_true",
                        help="every case once on every platform (times mean nothing)")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=1.0,
                        help="seconds per case, platform and repetition")
    parser.add_argument("--filter", default="", help="only the cases matching this regex")
    parser.add_argument("--markdown", action="store_true", help="the table also as Markdown")
    args = parser.parse_args()
    if args.smoke:
        args.repetitions, args.min_time = 1, 0.0

    found = platforms()
    if not found or found[0][0] != "native":
        sys.exit("platforms benchmark: build/release has no zelkcrypt_platform_bench")
    for missing in sorted({"win32", "win64"} - {name for name, _ in found}):
        print(f"{missing}: not built, left out", flush=True)

    timers = [Timer(name, argv) for name, argv in found]
    try:
        cases = [c for c in timers[0].cases() if re.search(args.filter, c)]
        # times[case][platform] and hashes[case][platform] over repetitions.
        times = {c: {t.name: [] for t in timers} for c in cases}
        hashes = {c: {t.name: set() for t in timers} for c in cases}
        for rep in range(args.repetitions):
            for i, case in enumerate(cases):
                shift = (rep + i) % len(timers)
                for t in timers[shift:] + timers[:shift]:
                    seconds, digest = t.run(case, args.min_time)
                    times[case][t.name].append(seconds)
                    hashes[case][t.name].add(digest)
                line = "  ".join(f"{t.name} {format_seconds(times[case][t.name][-1])}"
                                 for t in timers)
                print(f"{rep + 1}/{args.repetitions} {case:22} {line}", flush=True)
    finally:
        for t in timers:
            t.close()

    others = [t.name for t in timers[1:]]
    rows = []
    mismatch = False
    for case in cases:
        native = times[case]["native"]
        row = [case, format_seconds(statistics.median(native))]
        for name in others:
            mine = times[case][name]
            ratios = [a / b for a, b in zip(mine, native)]
            row += [format_seconds(statistics.median(mine)),
                    f"{statistics.median(mine) / statistics.median(native):.2f}",
                    f"{min(ratios):.2f}-{max(ratios):.2f}"]
        same = len(set().union(*hashes[case].values())) == 1
        mismatch = mismatch or not same
        rows.append(row + ["yes" if same else "NO"])

    header = ["case", "native"]
    for name in others:
        header += [name, f"{name}/native", "range"]
    header.append("same output")
    print(f"\nmedians of {args.repetitions} repetitions of at least {args.min_time:g} s; "
          "range: the ratios of single repetitions")
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(v.ljust(w) if i == 0 else v.rjust(w)
                        for i, (v, w) in enumerate(zip(r, widths))))
    if args.markdown:
        print()
        print("| " + " | ".join(header) + " |")
        print("|---|" + "---:|" * (len(header) - 1))
        for r in rows:
            print("| " + " | ".join(r) + " |")
    return 1 if mismatch else 0


if __name__ == "__main__":
    sys.exit(main())
