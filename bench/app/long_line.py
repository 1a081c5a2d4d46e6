#!/usr/bin/env python3
"""Reading one long line against the same music in lines: `tunelo-play --events` of one
100 MB line, beside the same music as 80-column lines, in one run. Prints the wall and
CPU time and the peak memory of each, and the ratios to the goals: the long line within
1.3x the time of the lines, its peak memory within 1.2x the line plus 15 MB.

Usage: long_line.py --binary PATH/TO/tunelo-play [--megabytes N] [--runs N]
                    [--before PATH/TO/older/tunelo-play]

--before adds another build to the same run, alternating, for a before and after.
"""
import argparse
import os
import pathlib
import tempfile
import time

UNIT = "T150 O3 L8 MN C4. D8 E4 P8 "  # four entries in 26 characters


def write_inputs(folder, size_bytes):
    units = size_bytes // len(UNIT)
    per_line = 80 // len(UNIT)
    one = folder / "one-line.txt"
    lines = folder / "lines.txt"
    one.write_text(UNIT * units + "\n")
    line = UNIT * per_line + "\n"
    lines.write_text(line * (units // per_line) + UNIT * (units % per_line) + "\n")
    return one, lines


def measure(binary, path):
    """(wall seconds, CPU seconds, peak resident bytes) of one --events run."""
    with open(path, "rb") as stdin, open(os.devnull, "wb") as devnull:
        start = time.monotonic()
        pid = os.fork()
        if pid == 0:
            os.dup2(stdin.fileno(), 0)
            os.dup2(devnull.fileno(), 1)
            os.execv(binary, [binary, "--events"])
        _, status, usage = os.wait4(pid, 0)
        wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{binary} --events < {path}: status {status}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def best(results):
    return min(r[0] for r in results), min(r[1] for r in results), max(r[2] for r in results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--before")
    args = parser.parse_args()
    builds = [("", str(pathlib.Path(args.binary).resolve()))]
    if args.before:
        builds.append((" before", str(pathlib.Path(args.before).resolve())))
    megabyte = 1000 * 1000
    with tempfile.TemporaryDirectory(prefix="tunelo-long-line-") as tmp:
        one, lines = write_inputs(pathlib.Path(tmp), args.megabytes * megabyte)
        line_bytes = one.stat().st_size
        # Alternating, so a machine growing busier weighs on all alike.
        runs = {binary: [] for _, binary in builds}
        for _ in range(args.runs):
            for _, binary in builds:
                runs[binary].append((measure(binary, lines), measure(binary, one)))
    for label, binary in builds:
        report(args, label, binary, line_bytes, runs[binary])


def report(args, label, binary, line_bytes, runs):
    megabyte = 1000 * 1000
    anchor = best([r[0] for r in runs])
    long = best([r[1] for r in runs])
    print(f"long line{label}: {binary} --events of one {args.megabytes} MB line "
          f"against the same music in 80-column lines (load average {os.getloadavg()[0]:.2f})")
    print(f"  {'':24}{'wall s':>9}{'CPU s':>9}{'peak MB':>10}")
    for name, (wall, cpu, peak) in (("in lines (anchor)", anchor), ("one line", long)):
        print(f"  {name:24}{wall:9.2f}{cpu:9.2f}{peak / megabyte:10.1f}")
    memory_goal = 1.2 * line_bytes + 15 * megabyte
    print(f"  time: {long[0] / anchor[0]:.2f}x the lines in wall time, "
          f"{long[1] / anchor[1]:.2f}x in CPU (goal 1.3x); "
          f"memory: {long[2] / megabyte:.1f} MB against a goal of "
          f"{memory_goal / megabyte:.1f} MB (1.2x the line + 15 MB)")


if __name__ == "__main__":
    main()
