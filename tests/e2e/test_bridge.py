"""The command bridge: the page's calls reach the commands and the plugins, answers and refusals
come back as the page expects them."""
import pytest


@pytest.mark.parametrize("language, expected", [("de_DE.UTF-8", "de-DE"), ("C", "en-US")])
def test_get_user_language_follows_the_locale(start, language, expected):
    program = start(language)
    assert program.invoke("get_user_language") == ("ok", expected)


def test_refusals_reach_the_page_as_their_text(program):
    assert program.invoke("no_such_command") == ("error", "command no_such_command not found")
    assert program.invoke("plugin:nope|x") == ("error", "plugin nope not found")
    assert program.invoke("scan_duplicates", {}) == (
        "error",
        "invalid args `dirs` for command `scan_duplicates`: "
        "command scan_duplicates missing required key dirs",
    )


def test_a_command_task_answers_from_its_worker(program, home):
    folder = home.root / "tree"
    folder.mkdir()
    for name in ("a.bin", "b.bin"):
        (folder / name).write_bytes(b"same content " * 100_000)
    status, groups = program.invoke("scan_duplicates", {"dirs": [str(folder)]})
    assert status == "ok"
    assert len(groups) == 1
    assert sorted([groups[0]["path"]] + groups[0]["files"]) == [
        str(folder / "a.bin"),
        str(folder / "b.bin"),
    ]
