"""A deletion that could not replace every copy, in the real window, on a drive of its own
(loop_drive.py): a kept copy K and two copies A and B of it, B with other permission bits than K
(which holds for root too). The deletion links A and leaves B; the finished screen says so and,
one click away, why. The next scan leaves B out for as long as its failure would recur, so the
group is gone, and says so (not "No Duplicates": B is still on the drive), with B and why one
click away; once B's permissions are K's, the group is offered again and B is linked."""
import os
import stat

import pytest

from drive_dialog import choose_only
from page import (
    DIALOG,
    MAIN,
    alert_texts,
    click_text,
    dialog_rows,
    frame,
    home_status,
    open_home,
    wait_for_heading,
    wait_for_home,
)
from page_texts import TEXTS, filled, found_heading, plural, size_text
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import wait_until
from loop_drive import mounted_drive

SCAN_SECONDS = 90
SIZE = 1_200_000
# The scan keeps the copy whose path sorts first.
KEPT = "Album/photo.jpg"
LINKED = "Backup/photo.jpg"
REFUSED = "Copies/photo.jpg"


@pytest.fixture
def drive():
    yield from mounted_drive()


def fill(drive):
    content = os.urandom(SIZE)
    for relative, mode in ((KEPT, 0o644), (LINKED, 0o644), (REFUSED, 0o600)):
        drive.write(relative, content)
        os.chmod(drive.path(relative), mode)
    os.sync()


def inode(drive, relative):
    return os.stat(drive.path(relative)).st_ino


def alert_text(program):
    return program.script(
        "const alert = document.querySelector('main [role=\"alert\"]');"
        "return alert ? alert.textContent : null;"
    )


def scan(program, texts, heading):
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    return wait_for_heading(program, heading, SCAN_SECONDS)


def offered(program, texts, drive, left_out=()):
    """The heading a scan of the drive shows when the copies `left_out` are not offered, from the
    back end's own answer, which never offers a name of the kept copy's own file (the copy
    linked already)."""
    status, groups = program.invoke("scan_duplicates", {"dirs": [f"{drive.name}/"]})
    assert status == "ok"
    [group] = groups
    assert group["path"] == str(drive.path(KEPT))
    assert str(drive.path(LINKED)) not in group["files"] or inode(drive, LINKED) != inode(drive, KEPT)
    copies = [path for path in group["files"] if path not in left_out]
    assert len(copies) < len(group["files"]) or not left_out
    if not copies:
        return texts["screens.home.finished-left-out.title" if left_out else "screens.home.finished-none.title"]
    return found_heading(texts, len(copies))


@pytest.mark.parametrize("language, table", [("C", "en"), ("de_DE.UTF-8", "de")])
def test_a_partly_failed_deletion_is_told_and_its_group_offered_again_once_fixed(
    drive, start, home, language, table
):
    texts = TEXTS[table]
    shot = language.split(".")[0]
    fill(drive)
    kept, linked, refused = (str(drive.path(p)) for p in (KEPT, LINKED, REFUSED))

    seed_store(home, {"show_intro": False})
    program = start(language)
    open_home(program, texts)
    choose_only(program, texts, home, drive)
    scan(program, texts, found_heading(texts, 2))

    # 1. The deletion links A and not B: not told as a full success, with the count of copies
    # not replaced and the reasons one click away.
    click_text(program, texts["screens.home.actions.delete"], MAIN)
    status = wait_for_heading(
        program, texts["screens.home.optimizing-finished.title-partly"], SCAN_SECONDS
    )
    assert status["line"] == filled(texts, "screens.home.optimizing-finished.description", size=size_text(SIZE))
    assert alert_text(program) == (
        plural(texts, "screens.home.not-replaced.summary", 1) + texts["screens.home.not-replaced.show"]
    )
    assert inode(drive, LINKED) == inode(drive, KEPT)
    assert inode(drive, REFUSED) != inode(drive, KEPT)
    assert stat.S_IMODE(os.stat(refused).st_mode) == 0o600
    assert drive.path(REFUSED).read_bytes() == drive.contents[REFUSED]
    save_screenshot(program, f"failed-deletion-finished-{shot}.png")

    click_text(program, texts["screens.home.not-replaced.show"], MAIN)
    rows = wait_until(lambda: dialog_rows(program))
    assert rows == [
        [
            refused,
            texts["dialogs.dedupe-failures.reasons.permissions-differ"],
            f"File: [{refused}] has different permissions than original file",
        ]
    ]
    dialog = program.script("return document.querySelector('[role=\"dialog\"]').textContent")
    assert texts["dialogs.dedupe-failures.title"] in dialog
    save_screenshot(program, f"failed-deletion-reasons-{shot}.png")
    click_text(program, texts["dialogs.dedupe-failures.close"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)

    # The history keeps the linked copy; the failure is remembered with the state of its files,
    # and the log names the copy and why.
    values = wait_until(lambda: (values := stored(home)).get("failed_deletes") and values)
    [entry] = values["failed_deletes"]
    assert {key: entry[key] for key in ("original", "path")} == {"original": kept, "path": refused}
    assert entry["file_state"] and len(entry["hash"]) == 32
    [run] = values["dedupe_results"]
    [group] = run["groups"]
    assert [link["path"] for link in group["linked"]] == [linked]
    assert [error["path"] for error in group["errors"]] == [refused]
    assert (
        f"Failed to delete: [Path: {refused}, Reason: File: [{refused}] has different permissions"
        in home.log_file.read_text()
    )

    # 2. Scanned again while B is as it was: its failure stands, and the group is left out.
    click_text(program, texts["screens.home.actions.finish-process"], MAIN)
    wait_for_home(program, texts)
    nothing_left = offered(program, texts, drive, left_out=[refused])
    assert nothing_left == texts["screens.home.finished-left-out.title"]
    status = scan(program, texts, nothing_left)
    assert status["line"] == texts["screens.home.finished-left-out.description"]
    assert stored(home)["failed_deletes"] == [entry]
    assert alert_texts(program) == [
        plural(texts, "screens.home.left-out.groups", 1) + texts["screens.home.left-out.show"]
    ]
    save_screenshot(program, f"failed-deletion-left-out-{shot}.png")
    click_text(program, texts["screens.home.left-out.show"], MAIN)
    assert wait_until(lambda: dialog_rows(program)) == [
        [
            kept,
            refused,
            texts["dialogs.dedupe-failures.reasons.permissions-differ"],
            f"File: [{refused}] has different permissions than original file",
        ]
    ]
    dialog = program.script("return document.querySelector('[role=\"dialog\"]').textContent")
    assert texts["dialogs.left-out.title"] in dialog and texts["dialogs.left-out.note"] in dialog
    save_screenshot(program, f"failed-deletion-left-out-list-{shot}.png")
    click_text(program, texts["dialogs.left-out.close"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)

    # 3. B gets K's permissions: the failure no longer stands, is forgotten, and the group is
    # offered with B alone, which the next deletion links.
    os.chmod(refused, 0o644)
    # Back to the start by way of the restore page, whatever the scan offered.
    click_text(program, texts["navigation.backup"], "//nav")
    wait_until(lambda: frame(program)["heading"] != texts["screens.home.initial.title"])
    click_text(program, texts["navigation.home"], "//nav")
    wait_for_home(program, texts)
    scan(program, texts, offered(program, texts, drive))
    wait_until(lambda: stored(home).get("failed_deletes") == [])
    click_text(program, texts["screens.home.actions.delete"], MAIN)
    status = wait_for_heading(program, texts["screens.home.optimizing-finished.title"], SCAN_SECONDS)
    assert status["line"] == filled(texts, "screens.home.optimizing-finished.description", size=size_text(SIZE))
    assert alert_text(program) is None
    assert inode(drive, REFUSED) == inode(drive, KEPT)
    assert home_status(program)["heading"] == texts["screens.home.optimizing-finished.title"]
