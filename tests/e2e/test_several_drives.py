"""Copies of one content on two drives of two file systems, ext4 and xfs, each an image mounted
through a loop device. A hard link reaches only within one file system: the scan in the real
window offers each drive's copies against a kept copy on that drive, what the page counts as
reclaimable is exactly what the deletion frees, and each drive's copies end as hard links of one
file on that drive, with nothing left under a backup name.

The drives come from loop_drive.py, which says what mounting needs."""
import os

import pytest

from drive_dialog import choose_drive, drive_rows, row_text
from page import DIALOG, MAIN, click_text, frame, open_home, wait_for_heading
from page_texts import TEXTS, filled, found_heading, size_text
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import wait_until
from loop_drive import Drive, missing_means_to_mount

SECONDS = 90

# One content on both drives, two copies each; another with two copies on ext4 and a single one
# on xfs, which has nothing to be linked to there.
ON_BOTH = ("Pictures/photo.jpg", "Backup/photo.jpg")
ON_BOTH_SIZE = 1_500_000
MOSTLY_EXT4 = ("Music/song.mp3", "Backup/song.mp3")
MOSTLY_EXT4_SIZE = 1_200_000
LONE_ON_XFS = "Music/song.mp3"


@pytest.fixture
def drives():
    reason = missing_means_to_mount(("ext4", "xfs"))
    if reason:
        pytest.skip(reason)
    made = []
    try:
        for file_system in ("ext4", "xfs"):
            drive = Drive(file_system=file_system)
            made.append(drive)
            drive.mount()
        yield made
    finally:
        for drive in made:
            drive.remove()


def backups_left(drive):
    return [
        os.path.join(folder, name)
        for folder, _, names in os.walk(drive.mount_point)
        for name in names
        if name.endswith(".tmp-dedupe")
    ]


def test_each_drive_is_linked_within_itself_and_frees_what_was_offered(drives, start, home):
    texts = TEXTS["en"]
    ext4, xfs = drives
    on_both = os.urandom(ON_BOTH_SIZE)
    mostly_ext4 = os.urandom(MOSTLY_EXT4_SIZE)
    for drive in drives:
        for relative in ON_BOTH:
            drive.write(relative, on_both)
    for relative in MOSTLY_EXT4:
        ext4.write(relative, mostly_ext4)
    xfs.write(LONE_ON_XFS, mostly_ext4)
    os.sync()
    # What can be freed: one copy of each content on each drive that holds two.
    offered = 2 * ON_BOTH_SIZE + MOSTLY_EXT4_SIZE

    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program, texts)
    # Both drives ticked in one visit of the drive dialog.
    _, ext4_record = choose_drive(program, texts, ext4)
    status, listed = program.invoke("list_drives")
    assert status == "ok"
    xfs_record = next(r for r in listed if r["Name"] == xfs.name)
    click_text(program, row_text(xfs_record), DIALOG)
    wait_until(lambda: (row_text(xfs_record), True) in drive_rows(program))
    click_text(program, texts["dialogs.drives.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)
    chosen = wait_until(lambda: stored(home).get("selected_drives"))
    assert sorted((d["Name"], d["FileSystem"]) for d in chosen) == sorted(
        [(ext4.name, "ext4"), (xfs.name, "xfs")]
    )
    assert ext4_record["FileSystem"] == "ext4"

    # Three copies can be replaced, and the page offers exactly their space.
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    status = wait_for_heading(program, found_heading(texts, 3), SECONDS)
    assert status["line"] == filled(
        texts, "screens.home.scan-finished.description", size=size_text(offered)
    )
    save_screenshot(program, "several-drives-scan-finished.png")

    before = {drive.name: drive.identities() for drive in drives}
    click_text(program, texts["screens.home.actions.delete"], MAIN)
    status = wait_for_heading(program, texts["screens.home.optimizing-finished.title"], SECONDS)
    assert status["line"] == filled(texts, "screens.home.optimizing-finished.description", size=size_text(offered))
    save_screenshot(program, "several-drives-deleted.png")

    values = wait_until(lambda: (values := stored(home)).get("dedupe_results") and values)
    [run] = values["dedupe_results"]
    assert run["space_saved"] == offered
    assert [group["errors"] for group in run["groups"]] == [[]] * len(run["groups"])
    assert values.get("failed_deletes", []) == []

    # Each drive's copies are one file on that drive; the lone copy on xfs is as it was.
    for drive in drives:
        after = drive.identities()
        for relative, content in drive.contents.items():
            assert drive.path(relative).read_bytes() == content, (drive.file_system, relative)
        linked = [ON_BOTH] + ([MOSTLY_EXT4] if drive is ext4 else [])
        for paths in linked:
            assert len({after[relative][0] for relative in paths}) == 1, (drive.file_system, paths)
            assert {after[relative][1] for relative in paths} == {2}, (drive.file_system, paths)
        assert backups_left(drive) == []
    assert xfs.identities()[LONE_ON_XFS] == before[xfs.name][LONE_ON_XFS]
    assert xfs.identities()[LONE_ON_XFS][1] == 1
