"""One start of the desktop program under WebKit's WebDriver (WebKitWebDriver), which starts
`tervolin-twinsift-automation` with "--automation" and drives its window.

The program's path comes from TWINSIFT_AUTOMATION_PROGRAM; it runs in a test's own Home (see
user_home.py), with no session bus: on a shared bus the program's second start (another test's,
or another test run's) would hand over to the first and bring its window forward instead of
starting."""
import os
import shutil
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

from processes import descendants, running
from user_home import PRODUCT_NAME, Home
from waiting import wait_until

WEBDRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"


def automation_program():
    program = os.environ.get("TWINSIFT_AUTOMATION_PROGRAM")
    if not program or not Path(program).is_file():
        pytest.fail("TWINSIFT_AUTOMATION_PROGRAM must name the built tervolin-twinsift-automation")
    return program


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
