"""The log and store plugins as the page uses them."""
import re
import uuid
from pathlib import Path

from user_home import read_json
from waiting import wait_until

LINE = re.compile(r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[app::plugins::log\]\[ERROR\] (.*)$")


def test_a_page_record_reaches_the_file_the_standard_output_and_the_page(program, home):
    program.script(
        """
        window.__logEvents = [];
        window.twinsift.listen("log://log", (e) => window.__logEvents.push(e));
        """
    )
    message = f"page record {uuid.uuid4()}"
    assert program.invoke("plugin:log|log", {"level": 5, "message": message}) == ("ok", None)

    events = wait_until(
        lambda: [
            e
            for e in program.script("return window.__logEvents")
            if message in e["payload"]["message"]
        ]
    )
    assert len(events) == 1
    event = events[0]
    assert event["event"] == "log://log"
    assert event["payload"]["level"] == 5
    line = event["payload"]["message"]
    assert LINE.match(line) and LINE.match(line).group(1) == message

    wait_until(lambda: home.log_file.exists() and line in home.log_file.read_text())
    assert line + "\n" in home.log_file.read_text()
    wait_until(lambda: line in program.output_text())


def test_the_log_plugin_refuses_what_it_does_not_offer(program, home):
    assert program.invoke("plugin:log|write", {"level": 3, "message": "x"}) == (
        "error",
        "command write not found",
    )
    assert program.invoke("plugin:log|log", {"level": 6, "message": "x"}) == (
        "error",
        "invalid args `level` for command `log`: invalid value: 6, expected one of: 1, 2, 3, 4, 5",
    )


def test_a_saved_value_is_there_after_a_restart(start, home):
    store = ".atoms-storage.dat"
    # A key of no page value: the page keeps a value of the wrong type aside when it loads.
    value = {"runs": [{"space_saved": 12345, "date": "2026-12-14T10:00:00.000Z"}], "text": "ä€𝄞"}
    first = start()
    assert first.invoke("plugin:store|set", {"path": store, "key": "saved_value", "value": value}) == ("ok", None)
    assert first.invoke("plugin:store|save", {"path": store}) == ("ok", None)
    first.quit()

    assert read_json(home.app_data / store)["saved_value"] == value
    second = start()
    assert second.invoke("plugin:store|has", {"path": store, "key": "saved_value"}) == ("ok", True)
    assert second.invoke("plugin:store|get", {"path": store, "key": "saved_value"}) == ("ok", value)
    assert second.invoke("plugin:store|get", {"path": store, "key": "missing"}) == ("ok", None)


def test_the_store_keeps_to_its_folder(program, home):
    outside = home.root / "outside.dat"
    status, text = program.invoke(
        "plugin:store|set", {"path": "../outside.dat", "key": "k", "value": 1}
    )
    assert status == "error" and text
    status, text = program.invoke("plugin:store|save", {"path": str(outside)})
    assert status == "error" and text
    assert not outside.exists()


def test_large_values_cross_the_bridge_whole_both_ways(program):
    # Several megabytes travel in pieces; characters of every UTF-8 length and UTF-16 surrogate
    # pairs must survive the cuts between pieces.
    result = program.driver.execute_async_script(
        """
        const done = arguments[0];
        (async () => {
          const value = [];
          for (let i = 0; i < 80000; i++) value.push({ i, text: "é€𝄞 /home/ä/" + i + "😀".repeat(i % 7) });
          await window.twinsift.invoke("plugin:store|set", { path: ".large.dat", key: "v", value });
          const back = await window.twinsift.invoke("plugin:store|get", { path: ".large.dat", key: "v" });
          done([JSON.stringify(value).length, JSON.stringify(back) === JSON.stringify(value)]);
        })().catch((e) => done(["failed", String(e)]));
        """
    )
    assert result[0] != "failed", result
    length, same = result
    assert length > 3 * 1024 * 1024
    assert same is True


def test_closing_the_window_ends_the_program_and_saves_every_open_store(program, home):
    store = ".atoms-storage.dat"
    assert program.invoke("plugin:store|set", {"path": store, "key": "show_intro", "value": False}) == ("ok", None)
    assert not (home.app_data / store).exists()  # not saved yet
    program.driver.close()  # closes the one window, as the user's close button does
    wait_until(lambda: (home.app_data / store).exists())
    assert read_json(home.app_data / store) == {"show_intro": False}
    wait_until(lambda: "tervolin-twinsift-automation" not in processes_of(home))


def processes_of(home):
    """The command lines of running processes whose environment names this home."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if f"HOME={home.home}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                found.append((entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            continue
    return " ".join(found)
