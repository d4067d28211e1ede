"""Drives as the drive dialog shows them, on a small drive of the test's own (an ext4 image of
64 MB mounted through a loop device) and a read-only bind mount of it, in English and German.

The read-only mount is listed, says why it cannot be chosen, and cannot be ticked with the mouse
or the keyboard; a stored choice of it (by an earlier version, whose records had no Access) is not
confirmed with OK. Its files can still be scanned by path: only the offer changes. The small
drive's figures are in megabytes, not "0 GB free of 0 GB". Neither drive has a label, so each row
shows its mount point alone.

The drive comes from loop_drive.py, which says what mounting needs."""
import os

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from drive_dialog import drive_row_details
from page import DIALOG, MAIN, click_text, frame, open_home
from page_texts import TEXTS, filled, size_text
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import assert_for_a_while, wait_until
from loop_drive import Drive, missing_means_to_mount, run

# Two copies of one content, found again through the read-only mount.
COPIES = ("Music/song.mp3", "Backup/song.mp3")
COPY_SIZE = 1_100_000


class DriveWithReadOnlyView(Drive):
    """The drive, and the drive again at `read_only_view` through a bind mount made read-only
    there (`mount --bind`, then `mount -o remount,bind,ro`). The view's name holds a blank, which
    the mount table writes escaped."""

    def mount(self):
        super().mount()
        self.read_only_view = self.root / "read-only view"
        self.read_only_view.mkdir()
        run("mount", "--bind", str(self.mount_point), str(self.read_only_view))
        run("mount", "-o", "remount,bind,ro", str(self.read_only_view))

    def unmount(self):
        view = getattr(self, "read_only_view", None)
        if view is not None and os.path.ismount(view):
            if run("umount", str(view), check=False).returncode != 0:
                run("umount", "-l", str(view), check=False)
        super().unmount()


@pytest.fixture
def drive():
    reason = missing_means_to_mount()
    if reason:
        pytest.skip(reason)
    made = DriveWithReadOnlyView()
    try:
        made.mount()
        yield made
    finally:
        made.remove()


def ok_button(program, texts):
    return program.driver.find_element(
        By.XPATH, f'{DIALOG}//button[normalize-space(text())="{texts["dialogs.drives.ok"]}"]'
    )


def title_element(program, title):
    return program.driver.find_element(By.XPATH, f'{DIALOG}//*[normalize-space(text())="{title}"]')


def row_control(program, title):
    """The row of the drive titled `title`: the element that takes its clicks and keys."""
    return title_element(program, title).find_element(By.XPATH, './ancestor::*[@role="button"][1]')


def click_at(program, element):
    """A click where `element` is shown, as the mouse makes it: on whatever is there to take it,
    which for a row that takes no clicks is not the row."""
    x, y = program.script(
        "const box = arguments[0].getBoundingClientRect();"
        "return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];",
        element,
    )
    actions = ActionBuilder(program.driver)
    actions.pointer_action.move_to_location(x, y)
    actions.pointer_action.click()
    actions.perform()


def focused_row(program):
    """The title of the drive row that has the focus, or None."""
    return program.script(
        """
        const row = document.activeElement && document.activeElement.closest('li');
        const box = row && row.querySelector('input[type="checkbox"]');
        return box ? document.getElementById(box.getAttribute('aria-labelledby')).textContent : null;
        """
    )


@pytest.mark.parametrize("language, table", [("C", "en"), ("de_DE.UTF-8", "de")])
def test_a_read_only_mount_is_shown_as_such_and_cannot_be_chosen(drive, start, home, language, table):
    texts = TEXTS[table]
    shot = language.split(".")[0]
    content = os.urandom(COPY_SIZE)
    for relative in COPIES:
        drive.write(relative, content)
    os.sync()
    writable, view = drive.name, str(drive.read_only_view)
    total, free = drive.space()
    # Chosen at an earlier visit, by a version whose drive records had no Access.
    stored_view = {
        "Name": view,
        "DriveType": 3,
        "FreeSpace": free,
        "Size": total,
        "VolumeName": None,
        "FileSystem": "ext4",
    }
    seed_store(home, {"show_intro": False, "selected_drives": [stored_view]})
    program = start(language)
    open_home(program, texts)

    status, listed = program.invoke("list_drives")
    assert status == "ok"
    access = {record["Name"]: record["Access"] for record in listed}
    assert (access.get(writable), access.get(view)) == (3, 1)

    # 1. Both are listed by their mount points alone, with the drive's figures in megabytes; the
    # read-only one says so, its box disabled and not ticked although it was chosen before.
    click_text(program, texts["screens.home.actions.select-drives"], MAIN)
    rows = wait_until(
        lambda: len(rows := {r["text"]: r for r in drive_row_details(program) if r["text"] in (writable, view)})
        == 2
        and rows
    )
    figures = filled(texts, "dialogs.drives.space-free", free=size_text(free), total=size_text(total))
    assert figures.count(" MB") == 2, figures
    assert rows[view] == {
        "text": view,
        "ticked": False,
        "disabled": True,
        "note": texts["dialogs.drives.read-only"],
        "figures": figures,
    }
    assert rows[writable] == {"text": writable, "ticked": False, "disabled": False, "note": "", "figures": figures}
    assert not ok_button(program, texts).is_enabled()
    save_screenshot(program, f"read-only-drive-dialog-{shot}.png")

    def view_ticked():
        return next(r["ticked"] for r in drive_row_details(program) if r["text"] == view)

    # 2. The mouse: a click on its title, on its note, on its box does nothing.
    driver = program.driver
    for target in (
        title_element(program, view),
        title_element(program, texts["dialogs.drives.read-only"]),
        row_control(program, view).find_element(By.CSS_SELECTOR, 'input[type="checkbox"]'),
    ):
        click_at(program, target)
        assert_for_a_while(lambda: not view_ticked(), seconds=0.5)

    # 3. The keyboard: Tab goes round the dialog past the read-only row, to the writable one; Space
    # and Enter on the read-only row, were it given the focus, do nothing either.
    reached = []
    for _ in range(8):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        reached.append(focused_row(program))
    assert writable in reached and view not in reached, reached
    driver.execute_script("arguments[0].focus();", row_control(program, view))
    assert focused_row(program) == view
    for key in (Keys.SPACE, Keys.ENTER):
        ActionChains(driver).send_keys(key).perform()
        assert_for_a_while(lambda: not view_ticked(), seconds=0.5)
    assert not ok_button(program, texts).is_enabled()
    save_screenshot(program, f"read-only-drive-tried-{shot}.png")

    # 4. The writable drive ticks and unticks with the same clicks and keys, and OK confirms it
    # alone.
    def writable_ticked():
        return next(r["ticked"] for r in drive_row_details(program) if r["text"] == writable)

    click_at(program, row_control(program, writable).find_element(By.CSS_SELECTOR, 'input[type="checkbox"]'))
    wait_until(writable_ticked)
    click_at(program, title_element(program, writable))
    wait_until(lambda: not writable_ticked())
    driver.execute_script("arguments[0].focus();", row_control(program, writable))
    ActionChains(driver).send_keys(Keys.SPACE).perform()
    wait_until(writable_ticked)
    assert ok_button(program, texts).is_enabled()
    ok_button(program, texts).click()
    wait_until(lambda: frame(program)["dialogs"] == 0)
    chosen = wait_until(lambda: (drives := stored(home).get("selected_drives")) != [stored_view] and drives)
    assert [(d["Name"], d["Access"]) for d in chosen] == [(writable, 3)]

    # 5. Scanned by its path, the read-only mount still gives its copies.
    status, groups = program.invoke("scan_duplicates", {"dirs": [f"{view}/"]})
    assert status == "ok", groups
    assert [sorted([group["path"], *group["files"]]) for group in groups] == [
        sorted(f"{view}/{relative}" for relative in COPIES)
    ]
