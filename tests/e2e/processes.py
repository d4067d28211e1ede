"""The system's processes as /proc lists them: whether one still runs, and which run below
another (the driver starts the program, which starts the web view's helpers)."""
from pathlib import Path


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
