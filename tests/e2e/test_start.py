"""The program's start when something it needs is missing."""
import os
import subprocess
import time

import pytest

from screenshots import screenshot_folder
from waiting import wait_until
from window_program import automation_program
from x_windows import Display


def start_that_fails(home, environment, shot):
    """Starts the program as a user does from the menu (no "--automation", which it would not
    read) where it cannot start: waits for its one message box, saves a picture of it as `shot`
    in the screenshot folder, closes it as the user would, and answers the exit status and the
    last line of standard error."""
    errors = home.root / f"{shot}.err"
    with errors.open("w") as stderr, Display() as display:
        program = subprocess.Popen(
            [automation_program()], env=environment, stdout=subprocess.DEVNULL, stderr=stderr
        )
        try:
            boxes = wait_until(lambda: display.shown_windows_of(program.pid))
            assert len(boxes) == 1
            # The box waits for the user: the program does not end by itself meanwhile.
            time.sleep(1)
            assert program.poll() is None
            folder = screenshot_folder()
            if folder:
                folder.mkdir(parents=True, exist_ok=True)
                display.save_png(boxes[0], folder / shot)
            display.ask_to_close(boxes[0])
            status = program.wait(timeout=30)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    return status, errors.read_text().strip().splitlines()[-1]


def test_a_log_folder_that_cannot_be_made_stops_the_start_with_the_reason(home):
    blocker = home.root / "not-a-folder"
    blocker.write_text("a file where the data folder should be")
    environment = home.environment("C")
    environment["XDG_DATA_HOME"] = str(blocker)
    status, last_error = start_that_fails(home, environment, "start-data-folder-not-a-folder.png")
    assert status == 1
    assert last_error == (
        "error while running the application: cannot write to the data folder "
        f"`{blocker / 'com.tervolin.twinsift'}`: Not a directory (os error 20)"
    )
    assert blocker.read_text() == "a file where the data folder should be"


@pytest.fixture
def read_only_data(home):
    """The test's XDG_DATA_HOME made read-only: a read-only mount as root (whom no permission
    stops), a folder without write rights for anyone else. Answers the system's reason."""
    if os.geteuid() == 0:
        mounted = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "ro,size=1m,mode=0755", "twinsift-e2e-ro", str(home.data)],
            capture_output=True,
            text=True,
        )
        if mounted.returncode != 0:
            pytest.skip(f"no read-only mount could be made here: {mounted.stderr.strip()}")
        try:
            yield "Read-only file system (os error 30)"
        finally:
            subprocess.run(["umount", str(home.data)], check=True)
    else:
        home.data.chmod(0o555)
        try:
            yield "Permission denied (os error 13)"
        finally:
            home.data.chmod(0o755)


@pytest.mark.parametrize(
    "language,shot",
    [("C", "start-read-only-data-folder-en.png"), ("de_DE.UTF-8", "start-read-only-data-folder-de.png")],
)
def test_a_read_only_data_folder_is_told_in_a_message_box_and_on_standard_error(
    home, read_only_data, language, shot
):
    # The box's texts (English and German, naming the folder and the reason) are the unit tests'
    # of unwritable_data_folder_text; here the box shows and the picture is there to look at.
    status, last_error = start_that_fails(home, home.environment(language), shot)
    assert status == 1
    # Standard error stays English, as for every other failure to start.
    assert last_error == (
        f"error while running the application: cannot write to the data folder "
        f"`{home.app_data}`: {read_only_data}"
    )
    assert not home.app_data.exists()


def test_without_a_display_the_start_fails_with_the_reason(home):
    environment = home.environment("C")
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    finished = subprocess.run(
        [automation_program()], env=environment, capture_output=True, text=True, timeout=60
    )
    assert finished.returncode == 1
    assert "error while running the application: no display could be opened" in finished.stderr
