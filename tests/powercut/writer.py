"""A small writer whose order of changes and flushes is known, for the rig's own tests:

    python3 writer.py STEP...

Each step, in order: write:PATH:TEXT (create or replace the content), append:PATH:TEXT,
fsync:PATH, fsyncdir:PATH, rename:FROM:TO, link:FROM:TO, unlink:PATH, mkdir:PATH, read:PATH.
With --keep-going a failing step is reported and the next one runs. Prints one JSON line per
step: {"step": ..., "ok": true} or {"step": ..., "error": errno}, and a read's text."""

from __future__ import annotations

import json
import os
import sys


def run(step: str) -> dict:
    action, _, rest = step.partition(":")
    if action in ("write", "append"):
        path, _, text = rest.partition(":")
        flags = os.O_WRONLY | os.O_CREAT | (os.O_APPEND if action == "append" else os.O_TRUNC)
        fd = os.open(path, flags, 0o644)
        try:
            os.write(fd, text.encode())
        finally:
            os.close(fd)
    elif action in ("fsync", "fsyncdir"):
        fd = os.open(rest, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    elif action in ("rename", "link"):
        source, _, target = rest.partition(":")
        (os.rename if action == "rename" else os.link)(source, target)
    elif action == "unlink":
        os.unlink(rest)
    elif action == "mkdir":
        os.mkdir(rest)
    elif action == "read":
        with open(rest) as file:
            return {"step": step, "ok": True, "text": file.read()}
    else:
        raise SystemExit(f"unknown step {step}")
    return {"step": step, "ok": True}


def main() -> int:
    keep_going = "--keep-going" in sys.argv
    failed = False
    for step in (word for word in sys.argv[1:] if word != "--keep-going"):
        try:
            print(json.dumps(run(step)), flush=True)
        except OSError as error:
            print(json.dumps({"step": step, "error": error.errno}), flush=True)
            failed = True
            if not keep_going:
                return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
