#!/usr/bin/env python3
"""Compares two duplicate listings as sets of groups of distinct files.

Usage: compare_groups.py OURS THEIRS
Each listing holds groups of paths, one path per line, a blank line after each group (the form of
`scan_tree --list`, and of jdupes' default output). A group counts as the set of (device, inode)
pairs of its paths, so hard links of one file are one member; groups of fewer than two distinct
files are ignored. Exits 0 when both listings hold the same groups.
"""
import os, sys
def groups(path):
    out, cur = [], []
    for line in open(path, encoding='utf-8', errors='surrogateescape'):
        line = line.rstrip('\n')
        if not line:
            if cur: out.append(cur); cur = []
        else:
            cur.append(line)
    if cur: out.append(cur)
    return out
def as_sets(gs):
    res = set()
    for g in gs:
        ids = frozenset((os.stat(p).st_dev, os.stat(p).st_ino) for p in g)
        if len(ids) >= 2:
            res.add(ids)
    return res
a, b = as_sets(groups(sys.argv[1])), as_sets(groups(sys.argv[2]))
print(f"ours={len(a)} theirs={len(b)} only_ours={len(a-b)} only_theirs={len(b-a)}")
sys.exit(0 if a == b else 1)
