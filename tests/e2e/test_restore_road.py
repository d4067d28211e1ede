"""The restore page's road in the real window, on a drive of its own (loop_drive.py): groups of
identical files are scanned and replaced by hard links through the home page, then the run is
undone from the restore page. What the page shows is checked against the files on the drive
(inodes, content, owner, mode, access list), the store file and the log: a whole run restored
after a new start of the program, one group of a run restored alone, and a run whose files the
user changed after the deletion."""
import hashlib
import os
import shutil
import stat
import subprocess
from dataclasses import dataclass
from datetime import datetime
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By

from drive_dialog import choose_only
from page import MAIN, click_text, open_home, wait_for_heading
from page_texts import TEXTS, found_heading, plural, size_text
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import wait_until
from loop_drive import Drive, missing_means_to_mount

# A scan and a deletion of some 15 MB; the margin is for a machine busy with other test runs.
SCAN_SECONDS = 90
NAV = "//nav"
# Without the acl package the access lists are not set or compared; owner and mode still are.
GETFACL = shutil.which("getfacl")
SETFACL = shutil.which("setfacl")
# The grid's own texts (material-react-table's English and German tables), which the page uses
# for its open and close buttons.
GRID_TEXTS = {
    "en": {"expand": "Expand", "collapse": "Collapse"},
    "de": {"expand": "Erweitern", "collapse": "Einklappen"},
}
LANGUAGES = [("C", "en"), ("de_DE.UTF-8", "de")]


@dataclass(frozen=True)
class Group:
    """Identical files, one in each of `folders`, all named `name`, of `size` bytes, with the
    given owner (uid, gid), permission bits and extra access list entry (setfacl -m) when set."""

    name: str
    folders: tuple
    size: int
    owner: tuple = None
    mode: int = None
    acl: str = None

    @property
    def paths(self):
        return [f"{folder}/{self.name}" for folder in self.folders]


@dataclass(frozen=True)
class FileState:
    """What a restored file must have again: its bytes and who may do what with it."""

    sha256: str
    uid: int
    gid: int
    mode: int
    acl: str  # getfacl's text; None without the acl package


def access_list(path):
    if not GETFACL:
        return None
    done = subprocess.run(
        [GETFACL, "--omit-header", "--numeric", "--absolute-names", str(path)],
        capture_output=True,
        text=True,
        check=True,
    )
    return done.stdout


def file_state(path):
    info = os.stat(path)
    return FileState(
        hashlib.sha256(path.read_bytes()).hexdigest(),
        info.st_uid,
        info.st_gid,
        stat.S_IMODE(info.st_mode),
        access_list(path),
    )


def fill(drive, groups):
    """Writes each group's files, random content per group, and gives them their owner, mode and
    access list; returns every file's FileState."""
    for group in groups:
        content = os.urandom(group.size)
        for relative in group.paths:
            drive.write(relative, content)
            path = drive.path(relative)
            if group.owner:
                os.chown(path, *group.owner)
            if group.mode is not None:
                os.chmod(path, group.mode)
            if group.acl and SETFACL:
                subprocess.run([SETFACL, "-m", group.acl, str(path)], check=True)
    os.sync()
    return {relative: file_state(drive.path(relative)) for relative in drive.contents}


def user_attributes(path):
    return {name: os.getxattr(path, name) for name in os.listxattr(path) if name.startswith("user.")}


def give_own_times_and_attributes(drive, groups):
    """Gives every file a modification time of its own (days apart, odd to the nanosecond) and
    a user attribute its group shares (so that its copies can be linked); returns each file's
    (modification time in ns, user attributes)."""
    own = {}
    for g, group in enumerate(groups):
        for f, relative in enumerate(group.paths):
            path = drive.path(relative)
            os.setxattr(path, "user.origin", f"camera {g}".encode())
            modified = 1_600_000_000_000_000_001 + (g * 10 + f) * 86_400_000_000_007
            os.utime(path, ns=(modified, modified))
            own[relative] = (modified, user_attributes(path))
    os.sync()
    return own


def times_and_attributes(drive, group):
    return {
        relative: (os.stat(drive.path(relative)).st_mtime_ns, user_attributes(drive.path(relative)))
        for relative in group.paths
    }


@pytest.fixture
def drive():
    reason = missing_means_to_mount()
    if reason:
        pytest.skip(reason)
    made = Drive()
    try:
        made.mount()
        yield made
    finally:
        made.remove()


def delete_duplicates(program, texts, home, drive, groups):
    """Scans the drive alone from the home page and replaces the duplicates by hard links; checks
    that every group's copies now share the kept copy's inode and returns the stored run and each
    group's stored record by the group's name."""
    choose_only(program, texts, home, drive)
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    duplicates = sum(len(group.paths) - 1 for group in groups)
    wait_for_heading(program, found_heading(texts, duplicates), SCAN_SECONDS)
    click_text(program, texts["screens.home.actions.delete"], MAIN)
    wait_for_heading(program, texts["screens.home.optimizing-finished.title"], SCAN_SECONDS)
    [run] = wait_until(lambda: stored(home).get("dedupe_results"))

    records = {}
    for group in groups:
        paths = {str(drive.path(relative)) for relative in group.paths}
        [record] = [r for r in run["groups"] if {r["original"], *(link["path"] for link in r["linked"])} == paths]
        assert record["errors"] == [], group.name
        records[group.name] = record
    assert len(run["groups"]) == len(groups)
    identities = drive.identities()
    for group in groups:
        assert {identities[relative] for relative in group.paths} == {
            (os.stat(records[group.name]["original"]).st_ino, len(group.paths))
        }, group.name
    return run, records


def date_text(stored_date, table):
    """A run's moment as the page writes it: local time, in the usual English (US) or German
    form."""
    moment = datetime.fromisoformat(stored_date.replace("Z", "+00:00")).astimezone()
    if table == "de":
        return f"{moment.day}.{moment.month}.{moment.year}, {moment:%H:%M:%S}"
    hour = moment.hour % 12 or 12
    return f"{moment.month}/{moment.day}/{moment.year}, {hour}:{moment:%M:%S} {'AM' if moment.hour < 12 else 'PM'}"


def history_rows(program):
    """The restore grid's rows as shown: kind, id, the full text of the tree cell, the size,
    whether the row is ticked (its box, and the grid's own mark) and open."""
    return program.script(
        """
        return [...document.querySelectorAll('main tr[data-row-kind]')].map((tr) => {
          const text = tr.querySelector('td.grid-cell-text-shorten div > span');
          const toggle = tr.querySelector('button[aria-expanded]');
          const cells = tr.querySelectorAll('td');
          return {
            kind: tr.dataset.rowKind,
            id: tr.dataset.rowId,
            text: text ? text.title : null,
            shown: text ? text.textContent : null,
            size: cells[cells.length - 1].textContent,
            ticked: tr.querySelector('input[type="checkbox"]').checked,
            selected: tr.dataset.selected === 'true',
            open: toggle ? toggle.getAttribute('aria-expanded') === 'true' : null,
          };
        });
        """
    )


def restore_page(program):
    """The restore page's head, column headers and button."""
    return program.script(
        """
        const title = document.querySelector('[data-testid="history-title"]');
        const button = document.querySelector('[data-testid="history-restore"]');
        return {
          title: title ? title.textContent : null,
          description: title ? title.nextElementSibling.textContent : null,
          headers: [...document.querySelectorAll('main thead th')].map((th) => th.textContent.trim()),
          button: button ? button.textContent : null,
          disabled: button ? button.disabled : null,
          busy: button ? button.querySelector('[role="progressbar"]') !== null : null,
          loading: document.querySelector('main [role="progressbar"]:not([data-testid="history-restore"] *)') !== null,
        };
        """
    )


def open_restore_page(program, texts):
    """Follows the navigation link to the restore page and waits for its stored runs."""
    click_text(program, texts["navigation.backup"], NAV)
    idle = {
        "title": texts["screens.history.title"],
        "description": texts["screens.history.description"],
        "button": texts["screens.history.restore"],
        "disabled": True,
        "busy": False,
    }
    shown = wait_until(
        lambda: (page := restore_page(program))
        and not page["loading"]
        and history_rows(program)
        and {key: page[key] for key in idle} == idle
        and page
    )
    assert program.driver.current_url.endswith("/history")
    return shown


def row(program, kind, text):
    [found] = [r for r in history_rows(program) if r["kind"] == kind and r["text"] == text]
    return found


def row_element(program, row_id, inside):
    return program.driver.find_element(By.XPATH, f'//main//tr[@data-row-id="{row_id}"]{inside}')


def open_row(program, grid, found):
    """Opens a run or group row with its button, as a user would."""
    assert found["open"] is False
    row_element(program, found["id"], f'//button[@aria-label="{grid["expand"]}"]').click()
    wait_until(lambda: row(program, found["kind"], found["text"])["open"])
    assert row_element(program, found["id"], "//button[@aria-expanded]").get_attribute("aria-label") == grid["collapse"]


def tick(program, found):
    """Clicks the row's box, as a user would."""
    row_element(program, found["id"], '//input[@type="checkbox"]/..').click()


# Records every change of the restore page's title and button, so that the restoring state is
# seen however briefly it lasts.
WATCH_RESTORE = """
    window.__seen = [];
    const note = () => {
      const title = document.querySelector('[data-testid="history-title"]');
      const button = document.querySelector('[data-testid="history-restore"]');
      const entry = [title ? title.textContent : null,
                     button ? button.querySelector('[role="progressbar"]') !== null : null];
      const last = window.__seen[window.__seen.length - 1];
      if (!last || last[0] !== entry[0] || last[1] !== entry[1]) window.__seen.push(entry);
    };
    note();
    new MutationObserver(note).observe(document.body,
      {subtree: true, childList: true, characterData: true, attributes: true});
"""


def restore_and_wait(program, texts, gone):
    """Clicks the restore button and waits until the rows whose texts are in `gone` have left the
    grid and the page is idle again; checks that it showed its restoring state meanwhile."""
    program.script(WATCH_RESTORE)
    program.driver.find_element(By.CSS_SELECTOR, '[data-testid="history-restore"]').click()
    wait_until(
        lambda: (page := restore_page(program))["title"] == texts["screens.history.title"]
        and page["busy"] is False
        and not any(r["text"] in gone for r in history_rows(program)),
        SCAN_SECONDS,
    )
    seen = [tuple(entry) for entry in program.script("return window.__seen")]
    assert (texts["screens.history.reverting.title"], True) in seen
    assert seen[-1] == (texts["screens.history.title"], False)


def restore_failures(home):
    """The page's log lines about files it could not restore."""
    return [line for line in home.log_file.read_text().splitlines() if "Failed to restore: " in line]


def stored_groups(home):
    return [group for run in stored(home).get("dedupe_results", []) for group in run["groups"]]


def assert_restored(drive, group, before, kept):
    """Every path of the group holds a file of its own again, the kept copy the one it had (`kept`:
    its path and inode), each with the content, owner, mode and access list it had before the
    deletion."""
    identities = {relative: drive.identities()[relative] for relative in group.paths}
    assert {links for _, links in identities.values()} == {1}, group.name
    assert len({inode for inode, _ in identities.values()}) == len(group.paths), group.name
    path, inode = kept
    assert os.stat(path).st_ino == inode, group.name
    for relative in group.paths:
        assert file_state(drive.path(relative)) == before[relative], relative


def kept_copies(records):
    """Each group's kept copy after the deletion: its path and inode, by the group's name."""
    return {name: (record["original"], os.stat(record["original"]).st_ino) for name, record in records.items()}


def assert_still_linked(drive, group, record):
    kept = os.stat(record["original"]).st_ino
    assert {drive.identities()[relative] for relative in group.paths} == {(kept, len(group.paths))}, group.name


# Several kinds of files; the song carries another owner, permission bits and an access list
# entry, the report permission bits of its own, so a restore that gives a copy the program's
# defaults shows.
RUN_GROUPS = [
    Group("photo.jpg", ("Pictures", "Backup", "Old/Pictures"), 1_200_000),
    Group("song.mp3", ("Music", "Backup"), 1_100_000, owner=(1234, 1234), mode=0o640, acl="u:1234:r"),
    Group("report.pdf", ("Documents", "Backup"), 1_000_000, mode=0o600),
    Group("backup.zip", ("Downloads", "Backup", "Old/Downloads"), 1_300_000, owner=(0, 1234), mode=0o664),
]


@pytest.mark.parametrize("language, table", LANGUAGES)
def test_a_run_restored_after_a_new_start_gives_every_path_its_own_file_again(
    drive, start, home, language, table
):
    texts, grid = TEXTS[table], GRID_TEXTS[table]
    shot = language.split(".")[0]
    before = fill(drive, RUN_GROUPS)
    own = give_own_times_and_attributes(drive, RUN_GROUPS)
    song = before["Music/song.mp3"]
    assert (song.uid, song.gid, song.mode) == (1234, 1234, 0o640)
    if GETFACL:
        assert "user:1234:r--" in song.acl

    seed_store(home, {"show_intro": False})
    program = start(language)
    open_home(program, texts)
    run, records = delete_duplicates(program, texts, home, drive, RUN_GROUPS)
    kept = kept_copies(records)

    # A new start reads the run from the store file.
    program.quit()
    program = start(language)
    open_home(program, texts)
    page = open_restore_page(program, texts)
    assert texts["screens.history.grid.group"] in page["headers"]
    assert texts["screens.history.grid.size"] in page["headers"]

    # The run alone, closed; opened, its groups by their kept copies with the space each saved.
    [run_row] = history_rows(program)
    assert run_row["kind"] == "run" and run_row["open"] is False
    assert run_row["size"] == size_text(run["space_saved"])
    assert " ".join(run_row["text"].split()) == date_text(run["date"], table)
    assert run_row["shown"] == run_row["text"]
    open_row(program, grid, run_row)
    groups = [r for r in history_rows(program) if r["kind"] == "group"]
    assert sorted((r["text"], r["size"], r["open"]) for r in groups) == sorted(
        (record["original"], size_text(record["space_saved"]), False) for record in records.values()
    )

    # Ticking the run ticks its groups.
    tick(program, run_row)
    wait_until(lambda: all(r["ticked"] and r["selected"] for r in history_rows(program)))
    assert restore_page(program)["disabled"] is False
    save_screenshot(program, f"restore-road-ticked-{shot}.png")

    restore_and_wait(program, texts, {run_row["text"]} | {r["text"] for r in groups})
    assert history_rows(program) == []
    assert restore_page(program)["disabled"] is True
    save_screenshot(program, f"restore-road-restored-{shot}.png")

    for group in RUN_GROUPS:
        assert_restored(drive, group, before, kept[group.name])
        # Each path its own modification time and user attributes, through the stored history.
        assert times_and_attributes(drive, group) == {relative: own[relative] for relative in group.paths}
    assert wait_until(lambda: "dedupe_results" in stored(home) and stored_groups(home) == [])
    assert restore_failures(home) == []


def test_a_group_restored_alone_leaves_the_other_groups_of_its_run_linked(drive, start, home):
    texts, grid = TEXTS["en"], GRID_TEXTS["en"]
    restored, other = (
        Group("clip.mkv", ("Videos", "Backup"), 1_400_000),
        Group("song.mp3", ("Music", "Backup", "Old/Music"), 1_100_000, owner=(1234, 1234), mode=0o640, acl="u:1234:r"),
    )
    before = fill(drive, [restored, other])
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program, texts)
    run, records = delete_duplicates(program, texts, home, drive, [restored, other])
    kept = kept_copies(records)

    open_restore_page(program, texts)
    run_row = row(program, "run", history_rows(program)[0]["text"])
    open_row(program, grid, run_row)
    group_row = row(program, "group", records[restored.name]["original"])
    open_row(program, grid, group_row)
    assert sorted(r["text"] for r in history_rows(program) if r["kind"] == "file") == sorted(
        link["path"] for link in records[restored.name]["linked"]
    )
    tick(program, group_row)
    wait_until(lambda: [r["text"] for r in history_rows(program) if r["ticked"]] == [group_row["text"]])
    # The group alone is ticked: neither its run nor its files.
    assert [r["text"] for r in history_rows(program) if r["selected"]] == [group_row["text"]]
    save_screenshot(program, "restore-road-one-group-ticked-C.png")

    restore_and_wait(program, texts, {group_row["text"]})
    # The run stays, open, with the other group, nothing ticked.
    assert [(r["kind"], r["text"], r["open"], r["ticked"]) for r in history_rows(program)] == [
        ("run", run_row["text"], True, False),
        ("group", records[other.name]["original"], False, False),
    ]
    save_screenshot(program, "restore-road-one-group-restored-C.png")

    assert_restored(drive, restored, before, kept[restored.name])
    assert_still_linked(drive, other, records[other.name])
    for relative in other.paths:
        assert file_state(drive.path(relative)) == before[relative], relative
    [left] = wait_until(lambda: (runs := stored(home)["dedupe_results"])[0]["groups"] != run["groups"] and runs)
    assert left == {**run, "groups": [records[other.name]]}
    assert restore_failures(home) == []


@dataclass(frozen=True)
class Edit:
    """A change the user makes after the deletion: to the kept copy or to one linked path, by
    renaming a new file over it (only that path changes) or by writing into it (every path of the
    group shares those bytes, so the group's content is gone)."""

    group: Group
    path: str  # "kept" or "linked"
    how: str  # "rename" or "write"


EDITS = [
    Edit(Group("memo.docx", ("Documents", "Backup", "Old/Documents"), 1_000_000), "linked", "rename"),
    Edit(Group("scan.png", ("Pictures", "Backup", "Old/Pictures"), 1_100_000), "kept", "rename"),
    Edit(Group("tape.wav", ("Music", "Backup"), 1_200_000), "linked", "write"),
]
UNTOUCHED = Group("album.zip", ("Downloads", "Backup"), 1_300_000)


def edit(path, how):
    """Changes the file at `path` as the user would; returns its new content."""
    if how == "rename":
        content = os.urandom(500_000)
        fresh = path.with_name(path.name + ".saving")
        fresh.write_bytes(content)
        os.replace(fresh, path)
        return content
    with open(path, "r+b") as file:
        file.write(b"edited")
        file.seek(0)
        return file.read()


def test_paths_changed_after_the_deletion_keep_their_changes(drive, start, home):
    texts, grid = TEXTS["en"], GRID_TEXTS["en"]
    groups = [change.group for change in EDITS] + [UNTOUCHED]
    before = fill(drive, groups)
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program, texts)
    _, records = delete_duplicates(program, texts, home, drive, groups)
    kept = kept_copies(records)

    edited = {}  # group name: (path, content, inode)
    for change in EDITS:
        record = records[change.group.name]
        path = Path(record["original"] if change.path == "kept" else record["linked"][0]["path"])
        content = edit(path, change.how)
        edited[change.group.name] = (path, content, os.stat(path).st_ino)

    open_restore_page(program, texts)
    [run_row] = history_rows(program)
    open_row(program, grid, run_row)
    tick(program, run_row)
    wait_until(lambda: all(r["ticked"] for r in history_rows(program)))
    restore_and_wait(program, texts, {run_row["text"]})

    # The back end is finished with every group, also the one whose old content is gone (each of
    # its paths got a file of its own): the run leaves the grid and the store.
    assert history_rows(program) == []
    assert wait_until(lambda: "dedupe_results" in stored(home) and stored_groups(home) == [])
    assert_restored(drive, UNTOUCHED, before, kept[UNTOUCHED.name])

    for change in EDITS:
        group = change.group
        path, content, inode = edited[group.name]
        paths = [drive.path(relative) for relative in group.paths]
        now = {p: (p.read_bytes(), os.stat(p).st_ino, os.stat(p).st_nlink) for p in paths}
        if change.how == "rename":
            # The new file stays as the user left it; every other path holds the group's content
            # in a file of its own, from the kept copy or, when that was replaced, from a linked
            # path that still had the content.
            assert now[path] == (content, inode, 1), group.name
            assert len({identity for _, identity, _ in now.values()}) == len(paths), group.name
            for other, relative in zip(paths, group.paths):
                if other != path:
                    assert now[other][2] == 1, other
                    assert file_state(other) == before[relative], other
        else:
            # No path holds the group's content any more: it cannot come back, but the paths do
            # not stay one file either; each has a file of its own with the user's bytes.
            assert {data for data, _, _ in now.values()} == {content}, group.name
            assert {links for _, _, links in now.values()} == {1}, group.name
            assert len({identity for _, identity, _ in now.values()}) == len(paths), group.name

    # The page logs what the back end could not do, the group without its content alone; a path
    # the user replaced is no failure.
    [written] = [records[change.group.name] for change in EDITS if change.how == "write"]
    [failure] = restore_failures(home)
    assert failure.count("[Path: ") == 1
    assert (
        f"[Path: {written['original']}, Error: Could not determine original/untouched file. Each "
        "path now has its own copy of the current content; the old content cannot be brought "
        "back]" in failure
    )


def fill_the_drive(drive):
    """Takes every free block of the drive (root may use the reserved ones too)."""
    filler = drive.path("filler")
    chunk = b"\0" * (1 << 16)
    descriptor = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while True:
            os.write(descriptor, chunk)
    except OSError:
        pass
    finally:
        os.close(descriptor)
    return filler


def test_a_restore_without_room_keeps_its_group_and_tells_which_files_failed(drive, start, home):
    texts = TEXTS["en"]
    group = Group("movie.mkv", ("Videos", "Backup", "Old/Videos"), 3_000_000)
    before = fill(drive, [group])
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program, texts)
    run, records = delete_duplicates(program, texts, home, drive, [group])
    record = records[group.name]
    filler = fill_the_drive(drive)

    open_restore_page(program, texts)
    [run_row] = [r for r in history_rows(program) if r["kind"] == "run"]
    tick(program, run_row)
    program.driver.find_element(By.CSS_SELECTOR, '[data-testid="history-restore"]').click()
    # Nothing could be copied: the group stays in the history, and the page says so.
    summary = plural(texts, "screens.history.not-restored.summary", 2)
    wait_until(lambda: summary in program.script("return document.body.textContent"), SCAN_SECONDS)
    wait_until(lambda: not restore_page(program)["busy"])
    assert [r["text"] for r in history_rows(program) if r["kind"] == "run"] == [run_row["text"]]
    assert stored_groups(home) == [record]
    assert_still_linked(drive, group, record)
    for relative in group.paths:
        assert file_state(drive.path(relative)).sha256 == before[relative].sha256, relative
    save_screenshot(program, "restore-road-no-room-C.png")

    # One click away: each path that failed, with the system's reason.
    click_text(program, texts["screens.history.not-restored.show"], MAIN)
    wait_until(lambda: program.script("return document.querySelector('[role=\"dialog\"]') !== null"))
    dialog = program.script("return document.querySelector('[role=\"dialog\"]').textContent")
    assert texts["dialogs.restore-details.title"] in dialog
    for link in record["linked"]:
        assert link["path"] in dialog
    assert "No space left on device" in dialog
    save_screenshot(program, "restore-road-no-room-details-C.png")
    click_text(program, texts["dialogs.restore-details.close"], '//*[@role="dialog"]')
    wait_until(lambda: program.script("return document.querySelector('[role=\"dialog\"]') === null"))

    # With room again, the same group is restored and leaves the history.
    filler.unlink()
    os.sync()
    [run_row] = [r for r in history_rows(program) if r["kind"] == "run"]
    tick(program, run_row)
    wait_until(lambda: row(program, "run", run_row["text"])["ticked"])
    restore_and_wait(program, texts, {run_row["text"]})
    assert stored_groups(home) == []
    for relative in group.paths:
        assert file_state(drive.path(relative)) == before[relative], relative
