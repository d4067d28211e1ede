"""A Windows disk as desktops mount it: an NTFS image mounted through ntfs-3g (type "fuseblk"),
beside an exFAT memory card mounted through exfat-fuse (also "fuseblk", but without hard links).
The NTFS drive is offered in "Select Drive(s)" and the exFAT one is not; the NTFS drive is scanned
from the page, its copies are replaced by hard links, and the finished screen and the history
tell the space the drive really got back.

The drives come from loop_drive.py, which says what mounting needs."""
import os

import pytest

from drive_dialog import choose_drive
from page import DIALOG, MAIN, click_text, frame, open_home, wait_for_heading
from page_texts import TEXTS, filled, found_heading, size_text
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import wait_until
from loop_drive import Drive, missing_means_to_mount

SECONDS = 90

# One content per group, a copy in each folder.
GROUPS = {
    "photo.jpg": (("Pictures", "Backup", "Old/Pictures"), 1_500_000),
    "song.mp3": (("Music", "Backup"), 1_100_000),
}


@pytest.fixture
def drives():
    reason = missing_means_to_mount(("ntfs", "exfat"))
    if reason:
        pytest.skip(reason)
    made = []
    try:
        for file_system in ("ntfs", "exfat"):
            drive = Drive(file_system=file_system)
            made.append(drive)
            drive.mount()
        yield made
    finally:
        for drive in made:
            drive.remove()


def left_behind(drive):
    """Backup names and FUSE's hidden names of removed open files, anywhere on the drive."""
    return [
        os.path.join(folder, name)
        for folder, _, names in os.walk(drive.mount_point)
        for name in names
        if name.endswith(".tmp-dedupe") or name.startswith(".fuse_hidden")
    ]


def test_an_ntfs_drive_is_offered_scanned_and_deduplicated_and_an_exfat_drive_is_not_offered(
    drives, start, home
):
    texts = TEXTS["en"]
    ntfs, exfat = drives
    for name, (folders, size) in GROUPS.items():
        content = os.urandom(size)
        for drive in drives:
            for folder in folders:
                drive.write(f"{folder}/{name}", content)
    os.sync()
    copies = sum(len(folders) - 1 for folders, _ in GROUPS.values())
    offered = sum(size * (len(folders) - 1) for folders, size in GROUPS.values())
    # What the copies occupy on the drive up to their length (the slack of a last cluster is not
    # counted), all but one file of each group, whichever is kept: what their removal frees.
    occupied = 0
    for name, (folders, size) in GROUPS.items():
        blocks = os.stat(ntfs.path(f"{folders[0]}/{name}")).st_blocks
        occupied += min(blocks * 512, size) * (len(folders) - 1)
    cluster = os.statvfs(ntfs.mount_point).f_frsize

    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program, texts)
    rows, record = choose_drive(program, texts, ntfs)
    assert record["FileSystem"] == "ntfs"
    # Listed together: the exFAT drive would be in the same rows.
    assert not any(exfat.name in text for text, _ in rows), rows
    save_screenshot(program, "ntfs-drive-dialog.png")
    click_text(program, texts["dialogs.drives.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)
    chosen = wait_until(lambda: stored(home).get("selected_drives"))
    assert [(d["Name"], d["FileSystem"]) for d in chosen] == [(ntfs.name, "ntfs")]
    status, listed = program.invoke("list_drives")
    assert status == "ok"
    assert exfat.name not in [drive["Name"] for drive in listed]

    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    status = wait_for_heading(program, found_heading(texts, copies), SECONDS)
    assert status["line"] == filled(texts, "screens.home.scan-finished.description", size=size_text(offered))
    save_screenshot(program, "ntfs-drive-scan-finished.png")

    free_before = ntfs.space()[1]
    click_text(program, texts["screens.home.actions.delete"], MAIN)
    status = wait_for_heading(program, texts["screens.home.optimizing-finished.title"], SECONDS)
    freed = ntfs.space()[1] - free_before
    save_screenshot(program, "ntfs-drive-deleted.png")
    assert status["line"] == filled(texts, "screens.home.optimizing-finished.description", size=size_text(occupied))
    assert size_text(occupied) != "0 B"
    # The drive got that back, and no more than the last clusters' slack besides.
    assert occupied <= freed < occupied + copies * cluster

    values = wait_until(lambda: (values := stored(home)).get("dedupe_results") and values)
    [run] = values["dedupe_results"]
    assert run["space_saved"] == occupied
    assert [group["errors"] for group in run["groups"]] == [[]] * len(GROUPS)

    after = ntfs.identities()
    for name, (folders, _) in GROUPS.items():
        paths = [f"{folder}/{name}" for folder in folders]
        assert len({after[relative][0] for relative in paths}) == 1, paths
        assert {after[relative][1] for relative in paths} == {len(folders)}, paths
    for drive in drives:
        for relative, content in drive.contents.items():
            assert drive.path(relative).read_bytes() == content, (drive.file_system, relative)
    assert left_behind(ntfs) == []
    # The exFAT drive was never touched: each file is still a file of its own.
    assert {links for _, links in exfat.identities().values()} == {1}

