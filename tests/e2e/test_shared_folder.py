"""Another member of a group share races the user's deletion and restore, in the real window, on a
drive of its own (loop_drive.py).

The share (group "nogroup", 65534, mode 2775, no sticky bit) holds each group's kept copy in one
folder and its copy in another; beside the share lies the user's private folder (0700) with files
of the copies' names and content. A process running as 65534 swaps the copies' folder for a
symbolic link to the private folder and back, again and again, while the program deletes and,
later, restores. A path that leads through a link is never followed: the private files stay
exactly as they were (the same inode, one link, mode, owner, content and change time), no data of
a copy is lost, and what the page says was linked is what is linked on disk.

The race is real, so which copies are linked differs from run to run; each outcome is checked
against the files.
"""
import hashlib
import os
import signal
import stat
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By

from drive_dialog import choose_only
from page import DIALOG, MAIN, click_text, frame, home_status, open_home, wait_for_heading
from page_texts import TEXTS, filled, found_heading, plural, size_text
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import wait_until
from loop_drive import mounted_drive
from test_failed_deletion_road import alert_text
from test_restore_road import WATCH_RESTORE, history_rows, open_restore_page, restore_page, tick

SECONDS = 120
NOBODY = 65534  # the share's group and the other member's user: "nobody" and "nogroup"
# Each link and copy waits this long first, so that every step of the work meets the race.
FILE_DELAY_MS = 150
BACKUP_SUFFIX = "..tmp-dedupe"

SHARE = "share"
KEPT = f"{SHARE}/album"  # sorts before the copies' folder: the scan keeps these
COPIES = f"{SHARE}/incoming"
SWAP = f"{SHARE}/incoming.swap"  # the other member's link, exchanged with the copies' folder
PRIVATE = "private"


@dataclass(frozen=True)
class Group:
    """One content: a kept copy and a copy of `name` in the share, and a private file of that
    name. The private file has the copies' mode unless `private_mode` says otherwise: then a
    deletion led there would refuse it (other permissions), but a restore that set the copy's
    mode by name would hand it to the share."""

    name: str
    size: int
    mode: int
    private_mode: int = None


GROUPS = [
    Group("report.pdf", 1_000_000, 0o600),
    Group("photo.jpg", 1_100_000, 0o600),
    Group("song.mp3", 1_200_000, 0o600),
    Group("clip.mkv", 1_300_000, 0o600),
    Group("scan.png", 1_050_000, 0o600),
    Group("backup.zip", 1_150_000, 0o600),
    Group("notes.odt", 1_250_000, 0o664, private_mode=0o600),
    Group("tape.wav", 1_350_000, 0o664, private_mode=0o600),
]

# The other member: exchanges the copies' folder with a symbolic link to the private folder
# (renameat2 RENAME_EXCHANGE, so the path always leads somewhere) as fast as it can, in bursts of
# up to 40 ms with pauses of up to 40 ms between them. Without the pauses no copy could ever be
# reached without meeting the link at one of its steps, nothing would be linked and there would be
# nothing to restore; with them, copies are linked and refused in one run, and swaps land between
# any two steps. Each burst ends with the real folder in place. Prints the number of exchanges.
OTHER_MEMBER = r"""
import ctypes, os, random, signal, sys, time
share = int(sys.argv[1])
folder, swap, target = sys.argv[2].encode(), sys.argv[3].encode(), sys.argv[4]
rng = random.Random(int(sys.argv[5]))
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
os.symlink(target, swap, dir_fd=share)
stopped = False
def stop(*_):
    global stopped
    stopped = True
signal.signal(signal.SIGTERM, stop)
def exchange():
    if libc.renameat2(share, folder, share, swap, RENAME_EXCHANGE) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))
exchanges = 0
print("ready", flush=True)
while not stopped:
    end = time.monotonic() + rng.uniform(0, 0.01)
    while time.monotonic() < end:
        exchange()
        exchange()
        exchanges += 2
    time.sleep(rng.uniform(0, 0.05))
print(exchanges, flush=True)
"""


class OtherMember:
    """The racing process, as uid and gid 65534 with no other group; `stop()` ends it and returns
    how many exchanges it made."""

    def __init__(self, drive, seed):
        self.drive = drive
        share = os.open(drive.path(SHARE), os.O_RDONLY | os.O_DIRECTORY)
        try:
            self.process = subprocess.Popen(
                [
                    "/usr/bin/python3",
                    "-c",
                    OTHER_MEMBER,
                    str(share),
                    Path(COPIES).name,
                    Path(SWAP).name,
                    str(drive.path(PRIVATE)),
                    str(seed),
                ],
                user=NOBODY,
                group=NOBODY,
                extra_groups=[],
                cwd="/",
                pass_fds=(share,),
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                text=True,
            )
        finally:
            os.close(share)
        assert self.process.stdout.readline().strip() == "ready", self.process.stderr.read()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        out, err = self.process.communicate(timeout=10)
        assert self.process.returncode == 0, err
        put_real_folder_back(self.drive)
        return int(out.split()[-1])

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def put_real_folder_back(drive):
    """The copies' folder at its name again and the other member's link gone, however the race
    was left."""
    copies, swap = drive.path(COPIES), drive.path(SWAP)
    if copies.is_symlink():
        os.rename(swap, drive.path(f"{COPIES}.real"))
        copies.unlink()
        os.rename(drive.path(f"{COPIES}.real"), copies)
    if swap.is_symlink():
        swap.unlink()
    assert copies.is_dir() and not copies.is_symlink()
    assert not os.path.lexists(swap)


@pytest.fixture
def drive():
    yield from mounted_drive(image_bytes=160 * 1000 * 1000)


def fill_share(drive):
    """The share, as the scan sees it; returns each group's content by name."""
    share = drive.path(SHARE)
    for folder in (share, drive.path(KEPT), drive.path(COPIES)):
        folder.mkdir(exist_ok=True)
        os.chown(folder, 0, NOBODY)
        os.chmod(folder, 0o2775)
    contents = {}
    for group in GROUPS:
        contents[group.name] = os.urandom(group.size)
        for folder in (KEPT, COPIES):
            relative = f"{folder}/{group.name}"
            drive.write(relative, contents[group.name])
            os.chown(drive.path(relative), 0, NOBODY)
            os.chmod(drive.path(relative), group.mode)
    os.sync()
    return contents


def fill_private(drive, contents):
    """The user's private folder, written after the scan (which would offer its files too):
    each file as the copy of its name, owner and group included, so that a deletion led there
    would find it fit to be linked."""
    private = drive.path(PRIVATE)
    private.mkdir()
    os.chmod(private, 0o700)
    for group in GROUPS:
        path = private / group.name
        path.write_bytes(contents[group.name])
        os.chown(path, 0, NOBODY)
        os.chmod(path, group.private_mode if group.private_mode is not None else group.mode)
    os.sync()


@dataclass(frozen=True)
class PrivateFile:
    inode: int
    links: int
    mode: int
    uid: int
    gid: int
    changed_ns: int
    sha256: str


def private_files(drive):
    """Every entry of the private folder with what must never change about it."""
    found = {}
    for entry in sorted(os.listdir(drive.path(PRIVATE))):
        path = drive.path(f"{PRIVATE}/{entry}")
        info = os.lstat(path)
        found[entry] = PrivateFile(
            info.st_ino,
            info.st_nlink,
            stat.S_IFMT(info.st_mode) | stat.S_IMODE(info.st_mode),
            info.st_uid,
            info.st_gid,
            info.st_ctime_ns,
            hashlib.sha256(path.read_bytes()).hexdigest() if stat.S_ISREG(info.st_mode) else None,
        )
    return found


def assert_private_files_untouched(drive, before):
    after = private_files(drive)
    assert after == before
    for group in GROUPS:
        state = after[group.name]
        assert state.links == 1, group.name
        assert stat.S_IMODE(state.mode) == (group.private_mode or group.mode), group.name


def where_copy_data_is(drive, contents, group):
    """The names in the copies' folder that hold the group's data: the copy's own name or a
    backup name of it."""
    folder = drive.path(COPIES)
    stem = Path(group.name).stem
    names = [group.name] + [
        n for n in os.listdir(folder) if n.startswith(stem) and n.endswith(BACKUP_SUFFIX)
    ]
    return [n for n in names if (folder / n).is_file() and (folder / n).read_bytes() == contents[group.name]]


def assert_no_data_lost(drive, contents):
    """Every kept copy is whole, and every copy's data is in the real copies' folder, under its
    name or a backup name; nothing else has come into that folder."""
    expected = set()
    for group in GROUPS:
        assert drive.path(f"{KEPT}/{group.name}").read_bytes() == contents[group.name], group.name
        held = where_copy_data_is(drive, contents, group)
        assert held, group.name
        expected.update(held)
    assert set(os.listdir(drive.path(COPIES))) == expected


def linked_copies(drive):
    """The groups whose copy is now a name of the kept copy's file."""
    linked = []
    for group in GROUPS:
        copy = drive.path(f"{COPIES}/{group.name}")
        kept = os.stat(drive.path(f"{KEPT}/{group.name}"))
        if copy.exists() and os.stat(copy).st_ino == kept.st_ino:
            linked.append(group)
    return linked


def own_files(drive):
    """The groups whose copy is a file of its own, not linked, with the copies' mode."""
    own = []
    for group in GROUPS:
        copy = drive.path(f"{COPIES}/{group.name}")
        if copy.exists():
            info = os.stat(copy)
            if info.st_nlink == 1 and stat.S_IMODE(info.st_mode) == group.mode:
                own.append(group)
    return own


def settled(value, expected):
    """Waits until `value()` is `expected`; then compares them, so a difference is shown."""
    try:
        wait_until(lambda: value() == expected)
    except AssertionError:
        pass
    assert value() == expected


def recorded_links(home):
    """The linked paths of every run in the page's history."""
    return sorted(
        link["path"]
        for run in stored(home).get("dedupe_results", [])
        for group in run["groups"]
        for link in group["linked"]
    )


def not_replaced_summary(texts, count):
    return plural(texts, "screens.home.not-replaced.summary", count)


def not_restored_summary(texts, count):
    return plural(texts, "screens.history.not-restored.summary", count)


def finished_headings(texts):
    key = "screens.home.optimizing-finished."
    return {
        "all": texts[key + "title"],
        "partly": texts[key + "title-partly"],
        "none": texts[key + "title-none"],
    }


def delete_while_raced(program, texts, drive, seed):
    """Clicks "Delete Duplicates" with the other member racing; waits for the finished screen."""
    member = OtherMember(drive, seed)
    try:
        click_text(program, texts["screens.home.actions.delete"], MAIN)
        status = wait_until(
            lambda: (s := home_status(program))["heading"] in finished_headings(texts).values()
            and s,
            SECONDS,
        )
        exchanges = member.stop()
    finally:
        member.kill()
        put_real_folder_back(drive)
    return status, exchanges


def restore_while_raced(program, texts, drive, seed):
    """Ticks the run on the restore page and restores it with the other member racing; waits
    until the page is idle again after showing its restoring state."""
    [run_row] = [r for r in history_rows(program) if r["kind"] == "run"]
    tick(program, run_row)
    wait_until(lambda: all(r["ticked"] for r in history_rows(program)))
    program.script(WATCH_RESTORE)
    member = OtherMember(drive, seed)
    try:
        program.driver.find_element(By.CSS_SELECTOR, '[data-testid="history-restore"]').click()
        wait_until(
            lambda: [texts["screens.history.reverting.title"], True]
            in program.script("return window.__seen")
            and restore_page(program)["busy"] is False,
            SECONDS,
        )
        exchanges = member.stop()
    finally:
        member.kill()
        put_real_folder_back(drive)
    return exchanges


def failure_rows(program):
    """Every row of the deletion failures dialog (path, short reason, the back end's message). The
    grid draws only the rows in view, so it is scrolled from top to bottom, a frame at a time."""
    return program.driver.execute_async_script(
        """
        const done = arguments[0];
        const dialog = document.querySelector('[role="dialog"]');
        const container = dialog && dialog.querySelector('.MuiTableContainer-root');
        if (!container) return done([]);
        const rows = new Map();
        const collect = () => {
          for (const tr of dialog.querySelectorAll('tbody tr[data-index]')) {
            if (tr.querySelectorAll('td').length < 2) continue;
            const [path, reason] = tr.querySelectorAll('td');
            const lines = [...reason.querySelectorAll('.MuiTypography-root')];
            rows.set(tr.dataset.index, [path.textContent.trim(), ...lines.map((l) => l.textContent)]);
          }
        };
        container.scrollTop = 0;
        const step = () => requestAnimationFrame(() => requestAnimationFrame(() => {
          collect();
          const bottom = container.scrollTop + container.clientHeight >= container.scrollHeight - 1;
          if (bottom) {
            container.scrollTop = 0;
            return done([...rows.entries()].sort((a, b) => a[0] - b[0]).map((entry) => entry[1]));
          }
          container.scrollTop += Math.max(1, container.clientHeight / 2);
          step();
        }));
        step();
        """
    )


def restore_failure_rows(program):
    """The restore failures dialog's rows: path and the back end's message."""
    return program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        if (!dialog) return [];
        return [...dialog.querySelectorAll('tbody tr')].map((tr) =>
          [...tr.querySelectorAll('td')].map((td) => td.textContent.trim()));
        """
    )


# The last race runs in German, so that the failures' texts are seen in both languages.
@pytest.mark.parametrize(
    "seed, language, table",
    [(1, "C", "en"), (2, "C", "en"), (3, "C", "en"), (4, "C", "en"), (5, "de_DE.UTF-8", "de")],
)
def test_another_member_swapping_a_folder_for_a_link_never_reaches_the_private_files(
    drive, start, home, seed, language, table
):
    texts = TEXTS[table]
    contents = fill_share(drive)
    copies = {group.name: str(drive.path(f"{COPIES}/{group.name}")) for group in GROUPS}

    seed_store(home, {"show_intro": False})
    program = start(language, environment={"TWINSIFT_TEST_FILE_DELAY_MS": str(FILE_DELAY_MS)})
    open_home(program, texts)
    choose_only(program, texts, home, drive)
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    wait_for_heading(program, found_heading(texts, len(GROUPS)), SECONDS)

    fill_private(drive, contents)
    private_before = private_files(drive)
    assert sorted(private_before) == sorted(group.name for group in GROUPS)

    # 1. The deletion, raced.
    status, exchanges = delete_while_raced(program, texts, drive, seed)
    assert exchanges > 0
    assert_private_files_untouched(drive, private_before)
    assert_no_data_lost(drive, contents)

    # A copy is done once its path is a name of the kept copy's file and its old data is gone; a
    # copy linked whose backup could not be removed afterwards is linked but not done (nothing was
    # freed), and is told as a failure.
    linked = linked_copies(drive)
    done = [group for group in linked if where_copy_data_is(drive, contents, group) == [group.name]]
    refused = [group for group in GROUPS if group not in done]
    print(
        f"seed {seed}: deletion linked {len(done)}, refused {len(refused)} "
        f"({len(linked) - len(done)} linked with the old file left), {exchanges} exchanges"
    )
    # What the finished screen says is what is on disk: the heading, the space freed, and which
    # copies were left.
    look = "all" if not refused else "partly" if done else "none"
    assert status["heading"] == finished_headings(texts)[look]
    assert status["line"] == filled(
        texts,
        "screens.home.optimizing-finished.description",
        size=size_text(sum(group.size for group in done)),
    )
    settled(lambda: recorded_links(home), sorted(copies[group.name] for group in done))
    save_screenshot(program, f"shared-folder-deleted-{seed}.png")

    if refused:
        # Every copy left is listed with why; the private files were never linked, so none of them
        # is named.
        click_text(program, texts["screens.home.not-replaced.show"], MAIN)
        rows = wait_until(lambda: failure_rows(program))
        assert {row[0] for row in rows} == {copies[group.name] for group in refused}
        assert alert_text(program) == (
            not_replaced_summary(texts, len(rows)) + texts["screens.home.not-replaced.show"]
        )
        assert not any(str(drive.path(PRIVATE)) in " ".join(row) for row in rows)
        print(f"seed {seed}: reasons {sorted({row[1] for row in rows})}")
        save_screenshot(program, f"shared-folder-not-replaced-{seed}.png")
        click_text(program, texts["dialogs.dedupe-failures.close"], DIALOG)
        wait_until(lambda: frame(program)["dialogs"] == 0)
    if not done:
        return

    # 2. The restore of that run, raced again.
    open_restore_page(program, texts)
    exchanges = restore_while_raced(program, texts, drive, seed + 100)
    assert exchanges > 0
    assert_private_files_untouched(drive, private_before)
    assert_no_data_lost(drive, contents)

    # Each linked copy is now a file of its own with the copies' mode, or it is listed as not
    # restored (a path can also be restored and still listed, when a later step failed). The
    # groups listed stay in the history, the others leave it.
    restored = [group for group in done if group in own_files(drive)]
    not_restored = [group for group in done if group not in restored]
    print(f"seed {seed}: restore gave {len(restored)} their own file back, left {len(not_restored)}")
    save_screenshot(program, f"shared-folder-restored-{seed}.png")
    rows = []
    if program.script("return document.querySelector('main [role=\"alert\"]') !== null"):
        page = program.script("return document.querySelector('main').textContent")
        click_text(program, texts["screens.history.not-restored.show"], MAIN)
        rows = wait_until(lambda: restore_failure_rows(program))
        assert not_restored_summary(texts, len(rows)) in page
        assert not any(str(drive.path(PRIVATE)) in " ".join(row) for row in rows)
        print(f"seed {seed}: restore failures {rows}")
        save_screenshot(program, f"shared-folder-not-restored-{seed}.png")
    failed = {row[0] for row in rows}
    assert failed >= {copies[group.name] for group in not_restored}
    assert failed <= {copies[group.name] for group in done}
    settled(lambda: recorded_links(home), sorted(failed))
