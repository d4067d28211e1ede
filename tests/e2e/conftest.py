"""End-to-end tests of the desktop program in its real window, under Xvfb (see run-e2e.sh).

The fixtures live here; what the tests share lives in modules by concern:
  window_program.py  one start of the program under WebKit's WebDriver
  user_home.py       a test's own HOME and XDG folders, the page's store file
  processes.py       the system's processes (still running? started below which?)
  waiting.py         polling until something holds, watching that something stays so
  page.py            what the frame, the home page and the welcome dialog show; clicks, reloads
  drive_dialog.py    the home page's drive dialog as a user goes through it
  page_texts.py      the page's texts from its own tables (ui/src/i18n), counts and sizes as written
  screenshots.py     pictures of the window for a person to look at
  loop_drive.py      a loop-mounted drive of a test's own
  x_windows.py       the program's windows as the X server shows them
"""
import shutil
import tempfile
from pathlib import Path

import pytest

from user_home import Home
from window_program import Program


@pytest.fixture
def home():
    root = Path(tempfile.mkdtemp(prefix="twinsift-e2e-"))
    try:
        yield Home(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def start(home):
    """start(language="C", environment=None) starts the program in the test's home, with the
    extra environment given; all are quit at the end."""
    started = []

    def starter(language="C", environment=None):
        program = Program(home, language, environment)
        started.append(program)
        return program

    yield starter
    for program in started:
        program.quit()


@pytest.fixture
def program(start):
    return start()
