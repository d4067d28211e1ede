"""Stored values that are not what the page wrote: every key of the store of the wrong type, and
a store file that is a symbolic link. The program still opens on its home page (not an error
screen whose "try again" leads back to it), keeps each wrong value aside instead of dropping it,
never writes through the link, and a deletion made then is recorded in the history. A deletion
made after a new start adds its run to the end of the history that start loaded."""
import json
import os

import pytest

from drive_dialog import choose_only
from page import DIALOG, MAIN, click_text, open_home, wait_for_heading, wait_for_intro_dialog
from page_texts import TEXTS, found_heading
from user_home import STORE_FILE, stored
from waiting import wait_until
from loop_drive import mounted_drive

EN = TEXTS["en"]
# One wrong value per key the page keeps, each of a type the page never writes there.
MISTYPED = {
    "show_intro": "yes",
    "selected_drives": None,
    "last_scan": 12,
    "analysis_history": {"date": "2026-01-01T00:00:00.000Z"},
    "dedupe_results": {"groups": []},
    "failed_deletes": [1, 2],
    "removed_duplicates": "none",
}


@pytest.fixture
def drive():
    yield from mounted_drive()


def write_pair(drive):
    content = os.urandom(1_000_000)
    for relative in ("A/photo.jpg", "B/photo.jpg"):
        drive.write(relative, content)
    os.sync()


def delete_duplicates(program, home, drive, choose=True):
    """Scans the drive and deletes what the scan found; `choose=False` keeps the drive an earlier
    start chose."""
    if choose:
        choose_only(program, EN, home, drive)
    click_text(program, EN["screens.home.actions.start-search"], MAIN)
    wait_until(
        lambda: (h := program.script("const h = document.querySelector('main h1'); return h && h.textContent"))
        and h.endswith(found_heading(EN, "").strip()),
        90,
    )
    click_text(program, EN["screens.home.actions.delete"], MAIN)
    wait_for_heading(program, EN["screens.home.optimizing-finished.title"], 90)
    return wait_until(lambda: stored(home).get("dedupe_results"))


def test_values_of_the_wrong_type_are_kept_aside_and_a_deletion_is_recorded(drive, start, home):
    write_pair(drive)
    home.app_data.mkdir(parents=True)
    (home.app_data / STORE_FILE).write_text(json.dumps(MISTYPED))
    program = start()
    # show_intro is not a boolean: its default, the welcome dialog, is what the user gets.
    wait_for_intro_dialog(program)
    click_text(program, EN["dialogs.intro.ok"], DIALOG)
    open_home(program)

    [run] = delete_duplicates(program, home, drive)
    assert [os.path.basename(link["path"]) for group in run["groups"] for link in group["linked"]] == ["photo.jpg"]
    assert run["run_id"]
    values = stored(home)
    for key, wrong in MISTYPED.items():
        aside = [name for name in values if name.startswith(f"{key}.mistyped-")]
        assert [values[name] for name in aside] == [wrong], key


def test_a_store_file_that_is_a_link_is_moved_aside_and_its_target_never_written(start, home, tmp_path):
    target = tmp_path / "elsewhere.json"
    target.write_text(json.dumps({"show_intro": False}))
    home.app_data.mkdir(parents=True)
    (home.app_data / STORE_FILE).symlink_to(target)
    program = start()
    wait_for_intro_dialog(program)  # the link's keys were never read
    click_text(program, EN["dialogs.intro.ok"], DIALOG)
    open_home(program)
    wait_until(lambda: stored(home).get("show_intro") is False)

    assert not (home.app_data / STORE_FILE).is_symlink()
    [aside] = [p for p in home.app_data.iterdir() if p.name.startswith(f"{STORE_FILE}.unreadable-")]
    assert aside.is_symlink() and os.readlink(aside) == str(target)
    assert json.loads(target.read_text()) == {"show_intro": False}


def test_a_deletion_adds_its_run_after_the_history_an_earlier_start_stored(drive, start, home):
    # The first start records its run into an empty history; the second start's run is added at
    # the end of the history it loaded, which stays exactly as it was stored.
    home.app_data.mkdir(parents=True)
    (home.app_data / STORE_FILE).write_text(json.dumps({"show_intro": False}))
    write_pair(drive)
    program = start()
    open_home(program)
    [first] = delete_duplicates(program, home, drive)
    program.quit()

    content = os.urandom(1_000_000)
    for relative in ("C/song.mp3", "D/song.mp3"):
        drive.write(relative, content)
    os.sync()
    program = start()
    open_home(program)
    delete_duplicates(program, home, drive, choose=False)
    runs = wait_until(lambda: len(runs := stored(home).get("dedupe_results", [])) == 2 and runs)
    assert runs[0] == first
    assert [os.path.basename(link["path"]) for group in runs[1]["groups"] for link in group["linked"]] == [
        "song.mp3"
    ]
    assert runs[1]["run_id"] != first["run_id"]
