"""The page's frame in the real window: language, navigation, the welcome dialog, the persisted
values, the error screen and the console mirror of the back end's log."""
import re
import uuid

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from page import (
    click_text,
    frame,
    intro_dialog,
    new_document_after,
    open_home,
    reload_at,
    wait_for_frame,
    wait_for_home,
    wait_for_intro_dialog,
)
from page_texts import TEXTS
from screenshots import save_screenshot
from user_home import seed_store, stored
from waiting import assert_for_a_while, wait_until

EN = TEXTS["en"]
DIALOG = '//*[@role="dialog"]'
ALERT = '//*[@role="alert"]'
PAGE = "twinsift://localhost"


@pytest.mark.parametrize(
    "language, table",
    [
        ("C", "en"),
        ("en_GB.UTF-8", "en"),
        ("fr_FR.UTF-8", "en"),
        ("de_DE.UTF-8", "de"),
        ("de_AT.UTF-8", "de"),
    ],
)
def test_the_frame_and_the_welcome_dialog_speak_the_program_language(start, language, table):
    texts = TEXTS[table]
    program = start(language)
    shown = open_home(program, texts)
    assert shown["logo"] == ["Tervolin Twinsift"]
    assert shown["links"] == [
        {"text": texts["navigation.home"], "href": "/", "selected": True, "disabled": False},
        {"text": texts["navigation.backup"], "href": "/history", "selected": False, "disabled": False},
    ]
    dialog = wait_for_intro_dialog(program)
    assert dialog["logo"] == ["Tervolin Twinsift"]
    assert texts["dialogs.intro.title"] in dialog["text"]
    assert dialog["label"] == texts["dialogs.intro.show-again"]
    assert dialog["ticked"] is False
    assert dialog["buttons"] == [texts["dialogs.intro.ok"]]
    save_screenshot(program, f"welcome-dialog-{language.split('.')[0]}.png")

    click_text(program, texts["dialogs.intro.ok"], DIALOG)
    wait_until(lambda: frame(program)["dialogs"] == 0)
    wait_for_home(program, texts)
    save_screenshot(program, f"home-{language.split('.')[0]}.png")


@pytest.mark.parametrize("tick", [False, True], ids=["left-unticked", "ticked"])
def test_ok_stores_the_choice_and_the_next_start_follows_it(start, home, tick):
    first = start()
    assert wait_for_intro_dialog(first)["ticked"] is False
    # Loading the default writes nothing: the key appears only once the user has answered.
    assert "show_intro" not in stored(home)
    if tick:
        click_text(first, EN["dialogs.intro.show-again"], DIALOG)
        wait_until(lambda: intro_dialog(first)["ticked"])
    click_text(first, EN["dialogs.intro.ok"], DIALOG)
    wait_until(lambda: frame(first)["dialogs"] == 0)
    wait_until(lambda: stored(home).get("show_intro", "missing") is tick)
    first.quit()

    second = start()
    if tick:
        # Back again, and unticked again: every answer has to be given anew.
        assert wait_for_intro_dialog(second)["ticked"] is False
    else:
        open_home(second)
        assert_for_a_while(lambda: frame(second)["dialogs"] == 0)
    assert stored(home)["show_intro"] is tick


# What an earlier version of the page kept in the web view's local storage, one of every value.
LOCAL_COPIES = {
    "show_intro": False,
    "selected_drives": [
        {"Name": "/", "DriveType": 3, "FreeSpace": 1000, "Size": 2000, "VolumeName": None, "FileSystem": "ext4"}
    ],
    "last_scan": "2026-12-14T10:00:00.000Z",
    "analysis_history": [{"date": "2026-12-14T10:00:00.000Z"}],
    "dedupe_results": [
        {
            "date": "2026-12-14T10:05:00.000Z",
            "space_saved": 4096,
            "groups": [
                {
                    "extension": "jpg",
                    "original": "/home/anna/Bilder/Urlaub ä€𝄞.jpg",
                    "linked": [
                        {
                            "original": "/home/anna/Bilder/Urlaub ä€𝄞.jpg",
                            "path": "/home/anna/Kopie/Urlaub ä€𝄞.jpg",
                            "date": "2026-12-14T10:05:00.000Z",
                            "file_extension": "jpg",
                            "file_size": 4096,
                        }
                    ],
                    "errors": [],
                    "file_size": 4096,
                    "space_saved": 4096,
                    "hash": "fedcba9876543210fedcba9876543210",
                }
            ],
        }
    ],
    "failed_deletes": ["0123456789abcdef0123456789abcdef"],
    "removed_duplicates": [],
}

LEFT_IN_LOCAL_STORAGE = "return Object.keys(arguments[0]).filter((k) => localStorage.getItem(k) !== null)"


def reload_with_local_copies(program, values):
    """Puts `values` into local storage as JSON texts, as that version did, and reloads at "/"."""
    program.script(
        "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, JSON.stringify(v));",
        values,
    )
    reload_at(program, "/")


def test_values_left_in_local_storage_move_into_the_store(start, home):
    first = start()
    wait_for_intro_dialog(first)
    reload_with_local_copies(first, LOCAL_COPIES)
    wait_for_home(first, EN)
    wait_until(lambda: stored(home) == LOCAL_COPIES)
    wait_until(lambda: first.script(LEFT_IN_LOCAL_STORAGE, LOCAL_COPIES) == [])
    # The moved show_intro is the one the page goes by.
    assert_for_a_while(lambda: frame(first)["dialogs"] == 0)
    first.quit()

    second = start()
    open_home(second)
    assert_for_a_while(lambda: frame(second)["dialogs"] == 0)
    assert second.script(LEFT_IN_LOCAL_STORAGE, LOCAL_COPIES) == []
    assert stored(home) == LOCAL_COPIES


def test_a_value_in_the_store_wins_over_a_local_copy_which_stays(start, home):
    seed_store(home, {"show_intro": True, "failed_deletes": ["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"]})
    program = start()
    wait_for_intro_dialog(program)
    local = {"show_intro": False, "failed_deletes": ["bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"]}
    reload_with_local_copies(program, local)
    wait_for_intro_dialog(program)
    assert program.script(LEFT_IN_LOCAL_STORAGE, local) == ["show_intro", "failed_deletes"]
    assert stored(home) == {"show_intro": True, "failed_deletes": ["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"]}


@pytest.mark.parametrize(
    "path, heading, selected",
    [
        ("/history", EN["screens.history.title"], [False, True]),
        ("/help", "Help", [False, False]),
        ("/error", EN["screens.error.title"], [False, False]),
        ("/", EN["screens.home.initial.title"], [True, False]),
    ],
)
def test_a_reload_at_a_route_shows_that_route(start, home, path, heading, selected):
    seed_store(home, {"show_intro": False})
    program = start()
    reload_at(program, path)
    shown = wait_for_frame(program, heading)
    assert [link["selected"] for link in shown["links"]] == selected


def test_the_navigation_links_switch_the_route_and_mark_their_link(start, home):
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program)
    click_text(program, EN["navigation.backup"], "//nav")
    shown = wait_for_frame(program, EN["screens.history.title"])
    assert program.driver.current_url == PAGE + "/history"
    assert [link["selected"] for link in shown["links"]] == [False, True]

    click_text(program, EN["navigation.home"], "//nav")
    shown = wait_for_home(program, EN)
    assert program.driver.current_url == PAGE + "/"
    assert [link["selected"] for link in shown["links"]] == [True, False]


def test_the_navigation_entries_are_rows_right_under_the_logo(start, home):
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program)
    logo, links = program.script(
        """
        const nav = document.querySelector('nav');
        const box = (e) => { const b = e.getBoundingClientRect(); return {top: b.top, bottom: b.bottom, height: b.height}; };
        return [box(nav.querySelector('img')), [...nav.querySelectorAll('a')].map(box)];
        """
    )
    # A dense list entry is a line of text with its icon: about 40 pixels.
    assert [link["height"] < 64 for link in links] == [True, True]
    assert links[0]["top"] - logo["bottom"] < 40
    assert links[1]["top"] == links[0]["bottom"]


def test_no_context_menu_and_no_text_selection(start, home):
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program)
    driver = program.driver
    heading = driver.find_element(By.CSS_SELECTOR, "main h1")

    program.script(
        """
        window.__menus = [];
        window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
        """
    )
    ActionChains(driver).context_click(heading).perform()
    wait_until(lambda: program.script("return window.__menus.length") > 0)
    assert program.script("return window.__menus") == [True]

    for event in ("contextmenu", "selectstart"):
        # dispatchEvent answers false when a listener cancelled the event.
        assert (
            program.script(
                "return arguments[0].dispatchEvent(new Event(arguments[1], {bubbles: true, cancelable: true}))",
                heading,
                event,
            )
            is False
        )

    def drag_across_heading():
        program.script("window.getSelection().removeAllRanges()")
        width = heading.size["width"]
        ActionChains(driver).move_to_element_with_offset(heading, -width // 2 + 2, 0).click_and_hold().move_by_offset(
            width - 4, 0
        ).release().perform()
        return program.script("return window.getSelection().toString()")

    assert drag_across_heading() == ""
    # The same drag selects the heading once the page's listener cannot see the event: the drag
    # above really was one that selects.
    program.script("window.addEventListener('selectstart', (e) => e.stopImmediatePropagation(), {capture: true})")
    assert drag_across_heading() == EN["screens.home.initial.title"]


# How an error escapes React: thrown by a timer of a script of the page's own (a script that
# WebDriver runs has no file name to report), or a promise rejected with it and left unhandled.
THROWS = {
    "uncaught": """
        const script = document.createElement('script');
        script.src = URL.createObjectURL(
          new Blob(['setTimeout(() => { throw window.__thrown; });'], {type: 'text/javascript'}));
        document.head.append(script);
    """,
    "rejected": "Promise.reject(window.__thrown);",
}


def let_error_escape(program, kind, message):
    """Lets an Error with `message` escape React as `kind` says; returns the error's stack."""
    return program.script(
        "window.__thrown = new Error(arguments[0]);" + THROWS[kind] + "return window.__thrown.stack;",
        message,
    )


@pytest.mark.parametrize("kind", THROWS)
def test_an_error_outside_react_shows_the_error_screen_until_tried_again(start, home, kind):
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program)
    message = f"boom-{uuid.uuid4()}"
    stack = let_error_escape(program, kind, message)

    wait_until(lambda: frame(program)["alert"])
    assert frame(program)["links"] is None  # the error screen replaces the whole window
    alert = program.driver.find_element(By.XPATH, ALERT)
    # The screen fades in; Selenium reads no text while it is transparent.
    wait_until(lambda: EN["error-screen.description"] in alert.text)
    assert alert.text.startswith(
        EN["error-screen.title"] + EN["error-screen.description"] + EN["error-screen.details"]
    )
    details = alert.find_element(By.CSS_SELECTOR, "textarea:not([aria-hidden])")
    assert not details.is_displayed()
    click_text(program, EN["error-screen.details"], ALERT)
    wait_until(details.is_displayed)
    assert details.get_property("value") == f"Error: {message}\n {stack}"
    save_screenshot(program, f"error-screen-{kind}.png")

    # Trying again loads the page anew at "/", the address it already had.
    new_document_after(program, lambda: click_text(program, EN["error-screen.try-again"], ALERT))
    assert program.driver.current_url == PAGE + "/"
    wait_for_home(program, EN)
    assert frame(program)["alert"] is False


def logged_line(kind, message, stack):
    if kind == "uncaught":
        # The event's own message, which WebKit writes as the error's name and message.
        return re.compile(
            rf"Unhandled Exception: Error: {message} at blob:twinsift://localhost/[0-9a-f-]+:1:\d+, Error: {message}\n"
        )
    # The stack spans lines, which the log writes as visible escapes so that the record stays one
    # line; the doubled closing brace is what the log has always written.
    one_line = stack.replace("\\", "\\\\").replace("\n", "\\n")
    return re.compile(re.escape(f"Unhandled Exception: {message} at {one_line}, Error: {message}}}\n"))


@pytest.mark.parametrize(
    "kind",
    [
        "uncaught",
        "rejected",
    ],
)
def test_an_error_outside_react_reaches_the_log(start, home, kind):
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program)
    message = f"boom-{uuid.uuid4()}"
    stack = let_error_escape(program, kind, message)
    # A record is written whole, in one write.
    wait_until(lambda: home.log_file.exists() and "Unhandled Exception: " in home.log_file.read_text())
    assert logged_line(kind, message, stack).search(home.log_file.read_text())


def test_a_rejection_with_a_text_is_silenced(start, home):
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program)
    message = f"refused-{uuid.uuid4()}"
    program.script("Promise.reject(arguments[0]);", message)
    assert_for_a_while(lambda: not frame(program)["alert"])
    assert frame(program)["heading"] == EN["screens.home.initial.title"]
    # A record sent afterwards reaches the log after anything the rejection would have logged.
    marker = f"after-{uuid.uuid4()}"
    assert program.invoke("plugin:log|log", {"level": 3, "message": marker}) == ("ok", None)
    wait_until(lambda: home.log_file.exists() and marker in home.log_file.read_text())
    assert message not in home.log_file.read_text()


@pytest.mark.parametrize(
    "level, method", [(1, "log"), (2, "debug"), (3, "info"), (4, "warn"), (5, "error")]
)
def test_a_back_end_record_reaches_the_console_at_its_level(start, home, level, method):
    seed_store(home, {"show_intro": False})
    program = start()
    open_home(program)
    # WebKit's WebDriver cannot read the console, so the console reports to the test.
    program.script(
        """
        window.__console = [];
        for (const method of ['log', 'debug', 'info', 'warn', 'error']) {
          const original = console[method];
          console[method] = (...args) => {
            window.__console.push([method, args.map(String).join(' ')]);
            original.apply(console, args);
          };
        }
        """
    )
    message = f"rec-{uuid.uuid4()}"
    assert program.invoke("plugin:log|log", {"level": level, "message": message}) == ("ok", None)
    wait_until(lambda: any(message in text for _, text in program.script("return window.__console")))
    # A second record behind it: once that has arrived, the first cannot be written twice any more.
    marker = f"after-{uuid.uuid4()}"
    program.invoke("plugin:log|log", {"level": 5, "message": marker})
    wait_until(lambda: any(marker in text for _, text in program.script("return window.__console")))
    assert [m for m, text in program.script("return window.__console") if message in text] == [method]
