#!/usr/bin/env python3
"""Builds a folder tree for the benchmarks, the same tree for the same arguments.

Usage: make_tree.py DIR [--files N] [--seed S] [--small]

DIR must not exist or be empty. The tree holds N files (default 20000) in about N/25 folders
nested up to 7 levels deep, a mix that keeps a duplicate finder busy at every stage:

  - exact duplicate groups of 2 to 6 copies spread over the tree; in about a quarter of the
    groups of 3 or more, some copies are hard links of another copy of the group;
  - sets of 2 to 4 files of one size that differ only in their first bytes, only in the middle
    or only in their last bytes;
  - many small files (1 to 64 bytes), where equal content also happens by chance;
  - unique files.

Sizes are log-uniform: mostly 1 byte to 128 KiB, about 0.5 % large files up to 16 MiB; the data
written stops growing at about 3 GB. With --small, for trees of a million files that measure the
walk and the memory per file: mostly 1 byte to 4 KiB, about 1 % up to 64 KiB (about 0.6 GB of data
for 1,000,000 files, each file taking one 4 KiB block of the disk). Every file is a slice of one random blob made once; where
contents must differ, the file's own serial number is written into it. Hidden names and ignore
files are left out, so a scan with default settings sees every file.

At the end one line sums up: files, folders (DIR included), duplicate groups (sets of at least
two distinct files with the same content, hard links counted once), bytes written.
"""

import argparse
import math
import os
import random
import sys

KIB = 1024
MIB = 1024 * KIB
SMALL_MAX = 128 * KIB
LARGE_MAX = 16 * MIB
LARGE_SHARE = 0.005
SMALL_TREE_MAX, SMALL_TREE_LARGE_MAX, SMALL_TREE_LARGE_SHARE = 4 * KIB, 64 * KIB, 0.01
DATA_CAP = 3 * 1000**3
FILES_PER_FOLDER = 25
MAX_DEPTH = 7
BLOB_SIZE = 2 * LARGE_MAX
SERIAL_BYTES = 8  # the per-file variation; shorter files are plain blob slices
EXTENSIONS = [".txt", ".jpg", ".png", ".pdf", ".dat", ".bin", ".log", ".c", ".json", ""]

# Share of the files each kind makes up, and how many files one item of the kind makes on average.
DUPLICATE_SHARE, NEAR_SHARE, SMALL_SHARE, UNIQUE_SHARE = 0.55, 0.15, 0.15, 0.15
COPY_COUNTS, COPY_WEIGHTS = [2, 3, 4, 5, 6], [40, 25, 15, 10, 10]
MEAN_COPIES = sum(c * w for c, w in zip(COPY_COUNTS, COPY_WEIGHTS)) / sum(COPY_WEIGHTS)
MEAN_NEAR_SET = 3
LINKED_GROUP_SHARE = 0.25
NEAR_KINDS = ["first", "middle", "last"]


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high + 1))))


class TreeBuilder:
    def __init__(self, root, files, seed, small=False):
        self.root = root
        self.small_max = SMALL_TREE_MAX if small else SMALL_MAX
        self.large_max = SMALL_TREE_LARGE_MAX if small else LARGE_MAX
        self.large_share = SMALL_TREE_LARGE_SHARE if small else LARGE_SHARE
        self.files_wanted = files
        self.rng = random.Random(seed)
        self.blob = memoryview(self.rng.randbytes(BLOB_SIZE))
        self.folders = []
        self.files_made = 0
        self.bytes_written = 0
        self.hard_links = 0
        # Content key -> the distinct files (serials of written files) that hold that content.
        self.contents = {}

    def make_folders(self):
        os.makedirs(self.root, exist_ok=True)
        self.folders = [(self.root, 0)]
        shallow = [0]  # indices of folders that may still get children
        for i in range(max(1, self.files_wanted // FILES_PER_FOLDER)):
            parent, depth = self.folders[self.rng.choice(shallow)]
            path = os.path.join(parent, f"d{i:05d}")
            os.mkdir(path)
            self.folders.append((path, depth + 1))
            if depth + 1 < MAX_DEPTH:
                shallow.append(len(self.folders) - 1)

    def draw_size(self, low=1):
        budget_left = DATA_CAP - self.bytes_written
        if self.rng.random() < self.large_share and budget_left > 8 * self.large_max:
            return log_uniform(self.rng, self.small_max + 1, self.large_max)
        # Once the data reaches the cap, further files stay tiny.
        return log_uniform(self.rng, low, self.small_max if budget_left > 0 else max(low, 64))

    def new_path(self):
        folder, _ = self.folders[self.rng.randrange(len(self.folders))]
        name = f"f{self.files_made:07d}{self.rng.choice(EXTENSIONS)}"
        self.files_made += 1
        return os.path.join(folder, name)

    def write(self, size, offset, serial=None, at=0, key=None):
        """Writes blob[offset:offset+size], with `serial` written over the bytes from `at` on."""
        path = self.new_path()
        blob = self.blob
        if serial is None or size < SERIAL_BYTES:
            pieces = [blob[offset : offset + size]]
        else:
            mark = serial.to_bytes(SERIAL_BYTES, "little")
            pieces = [blob[offset : offset + at], mark,
                      blob[offset + at + SERIAL_BYTES : offset + size]]
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            written = os.writev(fd, pieces)
            if written != size:  # a short write: finish the rest piece by piece
                rest = b"".join(pieces)[written:]
                while rest:
                    rest = rest[os.write(fd, rest):]
        finally:
            os.close(fd)
        self.bytes_written += size
        if key is None or size < SERIAL_BYTES:
            key = bytes(b"".join(pieces)) if size < SERIAL_BYTES else ("unique", path)
        self.contents.setdefault(key, set()).add(path)
        return path

    def link(self, target):
        path = self.new_path()
        os.link(target, path)
        self.hard_links += 1
        return path

    def offset_for(self, size):
        return self.rng.randrange(BLOB_SIZE - size + 1)

    def duplicate_group(self, room):
        copies = min(room, self.rng.choices(COPY_COUNTS, COPY_WEIGHTS)[0])
        size = self.draw_size()
        offset = self.offset_for(size)
        serial = self.files_made
        key = ("group", serial)
        links_allowed = copies >= 3 and self.rng.random() < LINKED_GROUP_SHARE
        made = []
        for copy in range(copies):
            if copy >= 2 and links_allowed and self.rng.random() < 0.5:
                made.append(self.link(self.rng.choice(made)))
            else:
                made.append(self.write(size, offset, serial, 0, key))

    def near_duplicates(self, room):
        members = min(room, self.rng.randint(2, 4))
        size = self.draw_size(low=4 * SERIAL_BYTES)
        offset = self.offset_for(size)
        at = {"first": 0, "middle": size // 2, "last": size - SERIAL_BYTES}[
            self.rng.choice(NEAR_KINDS)]
        for _ in range(members):
            self.write(size, offset, self.files_made, at)

    def small_file(self):
        size = log_uniform(self.rng, 1, 64)
        self.write(size, self.offset_for(size), self.files_made)

    def unique_file(self):
        size = self.draw_size()
        self.write(size, self.offset_for(size), self.files_made)

    def build(self):
        self.make_folders()
        kinds = [self.duplicate_group, self.near_duplicates, self.small_file, self.unique_file]
        weights = [DUPLICATE_SHARE / MEAN_COPIES, NEAR_SHARE / MEAN_NEAR_SET, SMALL_SHARE,
                   UNIQUE_SHARE]
        while self.files_made < self.files_wanted:
            room = self.files_wanted - self.files_made
            kind = self.rng.choices(kinds, weights)[0]
            if kind in (self.duplicate_group, self.near_duplicates):
                if room >= 2:
                    kind(room)
                else:
                    self.unique_file()
            else:
                kind()

    def duplicate_groups(self):
        # Files of one key hold the same content; hard links were never written, so every
        # path counted here is a distinct file.
        return sum(1 for paths in self.contents.values() if len(paths) >= 2)


def main():
    parser = argparse.ArgumentParser(
        description="Builds a seeded benchmark tree for a duplicate finder.")
    parser.add_argument("dir")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--small", action="store_true",
                        help="small files only (mostly up to 4 KiB), for trees of a million files")
    args = parser.parse_args()
    if args.files < 1:
        parser.error("--files takes a whole number above 0")
    if os.path.exists(args.dir) and (not os.path.isdir(args.dir) or os.listdir(args.dir)):
        parser.error(f"{args.dir} exists and is not an empty folder")

    builder = TreeBuilder(args.dir, args.files, args.seed, args.small)
    builder.build()
    print(f"make_tree.py: files={builder.files_made} folders={len(builder.folders)} "
          f"duplicate_groups={builder.duplicate_groups()} bytes={builder.bytes_written} "
          f"hard_links={builder.hard_links} seed={args.seed}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
