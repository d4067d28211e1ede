"""A user's folders for the program: a temporary HOME and XDG folders of a test's own, never the
user's, with the environment that points the program at them, and the page's store file in the
program's data folder."""
import json
import os
from pathlib import Path

PRODUCT_NAME = "Tervolin Twinsift"
STORE_FILE = ".atoms-storage.dat"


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


def read_json(path: Path):
    return json.loads(path.read_text())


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
