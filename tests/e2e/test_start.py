"""The program's start when something it needs is missing."""
import subprocess

from conftest import automation_program


def test_a_log_folder_that_cannot_be_made_stops_the_start_with_the_reason(home):
    blocker = home.root / "not-a-folder"
    blocker.write_text("a file where the data folder should be")
    environment = home.environment("C")
    environment["XDG_DATA_HOME"] = str(blocker)
    # The program without "--automation" reads no arguments and starts as users start it.
    finished = subprocess.run(
        [automation_program()], env=environment, capture_output=True, text=True, timeout=60
    )
    assert finished.returncode == 1
    assert finished.stderr.strip().splitlines()[-1] == (
        "error while running the application: Not a directory (os error 20)"
    )
    assert blocker.read_text() == "a file where the data folder should be"


def test_without_a_display_the_start_fails_with_the_reason(home):
    environment = home.environment("C")
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    finished = subprocess.run(
        [automation_program()], env=environment, capture_output=True, text=True, timeout=60
    )
    assert finished.returncode == 1
    assert "error while running the application: no display could be opened" in finished.stderr
