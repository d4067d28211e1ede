"""End-to-end tests of the desktop program in its real window.

WebKit's WebDriver (WebKitWebDriver) starts `tervolin-twinsift-automation` with "--automation"
and drives its window; the tests run under Xvfb (see run-e2e.sh). Every program started here
gets a temporary HOME and XDG folders of its own, never the user's, and no session bus: on a
shared bus the program's second start (another test's, or another test run's) would hand over to
the first and bring its window forward instead of starting.

The program's path comes from TWINSIFT_AUTOMATION_PROGRAM.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.common.exceptions import NoSuchFrameException
from selenium.webdriver.common.by import By
from selenium.webdriver.webkitgtk.options import Options

PRODUCT_NAME = "Tervolin Twinsift"
WEBDRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"


def automation_program():
    program = os.environ.get("TWINSIFT_AUTOMATION_PROGRAM")
    if not program or not Path(program).is_file():
        pytest.fail("TWINSIFT_AUTOMATION_PROGRAM must name the built tervolin-twinsift-automation")
    return program


class Home:
    """A user's folders for one or more starts of the program."""

    def __init__(self, root: Path):
        self.root = root
        self.home = root / "home"
        self.data = root / "data"
        self.cache = root / "cache"
        self.config = root / "config"
        self.runtime = root / "runtime"
        for folder in (self.home, self.data, self.cache, self.config, self.runtime):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)

    @property
    def app_data(self) -> Path:
        return self.data / "com.tervolin.twinsift"

    @property
    def log_file(self) -> Path:
        return self.app_data / "logs" / f"{PRODUCT_NAME}.log"

    def environment(self, language: str) -> dict:
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "XDG_"))}
        env.update(
            HOME=str(self.home),
            XDG_DATA_HOME=str(self.data),
            XDG_CACHE_HOME=str(self.cache),
            XDG_CONFIG_HOME=str(self.config),
            XDG_RUNTIME_DIR=str(self.runtime),
            # An address where no bus listens: GLib then runs the program as one of many.
            DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.root / 'no-session-bus'}",
            LANG=language,
        )
        env.pop("LANGUAGE", None)
        return env


class Program:
    """One start of the program under WebDriver. `output` is what the program and the driver
    wrote to standard output and standard error."""

    def __init__(self, home: Home, language: str = "C", environment=None):
        self.home = home
        self.output = home.root / f"output-{time.monotonic_ns()}.log"
        options = Options()
        options.binary_location = automation_program()
        options.add_argument("--automation")
        # The driver checks the name that the program gives its automation session.
        options.set_capability("browserName", PRODUCT_NAME)
        saved = dict(os.environ)
        environment = {**home.environment(language), **(environment or {})}
        os.environ.clear()
        os.environ.update(environment)
        try:
            self.driver = webdriver.WebKitGTK(
                executable_path=WEBDRIVER, options=options, service_log_path=str(self.output)
            )
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.ended = False
        self.driver.set_script_timeout(30)
        wait_until(lambda: self.driver.execute_script("return document.readyState") == "complete")

    def invoke(self, name, args=None):
        """Calls a command through the page's bridge: ("ok", value) or ("error", text)."""
        return tuple(
            self.driver.execute_async_script(
                """
                const [name, args, done] = arguments;
                window.twinsift.invoke(name, args === null ? undefined : args).then(
                  (value) => done(["ok", value]),
                  (error) => done(["error", typeof error === "string" ? error : "not a string: " + String(error)]));
                """,
                name,
                args,
            )
        )

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def pid(self):
        """The program's own process (not the driver's, nor the web view's helpers)."""
        program = Path(automation_program()).resolve()

        def found():
            for pid in descendants(self.driver.service.process.pid):
                try:
                    if Path(f"/proc/{pid}/exe").resolve() == program:
                        return pid
                except OSError:
                    pass
            return None

        return wait_until(found)

    def output_text(self):
        return self.output.read_text(errors="replace") if self.output.exists() else ""

    def quit(self):
        """Ends the session and waits until the program and its web processes have ended: they
        write into the home (the shader cache) until they exit, which a removal must follow.
        Once is enough: a driver asked again only retries its connection a while."""
        if self.ended:
            return
        self.ended = True
        try:
            processes = descendants(self.driver.service.process.pid)
        except Exception:  # no driver process any more
            processes = []
        try:
            self.driver.quit()
        except Exception:  # the program may have ended already
            pass
        deadline = time.monotonic() + 10
        while any(running(pid) for pid in processes) and time.monotonic() < deadline:
            time.sleep(0.05)


def process_state(pid):
    """(parent pid, state letter) of a process, or None once it is gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[1]), fields[0]


def running(pid):
    state = process_state(pid)
    return state is not None and state[1] not in "ZX"


def descendants(pid):
    """Every process below `pid` now."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and (state := process_state(entry.name)) is not None:
            parents[int(entry.name)] = state[0]
    found, frontier = [], [pid]
    while frontier:
        children = [child for child, parent in parents.items() if parent in frontier]
        found += children
        frontier = children
    return found


def wait_until(condition, seconds=20.0, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("condition not met in time")
        time.sleep(step)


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


def screenshot_folder():
    folder = os.environ.get("TWINSIFT_E2E_SCREENSHOTS")
    return Path(folder) if folder else None


def read_json(path: Path):
    return json.loads(path.read_text())


# The texts are those of ui/src/i18n/en.ts and de.ts that the frame, the home page and the
# restore page show; the page reads the German table for any German locale and the English one
# for every other.
STORE_FILE = ".atoms-storage.dat"
TEXTS = {
    "en": {
        "navigation.home": "Home",
        "navigation.backup": "Restore",
        "screens.home.initial.title": "FIND DUPLICATES",
        "screens.home.initial.description": "Scan for duplicate files!",
        "screens.home.actions.select-drives": "Select Drive(s)",
        "screens.home.actions.start-search": "Start Scan",
        "screens.home.actions.delete": "Delete Duplicates",
        "screens.home.actions.finish": "Done",
        "screens.home.actions.finish-process": "Done",
        "screens.home.searching.title": "SCANNING",
        "screens.home.scan-finished.title-after": "DUPLICATES FOUND",
        "screens.home.scan-finished.description-before": "These occupy ",
        "screens.home.scan-finished.description-after": " disk space.",
        "screens.home.finished-none.title": "No Duplicates",
        "screens.home.finished-none.description": "No duplicates were found on the selected drive.",
        "screens.home.optimizing.title": "DELETING",
        "screens.home.optimizing-finished.title": "DUPLICATES DELETED",
        "screens.home.optimizing-finished.description-after": " disk space reclaimed.",
        "screens.home.optimizing-finished.title-partly": "DUPLICATES PARTLY DELETED",
        "screens.home.optimizing-finished.title-none": "NO DUPLICATES DELETED",
        "screens.home.not-replaced.summary_one": "1 copy could not be replaced.",
        "screens.home.not-replaced.summary_other": "{{count}} copies could not be replaced.",
        "screens.home.not-replaced.show": "Show why",
        "dialogs.dedupe-failures.title": "Copies Not Replaced",
        "dialogs.dedupe-failures.path": "Path",
        "dialogs.dedupe-failures.reason": "Reason",
        "dialogs.dedupe-failures.close": "Close",
        "dialogs.dedupe-failures.reasons.permissions-differ": "The file has other permissions than the original.",
        "screens.home.error.title": "Error",
        "screens.home.error.description": "Please try again later.",
        "screens.home.error.details": "Details",
        "screens.home.error.reset": "Reset",
        "screens.home.tiles.documents": "Documents",
        "screens.home.tiles.audio": "Audio",
        "screens.home.tiles.videos": "Videos",
        "screens.home.tiles.images": "Images",
        "screens.home.tiles.archives": "Archives",
        "screens.home.tiles.others": "Others",
        "dialogs.drives.title": "Which drives would you like to scan?",
        "dialogs.drives.ok": "OK",
        "dialogs.scan-details.title": "Found Duplicates",
        "dialogs.scan-details.ok": "OK",
        "dialogs.scan-details.grid.file": "File",
        "dialogs.scan-details.grid.files": "Files",
        "dialogs.scan-details.grid.size": "Size",
        "screens.history.title": "Restore",
        "screens.history.description": "Overview of past optimizations",
        "screens.history.restore": "Restore",
        "screens.history.reverting.title": "Restoring",
        "screens.history.reverting.description": "Duplicates are being restored. Please wait...",
        "screens.history.not-restored.summary_one": "1 file could not be restored.",
        "screens.history.not-restored.summary_other": "{{count}} files could not be restored.",
        "screens.history.not-restored.show": "Show",
        "screens.history.grid.group": "Group",
        "screens.history.grid.size": "Size",
        "screens.error.title": "Error",
        "dialogs.intro.title": "Welcome to Tervolin Twinsift!",
        "dialogs.intro.show-again": "Show dialog next time",
        "dialogs.intro.ok": "OK",
        "error-screen.title": "Error",
        "error-screen.description": "Something went wrong. Please try again later.",
        "error-screen.details": "Details",
        "error-screen.try-again": "Try again",
    },
    "de": {
        "navigation.home": "Übersicht",
        "navigation.backup": "Wiederherstellen",
        "screens.home.initial.title": "DUPLIKATE SUCHEN",
        "screens.home.initial.description": "Analyse auf doppelte Dateien starten!",
        "screens.home.actions.select-drives": "Laufwerk(e) auswählen",
        "screens.home.actions.start-search": "Suche starten",
        "screens.home.actions.delete": "Duplikate entfernen",
        "screens.home.actions.finish": "Fertig",
        "screens.home.actions.finish-process": "Fertig",
        "screens.home.searching.title": "SUCHE LÄUFT",
        "screens.home.scan-finished.title-after": "DUPLIKATE GEFUNDEN",
        "screens.home.scan-finished.description-before": "Diese belegen ",
        "screens.home.scan-finished.description-after": " Speicherplatz.",
        "screens.home.finished-none.title": "Keine Duplikate gefunden",
        "screens.home.finished-none.description": "Es konnten keine Duplikate gefunden werden.",
        "screens.home.optimizing.title": "LÖSCHEN LÄUFT",
        "screens.home.optimizing-finished.title": "DUPLIKATE GELÖSCHT",
        "screens.home.optimizing-finished.description-after": " Speicherplatz gewonnen.",
        "screens.home.optimizing-finished.title-partly": "DUPLIKATE TEILWEISE GELÖSCHT",
        "screens.home.optimizing-finished.title-none": "KEINE DUPLIKATE GELÖSCHT",
        "screens.home.not-replaced.summary_one": "1 Kopie konnte nicht ersetzt werden.",
        "screens.home.not-replaced.summary_other": "{{count}} Kopien konnten nicht ersetzt werden.",
        "screens.home.not-replaced.show": "Gründe anzeigen",
        "dialogs.dedupe-failures.title": "Nicht ersetzte Kopien",
        "dialogs.dedupe-failures.path": "Pfad",
        "dialogs.dedupe-failures.reason": "Grund",
        "dialogs.dedupe-failures.close": "Schließen",
        "dialogs.dedupe-failures.reasons.permissions-differ": "Die Datei hat andere Zugriffsrechte als das Original.",
        "screens.home.error.title": "Fehler",
        "screens.home.error.description": "Bitte versuchen Sie es später erneut.",
        "screens.home.error.details": "Details",
        "screens.home.error.reset": "Zurücksetzen",
        "screens.home.tiles.documents": "Dokumente",
        "screens.home.tiles.audio": "Audio",
        "screens.home.tiles.videos": "Videos",
        "screens.home.tiles.images": "Bilder",
        "screens.home.tiles.archives": "Archive",
        "screens.home.tiles.others": "Andere",
        "dialogs.drives.title": "Welche Laufwerke sollen durchsucht werden?",
        "dialogs.drives.ok": "Ok",
        "dialogs.scan-details.title": "Gefundene Duplikate",
        "dialogs.scan-details.ok": "Ok",
        "dialogs.scan-details.grid.file": "Datei",
        "dialogs.scan-details.grid.files": "Dateien",
        "dialogs.scan-details.grid.size": "Größe",
        "screens.history.title": "Wiederherstellen",
        "screens.history.description": "Übersicht vergangener Optimierungen",
        "screens.history.restore": "Wiederherstellen",
        "screens.history.reverting.title": "Wiederherstellung",
        "screens.history.reverting.description": "Duplikate werden wiederhergestellt. Bitte warten...",
        "screens.history.not-restored.summary_one": "1 Datei konnte nicht wiederhergestellt werden.",
        "screens.history.not-restored.summary_other": "{{count}} Dateien konnten nicht wiederhergestellt werden.",
        "screens.history.not-restored.show": "Anzeigen",
        "screens.history.grid.group": "Gruppe",
        "screens.history.grid.size": "Größe",
        "screens.error.title": "Fehler",
        "dialogs.intro.title": "Willkommen beim Tervolin Twinsift!",
        "dialogs.intro.show-again": "Dialog beim nächsten Mal anzeigen",
        "dialogs.intro.ok": "Ok",
        "error-screen.title": "Fehler",
        "error-screen.description": "Es ist ein Fehler aufgetreten. Bitte versuchen Sie es später erneut.",
        "error-screen.details": "Details",
        "error-screen.try-again": "Nochmal versuchen",
    },
}


def seed_store(home: Home, values: dict):
    """Writes the page's store file before a start, as an earlier run would have left it."""
    home.app_data.mkdir(parents=True, exist_ok=True)
    (home.app_data / STORE_FILE).write_text(json.dumps(values))


def stored(home: Home) -> dict:
    """The page's store file as it is now; {} while it is missing or half written."""
    try:
        return read_json(home.app_data / STORE_FILE)
    except (OSError, ValueError):
        return {}


def frame(program) -> dict:
    """What the frame shows now: the navigation column's logo and links (text, address,
    selected, disabled), the heading of the route in <main>, its buttons apart from the tiles
    (text, disabled), the home page's category tiles (the buttons with a picture: title,
    disabled), and the open dialogs. Texts are textContent, as written, not as the theme's
    capitals show them."""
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
    return wait_until(lambda: (s := home_status(program))["heading"] == heading and s, seconds)


SIZE_UNITS = ["B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"]


def size_text(count: int) -> str:
    """A byte count as the page writes it: decimal units (1 kB = 1000 B), rounded half up to at
    most two decimals, no trailing zeros."""
    exponent = 0
    while exponent < len(SIZE_UNITS) - 1 and count >= 1000 ** (exponent + 1):
        exponent += 1
    if exponent == 0:
        return f"{count} B"
    unit = 1000**exponent
    hundredths = (count * 200 + unit) // (2 * unit)
    if hundredths >= 100_000 and exponent < len(SIZE_UNITS) - 1:
        exponent, hundredths = exponent + 1, 100
    whole, fraction = divmod(hundredths, 100)
    decimals = f"{fraction:02d}".rstrip("0")
    return f"{whole}.{decimals} {SIZE_UNITS[exponent]}" if decimals else f"{whole} {SIZE_UNITS[exponent]}"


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


def open_home(program, texts=TEXTS["en"]) -> dict:
    """Waits for the home route as the program opens it and returns frame()."""
    return wait_for_home(program, texts)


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


def assert_for_a_while(condition, seconds=1.5):
    """What must not happen can only be watched for a while: `condition` holds all that time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        assert condition()
        time.sleep(0.1)


def click_text(program, text, within="//body"):
    """Clicks the element inside `within` (an XPath) whose own text is `text`, as a user would."""
    program.driver.find_element(By.XPATH, f'{within}//*[normalize-space(text())="{text}"]').click()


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


# The drive dialog of the home page, as a user goes through it.
DIALOG = '//*[@role="dialog"]'
MAIN = "//main"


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
