"""The home page's drive dialog, as a user goes through it."""
from page import DIALOG, MAIN, click_text, frame
from user_home import stored
from waiting import wait_until


def drive_row_details(program):
    """The drive dialog's drive rows as the user meets them: the drive's title (the text that
    names its box), whether it is ticked, whether its box is disabled, the note that describes
    the box (why it is disabled), and the line of free and total space."""
    return program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        const byId = (ids) => (ids || '').split(' ').filter(Boolean)
          .map((id) => document.getElementById(id).textContent).join(' ');
        // Until the drives are listed the list holds a row saying that none were found.
        return dialog ? [...dialog.querySelectorAll('li')]
          .filter((li) => li.querySelector('input[type="checkbox"]'))
          .map((li) => {
            const box = li.querySelector('input[type="checkbox"]');
            const figures = li.querySelector('.MuiListItemText-secondary p');
            return {
              text: byId(box.getAttribute('aria-labelledby')),
              ticked: box.checked,
              disabled: box.disabled,
              note: byId(box.getAttribute('aria-describedby')),
              figures: figures ? figures.textContent : '',
            };
          }) : [];
        """
    )


def drive_rows(program):
    """The drive dialog's drive rows: (text, ticked)."""
    return [(row["text"], row["ticked"]) for row in drive_row_details(program)]


def row_text(record):
    """A drive's title in the dialog: its label and its mount point in brackets, or the mount
    point alone."""
    return f"{record['VolumeName']} ({record['Name']})" if record["VolumeName"] else record["Name"]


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
    click_text(program, row_text(record), DIALOG)
    wait_until(lambda: (row_text(record), True) in drive_rows(program))
    return rows, record


def choose_only(program, texts, home, drive):
    """Chooses `drive` alone in the drive dialog and waits until the choice is stored."""
    choose_drive(program, texts, drive)
    click_text(program, texts["dialogs.drives.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)
    return wait_until(lambda: stored(home).get("selected_drives"))
