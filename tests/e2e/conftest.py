"""End-to-end tests of the desktop program in its real window.

WebKit's WebDriver (WebKitWebDriver) starts `tervolin-twinsift-automation` with "--automation"
and drives its window; the tests run under Xvfb (see run-e2e.sh). Every program started here
gets a temporary HOME and XDG folders of its own, never the user's.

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
            LANG=language,
        )
        env.pop("LANGUAGE", None)
        return env


class Program:
    """One start of the program under WebDriver. `output` is what the program and the driver
    wrote to standard output and standard error."""

    def __init__(self, home: Home, language: str = "C"):
        self.home = home
        self.output = home.root / f"output-{time.monotonic_ns()}.log"
        options = Options()
        options.binary_location = automation_program()
        options.add_argument("--automation")
        # The driver checks the name that the program gives its automation session.
        options.set_capability("browserName", PRODUCT_NAME)
        saved = dict(os.environ)
        environment = home.environment(language)
        os.environ.clear()
        os.environ.update(environment)
        try:
            self.driver = webdriver.WebKitGTK(
                executable_path=WEBDRIVER, options=options, service_log_path=str(self.output)
            )
        finally:
            os.environ.clear()
            os.environ.update(saved)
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

    def output_text(self):
        return self.output.read_text(errors="replace") if self.output.exists() else ""

    def quit(self):
        try:
            self.driver.quit()
        except Exception:  # the program may have ended already
            pass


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
    """start(language="C") starts the program in the test's home; all are quit at the end."""
    started = []

    def starter(language="C"):
        program = Program(home, language)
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
