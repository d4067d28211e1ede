"""Pictures of the window for a person to look at, saved when TWINSIFT_E2E_SCREENSHOTS names a
folder (run-e2e.sh sets it)."""
import os
from pathlib import Path

from waiting import wait_until


def screenshot_folder():
    folder = os.environ.get("TWINSIFT_E2E_SCREENSHOTS")
    return Path(folder) if folder else None


def settle(program):
    """Waits for the fonts, the end of every transition (a dialog fading in) and two painted
    frames, so a picture shows what the user sees."""
    wait_until(
        lambda: program.script(
            "return document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState !== 'running')"
        )
    )
    program.driver.execute_async_script(
        "const done = arguments[0];"
        "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(done)));"
    )


def save_screenshot(program, name):
    folder = screenshot_folder()
    if folder:
        settle(program)
        folder.mkdir(parents=True, exist_ok=True)
        program.driver.save_screenshot(str(folder / name))
