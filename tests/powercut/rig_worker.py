"""The part of the power-cut rig that mounts drives. rig.py starts it in a private mount namespace
(`unshare --mount --propagation private`), so its mounts are seen by nothing else, several of
them can use the same mount points at once (a journal names absolute paths, so every replayed
drive must come back where the original was), and none outlives it.

    python3 rig_worker.py JOB.json RESULT.json

A "record" job mounts the drives (empty or from states), runs the setup commands, notes how many
records each log holds (the start marks), runs the step under test, and unmounts, which writes
each drive's state. A "cuts" job, for each cut state, replays each drive's chosen records, mounts
the results, runs the recovery commands, reads the drives back and unmounts them.

Commands are bash command lines run with MNT_<DRIVE> (each drive's mount point) and WORK (a
scratch folder outside the drives) in their environment, with a time limit each. A record job may
hold a drive at a change (`hold_at`): its commands then also get HOLD_<DRIVE>, the folder where
the drive makes `held` when it waits and where `go` lets it go on (see recorder.h).
"""

from __future__ import annotations

import base64
import fnmatch
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oplog import read_log  # noqa: E402

COMMAND_SECONDS = 120
MOUNT_SECONDS = 10
OUTPUT_KEPT = 4000  # characters of a command's output kept for the report


class Drive:
    """One mounted power-cut file system and its daemon."""

    def __init__(self, binary: str, mountpoint: str, log: str, state_in, state_out, fail_after, hold=None):
        self.mountpoint = mountpoint
        command = [binary, "mount", mountpoint, "--log", log]
        if state_in:
            command += ["--state-in", state_in]
        if state_out:
            command += ["--state-out", state_out]
        if fail_after is not None:
            command += ["--fail-after", str(fail_after)]
        if hold is not None:
            command += ["--hold-at", str(hold["at"]), "--hold-folder", hold["folder"]]
        self.errors = tempfile.TemporaryFile()
        self.daemon = subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.errors
        )
        ready = self.daemon.stdout.readline()
        if ready.strip() != b"ready":
            self.daemon.wait(MOUNT_SECONDS)
            raise RuntimeError(f"powercut_fs did not mount {mountpoint}: {self.error_text()}")
        self.device = os.stat(mountpoint).st_dev

    def error_text(self) -> str:
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")[-OUTPUT_KEPT:]

    def is_at_its_mount_point(self) -> bool:
        try:
            return os.stat(self.mountpoint).st_dev == self.device
        except OSError:
            return True  # a daemon that died leaves its mount point unreadable, still mounted

    def unmount(self) -> None:
        """Unmounts (lazily as a last resort) and waits for the daemon to write its state. A
        drive that a command detached already (`umount -l`) ends by itself once its last user
        is gone; its daemon is only waited for, so the state it writes is its last."""
        for attempt in range(50):
            if not self.is_at_its_mount_point():
                break
            if subprocess.run(["umount", self.mountpoint], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            subprocess.run(["umount", "-l", self.mountpoint], capture_output=True)
        try:
            self.daemon.wait(MOUNT_SECONDS * 3)
        except subprocess.TimeoutExpired:
            self.daemon.kill()
            self.daemon.wait()
            raise RuntimeError(f"powercut_fs at {self.mountpoint} did not end after its unmount")
        if self.daemon.returncode != 0:
            raise RuntimeError(f"powercut_fs at {self.mountpoint} failed: {self.error_text()}")


def mount_drives(job, drives_spec, avoid_devices, scratch, fail_after=None, state_out=None, holds=None):
    """Mounts every drive, each on a device number none of `avoid_devices` has: the kernel hands
    out the lowest free number, so a number still free from an earlier mount would come back; a
    small tmpfs takes it first."""
    mounted: dict[str, Drive] = {}
    spacers: list[str] = []
    try:
        for name, spec in sorted(drives_spec.items()):
            for attempt in range(16):
                drive = Drive(
                    job["binary"],
                    spec["mount"],
                    spec["log_out"],
                    spec.get("state_in"),
                    (state_out or {}).get(name),
                    (fail_after or {}).get(name),
                    (holds or {}).get(name),
                )
                if drive.device not in avoid_devices:
                    break
                drive.unmount()
                spacer = os.path.join(scratch, f"spacer-{len(spacers)}")
                os.makedirs(spacer, exist_ok=True)
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "spacer", spacer], check=True)
                spacers.append(spacer)
            else:
                raise RuntimeError("no new device number for the drive")
            mounted[name] = drive
    except BaseException:
        for drive in mounted.values():
            drive.unmount()
        raise
    finally:
        for spacer in spacers:
            subprocess.run(["umount", "-l", spacer], capture_output=True)
    return mounted


def unmount_all(mounted: dict[str, Drive]) -> list[str]:
    problems = []
    for drive in mounted.values():
        try:
            drive.unmount()
        except RuntimeError as error:
            problems.append(str(error))
    return problems


def command_environment(job, work: str) -> dict[str, str]:
    environment = {
        key: value
        for key, value in os.environ.items()
        if not key.startswith(("DBUS_", "XDG_", "WAYLAND_")) and key not in ("DISPLAY", "HOME")
    }
    for name, spec in job["drives"].items():
        environment[f"MNT_{name.upper()}"] = spec["mount"]
    environment["WORK"] = work
    environment["HOME"] = os.path.join(work, "home")
    os.makedirs(environment["HOME"], exist_ok=True)
    # The job's own variables may name the mount points and scratch folder as {MNT_U}, {WORK}.
    places = {key: value for key, value in environment.items() if key.startswith("MNT_")}
    places.update(WORK=work, HOME=environment["HOME"])
    for key, value in job.get("env", {}).items():
        for place, path in places.items():
            value = value.replace("{" + place + "}", path)
        environment[key] = value
    return environment


def run_command(command: str, environment: dict[str, str], cwd: str) -> dict:
    started = time.monotonic()
    try:
        done = subprocess.run(
            ["bash", "-c", command],
            env=environment,
            cwd=cwd,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=COMMAND_SECONDS,
        )
        status, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as expired:
        status, out, err = "timeout", expired.stdout or b"", expired.stderr or b""
    return {
        "command": command,
        "status": status,
        "stdout": out.decode(errors="replace")[-OUTPUT_KEPT * 4 :],
        "stderr": err.decode(errors="replace")[-OUTPUT_KEPT:],
        "seconds": round(time.monotonic() - started, 3),
    }


def snapshot(mounted: dict[str, Drive], patterns: list[str]) -> dict:
    """Every name on every drive: its kind, inode, link count, size and content's sha256 (or a
    link's target), and the whole content of the files `patterns` ("DRIVE:glob") name. Read
    errors are part of the picture (a failing drive)."""
    picture = {}
    for name, drive in mounted.items():
        entries = {}
        errors = []
        for folder, folders, files in os.walk(drive.mountpoint, onerror=lambda e: errors.append(str(e))):
            for entry in folders + files:
                path = os.path.join(folder, entry)
                relative = os.path.relpath(path, drive.mountpoint)
                try:
                    info = os.lstat(path)
                except OSError as error:
                    errors.append(f"{relative}: {error}")
                    continue
                record = {
                    "ino": info.st_ino,
                    "nlink": info.st_nlink,
                    "size": info.st_size,
                    "mode": info.st_mode & 0o7777,
                    "uid": info.st_uid,
                    "mtime_ns": info.st_mtime_ns,
                }
                try:
                    record["xattrs"] = {
                        key: os.getxattr(path, key, follow_symlinks=False).hex()
                        for key in sorted(os.listxattr(path, follow_symlinks=False))
                    }
                except OSError as error:
                    errors.append(f"{relative}: {error}")
                if stat.S_ISDIR(info.st_mode):
                    record["kind"] = "dir"
                elif stat.S_ISLNK(info.st_mode):
                    record["kind"] = "link"
                    record["target"] = os.readlink(path)
                elif stat.S_ISREG(info.st_mode):
                    record["kind"] = "file"
                    try:
                        with open(path, "rb") as file:
                            content = file.read()
                        record["sha256"] = hashlib.sha256(content).hexdigest()
                        if any(fnmatch.fnmatch(f"{name}:{relative}", p) for p in patterns):
                            record["content"] = base64.b64encode(content).decode()
                    except OSError as error:
                        errors.append(f"{relative}: {error}")
                else:
                    record["kind"] = "other"
                entries[relative] = record
        picture[name] = {"device": drive.device, "entries": entries, "errors": errors}
    return picture


def record_job(job) -> dict:
    scratch = job["scratch"]
    work = os.path.join(scratch, "work")
    os.makedirs(work, exist_ok=True)
    state_out = {name: spec["state_out"] for name, spec in job["drives"].items()}
    holds = {}
    for name, at in job.get("hold_at", {}).items():
        holds[name] = {"at": at, "folder": os.path.join(scratch, f"hold-{name}")}
        os.makedirs(holds[name]["folder"])
    mounted = mount_drives(
        job, job["drives"], set(job.get("avoid_devices", [])), scratch, job.get("fail_after"), state_out, holds
    )
    result = {"devices": {name: drive.device for name, drive in mounted.items()}}
    try:
        environment = command_environment(job, work)
        for name, hold in holds.items():
            environment[f"HOLD_{name.upper()}"] = hold["folder"]
        result["setup"] = []
        for command in job["setup"]:
            outcome = run_command(command, environment, work)
            result["setup"].append(outcome)
            if outcome["status"] != 0:
                raise RuntimeError(f"a setup command failed: {json.dumps(outcome)}")
        result["marks"] = {
            name: len(read_log(spec["log_out"])) for name, spec in job["drives"].items()
        }
        result["step"] = run_command(job["step"], environment, work)
        if job.get("snapshot_after_step"):
            result["snapshot"] = snapshot(mounted, job.get("patterns", []))
    finally:
        problems = unmount_all(mounted)
    if problems:
        raise RuntimeError("; ".join(problems))
    return result


def replay(job, name: str, spec: dict, kept: dict, out: str) -> None:
    command = [job["binary"], "replay", "--log", spec["log"], "--state-out", out]
    if spec.get("state_in"):
        command += ["--state-in", spec["state_in"]]
    if kept.get("prefix") is not None:
        command += ["--prefix", str(kept["prefix"])]
    else:
        indices = out + ".indices"
        with open(indices, "w") as file:
            file.write(kept["indices"])
        command += ["--indices-file", indices]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"the replay of {name} failed: {done.stderr.strip()}")


def cuts_job(job) -> dict:
    results = []
    for state in job["states"]:
        scratch = tempfile.mkdtemp(prefix=f"state-{state['id']}-", dir=job["scratch"])
        outcome = {"id": state["id"]}
        try:
            drives = {}
            for name, spec in job["drives"].items():
                replayed = os.path.join(scratch, f"{name}.state")
                replay(job, name, spec, state["kept"][name], replayed)
                drives[name] = {
                    "mount": spec["mount"],
                    "state_in": replayed,
                    "log_out": os.path.join(scratch, f"{name}.log"),
                }
            mounted = mount_drives(job, drives, set(job.get("avoid_devices", [])), scratch)
            try:
                outcome["devices"] = {name: drive.device for name, drive in mounted.items()}
                work = os.path.join(scratch, "work")
                os.makedirs(work)
                environment = command_environment(job, work)
                outcome["recovery"] = []
                for command in job["recovery"]:
                    outcome["recovery"].append(run_command(command, environment, work))
                outcome["snapshot"] = snapshot(mounted, job.get("patterns", []))
            finally:
                problems = unmount_all(mounted)
                if problems:
                    outcome["error"] = "; ".join(problems)
        except Exception as error:  # noqa: BLE001 - reported with the state it belongs to
            outcome["error"] = f"{type(error).__name__}: {error}"
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        results.append(outcome)
    return {"states": results}


def main() -> int:
    with open(sys.argv[1]) as file:
        job = json.load(file)
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    try:
        result = record_job(job) if job["kind"] == "record" else cuts_job(job)
    except Exception as error:  # noqa: BLE001 - the caller reports it
        result = {"error": f"{type(error).__name__}: {error}"}
    with open(sys.argv[2], "w") as file:
        json.dump(result, file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
