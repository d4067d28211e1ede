"""The power-cut rig, as a test sees it.

    rig = Rig(binary, root)                           # a scratch folder of its own under root
    recording = rig.record(setup=[...], step="...")   # two drives U and D, the step's changes logged
    states = recording.cut_states(model="prefix", long=False)
    outcomes = rig.check(recording, states, recovery=[...], patterns=[...])

Each outcome holds the cut state, the recovery commands' results and a snapshot of both drives as
the recovery left them; a test's checker turns it into a list of problems, and `first_failure`
tells the first cut state that has any. Mounting happens only in rig_worker.py processes, each in
a mount namespace of its own (so several cut states are checked at once on the same mount points,
and nothing stays mounted after them).
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from cut_model import CutState, DriveCut, enumerate_cuts
from oplog import Record, read_log

WORKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rig_worker.py")
DETACH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "detach.py")
DRIVES = ("u", "d")
LONG_FORM = os.environ.get("TWINSIFT_POWERCUT_LONG") == "1"


@dataclass
class Recording:
    logs: dict[str, list[Record]]
    log_paths: dict[str, str]
    initial_states: dict[str, str | None]
    final_states: dict[str, str]
    marks: dict[str, int]
    devices: dict[str, int]
    step: dict
    setup: list[dict]
    snapshot: dict | None = None

    def cut_states(self, model: str = "prefix", long: bool | None = None, **options) -> list[CutState]:
        return enumerate_cuts(
            self.logs, self.marks, model=model, long=LONG_FORM if long is None else long, **options
        )


@dataclass
class Outcome:
    state: CutState
    recovery: list[dict] = field(default_factory=list)
    snapshot: dict = field(default_factory=dict)
    devices: dict[str, int] = field(default_factory=dict)
    error: str | None = None

    def entries(self, drive: str) -> dict[str, dict]:
        return self.snapshot[drive]["entries"]


class Rig:
    def __init__(self, binary: str, root: str | None = None, jobs: int | None = None):
        self.binary = binary
        self.root = tempfile.mkdtemp(prefix="twinsift-powercut-", dir=root)
        # A step may run as an ordinary user, who must reach the mount points.
        os.chmod(self.root, 0o755)
        self.jobs = jobs or max(1, min(8, os.cpu_count() or 1))
        self.mounts = {name: os.path.join(self.root, "mnt", name) for name in DRIVES}
        for path in self.mounts.values():
            os.makedirs(path, mode=0o755)
        self._runs = 0
        self._runs_lock = threading.Lock()  # a test may record several steps at once

    def close(self) -> None:
        # The workers' mounts ended with their namespaces; what is left is plain files.
        shutil.rmtree(self.root, ignore_errors=True)

    def _folder(self, kind: str) -> str:
        with self._runs_lock:
            self._runs += 1
            run = self._runs
        path = os.path.join(self.root, f"{kind}-{run}")
        os.makedirs(path)
        return path

    def _run_worker(self, job: dict, folder: str, timeout: float) -> dict:
        job_path = os.path.join(folder, "job.json")
        result_path = os.path.join(folder, "result.json")
        with open(job_path, "w") as file:
            json.dump(job, file)
        done = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", sys.executable, WORKER, job_path, result_path],
            capture_output=True,
            text=True,
            timeout=timeout,
        )
        if not os.path.exists(result_path):
            raise RuntimeError(f"the rig's worker failed: {done.stderr[-4000:]}")
        with open(result_path) as file:
            result = json.load(file)
        if "error" in result:
            raise RuntimeError(f"the rig's worker failed: {result['error']}")
        return result

    def record(
        self,
        setup: list[str],
        step: str,
        env: dict[str, str] | None = None,
        initial_states: dict[str, str] | None = None,
        fail_after: dict[str, int] | None = None,
        snapshot_after_step: bool = False,
        patterns: list[str] | None = None,
        hold_at: dict[str, int] | None = None,
        avoid_devices: list[int] | None = None,
    ) -> Recording:
        """Mounts U and D, runs `setup` (its changes count as durable), then `step`, logging
        every change and flush of both drives, and unmounts them.

        `initial_states` starts the drives from saved states (another recording's final ones),
        `avoid_devices` mounts them on device numbers other than those (a drive that came back
        under another number), `fail_after` makes a drive fail from that many records on (all
        records, the setup's too), and `hold_at` makes a drive's next change wait after that
        many records until the commands say go (rig_worker.py)."""
        folder = self._folder("record")
        initial = {name: (initial_states or {}).get(name) for name in DRIVES}
        drives = {
            name: {
                "mount": self.mounts[name],
                "state_in": initial[name],
                "log_out": os.path.join(folder, f"{name}.log"),
                "state_out": os.path.join(folder, f"{name}.state"),
            }
            for name in DRIVES
        }
        job = {
            "kind": "record",
            "binary": self.binary,
            "scratch": folder,
            "drives": drives,
            "setup": setup,
            "step": step,
            "env": env or {},
            "fail_after": fail_after or {},
            "hold_at": hold_at or {},
            "avoid_devices": sorted(avoid_devices or []),
            "snapshot_after_step": snapshot_after_step,
            "patterns": patterns or [],
        }
        result = self._run_worker(job, folder, timeout=900)
        return Recording(
            logs={name: read_log(spec["log_out"]) for name, spec in drives.items()},
            log_paths={name: spec["log_out"] for name, spec in drives.items()},
            initial_states=initial,
            final_states={name: spec["state_out"] for name, spec in drives.items()},
            marks=result["marks"],
            devices=result["devices"],
            step=result["step"],
            setup=result["setup"],
            snapshot=result.get("snapshot"),
        )

    def check(
        self,
        recording: Recording,
        states: list[CutState],
        recovery: list[str],
        env: dict[str, str] | None = None,
        patterns: list[str] | None = None,
    ) -> list[Outcome]:
        """For each cut state, in parallel: replays both drives, mounts them (on new device
        numbers, where the originals were), runs `recovery` and reads both drives back."""
        jobs = []
        for number, state in enumerate(states):
            kept = {}
            for name in DRIVES:
                cut = state.drive(name)
                kept[name] = (
                    {"prefix": cut.prefix}
                    if cut.prefix is not None
                    else {"indices": cut.indices_text()}
                )
            jobs.append({"id": number, "kept": kept})
        batches = [jobs[start :: self.jobs * 2] for start in range(min(len(jobs), self.jobs * 2))]
        drives = {
            name: {
                "mount": self.mounts[name],
                "state_in": recording.initial_states[name],
                "log": recording.log_paths[name],
            }
            for name in DRIVES
        }

        def run_batch(batch):
            folder = self._folder("cuts")
            job = {
                "kind": "cuts",
                "binary": self.binary,
                "scratch": folder,
                "drives": drives,
                "states": batch,
                "recovery": recovery,
                "env": env or {},
                "patterns": patterns or [],
                "avoid_devices": sorted(set(recording.devices.values())),
            }
            try:
                return self._run_worker(job, folder, timeout=300 + 60 * len(batch))["states"]
            finally:
                shutil.rmtree(folder, ignore_errors=True)

        with ThreadPoolExecutor(self.jobs) as pool:
            results = [item for batch in pool.map(run_batch, batches) for item in batch]
        outcomes = []
        for item in sorted(results, key=lambda item: item["id"]):
            outcomes.append(
                Outcome(
                    state=states[item["id"]],
                    recovery=item.get("recovery", []),
                    snapshot=item.get("snapshot", {}),
                    devices=item.get("devices", {}),
                    error=item.get("error"),
                )
            )
        return outcomes


    def remount_final(
        self, recording: Recording, recovery: list[str], env=None, patterns=None
    ) -> list[Outcome]:
        """Mounts what each drive held when it was unmounted (its saved state: for a failing
        drive, what it really holds), runs `recovery` and reads both drives back."""
        folder = self._folder("final")
        empty_log = os.path.join(folder, "empty.log")
        open(empty_log, "w").close()
        final = Recording(
            logs={name: [] for name in DRIVES},
            log_paths={name: empty_log for name in DRIVES},
            initial_states=dict(recording.final_states),
            final_states=dict(recording.final_states),
            marks={name: 0 for name in DRIVES},
            devices=recording.devices,
            step=recording.step,
            setup=recording.setup,
        )
        state = CutState((0,), 0, "final", tuple((name, DriveCut((), 0, "saved")) for name in DRIVES))
        return self.check(final, [state], recovery, env=env, patterns=patterns)


def detaching(command: str, drive: str = "u") -> str:
    """A step that runs `command` and unmounts `drive` lazily under it at the change where the
    recording holds that drive (Rig.record's `hold_at`; detach.py). The step's output says
    "detached at NS"; its status is the command's, or 97 when the drive was not detached."""
    mount, hold = f"$MNT_{drive.upper()}", f"$HOLD_{drive.upper()}"
    return "\n".join(
        [
            f"{command} &",
            "program=$!",
            f"{sys.executable} {DETACH} {mount} {hold} $program",
            "detached=$?",
            "wait $program",
            "status=$?",
            "[ $detached = 0 ] || exit 97",
            "exit $status",
        ]
    )


def each_at_once(function, items, jobs: int = 4) -> list:
    """`function` of every item, up to `jobs` at once, in the items' order: recordings and checks
    run in workers of their own, so a test that needs several of them waits for the slowest
    only."""
    with ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(function, items))


def first_failure(recording: Recording, outcomes: list[Outcome], checker) -> str | None:
    """None when every outcome passes `checker` (which answers a list of problems); otherwise a
    report of how many cut states failed and what was wrong with the first of them."""
    failed = []
    for outcome in outcomes:
        problems = [outcome.error] if outcome.error else checker(outcome)
        if problems:
            failed.append((outcome, problems))
    if not failed:
        return None
    outcome, problems = failed[0]
    lines = [
        f"{len(failed)} of {len(outcomes)} cut states fail; the first:",
        "  " + outcome.state.describe(recording.logs),
        *("  - " + problem for problem in problems[:20]),
    ]
    for command in outcome.recovery:
        if command["status"] != 0:
            lines.append(f"  recovery `{command['command']}` ended {command['status']}: {command['stderr'][-1500:]}")
    return "\n".join(lines)
