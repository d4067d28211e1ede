"""Names that try to pass for others, in the real window, on a drive of its own (loop_drive.py):
copies named with a right-to-left override (`invoice<U+202E>fdp.exe`, which a page that shows it
raw draws as "invoiceexe.pdf") and with a newline (`two<LF>lines.exe`, drawn like "two lines.exe",
which is there too). After a scan, the scan details dialog shows each hidden character as an
escape in a mark of its own, and no raw one reaches the page's text; so do, after the deletion,
the deletion details dialog and the restore page's tree with its tooltips."""
import os

import pytest

from drive_dialog import choose_only
from page import DIALOG, MAIN, click_text, frame, open_home, wait_for_heading
from page_texts import TEXTS, found_heading
from screenshots import save_screenshot
from user_home import seed_store
from waiting import wait_until
from loop_drive import mounted_drive

SCAN_SECONDS = 90
SIZE = 1_100_000
# raw name -> as the page shows it
NAMES = {
    "invoice\u202efdp.exe": "invoice\\u202efdp.exe",
    "two\nlines.exe": "two\\nlines.exe",
    "two lines.exe": "two lines.exe",
}
FOLDERS = ("Backup", "Documents")
HIDDEN = ("\u202e", "\n")
NAV = "//nav"


@pytest.fixture
def drive():
    yield from mounted_drive()


def fill(drive):
    for name in NAMES:
        content = os.urandom(SIZE)
        for folder in FOLDERS:
            drive.write(f"{folder}/{name}", content)
    os.sync()


def shown_dialog(program):
    """The scan details dialog as drawn: its text, each row's file cell, the lines of every open
    panel, and the texts of the escape marks."""
    return program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        if (!dialog) return null;
        const rows = [...dialog.querySelectorAll('tbody tr')]
          .filter((tr) => tr.querySelectorAll('td').length > 1);
        return {
          text: dialog.textContent,
          files: rows.map((tr) => tr.querySelectorAll('td')[1].textContent),
          panels: [...dialog.querySelectorAll('tbody ul')].map((list) =>
            [...list.querySelectorAll('li')].map((li) => li.textContent)),
          escapes: [...dialog.querySelectorAll('code.visible-escape')].map((code) => code.textContent),
        };
        """
    )


def test_the_details_dialogs_and_the_restore_page_show_hidden_characters_of_names_as_escapes(drive, start, home):
    texts = TEXTS["en"]
    fill(drive)
    seed_store(home, {"show_intro": False})
    program = start("C")
    open_home(program, texts)
    choose_only(program, texts, home, drive)
    click_text(program, texts["screens.home.actions.start-search"], MAIN)
    wait_for_heading(
        program, found_heading(texts, len(NAMES)), SCAN_SECONDS
    )

    click_text(program, texts["screens.home.tiles.others"], MAIN)
    shown = wait_until(lambda: (d := shown_dialog(program)) and len(d["files"]) == len(NAMES) and d)
    assert sorted(shown["files"]) == sorted(NAMES.values())
    # Every group opened into the paths of its copies.
    program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        for (const tr of dialog.querySelectorAll('tbody tr')) {
          const cells = tr.querySelectorAll('td');
          if (cells.length > 1) cells[cells.length - 1].querySelector('button').click();
        }
        """
    )
    shown = wait_until(lambda: (d := shown_dialog(program)) and len(d["panels"]) == len(NAMES) and d)
    # The kept copy is the one whose path sorts first, and comes last.
    assert sorted(shown["panels"]) == sorted(
        [str(drive.path(f"{folder}/")) + "/" + visible for folder in reversed(FOLDERS)]
        for visible in NAMES.values()
    )
    assert sorted(shown["escapes"]) == sorted(["\\u202e"] * 3 + ["\\n"] * 3)
    for hidden in HIDDEN:
        assert hidden not in shown["text"]
    save_screenshot(program, "hostile-names-scan-details.png")

    # The deletion links the copies in Documents to the kept ones in Backup.
    click_text(program, texts["dialogs.scan-details.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)
    click_text(program, texts["screens.home.actions.delete"], MAIN)
    wait_for_heading(program, texts["screens.home.optimizing-finished.title"], SCAN_SECONDS)
    linked = sorted(f"{drive.path('Documents')}/{visible}" for visible in NAMES.values())
    click_text(program, texts["screens.home.tiles.others"], MAIN)
    shown = wait_until(lambda: (d := deletion_details(program)) and len(d["paths"]) == len(NAMES) and d)
    assert sorted(shown["paths"]) == linked
    assert sorted(shown["escapes"]) == ["\\n", "\\u202e"]
    for hidden in HIDDEN:
        assert hidden not in shown["text"]
    save_screenshot(program, "hostile-names-deletion-details.png")
    click_text(program, texts["dialogs.dedupe-details.close"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)

    # The restore page, every run and group opened.
    click_text(program, texts["navigation.backup"], NAV)
    wait_until(lambda: tree(program)["names"])
    for _ in range(1 + len(NAMES)):
        before = len(tree(program)["names"])
        program.script(
            "document.querySelector('main tr[data-row-kind] button[aria-expanded=\"false\"]').click();"
        )
        wait_until(lambda: len(tree(program)["names"]) > before)
    shown = wait_until(lambda: (t := tree(program)) and len(t["names"]) == 1 + 2 * len(NAMES) and t)
    kept = sorted(f"{drive.path('Backup')}/{visible}" for visible in NAMES.values())
    assert sorted(shown["names"][1:]) == sorted(kept + linked)
    assert sorted(shown["titles"][1:]) == sorted(kept + linked)
    assert sorted(shown["escapes"]) == ["\\n", "\\n", "\\u202e", "\\u202e"]
    for hidden in HIDDEN:
        assert hidden not in shown["text"]
    save_screenshot(program, "hostile-names-restore-page.png")


def deletion_details(program):
    """The deletion details dialog as drawn: its text, the Path cells and the escape marks."""
    return program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        if (!dialog) return null;
        return {
          text: dialog.textContent,
          paths: [...dialog.querySelectorAll('tbody tr')]
            .filter((tr) => tr.querySelectorAll('td').length > 1)
            .map((tr) => tr.querySelector('td').textContent),
          escapes: [...dialog.querySelectorAll('code.visible-escape')].map((code) => code.textContent),
        };
        """
    )


def tree(program):
    """The restore page's tree as drawn: the grid's text, each row's name and tooltip, and the
    escape marks."""
    return program.script(
        """
        const grid = document.querySelector('main table');
        const names = [...document.querySelectorAll('main tr[data-row-kind] td.grid-cell-text-shorten div > span')];
        return {
          text: grid ? grid.textContent : '',
          names: names.map((name) => name.textContent),
          titles: names.map((name) => name.title),
          escapes: grid ? [...grid.querySelectorAll('code.visible-escape')].map((code) => code.textContent) : [],
        };
        """
    )
