"""One program per data folder: a second start either hands over to the running program (on a
session bus) or tells the user and ends (the data folder's lock), and never touches what the
running program keeps."""
import shutil
import subprocess

import pytest

from page import open_home
from page_texts import TEXTS
from processes import running
from user_home import STORE_FILE, seed_store
from waiting import wait_until
from window_program import automation_program
from x_windows import Display

BUS_NAME = "com.tervolin.twinsift"


@pytest.fixture
def session_bus(home):
    """A session bus of the test's own, with no services to start: its address."""
    daemon = shutil.which("dbus-daemon")
    if daemon is None:
        pytest.fail("dbus-daemon is missing (scripts/install-deps.sh installs it)")
    config = home.root / "session-bus.conf"
    config.write_text(
        f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={home.root / "session-bus"}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
    )
    bus = subprocess.Popen(
        [daemon, f"--config-file={config}", "--nofork", "--print-address=1"],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    try:
        yield bus.stdout.readline().strip()
    finally:
        bus.terminate()
        bus.wait(timeout=10)


def kept_files(home):
    """What the running program keeps, apart from its log (which it may write at any time):
    every file of the data folder with its bytes and modification time."""
    return {
        str(path.relative_to(home.app_data)): (path.read_bytes(), path.stat().st_mtime_ns)
        for path in sorted(home.app_data.rglob("*"))
        if path.is_file() and path != home.log_file
    }


def test_without_a_bus_a_second_start_tells_the_user_and_ends(home, start):
    seed_store(home, {"show_intro": False, "selected_drives": []})
    # A German user: the message box speaks German, standard error stays English.
    environment_language = "de_DE.UTF-8"
    first = start(environment_language)
    open_home(first, TEXTS["de"])
    first_pid = first.pid()
    before = kept_files(home)
    assert STORE_FILE in before and "instance.lock" in before

    errors = home.root / "second-start.err"
    with errors.open("w") as stderr, Display() as display:
        second = subprocess.Popen(
            [automation_program()],
            env=home.environment(environment_language),
            stdout=subprocess.DEVNULL,
            stderr=stderr,
        )
        try:
            # The message box waits for the user; standard error has said it already.
            box = wait_until(lambda: display.shown_windows_of(second.pid))
            assert len(box) == 1
            assert second.poll() is None
            display.ask_to_close(box[0])
            assert second.wait(timeout=30) == 1
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
    lines = errors.read_text().strip().splitlines()
    assert lines[-1] == (
        "Tervolin Twinsift is already running: another process holds "
        f"{home.app_data / 'instance.lock'}"
    )

    # The first runs on as it was; nothing it keeps was touched, its log was not set aside.
    assert running(first_pid)
    assert first.invoke("get_user_language")[0] == "ok"
    assert kept_files(home) == before
    assert sorted(p.name for p in home.log_file.parent.iterdir()) == [home.log_file.name]


def test_on_a_session_bus_a_second_start_brings_the_running_window_forward(
    home, session_bus, start
):
    seed_store(home, {"show_intro": False})
    environment = {"DBUS_SESSION_BUS_ADDRESS": session_bus}
    first = start(environment=environment)
    open_home(first)
    first_pid = first.pid()
    # The first program owns the application's name on the bus.
    owner = subprocess.run(
        [
            "gdbus", "call", "--address", session_bus,
            "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
            "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", BUS_NAME,
        ],
        capture_output=True,
        text=True,
        timeout=30,
    )
    assert owner.stdout.strip() == f"(uint32 {first_pid},)", owner.stderr
    before = kept_files(home)

    second = subprocess.run(
        [automation_program()],
        env={**home.environment("C"), **environment},
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert second.returncode == 0, second.stderr
    wait_until(
        lambda: "another start of the program asked for the window: it comes to the front"
        in home.log_file.read_text()
    )
    assert running(first_pid)
    with Display() as display:
        assert len(display.shown_windows_of(first_pid)) == 1
    assert first.invoke("get_user_language")[0] == "ok"
    assert kept_files(home) == before
