"""Unmounts a rig drive lazily under a running command, at the change the drive holds:

    python3 detach.py MOUNTPOINT HOLD_FOLDER PID

Waits until the drive holds its next change (HOLD_FOLDER/held, see recorder.h) or the process PID
has ended. If the drive holds, detaches its mount (umount2 with MNT_DETACH, as `umount -l` does,
but straight from the system call: the umount program looks at the mount point first, and the
drive answers nothing while it holds) and prints "detached at NS" (CLOCK_MONOTONIC, the clock of
the drive's log). Lets the drive go on (HOLD_FOLDER/go) in any case, so no command stays
blocked. The command keeps what it has open on the detached drive, which goes on serving it
until its last user is gone."""

from __future__ import annotations

import ctypes
import os
import sys
import time

MNT_DETACH = 2
WAIT_SECONDS = 90  # below the rig's time limit of a command


def has_ended(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] == "Z"  # ended, not yet waited for
    except FileNotFoundError:
        return True


def main() -> int:
    mountpoint, hold_folder, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
    held = os.path.join(hold_folder, "held")
    deadline = time.monotonic() + WAIT_SECONDS
    while not os.path.exists(held) and not has_ended(pid) and time.monotonic() < deadline:
        time.sleep(0.002)
    status = 0
    if os.path.exists(held):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.umount2(mountpoint.encode(), MNT_DETACH) == 0:
            print(f"detached at {time.monotonic_ns()}", flush=True)
        else:
            print(f"umount2 {mountpoint}: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
            status = 1
    else:
        print("the drive never held a change", file=sys.stderr)
        status = 1
    open(os.path.join(hold_folder, "go"), "w").close()
    return status


if __name__ == "__main__":
    sys.exit(main())
