"""The program's deletion, restore and store save cut by a power failure at every moment the rig
can tell apart, on two drives: U (the user's files) and D (the data folder, XDG_DATA_HOME). After
each cut the program starts again (`headless start`, then a deletion of nothing, which settles
journals as any later deletion does) and every file is checked.

The steps are driven by build/tools/headless (the program without its window); the tests skip
while it is not built."""

from __future__ import annotations

import base64
import hashlib
import json
import os
import sys

import pytest

from rig import first_failure

APP = "com.tervolin.twinsift"
STORE = f"{APP}/.atoms-storage.dat"
PATTERNS = [f"d:{STORE}", f"d:{APP}/journal/*", f"d:{APP}/linked-paths"]
GROUPS = 3
COPIES = 3
BACKUP_SUFFIX = "..tmp-dedupe"


def content_of_group(group: int) -> bytes:
    """Over 1 MB (the smallest size a scan compares), of a length of its own per group."""
    block = hashlib.sha256(f"group {group}".encode()).digest()
    length = 1_100_000 + group
    return (block * (length // len(block) + 1))[:length]


def relative_paths(group: int, layout: str = "folders") -> list[str]:
    """A group's copies, in a folder of the group's own or (layout "root") straight in the drive's
    root folder."""
    if layout == "root":
        return [f"g{group}-copy{copy}.bin" for copy in range(COPIES)]
    return [f"g{group}/copy{copy}.bin" for copy in range(COPIES)]


MAKE_TREE = f"""
import hashlib, os, sys
sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
from test_product import content_of_group, relative_paths
for group in range({GROUPS}):
    for path in relative_paths(group, sys.argv[2]):
        os.makedirs(os.path.dirname(os.path.join(sys.argv[1], path)), exist_ok=True)
        with open(os.path.join(sys.argv[1], path), "wb") as file:
            file.write(content_of_group(group))
"""


@pytest.fixture
def headless(build_dir):
    path = os.path.join(build_dir, "tools", "headless")
    if not os.access(path, os.X_OK):
        pytest.skip(f"{path} is not built yet (the program without its window)")
    return path


def deletion_setup(headless: str, build_dir: str, folder, layout: str = "folders") -> list[str]:
    """The setup of a deletion: the tree on U, the program started once, a scan of U and its
    groups ready for `headless dedupe` in $WORK/groups.json. `folder` holds the tree's script."""
    tree = folder / "make_tree.py"
    tree.write_text(MAKE_TREE)
    invoke = os.path.join(build_dir, "tools", "invoke")
    return [
        f"{sys.executable} {tree} $MNT_U {layout}",
        f"{headless} start > /dev/null",
        f"{invoke} scan_duplicates '{{\"dirs\":[\"'$MNT_U'/\"]}}' | tail -n 1 > $WORK/scan.json",
        f"{sys.executable} -c 'import json,sys; json.dump({{\"groups\": json.load(open(sys.argv[1]))}},"
        f" open(sys.argv[2], \"w\"))' $WORK/scan.json $WORK/groups.json",
    ]


@pytest.fixture
def program_setup(headless, build_dir, tmp_path):
    return deletion_setup(headless, build_dir, tmp_path)


ENV = {"XDG_DATA_HOME": "{MNT_D}"}


def recovery(headless: str) -> list[str]:
    return [f"{headless} start", f"echo '{{\"groups\":[]}}' | {headless} dedupe"]


def decoded(entry: dict | None) -> bytes | None:
    return None if entry is None or "content" not in entry else base64.b64decode(entry["content"])


def strings_in(value) -> set[str]:
    if isinstance(value, str):
        return {value}
    if isinstance(value, list):
        return set().union(*(strings_in(item) for item in value)) if value else set()
    if isinstance(value, dict):
        return set().union(*(strings_in(item) for item in value.values())) if value else set()
    return set()


def store_of(outcome) -> tuple[dict | None, str | None]:
    """The page's store as the cut and recovery left it, or why it cannot be read."""
    text = decoded(outcome.entries("d").get(STORE))
    if text is None:
        return None, "no store"
    try:
        store = json.loads(text)
    except ValueError as error:
        return None, f"the store does not parse: {error}"
    if not isinstance(store, dict):
        return None, "the store is not a JSON object"
    return store, None


def file_problems(outcome, mount_u: str, restored: bool = False, layout: str = "folders") -> list[str]:
    """What is wrong with U after a cut and the recovery, per the program's promises."""
    u = outcome.entries("u")
    problems = [
        f"recovery `{c['command']}` ended {c['status']}: {c['stderr'][-300:]}"
        for c in outcome.recovery
        if c["status"] != 0
    ]
    problems += [f"cannot read the drives: {e}" for d in ("u", "d") for e in outcome.snapshot[d]["errors"]]
    for group in range(GROUPS):
        expected = hashlib.sha256(content_of_group(group)).hexdigest()
        for path in relative_paths(group, layout):
            entry = u.get(path)
            if entry is None:
                backup = path[: -len(".bin")] + BACKUP_SUFFIX
                problems.append(
                    f"{path} is gone" + (f" (its backup {backup} is there)" if backup in u else "")
                )
            elif entry.get("sha256") != expected:
                problems.append(f"{path} holds other bytes ({entry.get('size')} bytes)")
    journals = [
        decoded(entry).decode(errors="replace")
        for path, entry in outcome.entries("d").items()
        if path.startswith(f"{APP}/journal/") and decoded(entry) is not None
    ]
    for path in u:
        if path.endswith(BACKUP_SUFFIX):
            full = f"{mount_u}/{path}"
            if not any(json.dumps(full)[1:-1] in journal for journal in journals):
                problems.append(f"{path} is left on U and no journal holds it")
    store, why = store_of(outcome)
    history = strings_in(store.get("dedupe_results", [])) if store else set()
    for group in range(GROUPS):
        kept, *copies = relative_paths(group, layout)
        paths = relative_paths(group, layout)
        for copy in copies:
            linked = copy in u and kept in u and u[copy]["ino"] == u[kept]["ino"]
            if linked and f"{mount_u}/{copy}" not in history:
                problems.append(f"{copy} is a link of {kept} but in no run of the history ({why or 'read'})")
        if restored and not any(f"{mount_u}/{p}" in history for p in paths):
            inodes = [u[p]["ino"] for p in paths if p in u]
            if len(set(inodes)) != len(inodes):
                problems.append(f"group {group} left the history but its paths share a file")
    return problems


@pytest.mark.parametrize("model", ["prefix", "strict"])
def test_a_deletion_cut_anywhere_loses_no_file_and_no_run(rig, model, headless, program_setup):
    recording = rig.record(program_setup, f"{headless} dedupe < $WORK/groups.json", env=ENV)
    assert recording.step["status"] == 0, recording.step
    outcomes = rig.check(recording, recording.cut_states(model=model), recovery(headless), env=ENV, patterns=PATTERNS)
    report = first_failure(recording, outcomes, lambda o: file_problems(o, rig.mounts["u"]))
    assert report is None, report


@pytest.mark.parametrize("model", ["prefix", "strict"])
def test_a_restore_cut_anywhere_loses_no_file_and_leaves_no_group_shared(rig, model, headless, program_setup):
    setup = program_setup + [f"{headless} dedupe < $WORK/groups.json > /dev/null"]
    recording = rig.record(setup, f"{headless} restore-all", env=ENV)
    assert recording.step["status"] == 0, recording.step
    outcomes = rig.check(recording, recording.cut_states(model=model), recovery(headless), env=ENV, patterns=PATTERNS)
    report = first_failure(
        recording, outcomes, lambda o: file_problems(o, rig.mounts["u"], restored=True)
    )
    assert report is None, report


RUNS = 12


def seeded_store() -> str:
    """A history of over 1 MiB, as the program writes it (compact, keys in byte order)."""
    def group(run: int, i: int) -> dict:
        original = f"/home/user/Pictures/{run}/IMG_{i}.jpg"
        linked = {"original": original, "path": f"/home/user/Backup/{run}/IMG_{i}.jpg",
                  "file_size": 4_000_000 + i, "date": "2026-12-14 10:00:00",
                  "file_extension": "jpg", "modified": "2026-12-14T10:00:00.123456789+00:00"}
        return {"extension": "jpg", "original": original, "linked": [linked], "errors": [],
                "file_size": 4_000_000 + i, "space_saved": 4_000_000 + i,
                "hash": f"{run:016x}{i:016x}"}
    runs = []
    for run in range(RUNS):
        groups = [group(run, i) for i in range(300)]
        runs.append({"date": "2026-12-14T10:00:00.000Z", "groups": groups, "run_id": f"{run:032x}",
                     "space_saved": sum(g["space_saved"] for g in groups)})
    values = {"dedupe_results": runs, "selected_drives": [], "show_intro": True}
    return json.dumps(values, separators=(",", ":"), sort_keys=True)


@pytest.mark.parametrize("model", ["prefix", "strict"])
def test_a_store_saved_in_place_over_a_large_history_keeps_every_run(rig, model, headless, tmp_path):
    store = tmp_path / "store.json"
    store.write_text(seeded_store())
    assert store.stat().st_size > 1 << 20
    setup = [f"mkdir -p $MNT_D/{APP} && cp {store} $MNT_D/{STORE}"]
    recording = rig.record(setup, f"{headless} store-set show_intro false", env=ENV)
    assert recording.step["status"] == 0, recording.step

    def problems(outcome) -> list[str]:
        found = [f"recovery `{c['command']}` ended {c['status']}" for c in outcome.recovery if c["status"]]
        values, why = store_of(outcome)
        if why:
            return found + [why]
        ids = [run.get("run_id") for run in values.get("dedupe_results", [])]
        if ids != [f"{run:032x}" for run in range(RUNS)]:
            found.append(f"the history holds runs {ids}")
        if values.get("show_intro") not in (True, False):
            found.append(f"show_intro is {values.get('show_intro')!r}")
        return found

    outcomes = rig.check(recording, recording.cut_states(model=model), [f"{headless} start"], env=ENV, patterns=PATTERNS)
    report = first_failure(recording, outcomes, problems)
    assert report is None, report


def test_a_deletion_on_a_failing_drive_then_a_start_on_its_remount_loses_nothing(rig, headless, program_setup):
    plain = rig.record(program_setup, f"{headless} dedupe < $WORK/groups.json", env=ENV)
    changes_on_u = len(plain.logs["u"]) - plain.marks["u"]
    assert changes_on_u > 4, "the deletion changed nothing on U"
    reports = []
    for failing_from in sorted({1, changes_on_u // 3, 2 * changes_on_u // 3, changes_on_u - 1}):
        limit = plain.marks["u"] + failing_from
        recording = rig.record(
            program_setup, f"{headless} dedupe < $WORK/groups.json", env=ENV, fail_after={"u": limit}
        )
        assert recording.marks == plain.marks, "the setup made another number of changes"
        (outcome,) = rig.remount_final(recording, [f"{headless} start"], env=ENV, patterns=PATTERNS)
        problems = [outcome.error] if outcome.error else file_problems(outcome, rig.mounts["u"])
        if problems:
            reports.append(f"U failing from its change {failing_from} of {changes_on_u}: " + "; ".join(problems[:8]))
    assert not reports, "\n".join(reports)
