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


# WebKit's WebDriver takes a picture only after the web process has drawn its next frame. A
# window drawn without compositing (no graphics device) draws a frame only when something on the
# page changed, so a page that is wholly at rest (no animation, no caret) would make the picture
# wait forever. While the picture is taken, one pixel in a corner changes between two fully
# transparent colours: a change of style, so a frame is drawn, that alters no pixel of the picture.
_REPAINT_START = """
const spot = document.createElement('div');
spot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
document.body.appendChild(spot);
let faint = false;
const timer = setInterval(() => {
  faint = !faint;
  spot.style.backgroundColor = faint ? 'rgba(255, 255, 255, 0)' : 'rgba(0, 0, 0, 0)';
}, 50);
window.__twinsiftRepaint = () => { clearInterval(timer); spot.remove(); };
"""
_REPAINT_STOP = "window.__twinsiftRepaint(); delete window.__twinsiftRepaint;"


def save_screenshot(program, name):
    folder = screenshot_folder()
    if folder:
        settle(program)
        folder.mkdir(parents=True, exist_ok=True)
        program.script(_REPAINT_START)
        try:
            program.driver.save_screenshot(str(folder / name))
        finally:
            program.script(_REPAINT_STOP)
