"""The page in the window as a user sees it: what the frame and the home page show, the welcome
dialog, clicks on texts, loading the page anew, and the page's own performance marks.

Texts are compared with textContent, as written, not as the theme's capitals show them."""
from selenium.common.exceptions import NoSuchFrameException
from selenium.webdriver.common.by import By

from page_texts import TEXTS
from waiting import wait_until

# XPaths of the places a click is looked for in.
DIALOG = '//*[@role="dialog"]'
MAIN = "//main"


def frame(program) -> dict:
    """What the frame shows now: the navigation column's logo and links (text, address,
    selected, disabled), the heading of the route in <main>, its buttons apart from the tiles
    (text, disabled), the home page's category tiles (the buttons with a picture: title,
    disabled), and the open dialogs."""
    return program.script(
        """
        const nav = document.querySelector('nav');
        const main = document.querySelector('main');
        const heading = main && main.querySelector('h1');
        return {
          logo: nav ? [...nav.querySelectorAll('img')].map((i) => i.alt) : null,
          links: nav ? [...nav.querySelectorAll('a')].map((a) => ({
            text: a.textContent, href: a.getAttribute('href'),
            selected: a.classList.contains('Mui-selected') || a.getAttribute('aria-selected') === 'true',
            disabled: a.classList.contains('Mui-disabled') || a.getAttribute('aria-disabled') === 'true',
          })) : null,
          heading: heading ? heading.textContent : null,
          buttons: main ? [...main.querySelectorAll('button')].filter((b) => !b.querySelector('img'))
            .map((b) => ({text: b.textContent, disabled: b.disabled})) : [],
          tiles: main ? [...main.querySelectorAll('button')].filter((b) => b.querySelector('img'))
            .map((b) => ({
              // The title; the footer with the tile's numbers is there only in wide windows.
              text: [...b.querySelectorAll('.MuiTypography-root')]
                .find((t) => !t.closest('[data-testid="tile-footer"]')).textContent,
              disabled: b.disabled,
            })) : [],
          dialogs: document.querySelectorAll('[role="dialog"]').length,
          alert: document.querySelector('[role="alert"]') !== null,
        };
        """
    )


def wait_for_frame(program, heading=None) -> dict:
    """Waits until the navigation column is there with both links and, if given, <main> shows
    `heading`; returns frame()."""
    return wait_until(
        lambda: (f := frame(program))["links"]
        and len(f["links"]) == 2
        and (heading is None or f["heading"] == heading)
        and f
    )


def wait_for_home(program, texts, seconds=20.0) -> dict:
    """Waits for the home route in the frame as it starts: its heading and the six category
    tiles, all disabled before a scan."""
    return wait_until(
        lambda: (f := frame(program))["links"]
        and f["heading"] == texts["screens.home.initial.title"]
        and [tile["disabled"] for tile in f["tiles"]] == [True] * 6
        and f,
        seconds,
    )


def open_home(program, texts=None) -> dict:
    """Waits for the home route as the program opens it (in English unless `texts` says
    otherwise) and returns frame()."""
    return wait_for_home(program, TEXTS["en"] if texts is None else texts)


def home_status(program) -> dict:
    """The home page's status block: the heading and the line under it, as textContent."""
    return program.script(
        """
        const heading = document.querySelector('main h1');
        const line = heading && heading.nextElementSibling;
        return {heading: heading ? heading.textContent : null, line: line ? line.textContent : null};
        """
    )


def wait_for_heading(program, heading, seconds=20.0) -> dict:
    """Waits until <main> shows `heading`; returns home_status()."""
    try:
        return wait_until(lambda: (s := home_status(program))["heading"] == heading and s, seconds)
    except AssertionError as missed:
        # What the page shows instead tells a stuck command from a click that went nowhere.
        shown = program.script(
            "const main = document.querySelector('main');"
            "return {text: main ? main.innerText : null,"
            " buttons: main ? [...main.querySelectorAll('button')].map((b) => [b.textContent, b.disabled]) : [],"
            " marks: performance.getEntriesByType('mark').map((m) => [m.name, Math.round(m.startTime)])};"
        )
        raise AssertionError(f"heading {heading!r} not shown in {seconds} s; the page shows {shown}") from missed


def new_document_after(program, action):
    """Marks the document, runs `action` (which makes the window load the page anew) and waits
    until a new, fully loaded document is there. A script sent while the old one unloads fails
    with NoSuchFrameException (its callback never comes); that is part of the swap, not an error."""
    program.script("window.__beforeReload = true;")
    action()

    def loaded():
        try:
            return program.script(
                "return window.__beforeReload === undefined && document.readyState === 'complete'"
            )
        except NoSuchFrameException:
            return False

    wait_until(loaded)


def reload_at(program, path):
    """Loads the page anew at `path`, as a reload there does (the program answers every route
    with the page), and waits for the new document."""
    new_document_after(
        program,
        lambda: program.script("history.pushState({}, '', arguments[0]); location.reload();", path),
    )
    assert program.driver.current_url == "twinsift://localhost" + path


def intro_dialog(program):
    """The welcome dialog's texts and state, or None while none is open."""
    return program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        if (!dialog) return null;
        const box = dialog.querySelector('input[type="checkbox"]');
        return {
          text: dialog.textContent,
          logo: [...dialog.querySelectorAll('img')].map((i) => i.alt),
          label: box ? box.closest('label').textContent : null,
          ticked: box ? box.checked : null,
          buttons: [...dialog.querySelectorAll('button')].map((b) => b.textContent),
        };
        """
    )


def wait_for_intro_dialog(program):
    return wait_until(lambda: intro_dialog(program))


def dialog_rows(program):
    """The open dialog's grid rows: each cell's text, and of a cell with a short reason and a
    message beneath it, those two lines."""
    return program.script(
        """
        const dialog = document.querySelector('[role="dialog"]');
        if (!dialog) return [];
        return [...dialog.querySelectorAll('tbody tr')]
          .filter((tr) => tr.querySelectorAll('td').length > 1)
          .map((tr) => [...tr.querySelectorAll('td')].flatMap((cell) => {
            const lines = [...cell.querySelectorAll('.MuiTypography-root')];
            return lines.length > 0 ? lines.map((line) => line.textContent) : [cell.textContent.trim()];
          }));
        """
    )


def alert_texts(program):
    """The texts of the alerts in <main>, in order."""
    return program.script(
        "return [...document.querySelectorAll('main [role=\"alert\"]')].map((a) => a.textContent);"
    )


def click_text(program, text, within="//body"):
    """Clicks the element inside `within` (an XPath) whose own text is `text`, as a user would."""
    program.driver.find_element(By.XPATH, f'{within}//*[normalize-space(text())="{text}"]').click()


def page_mark(program, name, kind="mark"):
    """The page's latest performance mark `name` (its moment, ms on the page's clock), or with
    kind "measure" the latest measure's duration; None while there is none."""
    return program.script(
        "const found = performance.getEntriesByName(arguments[0], arguments[1]);"
        "const last = found[found.length - 1];"
        "return last ? (arguments[1] === 'mark' ? last.startTime : last.duration) : null;",
        name,
        kind,
    )


def page_mark_after(program, name, after, seconds=600):
    """The moment of mark `name`, once it lies after the moment `after`."""
    return wait_until(
        lambda: (lambda at: at if at is not None and at > after else None)(page_mark(program, name)),
        seconds,
    )
