"""The page's texts, read from the page's own tables (ui/src/i18n/en.ts and de.ts) by
page_texts.mjs, once per test run: TEXTS["en"] and TEXTS["de"] map dotted keys
("screens.home.initial.title") to the texts as written in the tables. The page reads the German
table for any German locale and the English one for every other; a key the German table lacks
reads the English text, as on the page.

Also how the page writes a count's sentence and a byte count."""
import re
import functools
import json
import shutil
import subprocess
from collections.abc import Mapping
from pathlib import Path

UI_FOLDER = Path(__file__).resolve().parents[2] / "ui"
TABLES = {"en": UI_FOLDER / "src/i18n/en.ts", "de": UI_FOLDER / "src/i18n/de.ts"}
READER = Path(__file__).with_name("page_texts.mjs")


def read_tables(tables: dict, ui_folder: Path = UI_FOLDER) -> dict:
    """{language: {dotted key: text}} of the tables {language: path of a .ts table}, read with
    Node.js and the esbuild of `ui_folder`'s node_modules (there once the page is built)."""
    node = shutil.which("node")
    if node is None:
        raise RuntimeError("node not found: the page's texts are read with Node.js")
    arguments = [f"{language}={path}" for language, path in tables.items()]
    done = subprocess.run(
        [node, str(READER), str(ui_folder), *arguments], capture_output=True, text=True, check=False
    )
    if done.returncode != 0:
        raise RuntimeError(f"reading the page's texts failed ({done.returncode}): {done.stderr.strip()}")
    return json.loads(done.stdout)


class _PageTexts(Mapping):
    """The page's tables, read on first use and kept for the rest of the run."""

    @functools.cached_property
    def _tables(self):
        return read_tables(TABLES)

    def __getitem__(self, language):
        return self._tables[language]

    def __iter__(self):
        return iter(self._tables)

    def __len__(self):
        return len(self._tables)


TEXTS = _PageTexts()


def plural(texts, key, count) -> str:
    """The sentence of `key` for `count` as the page writes it: the table's key_one for one and
    key_other for any other count (as English and German choose), with {{count}} filled in."""
    form = texts[f"{key}_{'one' if count == 1 else 'other'}"]
    # A count the page writes as its language writes numbers is the same below 1,000.
    assert count < 1000 or "{{count, number}}" not in form
    return form.replace("{{count}}", str(count)).replace("{{count, number}}", str(count))


def filled(texts, key, **values) -> str:
    """The text of `key` as the page shows it: each {{name}} filled in, the marks of the parts it
    styles (<count>...</count>) left out."""
    text = re.sub(r"</?[a-z]+>", "", texts[key])
    for name, value in values.items():
        text = text.replace("{{" + name + "}}", str(value))
    return text


def found_heading(texts, count) -> str:
    """The scan's finished heading for `count` duplicates."""
    return filled(texts, "screens.home.scan-finished.title", count=count)


def before_value(texts, key) -> str:
    """The part of `key`'s text before its first {{value}}: what the page shows whatever it fills in."""
    return texts[key].split("{{", 1)[0]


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
