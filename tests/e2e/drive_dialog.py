"""The home page's drive dialog, as a user goes through it."""
from page import DIALOG, MAIN, click_text, frame
from user_home import stored
from waiting import wait_until


def drive_rows(program):
    """The drive dialog's drive rows: (text, ticked)."""
    return [
        tuple(row)
        for row in program.script(
            """
            const dialog = document.querySelector('[role="dialog"]');
            // Until the drives are listed the list holds a row saying that none were found.
            return dialog ? [...dialog.querySelectorAll('li')]
              .filter((li) => li.querySelector('input[type="checkbox"]'))
              .map((li) => [li.querySelector('.MuiListItemText-primary').textContent,
                            li.querySelector('input[type="checkbox"]').checked]) : [];
            """
        )
    ]


def row_text(record):
    return f"{record['VolumeName'] or ''} ({record['Name']})"


def choose_drive(program, texts, drive):
    """Opens the drive dialog and ticks `drive`; returns the drive rows as they were first shown,
    and the drive's record from list_drives."""
    click_text(program, texts["screens.home.actions.select-drives"], MAIN)
    rows = wait_until(
        lambda: (rows := drive_rows(program)) and any(drive.name in text for text, _ in rows) and rows
    )
    status, listed = program.invoke("list_drives")
    assert status == "ok"
    record = next(r for r in listed if r["Name"] == drive.name)
    click_text(program, row_text(record).strip(), DIALOG)
    wait_until(lambda: (row_text(record), True) in drive_rows(program))
    return rows, record


def choose_only(program, texts, home, drive):
    """Chooses `drive` alone in the drive dialog and waits until the choice is stored."""
    choose_drive(program, texts, drive)
    click_text(program, texts["dialogs.drives.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)
    return wait_until(lambda: stored(home).get("selected_drives"))
