"""A deletion cut short in every way a user can cut it, in the real window on a drive of its own
(loop_drive.py): the program killed at random moments of a deletion, the window closed while one
runs, and the data folder full when the run is to be stored. After each, at the next start, every
path holds its content, no file waits under a backup name, and every copy that became a link is
in a run of the history, from which the restore page can undo it.

The automation build slows every link by TWINSIFT_TEST_FILE_DELAY_MS, so that a kill or a close
meets the deletion at work."""
import hashlib
import os
import random
import signal
import time
from dataclasses import dataclass
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By

from drive_dialog import choose_only
from page import MAIN, click_text, open_home, wait_for_heading
from page_texts import TEXTS, before_value, found_heading
from processes import running
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import wait_until
from loop_drive import mounted_drive, run
from test_restore_road import history_rows, open_restore_page, tick
from x_windows import Display

EN = TEXTS["en"]
SCAN_SECONDS = 90
LINK_DELAY_MS = 120
# Rounds of kill and start again; CI keeps the default, a longer hunt sets the variable.
KILL_ROUNDS = int(os.environ.get("TWINSIFT_E2E_KILL_ROUNDS", "10"))
LONG_STEM = "x" * 248
# The page's notices: a close that waits for the running work, and a history not saved (its
# sentence up to the reason, which the system words).
CLOSE_NOTICE = EN["notices.close-waits"]
SAVE_FAILURE = before_value(EN, "notices.history-not-saved")


def page_shows(program, text):
    return program.script("return document.body.textContent.includes(arguments[0])", text)


@dataclass(frozen=True)
class Group:
    """Identical files of `size` bytes at `paths` (relative to the round's folder)."""

    paths: tuple
    size: int = 1_000_000


# Copies whose names share the part before the extension, in one folder (they would share a
# backup name), a name whose stem leaves no room for the backup's ending, and plain groups.
GROUPS = [
    Group(("A/photo.jpg", "B/photo.jpg", "B/photo.jpeg")),
    Group(("A/photo", "C/photo", "C/photo.JPG")),
    Group(("A/" + LONG_STEM + ".dat", "D/" + LONG_STEM + ".dat", "D/" + LONG_STEM + ".bin")),
    Group(("A/song.mp3", "E/song.mp3")),
    Group(("A/clip.mkv", "E/clip.mkv", "F/clip.mkv")),
    Group(("A/report.pdf", "F/report.pdf")),
]


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def fill_round(drive, folder):
    """Writes the groups under `folder`; answers each path's expected digest."""
    expected = {}
    for group in GROUPS:
        content = os.urandom(group.size)
        for relative in group.paths:
            drive.write(f"{folder}/{relative}", content)
            expected[str(drive.path(f"{folder}/{relative}"))] = hashlib.sha256(content).hexdigest()
    os.sync()
    return expected


def backup_names(root):
    return [str(path) for path in Path(root).rglob("*") if path.name.endswith("..tmp-dedupe")]


def history_paths(home):
    """Every path that a stored run lists as a kept copy or as a linked copy."""
    paths = set()
    for run_record in stored(home).get("dedupe_results", []):
        for group in run_record["groups"]:
            paths.add(group["original"])
            paths.update(link["path"] for link in group["linked"])
    return paths


def assert_nothing_lost_and_every_link_recorded(home, drive, expected, when):
    assert backup_names(drive.mount_point) == [], when
    for path, content in expected.items():
        assert Path(path).is_file(), f"{path} is gone {when}"
        assert digest(path) == content, f"{path} lost its content {when}"
    recorded = history_paths(home)
    linked = [path for path in expected if os.stat(path).st_nlink > 1]
    missing = [path for path in linked if path not in recorded]
    assert missing == [], f"linked but in no run {when}"
    return len(linked)


def ask_to_close(pid):
    """Clicks the window's close button, as the user does."""
    with Display() as display:
        [window] = display.shown_windows_of(pid)
        display.ask_to_close(window)


def scan_and_delete(program, home, drive, first):
    """Scans the chosen drive (choosing it on the first round) and presses the delete button."""
    open_home(program)
    if first:
        choose_only(program, EN, home, drive)
    click_text(program, EN["screens.home.actions.start-search"], MAIN)
    wait_until(
        lambda: (heading := program.script("const h = document.querySelector('main h1'); return h && h.textContent"))
        and heading.endswith(found_heading(EN, "").strip()),
        SCAN_SECONDS,
    )
    click_text(program, EN["screens.home.actions.delete"], MAIN)


@pytest.fixture
def drive():
    yield from mounted_drive(image_bytes=256 * 1000 * 1000)


def test_a_deletion_killed_at_random_moments_loses_nothing_and_every_link_is_in_the_history(drive, start, home):
    randomness = random.Random(os.environ.get("TWINSIFT_E2E_SEED"))
    links = len([p for g in GROUPS for p in g.paths]) - len(GROUPS)
    deletion_seconds = links * LINK_DELAY_MS / 1000
    partly_linked_rounds = 0
    seed_store(home, {"show_intro": False})
    for round_number in range(KILL_ROUNDS):
        expected = fill_round(drive, f"round{round_number}")
        program = start(environment={"TWINSIFT_TEST_FILE_DELAY_MS": str(LINK_DELAY_MS)})
        scan_and_delete(program, home, drive, first=round_number == 0)
        # From the click to a while after the answer (the page's own recording is a moment too),
        # each round in a slice of its own of that span, at a random point of it.
        span = deletion_seconds * 1.5 / KILL_ROUNDS
        delay = span * (round_number + randomness.random())
        time.sleep(delay)
        pid = program.pid()
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not running(pid))
        program.quit()

        program = start()
        open_home(program)
        when = f"after a kill {delay:.2f} s into round {round_number}"
        linked = assert_nothing_lost_and_every_link_recorded(home, drive, expected, when)
        if 0 < linked < len(expected):
            partly_linked_rounds += 1
        assert list((home.app_data / "journal").glob("*.journal")) == [], when
        if round_number == KILL_ROUNDS - 1:
            click_text(program, EN["navigation.backup"], "//nav")
            wait_until(lambda: program.script("return document.querySelectorAll('main tr[data-row-kind]').length") > 0)
            save_screenshot(program, "crash-recovery-restore-page.png")
        program.quit()
        # The next round scans only its own files.
        for path in expected:
            os.unlink(path)
    # Some kills met the deletion at work, not only before or after it (a deletion left alone
    # links every copy, as the last round shows).
    assert partly_linked_rounds > 0

    # Left alone, the same deletion links every copy, those whose names share a stem or leave no
    # room for the backup's ending included, and records them all.
    expected = fill_round(drive, "whole")
    program = start()
    scan_and_delete(program, home, drive, first=False)
    wait_for_heading(program, EN["screens.home.optimizing-finished.title"], SCAN_SECONDS)
    wait_until(lambda: not list((home.app_data / "journal").glob("*.journal")))
    program.quit()
    assert assert_nothing_lost_and_every_link_recorded(home, drive, expected, "left alone") == len(expected)


def stored_runs(home):
    return stored(home).get("dedupe_results", [])


def wait_for_program_end(pid, seconds=60):
    wait_until(lambda: not running(pid), seconds)


def test_closing_the_window_during_a_deletion_lets_it_finish_and_be_recorded(drive, start, home):
    expected = fill_round(drive, "close")
    seed_store(home, {"show_intro": False})
    program = start(environment={"TWINSIFT_TEST_FILE_DELAY_MS": "300"})
    scan_and_delete(program, home, drive, first=True)
    wait_for_heading(program, EN["screens.home.optimizing.title"])
    time.sleep(0.6)
    pid = program.pid()
    ask_to_close(pid)
    # The window stays while the deletion runs, and tells why.
    wait_until(lambda: page_shows(program, CLOSE_NOTICE))
    save_screenshot(program, "close-during-deletion.png")
    assert running(pid)
    wait_for_program_end(pid)
    program.quit()

    # The deletion went to its end: every copy is a link, none waits under a backup name, and the
    # run is stored and acknowledged (no record of it is left to recover).
    assert backup_names(drive.mount_point) == []
    for group in GROUPS:
        inodes = {os.stat(drive.path(f"close/{relative}")).st_ino for relative in group.paths}
        assert len(inodes) == 1, group.paths
    assert assert_nothing_lost_and_every_link_recorded(home, drive, expected, "after the close") == len(expected)
    assert list((home.app_data / "journal").glob("*.journal")) == []
    [run_record] = stored_runs(home)
    assert len(run_record["groups"]) == len(GROUPS)


def test_closing_the_window_during_a_restore_lets_it_finish_and_be_recorded(drive, start, home):
    expected = fill_round(drive, "restore")
    seed_store(home, {"show_intro": False})
    program = start()
    scan_and_delete(program, home, drive, first=True)
    wait_for_heading(program, EN["screens.home.optimizing-finished.title"], SCAN_SECONDS)
    wait_until(lambda: stored_runs(home) and not list((home.app_data / "journal").glob("*.journal")))
    program.quit()

    program = start(environment={"TWINSIFT_TEST_FILE_DELAY_MS": "300"})
    open_home(program)
    open_restore_page(program, EN)
    [run_row] = [r for r in history_rows(program) if r["kind"] == "run"]
    tick(program, run_row)
    program.driver.find_element(By.CSS_SELECTOR, '[data-testid="history-restore"]').click()
    wait_until(lambda: program.script(
        "return document.querySelector('[data-testid=\"history-title\"]').textContent"
    ) == EN["screens.history.reverting.title"])
    time.sleep(0.6)
    pid = program.pid()
    ask_to_close(pid)
    wait_until(lambda: page_shows(program, CLOSE_NOTICE))
    assert running(pid)
    wait_for_program_end(pid)
    program.quit()

    # Every path has a file of its own again with its content, none waits under a backup name,
    # and the page took the restored groups out of the history before the program ended.
    assert backup_names(drive.mount_point) == []
    for path, content in expected.items():
        assert os.stat(path).st_nlink == 1, path
        assert digest(path) == content, path
    assert [run_record["groups"] for run_record in stored_runs(home)] == [[]]


@pytest.fixture
def small_data_disk(home):
    """The program's data folder on a tmpfs of 2 MB of its own."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    run("mount", "-t", "tmpfs", "-o", "size=2m,mode=0755", "tmpfs", str(home.data))
    try:
        yield home.data
    finally:
        run("umount", "-l", str(home.data), check=False)


def fill_up(folder, leave_bytes):
    """Fills the file system of `folder` until about `leave_bytes` stay free."""
    info = os.statvfs(folder)
    free = info.f_bavail * info.f_frsize
    with open(Path(folder) / "filler", "wb") as filler:
        filler.write(b"\0" * max(0, free - leave_bytes))
    return Path(folder) / "filler"


def test_a_run_the_full_data_disk_could_not_store_is_in_the_history_after_the_next_start(
    drive, start, home, small_data_disk
):
    expected = fill_round(drive, "full")
    # A history of some size: saving it again needs more room than the journal of a run.
    history = [{"date": f"2026-01-01T00:00:{n % 60:02d}.000Z"} for n in range(12_000)]
    home.app_data.mkdir(parents=True, exist_ok=True)
    (home.app_data / ".atoms-storage.dat").write_text(
        __import__("json").dumps({"show_intro": False, "analysis_history": history})
    )
    program = start()
    open_home(program)
    choose_only(program, EN, home, drive)
    filler = fill_up(small_data_disk, 96 * 1024)

    scan_and_delete(program, home, drive, first=False)
    wait_for_heading(program, EN["screens.home.optimizing-finished.title"], SCAN_SECONDS)
    # The page says that the history could not be saved.
    wait_until(lambda: page_shows(program, SAVE_FAILURE))
    save_screenshot(program, "history-not-saved.png")
    assert stored_runs(home) == []
    linked = [path for path in expected if os.stat(path).st_nlink > 1]
    assert linked
    pid = program.pid()
    program.driver.close()
    wait_for_program_end(pid)
    program.quit()

    filler.unlink()
    program = start()
    open_home(program)
    assert assert_nothing_lost_and_every_link_recorded(home, drive, expected, "after room came back") == len(linked)
    program.quit()
