"""What a power cut can leave on drives that each log their changes and flushes.

A cut at a global moment T (a place in the logs merged by their CLOCK_MONOTONIC times) leaves each
drive, independently of the other, with some of the changes it made before T:

- the "prefix" model (ext4 and xfs journal commits as they behave in practice): a prefix of the
  drive's changes, at least up to its last flush completed before T; any fsync or fsyncdir makes
  every earlier change of that drive durable.
- the "strict" model: fsync(F) makes only F's earlier changes durable (fdatasync: its data and
  length), fsyncdir(D) only D's earlier entry changes (names made, linked, removed, renamed into
  or out of D), each with the changes it depends on (a name needs its inode made, a name made
  again needs the old one gone, an emptied folder needs its names gone); the rest is any prefix
  of what came before T, shorter than that or not at all. A file's bytes do not bring its name:
  a new file synced in a folder that is not leaves an inode without a name, which is dropped.

Records before a drive's start mark (the test's setup) always stay: the rig treats them as made
durable before the step under test began.
"""

from __future__ import annotations

import random
from dataclasses import dataclass
from itertools import product

from oplog import SET_SIZE, Record

MODELS = ("prefix", "strict")
FILE_CHANGES = frozenset({"write", "setattr", "setxattr", "removexattr"})
MAKES_INODE = frozenset({"create", "mkdir", "symlink"})


@dataclass(frozen=True)
class DriveCut:
    """The records of one drive's log that a cut keeps (indices into that log, flushes left out)."""

    kept: tuple[int, ...]
    prefix: int | None  # the same as a prefix length, when it is one
    label: str  # "durable", "all", "middle"

    def indices_text(self) -> str:
        """The index list of `powercut_fs replay --indices`: "0-9,12"."""
        runs: list[str] = []
        start = previous = None
        for index in self.kept:
            if start is not None and index == previous + 1:
                previous = index
                continue
            if start is not None:
                runs.append(f"{start}-{previous}" if previous != start else str(start))
            start = previous = index
        if start is not None:
            runs.append(f"{start}-{previous}" if previous != start else str(start))
        return ",".join(runs)


@dataclass(frozen=True)
class CutState:
    # The moments of cuts that can leave this state: how many records of the merged logs (after
    # the marks) had happened, of `total`.
    at: tuple[int, ...]
    total: int
    model: str
    drives: tuple[tuple[str, DriveCut], ...]

    @property
    def moment(self) -> int:
        return self.at[0]

    @property
    def at_the_end(self) -> bool:
        """Whether a cut after the last record can leave it."""
        return self.total in self.at

    def drive(self, name: str) -> DriveCut:
        return dict(self.drives)[name]

    def describe(self, logs: dict[str, list[Record]]) -> str:
        parts = [f"{self.model} model, cut after {self.moment} of {self.total} records"]
        for name, cut in self.drives:
            kept_changes = [i for i in cut.kept if not logs[name][i].is_flush]
            last = logs[name][kept_changes[-1]] if kept_changes else None
            parts.append(
                f"{name}: {cut.label}, {len(cut.kept)} of {len(logs[name])} records kept"
                + (f" (last kept: #{last.index} {last.kind})" if last else "")
                + ("" if cut.prefix is not None else f" [indices {cut.indices_text()}]")
            )
        return "; ".join(parts)


def _drive_cut(records: list[Record], change_order: list[int], kept, label: str) -> DriveCut:
    changes = tuple(sorted(i for i in kept if not records[i].is_flush))
    # Flushes change nothing: a set of changes that are the first N changes is a prefix, the
    # shortest one that holds them.
    is_prefix = list(changes) == change_order[: len(changes)]
    prefix = (changes[-1] + 1 if changes else 0) if is_prefix else None
    return DriveCut(changes, prefix, label)


class StrictDurability:
    """For one drive: which earlier changes each flush makes durable, with what they depend on."""

    def __init__(self, records: list[Record], mark: int):
        self.records = records
        self.mark = mark
        self.depends: list[list[int]] = [[] for _ in records]
        self.flushed: list[list[int]] = [[] for _ in records]
        entries: dict[tuple[int, bytes], tuple[int, int | None]] = {}  # name -> (inode, maker)
        removed: dict[tuple[int, bytes], int] = {}
        made: dict[int, int] = {}
        folder_changes: dict[int, list[int]] = {}
        file_changes: dict[int, list[int]] = {}

        def later(index: int | None) -> list[int]:
            return [index] if index is not None and index >= mark else []

        for record in records:
            i = record.index
            deps = self.depends[i]
            kind = record.kind
            if kind in MAKES_INODE:
                key = (record.get("parent"), record.name)
                deps += later(made.get(key[0])) + later(removed.get(key))
                entries[key] = (record.get("ino"), i)
                made[record.get("ino")] = i
                folder_changes.setdefault(key[0], []).append(i)
            elif kind == "link":
                key = (record.get("new_parent"), record.new_name)
                deps += later(made.get(record.get("ino"))) + later(made.get(key[0]))
                deps += later(removed.get(key))
                entries[key] = (record.get("ino"), i)
                folder_changes.setdefault(key[0], []).append(i)
            elif kind in ("unlink", "rmdir"):
                key = (record.get("parent"), record.name)
                inode, maker = entries.pop(key, (None, None))
                deps += later(maker)
                if kind == "rmdir" and inode is not None:
                    deps += [j for j in folder_changes.get(inode, []) if j >= mark]
                removed[key] = i
                folder_changes.setdefault(key[0], []).append(i)
            elif kind == "rename":
                source = (record.get("parent"), record.name)
                target = (record.get("new_parent"), record.new_name)
                inode, maker = entries.get(source, (None, None))
                replaced = entries.get(target)
                if replaced is not None and inode is not None and replaced[0] == inode:
                    continue  # two names of one file: the rename changed nothing
                entries.pop(source, None)
                deps += later(maker) + later(made.get(target[0]))
                if replaced is not None:
                    deps += later(replaced[1])
                    deps += [j for j in folder_changes.get(replaced[0], []) if j >= mark]
                else:
                    deps += later(removed.get(target))
                entries[target] = (inode, i)
                removed[source] = i
                folder_changes.setdefault(source[0], []).append(i)
                if target[0] != source[0]:
                    folder_changes.setdefault(target[0], []).append(i)
            elif kind in FILE_CHANGES:
                # No dependency on the inode's making: a file synced while its name is not has
                # durable bytes in an inode without a name, which the next mount drops.
                file_changes.setdefault(record.get("ino"), []).append(i)
            elif kind == "fsync":
                changes = file_changes.get(record.get("ino"), [])
                if record.get("datasync"):
                    changes = [j for j in changes if self._is_data(records[j])]
                self.flushed[i] = [j for j in changes if j >= mark]
            elif kind == "fsyncdir":
                self.flushed[i] = [j for j in folder_changes.get(record.get("ino"), []) if j >= mark]

    @staticmethod
    def _is_data(record: Record) -> bool:
        return record.kind == "write" or (
            record.kind == "setattr" and record.get("set") & SET_SIZE != 0
        )

    def close(self, durable: set[int], adding: list[int]) -> None:
        """Adds `adding` and everything they depend on to `durable`."""
        stack = [i for i in adding if i not in durable]
        while stack:
            i = stack.pop()
            if i in durable:
                continue
            durable.add(i)
            stack.extend(j for j in self.depends[i] if j not in durable)


def merged_order(logs: dict[str, list[Record]], marks: dict[str, int]) -> list[tuple[str, int]]:
    """Every record after the marks, of every drive, in the order the drives applied them."""
    events = [(r.ts, name, r.index) for name, records in logs.items() for r in records[marks[name] :]]
    events.sort()
    return [(name, index) for _, name, index in events]


def cut_moments(merged: list[tuple[str, int]], logs, *, long: bool, samples: int, seed: int):
    """The moments to cut at: right before and right after every flush, the start and the end,
    and every other moment (long form) or a seeded sample of them."""
    count = len(merged)
    moments = {0, count}
    for position, (name, index) in enumerate(merged):
        if logs[name][index].is_flush:
            moments.update((position, position + 1))
    others = sorted(set(range(count + 1)) - moments)
    if long:
        moments.update(others)
    else:
        moments.update(random.Random(seed).sample(others, min(samples, len(others))))
    return sorted(moments)


def enumerate_cuts(
    logs: dict[str, list[Record]],
    marks: dict[str, int],
    *,
    model: str = "prefix",
    long: bool = False,
    samples: int = 24,
    seed: int = 1,
) -> list[CutState]:
    """Every distinct state a cut can leave, per the model, at the moments of `cut_moments`:
    for each drive its extreme choices (only what is durable, everything) and, in the long form,
    a random one between them; the drives' choices combined every way."""
    if model not in MODELS:
        raise ValueError(f"no model {model!r}")
    merged = merged_order(logs, marks)
    moments = cut_moments(merged, logs, long=long, samples=samples, seed=seed)
    strict = {name: StrictDurability(records, marks[name]) for name, records in logs.items()}
    rng = random.Random(seed + 1)
    names = sorted(logs)
    happened = {name: marks[name] for name in names}  # records before the moment, per drive
    durable_prefix = dict(happened)
    durable_set: dict[str, set[int]] = {name: set() for name in names}
    change_order = {name: [r.index for r in logs[name] if not r.is_flush] for name in names}
    states: dict[tuple, CutState] = {}
    position = 0
    for moment in moments:
        while position < moment:
            name, index = merged[position]
            happened[name] = index + 1
            if logs[name][index].is_flush:
                durable_prefix[name] = index + 1
                strict[name].close(durable_set[name], strict[name].flushed[index])
            position += 1
        choices = {}
        for name in names:
            records, mark = logs[name], marks[name]
            lowest = durable_prefix[name] if model == "prefix" else mark
            lengths = {("durable", lowest), ("all", happened[name])}
            if long and happened[name] - lowest > 1:
                lengths.add(("middle", rng.randrange(lowest + 1, happened[name])))
            options = []
            for label, length in sorted(lengths, key=lambda choice: choice[1]):
                kept = set(range(length))
                if model == "strict":
                    kept |= durable_set[name]
                options.append(_drive_cut(records, change_order[name], kept, label))
            choices[name] = options
        for combination in product(*(choices[name] for name in names)):
            key = tuple(cut.kept for cut in combination)
            if key in states:
                first = states[key]
                states[key] = CutState(first.at + (moment,), first.total, model, first.drives)
            else:
                states[key] = CutState((moment,), len(merged), model, tuple(zip(names, combination)))
    return list(states.values())
