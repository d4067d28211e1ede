"""The home page's main road in the real window, on a drive of its own: an ext4 image mounted
through a loop device in a temporary folder and filled with groups of identical files of every
kind. The drive is chosen in the drive dialog and scanned, a group is spared in the scan details,
the other copies are replaced by hard links; what the page tells is checked against the files on
the drive and the store file. Then the ways a scan can go wrong: the drive gone before the scan,
and a scan that the back end refuses.

The drive comes from loop_drive.py, which says what mounting needs."""
import os
from dataclasses import dataclass

import pytest
from selenium.webdriver.common.by import By

from drive_dialog import choose_drive, choose_only, drive_rows, row_text
from page import (
    DIALOG,
    MAIN,
    click_text,
    frame,
    home_status,
    open_home,
    wait_for_heading,
    wait_for_home,
)
from page_texts import TEXTS, filled, found_heading, size_text
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import wait_until
from loop_drive import Drive, missing_means_to_mount

# A scan and a deletion of some 25 MB; the margin is for a machine busy with other test runs.
SCAN_SECONDS = 90


@dataclass(frozen=True)
class Group:
    """Identical files, one in each of `folders`, all named `name`, of `size` bytes."""

    tile: str  # the key of its tile's title
    name: str
    folders: tuple
    size: int

    @property
    def paths(self):
        return [f"{folder}/{self.name}" for folder in self.folders]


# One content of its own per group. poster.png is the group the user spares.
GROUPS = [
    Group("screens.home.tiles.images", "photo.jpg", ("Pictures", "Backup", "Old/Pictures"), 1_500_000),
    Group("screens.home.tiles.images", "poster.png", ("Pictures", "Backup"), 1_300_000),
    Group("screens.home.tiles.audio", "song.mp3", ("Music", "Backup"), 1_100_000),
    Group("screens.home.tiles.videos", "clip.mkv", ("Videos", "Backup"), 2_000_000),
    # Exactly the smallest size the scan takes.
    Group("screens.home.tiles.documents", "report.pdf", ("Documents", "Backup"), 1_000_000),
    Group("screens.home.tiles.archives", "backup.zip", ("Downloads", "Backup"), 1_700_000),
    # heic is none of the page's image extensions: an "other" file.
    Group("screens.home.tiles.others", "data.heic", ("Pictures", "Backup"), 1_250_000),
]
SPARED = "poster.png"

# Files that no scan may take for duplicates: copies one byte below the smallest size, two files
# of one size that differ in a single byte in their middle, and files of their own.
BELOW_SMALLEST = (("Documents/notes.txt", "Backup/notes.txt"), 999_999)
ONE_BYTE_APART = (("Documents/draft.docx", "Backup/draft.docx"), 1_400_000)
UNIQUE = (("Videos/movie.mp4", 1_200_000), ("Music/track.flac", 1_000_000))


class HomeRoadDrive(Drive):
    """The drive with the groups, near-misses and unique files above."""

    def fill(self):
        for group in GROUPS:
            content = os.urandom(group.size)
            for relative in group.paths:
                self.write(relative, content)
        paths, size = BELOW_SMALLEST
        content = os.urandom(size)
        for relative in paths:
            self.write(relative, content)
        paths, size = ONE_BYTE_APART
        content = bytearray(os.urandom(size))
        self.write(paths[0], bytes(content))
        content[size // 2] ^= 0xFF
        self.write(paths[1], bytes(content))
        for relative, size in UNIQUE:
            self.write(relative, os.urandom(size))
        os.sync()


@pytest.fixture
def drive():
    reason = missing_means_to_mount()
    if reason:
        pytest.skip(reason)
    made = HomeRoadDrive()
    try:
        made.mount()
        yield made
    finally:
        made.remove()


# Records every change of the home page's heading and of the navigation lock, so that a state
# which lasts only as long as the back end needs (SCANNING, DELETING) is seen however short.
WATCH_HEADINGS = """
    window.__seen = [];
    const note = () => {
      const heading = document.querySelector('main h1');
      const links = [...document.querySelectorAll('nav a')];
      const entry = [heading ? heading.textContent : null,
                     links.length > 0 && links.every((a) => a.classList.contains('Mui-disabled'))];
      const last = window.__seen[window.__seen.length - 1];
      if (!last || last[0] !== entry[0] || last[1] !== entry[1]) window.__seen.push(entry);
    };
    note();
    new MutationObserver(note).observe(document.body,
      {subtree: true, childList: true, characterData: true, attributes: true});
"""


def seen(program):
    return [tuple(entry) for entry in program.script("return window.__seen")]


def dialog_text(program):
    # textContent: Selenium reads no text while the dialog still fades in.
    return program.script("return document.querySelector('[role=\"dialog\"]').textContent")


def grid_rows(program):
    """The scan details grid's body rows: their cells under the column headers, and whether the
    row is ticked."""
    return program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        if (!dialog) return [];
        const headers = [...dialog.querySelectorAll('thead th')].map((th) =>
          (th.querySelector('.Mui-TableHeadCell-Content-Wrapper') || th).textContent.trim());
        return [...dialog.querySelectorAll('tbody tr')]
          .filter((tr) => tr.querySelectorAll('td').length > 1)
          .map((tr) => {
            const cells = [...tr.querySelectorAll('td')].map((td) => td.textContent.trim());
            const record = Object.fromEntries(headers.flatMap((h, i) => (h ? [[h, cells[i]]] : [])));
            record.ticked = tr.querySelector('input[type="checkbox"]').checked;
            return record;
          });
        """
    )


def untick_group(program, name):
    """Clicks the box of the grid row whose file is `name`, as a user would."""
    program.driver.find_element(
        By.XPATH,
        f'{DIALOG}//tbody/tr[td[normalize-space(.)="{name}"]]//input[@type="checkbox"]/..',
    ).click()


def main_button(program, text):
    return next(button for button in frame(program)["buttons"] if button["text"] == text)


@pytest.mark.parametrize("language, table", [("C", "en"), ("de_DE.UTF-8", "de")])
def test_the_main_road_on_a_drive_of_its_own(drive, start, home, language, table):
    texts = TEXTS[table]
    shot = language.split(".")[0]
    drive.fill()
    before = drive.identities()
    spared = next(group for group in GROUPS if group.name == SPARED)
    replaced = [group for group in GROUPS if group is not spared]
    duplicates = sum(len(group.paths) - 1 for group in GROUPS)
    duplicates_size = sum(group.size * (len(group.paths) - 1) for group in GROUPS)
    saved = sum(group.size * (len(group.paths) - 1) for group in replaced)

    seed_store(home, {"show_intro": False})
    program = start(language)
    shown = open_home(program, texts)
    assert [tile["text"] for tile in shown["tiles"]] == [
        texts[f"screens.home.tiles.{kind}"]
        for kind in ("documents", "audio", "videos", "images", "archives", "others")
    ]
    assert shown["buttons"] == [
        {"text": texts["screens.home.actions.select-drives"], "disabled": False},
        {"text": texts["screens.home.actions.start-search"], "disabled": True},
    ]
    save_screenshot(program, f"home-road-initial-{shot}.png")

    # 1. The drive dialog lists the drive by its mount point, unticked; it alone is ticked.
    rows, record = choose_drive(program, texts, drive)
    ours = [row for row in rows if row[0] == row_text(record)]
    assert ours == [(row_text(record), False)]
    assert not any(ticked for _, ticked in rows)
    assert [row for row in drive_rows(program) if row[1]] == [(row_text(record), True)]
    assert texts["dialogs.drives.title"] in dialog_text(program)
    save_screenshot(program, f"home-road-drive-dialog-{shot}.png")
    click_text(program, texts["dialogs.drives.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)
    chosen = wait_until(lambda: stored(home).get("selected_drives"))
    assert [d["Name"] for d in chosen] == [drive.name]
    assert chosen[0]["FileSystem"] == "ext4"
    assert (chosen[0]["Size"], chosen[0]["FreeSpace"]) == drive.space()
    assert main_button(program, texts["screens.home.actions.start-search"])["disabled"] is False

    # 2. The scan: SCANNING with the navigation locked, then the duplicates of the drive, the
    # kept copies not counted, and the space they take.
    program.script(WATCH_HEADINGS)
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    finished_heading = found_heading(texts, duplicates)
    status = wait_for_heading(program, finished_heading, SCAN_SECONDS)
    assert status["line"] == filled(
        texts, "screens.home.scan-finished.description", size=size_text(duplicates_size)
    )
    assert (texts["screens.home.searching.title"], True) in seen(program)
    assert seen(program)[-1] == (finished_heading, False)
    shown = frame(program)
    assert [tile["disabled"] for tile in shown["tiles"]] == [False] * 6
    assert shown["buttons"] == [{"text": texts["screens.home.actions.delete"], "disabled": False}]
    # The page asked for the drive's folder: its name and a slash.
    assert f'Going to scan directories:" {drive.name}/"' in home.log_file.read_text()
    history = wait_until(lambda: stored(home).get("analysis_history"))
    assert len(history) == 1 and history[0]["date"]
    save_screenshot(program, f"home-road-scan-finished-{shot}.png")

    # 3. The images' details: both image groups, ticked; poster.png is spared.
    click_text(program, texts["screens.home.tiles.images"], MAIN)
    grid = wait_until(lambda: len(rows := grid_rows(program)) == 2 and rows)
    file, files, size = (texts[f"dialogs.scan-details.grid.{key}"] for key in ("file", "files", "size"))
    assert sorted((row[file], row[files], row[size], row["ticked"]) for row in grid) == sorted(
        (group.name, str(len(group.paths)), size_text(group.size * len(group.paths)), True)
        for group in GROUPS
        if group.tile == "screens.home.tiles.images"
    )
    assert texts["dialogs.scan-details.title"] in dialog_text(program)
    untick_group(program, SPARED)
    wait_until(lambda: {row[file]: row["ticked"] for row in grid_rows(program)} == {"photo.jpg": True, SPARED: False})
    save_screenshot(program, f"home-road-scan-details-{shot}.png")
    click_text(program, texts["dialogs.scan-details.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)

    # 4. The deletion: DELETING with the navigation locked, then the space freed.
    click_text(program, texts["screens.home.actions.delete"], MAIN)
    status = wait_for_heading(program, texts["screens.home.optimizing-finished.title"], SCAN_SECONDS)
    assert status["line"] == filled(texts, "screens.home.optimizing-finished.description", size=size_text(saved))
    assert (texts["screens.home.optimizing.title"], True) in seen(program)
    assert seen(program)[-1] == (texts["screens.home.optimizing-finished.title"], False)
    save_screenshot(program, f"home-road-deleted-{shot}.png")

    # On the drive: every copy of a replaced group is the kept copy now, bytes unchanged;
    # everything else is as it was written.
    after = drive.identities()
    for relative, content in drive.contents.items():
        assert drive.path(relative).read_bytes() == content, relative
    for group in replaced:
        inodes = {after[relative][0] for relative in group.paths}
        assert len(inodes) == 1, group.name
        assert inodes <= {before[relative][0] for relative in group.paths}, group.name
        assert {after[relative][1] for relative in group.paths} == {len(group.paths)}, group.name
    untouched = set(drive.contents) - {relative for group in replaced for relative in group.paths}
    assert {relative: after[relative] for relative in untouched} == {
        relative: before[relative] for relative in untouched
    }
    assert {link for _, link in before.values()} == {1}

    # In the store file: the run with the linked copies of each replaced group, no failures,
    # and the one scan.
    values = wait_until(lambda: (values := stored(home)).get("dedupe_results") and values)
    [run] = values["dedupe_results"]
    assert run["date"] and run["space_saved"] == saved
    linked_groups = {
        frozenset([group["original"], *(link["path"] for link in group["linked"])]) for group in run["groups"]
    }
    assert linked_groups == {frozenset(str(drive.path(p)) for p in group.paths) for group in replaced}
    for group in run["groups"]:
        assert group["errors"] == []
        assert all(link["original"] == group["original"] for link in group["linked"])
    assert values.get("failed_deletes", []) == []
    assert len(values["analysis_history"]) == 1

    # Done: back at the start, the drive still chosen.
    click_text(program, texts["screens.home.actions.finish-process"], MAIN)
    shown = wait_for_home(program, texts)
    assert main_button(program, texts["screens.home.actions.start-search"])["disabled"] is False
    assert [d["Name"] for d in stored(home)["selected_drives"]] == [drive.name]


def wait_for_scan_answer(program, texts):
    """Waits until the page has left SCANNING (or never got to show it); returns home_status()."""
    busy = (texts["screens.home.initial.title"], texts["screens.home.searching.title"])
    return wait_until(lambda: (s := home_status(program))["heading"] not in busy and s, SCAN_SECONDS)


def error_screen_then_reset(program, texts, home, picture=None):
    """Checks the home page's error screen and that Reset goes back to the start with the chosen
    drives kept; returns what the details say."""
    chosen = stored(home)["selected_drives"]
    status = wait_for_heading(program, texts["screens.home.error.title"])
    assert status["line"] == texts["screens.home.error.description"]
    assert frame(program)["buttons"][-1] == {"text": texts["screens.home.error.reset"], "disabled": False}
    assert [link["disabled"] for link in frame(program)["links"]] == [False, False]
    shown = program.driver.find_element(By.XPATH, f'{MAIN}//*[contains(@class, "MuiAccordionDetails-root")]')
    assert not shown.is_displayed()
    click_text(program, texts["screens.home.error.details"], MAIN)
    wait_until(shown.is_displayed)
    details = shown.text
    if picture:
        save_screenshot(program, picture)

    click_text(program, texts["screens.home.error.reset"], MAIN)
    wait_for_home(program, texts)
    assert main_button(program, texts["screens.home.actions.start-search"])["disabled"] is False
    assert stored(home)["selected_drives"] == chosen
    return details


def test_a_drive_unmounted_before_the_scan_has_no_duplicates(drive, start, home):
    texts = TEXTS["en"]
    drive.fill()
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program, texts)
    chosen = choose_only(program, texts, home, drive)

    # What is left is the empty folder the drive was mounted on.
    drive.unmount()
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    assert wait_for_scan_answer(program, texts) == {
        "heading": texts["screens.home.finished-none.title"],
        "line": texts["screens.home.finished-none.description"],
    }
    shown = frame(program)
    assert [tile["disabled"] for tile in shown["tiles"]] == [True] * 6
    assert shown["buttons"] == [{"text": texts["screens.home.actions.finish"], "disabled": False}]
    # Written beside the result, not before it shows (as in the main road above).
    assert len(wait_until(lambda: stored(home).get("analysis_history"))) == 1

    click_text(program, texts["screens.home.actions.finish"], MAIN)
    wait_for_home(program, texts)
    assert main_button(program, texts["screens.home.actions.start-search"])["disabled"] is False
    assert stored(home)["selected_drives"] == chosen


def test_a_scan_of_a_drive_whose_folder_is_gone_is_refused(drive, start, home):
    texts = TEXTS["en"]
    drive.fill()
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program, texts)
    choose_only(program, texts, home, drive)

    drive.unmount()
    drive.mount_point.rmdir()
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    assert wait_for_scan_answer(program, texts)["heading"] == texts["screens.home.error.title"]
    details = error_screen_then_reset(program, texts, home)
    assert details.startswith("Failed to scan for duplicates: ") and drive.name in details
    assert "analysis_history" not in stored(home)


@pytest.mark.parametrize("language, table", [("C", "en"), ("de_DE.UTF-8", "de")])
def test_a_refused_scan_shows_the_error_and_reset_keeps_the_choice(start, home, language, table):
    texts = TEXTS[table]
    # No listed drive has a NUL in its name, but a stored choice can carry one, and no folder
    # name can: the back end refuses the scan before scanning anything.
    name = f"{home.root}/drive\0x"
    record = {"Name": name, "DriveType": 3, "FreeSpace": 1, "Size": 2, "VolumeName": None, "FileSystem": "ext4"}
    seed_store(home, {"show_intro": False, "selected_drives": [record]})
    program = start(language)
    open_home(program, texts)
    assert main_button(program, texts["screens.home.actions.start-search"])["disabled"] is False

    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    details = error_screen_then_reset(program, texts, home, f"home-road-error-{language.split('.')[0]}.png")
    assert details == (
        f"Failed to scan for duplicates: invalid folder $'{home.root}/drive\\x00x/': name contains a 0 byte"
    )
    assert "analysis_history" not in stored(home)
