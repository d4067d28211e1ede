#!/usr/bin/env python3
"""The whole product on its main road, in its real window and in the back end alone (run under
Xvfb: `make bench-product`).

A drive of its own (an ext4 image on a sparse file, loop-mounted; root only) gets a seeded tree
of --files files in about --files/40 folders: mostly small files (1 byte to 32 KiB, below the
scan's minimum size of 1,000,000 bytes, so they are walked but never read), and --groups
duplicate groups (default --files/125) of 2 to 4 copies of 1,000,000 to 1,400,000 bytes each,
every group with content of its own and an extension of jpg, mp3, mp4, pdf, zip or dat, its
copies in different folders.

Then, each of --rounds rounds (the drive is back as it was after each, every copy restored;
every second round runs the back end first):

window     the program (tervolin-twinsift-automation under WebKit's WebDriver) with the drive
           selected and an empty store, in one home for all rounds whose caches an uncounted first
           round has filled (as a returning user's are): one scan through the bridge first, so that the page cache
           is warm; then Start Scan, Delete Duplicates, and on the restore page every run ticked
           (the header's box) and restored. Each step is read from the page's own marks: from the
           click (as the page received it) to the painted result, and from the command's sending
           to its answer (the round trip through the bridge alone).
back end   the same three commands through build/tools/invoke, one process each, with the same
           inputs (the scan's folders; the scan's answer; the deletion answer's groups that got
           links, as the page stores them), timed from the process's start to its end; each round
           in a home of its own, as the window's rounds start with an empty store.

Before each step, on both sides, the file systems are synced, so that no writeback of an earlier
step competes with it.

One line per step: the window's click-to-painted time, the back end alone, and the overhead
(window - back end) / back end; the goal is at most 10 %. With more than one round, medians.
On the way the benchmark checks that both sides found every group, that the deletions linked
every copy and that after each restore every file on the drive has a link count of 1 again.

    bench/product_bench.py <build folder> [--files 100000] [--groups N] [--rounds 1] [--seed 1]
"""
import argparse
import hashlib
import json
import math
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
# The end-to-end tests' program driver and page helpers.
from page import home_status, page_mark, page_mark_after, wait_for_home  # noqa: E402
from page_texts import TEXTS  # noqa: E402
from user_home import Home, seed_store, stored  # noqa: E402
from waiting import wait_until  # noqa: E402
from window_program import Program  # noqa: E402
from loop_drive import Drive, missing_means_to_mount  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

MIN_SCAN_SIZE = 1_000_000
LARGE_SIZES = (1_000_000, 1_400_000)
SMALL_MAX = 32 * 1024
COPY_COUNTS, COPY_WEIGHTS = [2, 3, 4], [50, 30, 20]
GROUP_EXTENSIONS = ["jpg", "mp3", "mp4", "pdf", "zip", "dat"]
SMALL_EXTENSIONS = ["txt", "jpg", "png", "pdf", "json", "c", "log", "mp3", "dat", ""]
FILES_PER_FOLDER = 40
MAX_DEPTH = 5
STEPS = ["scan", "deletion", "restore"]


class Tree:
    """The plan of the tree, drawn from the seed, and its writing onto a drive."""

    def __init__(self, files, groups, seed):
        rng = random.Random(seed)
        self.seed = seed
        self.groups = []  # (size, extension, copies)
        for index in range(groups):
            copies = rng.choices(COPY_COUNTS, COPY_WEIGHTS)[0]
            self.groups.append((rng.randint(*LARGE_SIZES), GROUP_EXTENSIONS[index % 6], copies))
        self.large_files = sum(copies for _, _, copies in self.groups)
        self.duplicates = self.large_files - len(self.groups)
        self.small_files = max(0, files - self.large_files)
        self.small_sizes = [int(math.exp(rng.uniform(0, math.log(SMALL_MAX + 1))))
                            for _ in range(self.small_files)]
        self.folder_count = max(1, files // FILES_PER_FOLDER)
        self.rng = rng

    @property
    def files(self):
        return self.large_files + self.small_files

    @property
    def large_bytes(self):
        return sum(size * copies for size, _, copies in self.groups)

    def image_bytes(self):
        """Room for every file with its blocks rounded up, and more for the file system's own
        metadata and the copies a restore writes before they take their names."""
        small = sum((size + 4095) // 4096 * 4096 for size in self.small_sizes)
        return int((self.large_bytes + small) * 1.25) + 512 * 1000 * 1000

    def inodes(self):
        return self.files + self.folder_count + 20000

    def write(self, root: Path):
        rng = self.rng
        folders = [(root, 0)]
        shallow = [0]
        for index in range(1, self.folder_count):
            parent, depth = folders[rng.choice(shallow)]
            path = parent / f"d{index:05d}"
            path.mkdir()
            folders.append((path, depth + 1))
            if depth + 1 < MAX_DEPTH:
                shallow.append(len(folders) - 1)
        for index, (size, extension, copies) in enumerate(self.groups):
            content = hashlib.shake_128(f"{self.seed}:{index}".encode()).digest(size)
            for copy, (folder, _) in enumerate(rng.sample(folders, copies)):
                (folder / f"g{index:05d}-{copy}.{extension}").write_bytes(content)
        blob = hashlib.shake_128(f"{self.seed}:small".encode()).digest(2 * SMALL_MAX)
        for index, size in enumerate(self.small_sizes):
            folder, _ = folders[rng.randrange(len(folders))]
            extension = rng.choice(SMALL_EXTENSIONS)
            name = f"s{index:06d}.{extension}" if extension else f"s{index:06d}"
            offset = rng.randrange(SMALL_MAX)
            (folder / name).write_bytes(blob[offset:offset + size])

    def describe(self):
        return (f"{self.files:,} files in {self.folder_count:,} folders: {len(self.groups):,} "
                f"duplicate groups ({self.large_files:,} files of 1.0 to 1.4 MB, "
                f"{self.large_bytes / 1e9:.2f} GB, {self.duplicates:,} of them redundant) and "
                f"{self.small_files:,} small files ({sum(self.small_sizes) / 1e6:.0f} MB)")


def link_counts(root: Path):
    """Files under `root` (lost+found aside) by link count."""
    counts = {}
    for folder, subfolders, names in os.walk(root):
        if folder == str(root):
            subfolders[:] = [name for name in subfolders if name != "lost+found"]
        for name in names:
            links = os.lstat(os.path.join(folder, name)).st_nlink
            counts[links] = counts.get(links, 0) + 1
    return counts


def check_linked(drive, tree, who):
    """After a deletion, every copy of every group shares its inode with the group's kept copy."""
    counts = link_counts(drive.mount_point)
    linked = sum(count for links, count in counts.items() if links > 1)
    if linked != tree.large_files or sum(counts.values()) != tree.files:
        raise RuntimeError(f"after the {who}'s deletion {linked} of {tree.large_files} large files "
                           f"are linked and {sum(counts.values())} files are there "
                           f"(expected {tree.files}): {counts}")


def check_restored(drive, tree, who):
    counts = link_counts(drive.mount_point)
    if counts != {1: tree.files}:
        raise RuntimeError(f"after the {who}'s restore not every file stands alone: link counts "
                           f"{counts} (expected {{1: {tree.files}}})")


# Notes on the page's clock when it receives a click, and when its document changes (nodes or
# text; the animations' attribute changes are not counted), so that each step's time splits into
# the page's work before sending, the round trip, the page's work on the answer until its result
# first changes the document (React's commit), and from there to the painted result (the
# painting, and what the page builds only once frames come: the new animation's picture).
RECORDER = """
window.__benchClick = null;
window.__benchChanges = [];
document.addEventListener('click', () => { window.__benchClick = performance.now(); }, true);
new MutationObserver(() => { window.__benchChanges.push(performance.now()); })
  .observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def click(program, element):
    """Clicks `element` and returns when the page received the click, on the page's clock."""
    program.script("window.__benchClick = null; window.__benchChanges = [];")
    element.click()
    return wait_until(lambda: program.script("return window.__benchClick;"))


def timed_step(program, element, step):
    """Clicks `element` and waits for the step's painted mark. Milliseconds from the click: to the
    command's sending, its answer, the document's first change after the answer, and the paint."""
    os.sync()  # no writeback of an earlier step left to slow this one down
    clicked = click(program, element)
    shown = page_mark_after(program, f"twinsift:{step}-shown", clicked)
    sent = page_mark(program, f"twinsift:{step}-sent")
    answered = page_mark(program, f"twinsift:{step}-answered")
    if not clicked <= sent <= answered <= shown:
        raise RuntimeError(f"the {step}'s marks are out of order: click {clicked}, sent {sent}, "
                           f"answered {answered}, shown {shown}")
    changes = program.script("return window.__benchChanges;")
    changed = min([at for at in changes if answered <= at <= shown], default=shown)
    return {"sent": sent - clicked, "answered": answered - clicked, "changed": changed - clicked,
            "shown": shown - clicked}


def text_element(program, text, within):
    return program.driver.find_element(By.XPATH, f'{within}//*[normalize-space(text())="{text}"]')


def window_round(drive, tree, root: Path):
    texts = TEXTS["en"]
    total, free = drive.space()
    record = {"Name": drive.name, "DriveType": 3, "FreeSpace": free, "Size": total,
              "VolumeName": "bench", "FileSystem": "ext4"}
    home = Home(root)
    seed_store(home, {"show_intro": False, "selected_drives": [record]})
    program = Program(home)
    figures = {}
    try:
        program.driver.set_script_timeout(600)
        wait_for_home(program, texts)
        program.script(RECORDER)
        status, warm = program.invoke("scan_duplicates", {"dirs": [drive.name + "/"]})
        if status != "ok" or len(warm) != len(tree.groups):
            raise RuntimeError(f"the warm-up scan found other than {len(tree.groups)} groups: "
                               f"{status} {str(warm)[:300]}")

        figures["scan"] = timed_step(
            program, text_element(program, texts["screens.home.actions.start-search"], "//main"), "scan")
        heading = home_status(program)["heading"]
        if not heading.startswith(f"{tree.duplicates} "):
            raise RuntimeError(f"the window's scan found other than {tree.duplicates} duplicates: "
                               f"{heading!r}")

        figures["deletion"] = timed_step(
            program, text_element(program, texts["screens.home.actions.delete"], "//main"), "dedupe")
        figures["history write"] = wait_until(
            lambda: page_mark(program, "twinsift:stored dedupe_results", "measure"), 60)
        runs = wait_until(lambda: stored(home).get("dedupe_results"), 60)
        if len(runs) != 1 or len(runs[0]["groups"]) != len(tree.groups):
            raise RuntimeError(f"the history holds {[len(run['groups']) for run in runs]} groups, "
                               f"not one run of {len(tree.groups)}")
        check_linked(drive, tree, "window")

        text_element(program, texts["navigation.backup"], "//nav").click()
        wait_until(lambda: program.script(
            "return document.querySelectorAll('tr[data-row-kind=\"run\"]').length === 1"))
        program.driver.find_element(By.CSS_SELECTOR, "thead input[type=checkbox]").click()
        button = program.driver.find_element(By.CSS_SELECTOR, '[data-testid="history-restore"]')
        wait_until(button.is_enabled)
        figures["restore"] = timed_step(program, button, "restore")
        wait_until(lambda: program.script(
            "return document.querySelectorAll('tr[data-row-kind]').length === 0"), 60)
        wait_until(lambda: not any(run.get("groups") for run in
                                            stored(home).get("dedupe_results", [{}])), 60)
        check_restored(drive, tree, "window")
    finally:
        program.quit()
    return figures


def invoke(build, name, arguments, home: Home):
    """Runs one command through build/tools/invoke in `home`; (milliseconds from start to end,
    answer)."""
    text = json.dumps(arguments)
    os.sync()  # as before each step in the window
    begun = time.monotonic()
    done = subprocess.run([str(Path(build) / "tools" / "invoke"), name, "-"], input=text,
                          capture_output=True, text=True, env=home.environment("C"))
    took = (time.monotonic() - begun) * 1000
    if done.returncode != 0:
        raise RuntimeError(f"invoke {name} failed ({done.returncode}): {done.stderr[-2000:]}")
    return took, json.loads(done.stdout)


def back_end_round(build, drive, tree, home: Home):
    """The three commands through invoke, in `home`: a data folder of the round's own, as the
    window's rounds start from theirs. (The caller's own would do as well only while it is new:
    a deletion reads the record of linked paths there first, which grows by every run's paths.)"""
    figures = {}
    figures["scan"], groups = invoke(build, "scan_duplicates", {"dirs": [drive.name + "/"]}, home)
    if len(groups) != len(tree.groups) or sum(len(g["files"]) for g in groups) != tree.duplicates:
        raise RuntimeError(f"invoke's scan found {len(groups)} groups "
                           f"(expected {len(tree.groups)})")
    figures["deletion"], answer = invoke(build, "dedupe", {"groups": groups}, home)
    linked = [group for group in answer["groups"] if group["linked"]]
    errors = sum(len(group["errors"]) for group in answer["groups"])
    if len(linked) != len(tree.groups) or errors:
        raise RuntimeError(f"invoke's deletion linked {len(linked)} of {len(tree.groups)} groups, "
                           f"{errors} errors")
    check_linked(drive, tree, "back end")
    figures["restore"], restored = invoke(build, "restore_duplicates", {"groups": linked}, home)
    if restored["errors"] or len(restored["processed_groups"]) != len(tree.groups):
        raise RuntimeError(f"invoke's restore: {len(restored['processed_groups'])} groups done, "
                           f"errors {str(restored['errors'])[:500]}")
    check_restored(drive, tree, "back end")
    return figures


def report(tree, windows, back_ends, empty_invoke, seconds):
    rounds = len(windows)
    label = f"median of {rounds} rounds" if rounds > 1 else "one round"
    print(f"whole product, {label}: {tree.describe()}")

    def median(values):
        return statistics.median(list(values))

    for step in STEPS:
        window = {key: median(w[step][key] for w in windows) for key in windows[0][step]}
        trip = median(w[step]["answered"] - w[step]["sent"] for w in windows)
        alone = median(b[step] for b in back_ends)
        print(f"{step:9} window {window['shown']:6.0f} ms click to painted | back end alone "
              f"{alone:6.0f} ms | overhead {(window['shown'] - alone) / alone * 100:+6.1f} % | "
              f"sent to answered {trip:6.0f} ms ({(trip - alone) / alone * 100:+6.1f} %)")
        print(f"{'':9} click to sent {window['sent']:.0f} ms; answer to the document's first change "
              f"{median(w[step]['changed'] - w[step]['answered'] for w in windows):.0f} ms; "
              f"from there to painted "
              f"{median(w[step]['shown'] - w[step]['changed'] for w in windows):.0f} ms")
    history = median(w["history write"] for w in windows)
    print(f"history write after the deletion (store set + save): {history:.0f} ms; an invoke process "
          f"that does nothing (get_user_language) {empty_invoke:.0f} ms; goal: overhead at most 10 %; "
          f"whole benchmark {seconds:.0f} s")
    if rounds > 1:
        for index, (window, back_end) in enumerate(zip(windows, back_ends), 1):
            print(f"  round {index}: " + "; ".join(
                f"{step} {window[step]['shown']:.0f}/{window[step]['answered'] - window[step]['sent']:.0f}"
                f"/{back_end[step]:.0f} ms" for step in STEPS) + " (painted/round trip/alone)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--groups", type=int, help="default: --files / 125")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    groups = args.groups if args.groups is not None else max(1, args.files // 125)
    reason = missing_means_to_mount()
    if reason:
        print(f"whole product: skipped ({reason})")
        return 0
    os.environ["TWINSIFT_AUTOMATION_PROGRAM"] = str(Path(args.build) / "tervolin-twinsift-automation")
    # A stop from outside still unmounts and removes the drive.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    begun = time.monotonic()
    tree = Tree(args.files, groups, args.seed)
    drive = homes = None
    try:
        drive = Drive(tree.image_bytes(), tree.inodes())
        homes = Path(tempfile.mkdtemp(prefix="twinsift-product-bench-"))
        drive.mount()
        tree.write(drive.mount_point)
        # One home for every round, as a returning user's: an uncounted first round fills its
        # caches (WebKit compiles its shaders there), and each round seeds an empty store.
        home = homes / "home"
        window_round(drive, tree, home)
        windows, back_ends = [], []
        for round_number in range(args.rounds):
            # The drive slows down from round to round (its inode table fills with freed
            # inodes), so every second round runs the back end first.
            back_end_home = Home(homes / f"back-end-{round_number}")
            if round_number % 2 == 1:
                back_ends.append(back_end_round(args.build, drive, tree, back_end_home))
            windows.append(window_round(drive, tree, home))
            if round_number % 2 == 0:
                back_ends.append(back_end_round(args.build, drive, tree, back_end_home))
        empty_invoke = statistics.median(
            invoke(args.build, "get_user_language", {}, Home(homes / "back-end-empty"))[0]
            for _ in range(5))
        report(tree, windows, back_ends, empty_invoke, time.monotonic() - begun)
    finally:
        if drive is not None:
            drive.remove()
        if homes is not None:
            shutil.rmtree(homes, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
