"""The window: its size, its minimum, the page it shows, what it refuses to show, and its close."""
import time

import pytest

from page import wait_for_home, wait_for_intro_dialog
from page_texts import TEXTS
from processes import running
from screenshots import save_screenshot
from waiting import wait_until
from x_windows import Display


def inner_size(program):
    return tuple(program.script("return [window.innerWidth, window.innerHeight]"))


def test_opens_at_its_size_and_cannot_shrink_below_its_minimum(program):
    assert inner_size(program) == (1000, 690)
    program.driver.set_window_rect(width=600, height=400)
    wait_until(lambda: inner_size(program) != (1000, 690))
    assert inner_size(program) == (950, 690)
    program.driver.set_window_rect(width=1200, height=800)
    wait_until(lambda: inner_size(program) == (1200, 800))


def test_shows_its_page_from_its_own_scheme(program):
    # The window opens the page's file; the page shows its home route at "/".
    wait_until(lambda: program.driver.current_url == "twinsift://localhost/")
    # The page is a secure context: module scripts, fonts and fetch of its own origin work.
    assert program.script("return window.isSecureContext") is True
    assert program.script("return document.querySelector('#root') !== null") is True
    # The page's script ran and rendered: a first start opens the welcome dialog over the frame.
    wait_for_intro_dialog(program)
    save_screenshot(program, "window.png")
    wait_for_home(program, TEXTS["en"], seconds=5)


def test_turns_opaque_once_the_pages_first_frame_is_painted(program):
    # Until then the window is transparent, so that a compositing window manager shows nothing
    # empty. The page's call is answered by the window itself (the back end knows no such
    # command); should the page be late, a timer shows the window anyway.
    wait_until(lambda: program.script(
        "return performance.getEntriesByName('twinsift:first-frame').length") == 1)
    with Display() as display:
        wait_until(lambda: (lambda windows: windows and all(display.opaque(w) for w in windows))(
            display.shown_windows_of(program.pid())))
    assert program.invoke("show_window") == ("ok", None)


def test_a_reload_at_a_page_route_serves_the_page_shell(program):
    program.script("history.pushState({}, '', '/history'); location.reload();")
    wait_until(lambda: program.driver.current_url == "twinsift://localhost/history")
    wait_until(lambda: program.script("return document.readyState") == "complete")
    assert program.script("return document.querySelector('#root') !== null") is True
    assert program.invoke("get_user_language")[0] == "ok"


def test_refuses_to_navigate_to_or_open_an_outside_address(program):
    program.script("location.href = 'https://example.com/'")
    program.script("window.open('https://example.com/', '_blank')")
    program.script("location.href = 'file:///etc/passwd'")
    time.sleep(1)
    assert program.driver.current_url == "twinsift://localhost/"
    assert len(program.driver.window_handles) == 1
    assert program.invoke("get_user_language")[0] == "ok"


@pytest.mark.parametrize("how", ["close button", "webdriver"])
def test_a_close_while_no_deletion_or_restore_runs_ends_the_program(program, how):
    wait_for_intro_dialog(program)
    pid = program.pid()
    if how == "close button":
        with Display() as display:
            windows = wait_until(lambda: display.shown_windows_of(pid))
            display.ask_to_close(windows[0])
    else:
        program.driver.close()
    wait_until(lambda: not running(pid))
