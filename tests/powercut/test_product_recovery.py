"""The program's own recovery cut by a power failure, a restore on a drive that starts failing, and
a deletion whose drive is unmounted under it. Each builds on the deletion of test_product.py
(the same tree on U, data folder on D, and checks) and ends with the program started again on U
mounted anew from what it really holds.

The fast form takes a few moments of each; TWINSIFT_POWERCUT_LONG=1 takes more of them."""

from __future__ import annotations

import os

from rig import LONG_FORM, detaching, each_at_once, first_failure
from test_product import (  # noqa: F401 - headless and program_setup are fixtures used here
    BACKUP_SUFFIX,
    ENV,
    PATTERNS,
    deletion_setup,
    file_problems,
    headless,
    program_setup,
    recovery,
)

import pytest


DEDUPE = "{headless} dedupe < $WORK/groups.json"


def step_records(recording, drive: str):
    """The records the step made on `drive` (after the setup's)."""
    return recording.logs[drive][recording.marks[drive] :]


def is_backup(name: bytes) -> bool:
    return name.decode(errors="replace").endswith(BACKUP_SUFFIX)


def spread(count: int, points: int) -> list[int]:
    """`points` moments from 1 to count - 1, evenly apart."""
    return sorted({max(1, min(count - 1, count * k // (points + 1))) for k in range(1, points + 1)})


def moves_a_copy_aside_first(plain) -> bool:
    """Whether the deletion's first change on U moved a copy to its backup name, which the
    moments below count on."""
    first = step_records(plain, "u")[0]
    return first.kind == "rename" and is_backup(first.new_name)


# (e) ---------------------------------------------------------------------------------------------


def cut_short_deletions(plain) -> dict[str, int]:
    """Moments (counted in the step's changes on U) from which a failing U stops the deletion
    with copies under their backup names. The deletion's first change on U moves a copy aside, so
    from change 1 on a copy waits whose path is gone (the settling moves it back); from change 2
    on, the same copy with its link in place, or two copies aside when their groups ran side by
    side (which is why the moments are few and early: later ones depend on how the groups'
    threads met). The long form adds moments spread over the deletion, whatever they leave."""
    moments = {"one copy aside": 1, "one copy aside and linked, or two aside": 2}
    if LONG_FORM:
        for moment in spread(len(step_records(plain, "u")), 6):
            moments.setdefault(f"change {moment}", moment)
    return moments


def test_the_settling_of_a_cut_short_deletion_cut_anywhere_loses_no_file_and_no_run(rig, headless, program_setup):
    dedupe = DEDUPE.format(headless=headless)
    plain = rig.record(program_setup, dedupe, env=ENV)
    assert moves_a_copy_aside_first(plain), step_records(plain, "u")[:3]

    def settling_after(moment: tuple[str, int]):
        label, failing_from = moment
        stopped = rig.record(program_setup, dedupe, env=ENV, fail_after={"u": plain.marks["u"] + failing_from})
        assert stopped.marks == plain.marks, "the setup made another number of changes"
        # The drive comes back (under another device number) and the program starts: its
        # settling is the step cut here.
        settling = rig.record(
            [],
            f"{headless} start",
            env=ENV,
            initial_states=stopped.final_states,
            avoid_devices=list(stopped.devices.values()),
        )
        assert settling.step["status"] == 0, settling.step
        assert any(r.kind == "unlink" and r.name.endswith(b".journal") for r in step_records(settling, "d")), (
            f"{label}: the start removed no journal"
        )
        return f"U failing from the deletion's change {failing_from} ({label}), then settled", settling

    settlings = each_at_once(settling_after, cut_short_deletions(plain).items())
    assert any(
        r.kind in ("rename", "unlink") and is_backup(r.name) for _, settling in settlings for r in step_records(settling, "u")
    ), "no start settled a backup on U: the deletion failed before it moved a copy aside"

    def report_of(case) -> str | None:
        (label, settling), model = case
        outcomes = rig.check(
            settling, settling.cut_states(model=model), recovery(headless), env=ENV, patterns=PATTERNS
        )
        report = first_failure(settling, outcomes, lambda o: file_problems(o, rig.mounts["u"]))
        return f"{label}:\n{report}" if report else None

    reports = each_at_once(report_of, [(s, m) for s in settlings for m in ("prefix", "strict")], jobs=2)
    assert not any(reports), "\n".join(r for r in reports if r)


# (f) ---------------------------------------------------------------------------------------------


def test_a_restore_on_a_failing_drive_then_a_start_on_its_remount_loses_nothing(rig, headless, program_setup):
    """After the start every path holds its bytes, no backup is left that no journal holds, a
    group that left the history has a file of its own at every path, and a group still linked on
    U (a copy a link of its kept copy) is still in the history (file_problems, restored)."""
    setup = program_setup + [f"{DEDUPE.format(headless=headless)} > /dev/null"]
    plain = rig.record(setup, f"{headless} restore-all", env=ENV)
    assert plain.step["status"] == 0, plain.step
    changes_on_u = len(plain.logs["u"]) - plain.marks["u"]
    assert changes_on_u > 4, "the restore changed nothing on U"

    def problems_after(failing_from: int) -> str | None:
        recording = rig.record(
            setup, f"{headless} restore-all", env=ENV, fail_after={"u": plain.marks["u"] + failing_from}
        )
        assert recording.marks == plain.marks, "the setup made another number of changes"
        (outcome,) = rig.remount_final(recording, [f"{headless} start"], env=ENV, patterns=PATTERNS)
        problems = [outcome.error] if outcome.error else file_problems(outcome, rig.mounts["u"], restored=True)
        if not problems:
            return None
        return f"U failing from the restore's change {failing_from} of {changes_on_u}: " + "; ".join(problems[:8])

    reports = each_at_once(problems_after, spread(changes_on_u, 8 if LONG_FORM else 4))
    assert not any(reports), "\n".join(r for r in reports if r)


# (g) ---------------------------------------------------------------------------------------------

def detach_moments(plain) -> dict[str, int]:
    """Moments (counted in the step's changes on U) to detach U at: right after the first copy
    moved aside, and one or more moments spread over the rest of the deletion."""
    count = len(step_records(plain, "u"))
    moments = {"right after the first copy moved aside": 1}
    for moment in spread(count, 6 if LONG_FORM else 2):
        moments.setdefault(f"at change {moment} of {count}", moment)
    return moments


# In folders, the deletion's paths lead nowhere once U is detached; at the root they lead to the
# folder beneath the mount point, which is there, writable, and on another drive: a sync of the
# batch's folder reached again by its path confirms that other folder, not the one changed.
@pytest.mark.parametrize("layout", ["folders", "root"])
def test_a_deletion_whose_drive_is_unmounted_lazily_loses_no_file_and_no_run(
    rig, headless, build_dir, tmp_path, layout
):
    program_setup = deletion_setup(headless, build_dir, tmp_path, layout)
    dedupe = DEDUPE.format(headless=headless)
    plain = rig.record(program_setup, dedupe, env=ENV)
    assert moves_a_copy_aside_first(plain), step_records(plain, "u")[:3]

    def problems_after(moment: tuple[str, int]) -> str | None:
        label, at = moment
        # The deletion goes on with U held at its change `at`; U's mount is detached meanwhile.
        step = detaching(f"{dedupe} > $WORK/answer.json")
        recording = rig.record(program_setup, step, env=ENV, hold_at={"u": plain.marks["u"] + at})
        assert "detached at" in recording.step["stdout"], f"{label}: U was not detached: {recording.step}"
        (outcome,) = rig.remount_final(recording, [f"{headless} start"], env=ENV, patterns=PATTERNS)
        problems = [outcome.error] if outcome.error else file_problems(outcome, rig.mounts["u"], layout=layout)
        return f"U detached {label}: " + "; ".join(problems[:8]) if problems else None

    reports = each_at_once(problems_after, detach_moments(plain).items())
    # What the deletion did after the detach went to the detached drive or failed; nothing may
    # have landed in the folder beneath U's mount point.
    assert os.listdir(rig.mounts["u"]) == [], "the deletion wrote beneath U's mount point"
    assert not any(reports), "\n".join(r for r in reports if r)
