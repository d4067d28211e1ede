"""A scan that could not read everything, in the real window, on a drive of its own
(loop_drive.py): a folder the drive refuses to list (its directory block damaged, which the kernel
refuses root too, as on a failing drive), a file whose name is not UTF-8 and a folder deeper than
the longest path the system takes. The finished scan says how many folders or files it could not
read, and one click lists each with why, the name that is not UTF-8 readable as the log writes it;
the duplicates beside them are still found, and where there are none the scan does not read as
complete ("No Duplicates")."""
import os

import pytest

from drive_dialog import choose_only
from loop_drive import mounted_drive
from page import DIALOG, MAIN, alert_texts, click_text, dialog_rows, frame, open_home, wait_for_heading
from page_texts import TEXTS, found_heading, plural
from screenshots import save_screenshot
from user_home import seed_store
from waiting import wait_until

SCAN_SECONDS = 90
SIZE = 1_200_000
LONG_NAME = "n" * 200
# Enough levels of LONG_NAME for a path longer than the 4,096 bytes the system takes.
DEEP_LEVELS = 22


@pytest.fixture
def drive():
    yield from mounted_drive()


def make_deep_folders(top):
    """DEEP_LEVELS folders named LONG_NAME below `top`, each made relative to the one above, as
    no single path may name the deepest."""
    os.mkdir(top)
    folder = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(DEEP_LEVELS):
            os.mkdir(LONG_NAME, dir_fd=folder)
            below = os.open(LONG_NAME, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            os.close(folder)
            folder = below
    finally:
        os.close(folder)


def fill(drive, with_duplicates):
    content = os.urandom(SIZE)
    if with_duplicates:
        drive.write("Photos/a.jpg", content)
        drive.write("Photos/b.jpg", content)
    drive.write("Broken/photo.jpg", content)
    drive.write("Broken/copy.jpg", content)
    with open(os.fsencode(drive.path("")) + b"/Odd\xff.jpg", "wb") as odd:
        odd.write(content)
    make_deep_folders(drive.path("Deep"))
    drive.break_folder("Broken")


@pytest.mark.parametrize(
    "language, table, with_duplicates", [("C", "en", True), ("de_DE.UTF-8", "de", False)]
)
def test_a_scan_says_what_it_could_not_read_and_lists_it(
    drive, start, home, language, table, with_duplicates
):
    texts = TEXTS[table]
    shot = language.split(".")[0]
    fill(drive, with_duplicates)
    top = drive.name

    seed_store(home, {"show_intro": False})
    program = start(language)
    open_home(program, texts)
    choose_only(program, texts, home, drive)
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    if with_duplicates:
        wait_for_heading(program, found_heading(texts, 1), SCAN_SECONDS)
    else:
        status = wait_for_heading(program, texts["screens.home.finished-incomplete.title"], SCAN_SECONDS)
        assert status["line"] == texts["screens.home.finished-incomplete.description"]
    assert alert_texts(program) == [
        plural(texts, "screens.home.not-read.summary", 3) + texts["screens.home.not-read.show"]
    ]
    save_screenshot(program, f"scan-gaps-finished-{shot}.png")

    click_text(program, texts["screens.home.not-read.show"], MAIN)
    rows = wait_until(lambda: dialog_rows(program))
    reasons = {kind: texts[f"dialogs.scan-gaps.reasons.{kind}"] for kind in ("folder", "name", "too-long")}
    # In the order of their paths; the deep folder is the first one the system refused.
    assert rows[0] == [f"{top}/Broken", reasons["folder"], "Bad message (os error 74)"]
    deep_path, deep_reason, deep_message = rows[1]
    assert deep_path.startswith(f"{top}/Deep/{LONG_NAME}/{LONG_NAME}/")
    assert len(deep_path.encode()) >= 4096
    assert (deep_reason, deep_message) == (reasons["too-long"], "File name too long (os error 36)")
    assert rows[2] == [f"{top}/Odd\\xff.jpg", reasons["name"], ""]
    assert len(rows) == 3
    dialog = program.script("return document.querySelector('[role=\"dialog\"]').textContent")
    assert texts["dialogs.scan-gaps.title"] in dialog
    save_screenshot(program, f"scan-gaps-list-{shot}.png")
    click_text(program, texts["dialogs.scan-gaps.close"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)

    # The back end keeps them until the next scan starts, which has them again: nothing changed.
    status, gaps = program.invoke("scan_gaps")
    assert status == "ok"
    assert gaps["count"] == 3
    assert [entry["kind"] for entry in gaps["entries"]] == ["folder", "too-long", "name"]
