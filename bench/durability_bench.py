#!/usr/bin/env python3
"""The deletion and the restore of a benchmark tree, with the program's data folder (its journal
and its record of linked paths) on the tree's own file system and on another drive.

Usage: durability_bench.py TREE [--rounds N] [--data same|other|both] [--file-system ext4|xfs]
                           [NAME=]BUILD_DIR...

TREE is a tree made by make_tree.py; it is never changed. Each round, for each data folder and
each build (their order turning from round to round, so that drift of the disk falls on all of
them alike), a fresh copy of TREE is made beside it (all removed at the end) and synced, then `dedupe_tree dedupe` links
every duplicate in the copy and `dedupe_tree restore` restores the whole run, with XDG_DATA_HOME
set to a new empty folder: beside the copy ("same"), or on an ext4 or xfs image of its own,
loop-mounted ("other": the user's files on one drive, the journal on another, which a sync of one
does not cover). The other drive needs root and loop devices; without them it is skipped with the
reason. The page cache stays warm: the copy was just written.

Printed per build and data folder, medians of the rounds in ms: the deletion command, the report
that the page stored the run (which settles the run's journal), both together, and the restore
command; with more than one build, each one's ratio to the first.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

from loop_drive import Drive, missing_means_to_mount  # noqa: E402

# Room for the journal of a 100,000-file run (about 30 MB) and the record of its linked paths.
DATA_DRIVE_BYTES = 512 * 1000 * 1000
DELETION_TIMES = re.compile(r"dedupe (\d+) ms(?:, recorded (\d+) ms)?")
RESTORE_TIME = re.compile(r"restore (\d+) ms")
FIGURES = ("deletion", "recorded", "deletion+recorded", "restore")


def parse_build(text):
    name, _, folder = text.rpartition("=")
    folder = Path(folder)
    tool = folder / "bench" / "dedupe_tree"
    if not tool.is_file():
        raise SystemExit(f"durability_bench: {tool} is not built")
    return name or str(folder), tool


def run_tool(command, data_home):
    environment = dict(os.environ, XDG_DATA_HOME=str(data_home))
    done = subprocess.run(command, capture_output=True, text=True, env=environment)
    if done.returncode != 0:
        raise SystemExit(f"durability_bench: {' '.join(map(str, command))} failed "
                         f"({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout, done.stderr


def one_round(tool, tree, work, data_home):
    """Times one deletion and one restore of a fresh copy of `tree` made at `work`; returns
    (figures, counts)."""
    subprocess.run(["cp", "-a", str(tree), str(work)], check=True)
    data_home.mkdir(parents=True)
    run_file = data_home / "run.json"
    subprocess.run(["sync"], check=True)
    out, err = run_tool([tool, "dedupe", work, "--save", run_file], data_home)
    times = DELETION_TIMES.search(err)
    counts = dict(re.findall(r"(\w+)=(\d+)", out))
    if not times or counts.get("failed") != "0":
        raise SystemExit(f"durability_bench: the deletion answered\n{out}{err}")
    deletion = int(times.group(1))
    recorded = int(times.group(2)) if times.group(2) is not None else 0
    subprocess.run(["sync"], check=True)
    out, err = run_tool([tool, "restore", run_file], data_home)
    restore = RESTORE_TIME.search(err)
    restored = dict(re.findall(r"(\w+)=(\d+)", out))
    if not restore or restored.get("restored_files") != counts.get("linked"):
        raise SystemExit(f"durability_bench: the restore answered\n{out}{err}")
    figures = {"deletion": deletion, "recorded": recorded,
               "deletion+recorded": deletion + recorded, "restore": int(restore.group(1))}
    return figures, (counts["groups"], counts["linked"])


def report(results, builds, places, rounds):
    first = builds[0][0]
    for place in places:
        print(f"durability: data folder on {place} file system, medians of {rounds} round(s), ms")
        for name, _ in builds:
            rows = results[(place, name)]
            medians = {f: statistics.median(r[f] for r in rows) for f in FIGURES}
            line = "  ".join(f"{f} {medians[f]:.0f}" for f in FIGURES)
            if name != first:
                base = results[(place, first)]
                ratios = []
                for f in ("deletion+recorded", "restore"):
                    before = statistics.median(r[f] for r in base)
                    ratios.append(f"{f} x{medians[f] / before:.2f}" if before else f"{f} -")
                line += "  (" + ", ".join(ratios) + f" against {first})"
            print(f"  {name}: {line}")
            print("    rounds: " + "; ".join(
                f"{r['deletion+recorded']}/{r['restore']}" for r in rows) + " (deletion+recorded/restore)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree", type=Path)
    parser.add_argument("builds", nargs="+", metavar="[NAME=]BUILD_DIR")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--data", choices=("same", "other", "both"), default="both")
    parser.add_argument("--file-system", choices=("ext4", "xfs"), default="ext4",
                        help="of the other drive")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds takes a whole number above 0")
    tree = args.tree.resolve()
    if not tree.is_dir():
        parser.error(f"{tree} is not a folder")
    builds = [parse_build(text) for text in args.builds]
    places = ["same", "other"] if args.data == "both" else [args.data]
    if "other" in places:
        reason = missing_means_to_mount((args.file_system,))
        if reason:
            print(f"durability: data folder on another drive skipped ({reason})")
            places.remove("other")
    if not places:
        return 0

    # A stop from outside still unmounts and removes the drive.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tree.with_name(tree.name + "-durability-copies")
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir()
    scratch = Path(tempfile.mkdtemp(prefix="twinsift-durability-", dir=tree.parent))
    drive = None
    try:
        homes = {"same": scratch}
        if "other" in places:
            drive = Drive(DATA_DRIVE_BYTES, file_system=args.file_system)
            drive.mount()
            homes["other"] = drive.mount_point
        results = {(place, name): [] for place in places for name, _ in builds}
        names = [name for name, _ in builds]
        seen_counts = set()
        for round_number in range(args.rounds):
            turn = round_number % len(builds)
            order = builds[turn:] + builds[:turn]
            for place in places:
                for name, tool in order:
                    data_home = homes[place] / f"data-{round_number}-{names.index(name)}"
                    # The copies are removed at the end: removing 20,000 files can take half a
                    # minute on a drive mounted with online discard, which the next round would
                    # otherwise wait for in its syncs.
                    copy = work / f"copy-{round_number}-{place}-{names.index(name)}"
                    figures, counts = one_round(tool, tree, copy, data_home)
                    seen_counts.add(counts)
                    results[(place, name)].append(figures)
                    shutil.rmtree(data_home, ignore_errors=True)
        if len(seen_counts) != 1:
            raise SystemExit(f"durability_bench: the builds linked different runs: {seen_counts}")
        groups, linked = seen_counts.pop()
        print(f"durability: {groups} groups, {linked} copies linked and restored each round"
              + (f"; other drive: {args.file_system} image" if drive else ""))
        report(results, builds, places, args.rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
        if drive:
            drive.remove()
    return 0


if __name__ == "__main__":
    sys.exit(main())
