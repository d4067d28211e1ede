#!/usr/bin/env python3
"""Times scans beside a peer program, cold (page cache dropped before every run) and warm.

Usage: cold_scan.py [--runs N] [--only cold|warm] [--peer LABEL] LABEL=COMMAND...

Each COMMAND is split on spaces and run N times (default 3) in each mode, the commands taking
turns so that a drift of the shared disk falls on all of them alike. Cold runs drop the caches
first (`sync; echo 3 > /proc/sys/vm/drop_caches`, which needs root); where that is not allowed,
the cold rounds are left out with a note. Warm runs follow one unmeasured run of each command.
A command whose program is not installed (the peer, say) is left out with a note.

Prints each run's wall time and peak resident memory, then per mode and command the runs, their
median and its ratio to the peer's median (the peer is the command labelled `jdupes` unless
--peer names another). Standard output and error of the commands are thrown away.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def drop_caches():
    """Whether the page cache could be dropped."""
    subprocess.run(["sync"], check=True)
    try:
        with open("/proc/sys/vm/drop_caches", "w") as control:
            control.write("3\n")
        return True
    except OSError:
        return False


def run_once(command):
    """(wall seconds, peak resident MiB) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed ({status})")
    return wall, usage.ru_maxrss / 1024


def measure(mode, commands, runs):
    """Each command's wall times in `mode`, or None when the mode cannot be run here."""
    if mode == "warm":
        for _, command in commands:
            run_once(command)
    times = {label: [] for label, _ in commands}
    for round_number in range(runs):
        for label, command in commands:
            if mode == "cold" and not drop_caches():
                print("cold: the page cache cannot be dropped here (root is needed); left out")
                return None
            wall, peak = run_once(command)
            times[label].append(wall)
            print(f"{mode} round {round_number + 1} {label}: {wall:.3f} s, {peak:.1f} MiB",
                  flush=True)
    return times


def report(mode, commands, times, peer_label):
    peer = statistics.median(times[peer_label]) if peer_label in times else None
    print(f"\n{mode}, load average {os.getloadavg()[0]:.2f}:")
    print(f"| command | runs | median | vs {peer_label} |")
    print("| --- | --- | --- | --- |")
    for label, _ in commands:
        median = statistics.median(times[label])
        ratio = f"{median / peer:.3f}" if peer else "-"
        runs = ", ".join(f"{t:.2f}" for t in times[label])
        print(f"| {label} | {runs} s | {median:.2f} s | {ratio} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=["cold", "warm"])
    parser.add_argument("--peer", default="jdupes")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    commands = []
    for item in args.commands:
        label, _, command = item.partition("=")
        words = command.split()
        if not words or shutil.which(words[0]) is None:
            print(f"{label}: {words[0] if words else '(empty)'} is not installed; left out")
            continue
        commands.append((label, words))
    if not commands:
        sys.exit("nothing to run")
    modes = [args.only] if args.only else ["cold", "warm"]
    results = [(mode, measure(mode, commands, args.runs)) for mode in modes]
    for mode, times in results:
        if times is not None:
            report(mode, commands, times, args.peer)


if __name__ == "__main__":
    main()
