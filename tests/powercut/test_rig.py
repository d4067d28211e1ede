"""The rig's own tests: a writer whose order of changes and flushes is known, so which states a cut
can leave is known too. If these pass, a product scenario's failure is the product's."""

from __future__ import annotations

import base64
import json
import os
import sys

import pytest

from cut_model import CutState, DriveCut
from rig import detaching

HERE = os.path.dirname(os.path.abspath(__file__))
WRITER = f"{sys.executable} {os.path.join(HERE, 'writer.py')}"
EVERYTHING = ["u:*", "d:*"]


def text_of(outcome, drive: str, path: str) -> str | None:
    """The file's text as the cut left it; None when there is no such name."""
    entry = outcome.entries(drive).get(path)
    return None if entry is None else base64.b64decode(entry["content"]).decode()


def at_the_end(outcomes):
    return [o for o in outcomes if o.state.at_the_end]


def check_all(rig, recording, model: str):
    outcomes = rig.check(recording, recording.cut_states(model=model), [], patterns=EVERYTHING)
    errors = [o.error for o in outcomes if o.error]
    assert not errors, errors[0]
    return outcomes


REPLACE_SETUP = [f"{WRITER} write:$MNT_U/f:old fsync:$MNT_U/f fsyncdir:$MNT_U"]


@pytest.mark.parametrize(
    "model, step, end_texts",
    [
        # Without a sync of the folder the rename may not have reached the disk: the old text.
        ("prefix", "write:$MNT_U/f.tmp:new fsync:$MNT_U/f.tmp rename:$MNT_U/f.tmp:$MNT_U/f", {"old", "new"}),
        ("prefix", "write:$MNT_U/f.tmp:new fsync:$MNT_U/f.tmp rename:$MNT_U/f.tmp:$MNT_U/f fsyncdir:$MNT_U", {"new"}),
        ("strict", "write:$MNT_U/f.tmp:new fsync:$MNT_U/f.tmp rename:$MNT_U/f.tmp:$MNT_U/f fsyncdir:$MNT_U", {"new"}),
        # A journaling file system in practice commits the unsynced bytes with the rename...
        ("prefix", "write:$MNT_U/f.tmp:new rename:$MNT_U/f.tmp:$MNT_U/f fsyncdir:$MNT_U", {"new"}),
        # ...the strict model does not: the rename is durable, the bytes are not.
        ("strict", "write:$MNT_U/f.tmp:new rename:$MNT_U/f.tmp:$MNT_U/f fsyncdir:$MNT_U", {"", "new"}),
    ],
)
def test_a_replaced_file_holds_what_its_syncs_made_durable(rig, model, step, end_texts):
    recording = rig.record(REPLACE_SETUP, f"{WRITER} {step}")
    assert recording.step["status"] == 0, recording.step
    outcomes = check_all(rig, recording, model)
    # Before the cut's end anything between the old and the new file may be left, never less.
    assert {text_of(o, "u", "f") for o in outcomes} <= {"old", "new", ""} | end_texts
    assert {text_of(o, "u", "f") for o in outcomes} >= {"old", "new"}
    assert {text_of(o, "u", "f") for o in at_the_end(outcomes)} == end_texts
    if model == "prefix":
        assert "" not in {text_of(o, "u", "f") for o in outcomes}


@pytest.mark.parametrize(
    "model, synced_folder, can_lose",
    [("prefix", "a", False), ("strict", "a", True), ("strict", "b", False)],
)
def test_the_strict_model_catches_a_sync_of_the_wrong_folder(rig, model, synced_folder, can_lose):
    setup = [f"{WRITER} mkdir:$MNT_U/a mkdir:$MNT_U/b fsyncdir:$MNT_U"]
    step = f"{WRITER} write:$MNT_U/b/new:data fsync:$MNT_U/b/new fsyncdir:$MNT_U/{synced_folder}"
    outcomes = check_all(rig, rig.record(setup, step), model)
    assert {text_of(o, "u", "b/new") for o in at_the_end(outcomes)} == (
        {None, "data"} if can_lose else {"data"}
    )


def test_two_drives_are_cut_independently_in_the_order_of_their_changes(rig):
    step = (
        f"{WRITER} write:$MNT_U/x:1 fsync:$MNT_U/x write:$MNT_D/y:1 fsync:$MNT_D/y"
        " write:$MNT_U/z:1"
    )
    recording = rig.record([], step, snapshot_after_step=True)
    outcomes = check_all(rig, recording, "prefix")
    seen = set()
    for outcome in outcomes:
        x, y, z = (text_of(outcome, d, p) for d, p in (("u", "x"), ("d", "y"), ("u", "z")))
        seen.add((x, y, z))
        # D's change was made after U's flush: no cut keeps it without U's.
        assert y != "1" or x == "1", outcome.state.describe(recording.logs)
    assert ("1", None, None) in seen  # U flushed, D's change lost
    assert ("1", "1", None) in seen  # both flushed, U's later change lost
    assert ("1", "1", "1") in seen
    assert (None, None, None) in seen
    # A replayed drive keeps its inode numbers and comes back under another device number.
    for outcome in outcomes:
        for drive in ("u", "d"):
            assert outcome.devices[drive] not in recording.devices.values()
        if "x" in outcome.entries("u"):
            assert outcome.entries("u")["x"]["ino"] == recording.snapshot["u"]["entries"]["x"]["ino"]


def test_a_failing_drive_answers_eio_from_the_nth_operation_on_and_keeps_what_came_before(rig):
    # create a, write a, create b are the first three records; the write of b is the fourth.
    step = f"{WRITER} --keep-going write:$MNT_U/a:1 write:$MNT_U/b:2 read:$MNT_U/a mkdir:$MNT_U/c"
    recording = rig.record([], step, fail_after={"u": 3})
    results = [json.loads(line) for line in recording.step["stdout"].splitlines()]
    assert [r.get("error") for r in results] == [None, 5, 5, 5], results
    assert [r.kind for r in recording.logs["u"]] == ["create", "write", "create"]
    (outcome,) = rig.remount_final(recording, [], patterns=EVERYTHING)
    assert outcome.error is None, outcome.error
    assert sorted(outcome.entries("u")) == ["a", "b"]
    assert (text_of(outcome, "u", "a"), text_of(outcome, "u", "b")) == ("1", "")
    assert outcome.devices["u"] not in recording.devices.values()


HOSTILE = r"""
import fcntl, os, sys
root = sys.argv[1]
os.chdir(root)
names = [b"new\nline", b"not utf-8 \xff\xfe", b" lead and trail ", "ünïcödé".encode()]
for number, name in enumerate(names):
    with open(name, "wb") as file:
        file.write(bytes(range(256)) * (number + 1))
os.setxattr(names[0], "user.binary", b"\x00\n\xff value")
os.setxattr(names[0], "user.empty", b"")
os.mkdir(b"folder \x01")
os.link(names[1], b"folder \x01/second name")
os.symlink(b"../\xff target", b"folder \x01/link")
os.chmod(names[3], 0o4751)
os.chown(names[3], 65534, 65534)
os.truncate(names[1], 100)
with open(names[2], "r+b") as file:
    file.truncate(7000)
    os.fsync(file.fileno())
os.utime(names[2], ns=(1_000_000_001, 1_234_567_890_123_456_789))
os.rename(names[0], b"renamed\n")
os.setxattr(b"renamed\n", "user.binary", b"replaced")
os.removexattr(b"renamed\n", "user.empty")
"""


def test_names_attributes_and_times_survive_the_log_and_a_replay(rig, tmp_path):
    script = tmp_path / "hostile.py"
    script.write_text(HOSTILE)
    step = f"{sys.executable} {script} $MNT_U && setfacl -m u:65534:rw $MNT_U/renamed*"
    recording = rig.record([], step, snapshot_after_step=True, patterns=EVERYTHING)
    assert recording.step["status"] == 0, recording.step
    everything = CutState((0,), 0, "prefix", tuple(
        (name, DriveCut(tuple(range(len(recording.logs[name]))), len(recording.logs[name]), "all"))
        for name in ("d", "u")
    ))
    (outcome,) = rig.check(recording, [everything], [], patterns=EVERYTHING)
    assert outcome.error is None, outcome.error
    assert outcome.entries("u") == recording.snapshot["u"]["entries"]
    renamed = outcome.entries("u")["renamed\n"]
    assert renamed["xattrs"]["user.binary"] == b"replaced".hex()
    assert "system.posix_acl_access" in renamed["xattrs"]
    assert outcome.entries("u")[" lead and trail "]["mtime_ns"] == 1_234_567_890_123_456_789


LEASE = r"""
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, 1024, fcntl.F_WRLCK)  # F_SETLEASE
print("leased", fcntl.fcntl(fd, 1025))  # F_GETLEASE
fcntl.fcntl(fd, 1024, fcntl.F_UNLCK)
os.close(fd)
"""


def test_leases_locks_and_an_ordinary_users_rights_are_the_kernels(rig, tmp_path):
    script = tmp_path / "lease.py"
    script.write_text(LEASE)
    setup = [
        f"{WRITER} mkdir:$MNT_U/shared mkdir:$MNT_U/private write:$MNT_U/file:x",
        "chmod 1777 $MNT_U/shared && chmod 700 $MNT_U/private",
    ]
    as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups"
    step = (
        f"{sys.executable} {script} $MNT_U/file && flock $MNT_U/file true && "
        f"{as_nobody} {WRITER} --keep-going write:$MNT_U/shared/mine:1 write:$MNT_U/private/no:1; "
        "exit 0"
    )
    recording = rig.record(setup, step, snapshot_after_step=True)
    out = recording.step["stdout"]
    assert "leased 1" in out, recording.step  # F_WRLCK == 1: the write lease was granted
    results = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    assert [r.get("error") for r in results] == [None, 13], results  # EACCES in the private one
    assert recording.snapshot["u"]["entries"]["shared/mine"]["uid"] == 65534


HELD_WRITER = r"""
import os, sys
mount = sys.argv[1]
fd = os.open(os.path.join(mount, "a"), os.O_WRONLY | os.O_CREAT, 0o644)
os.write(fd, b"1")
os.write(fd, b"2")  # held by the drive, which is detached meanwhile
print("a at its path:", os.path.exists(os.path.join(mount, "a")))
os.write(fd, b"3")
os.close(fd)
"""


def test_a_drive_detached_at_a_held_change_serves_what_is_open_and_saves_its_last_state(rig, tmp_path):
    script = tmp_path / "held_writer.py"
    script.write_text(HELD_WRITER)
    # The creation of a and its first write are records 0 and 1: the drive holds the second write.
    recording = rig.record([], detaching(f"{sys.executable} {script} $MNT_U"), hold_at={"u": 2})
    assert recording.step["status"] == 0, recording.step
    out = recording.step["stdout"]
    detached_at = int(out.split("detached at ")[1].split()[0])
    # After the detach the path leads to the folder beneath the mount point; the open file still
    # reaches the drive, which logs the held write after the detach, and the one after it.
    assert "a at its path: False" in out, recording.step
    assert [r.kind for r in recording.logs["u"]] == ["create", "write", "write", "write"]
    assert recording.logs["u"][2].ts > detached_at
    (outcome,) = rig.remount_final(recording, [], patterns=EVERYTHING)
    assert outcome.error is None, outcome.error
    assert text_of(outcome, "u", "a") == "123"
    assert os.listdir(rig.mounts["u"]) == []
