#!/usr/bin/env python3
"""Benchmarks of the desktop program in its real window (run under Xvfb: `make bench-desktop`).

start-up   from exec of tervolin-twinsift to the page's load event (its module script has run
           by then), median of --starts runs; resident memory of the program plus its web
           processes once the page has loaded.
bridge     round trip of --calls get_user_language calls made one after another by the page,
           timed in batches of 100: median and 99th percentile of the batch means, with the
           load average; then --calls/2 of them (at least 1,000) under a fixed load, the same on
           any machine of two cores or more: the program, its web processes and two busy
           processes on two cores.
first frame
           from exec of tervolin-twinsift-automation (started by WebKit's WebDriver) to the
           page's mark 'twinsift:first-frame' (set two animation frames after the navigation
           column's first render, so once it has been painted): the first start in a new home
           on its own, then the median of --starts later starts in the same home; how long the
           window was shown (mapped and opaque) before that mark, polled on the display every
           2 ms; and the page's own share, from the start of a reload at "/" to that mark.
bundle     the page's script bundle (assets/index-*.js) and the whole page, as built and after
           the Brotli compression (quality 11) that the asset table holds.
large      a --megabytes MB value set into the store and read back through the bridge; while the
           answer travels, the page keeps calling get_user_language (answered on the main thread),
           and the slowest of those round trips bounds how long the main loop was blocked.
main road  the home page driven through a scan that finds --groups groups (--images of them
           images), the images' details dialog, and the deletion, --rounds times, each with an
           empty store in one home (a first round, not counted, fills the home's caches); read
           from the page's own marks: from the scan's answer to the painted result, from the
           click on the tile to the painted dialog, and the store's set + save of the run written
           into the history. The tree lies on a tmpfs of its own (root only): two sparse files
           per group, each group's size its own, so the scan reads only zeros and the tree costs
           no memory.
large store
           a store file seeded with --store-megabytes MB of history (runs of 2,000 groups of the
           real shape, as years of deletions leave it): the program's start, from before its
           start to the home page shown with its values loaded, and one small set + save from the
           page (a setting), which writes the whole file.
history write
           alone (--only history-write): --writes runs of --groups groups set into the store and
           saved, one after another in one newly started program, each reported on its own (the
           first write of a program pays for the web process's first run of that code).

    bench/desktop_bench.py <build folder> [--starts 10] [--calls 10000] [--megabytes 30]
                           [--groups 20000] [--images 10000] [--rounds 3]
                           [--store-megabytes 200] [--writes 4]
                           [--only main-road|large-store|bridge|start-up|first-frame|history-write]
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
# The end-to-end tests' program driver and page helpers.
from page import click_text, home_status, page_mark, page_mark_after, reload_at, wait_for_home  # noqa: E402
from page_texts import TEXTS  # noqa: E402
from processes import descendants, running  # noqa: E402
from screenshots import settle  # noqa: E402
from user_home import Home, seed_store, stored  # noqa: E402
from waiting import wait_until  # noqa: E402
from window_program import Program  # noqa: E402
from x_windows import Display  # noqa: E402


def children_of(pid):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry.name))
    return found


def memory_kib(pid):
    """Resident and proportional set sizes of the process and all its descendants: RSS counts
    shared libraries once per process, PSS shares them out."""
    rss = pss = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Rss:"):
                rss += int(line.split()[1])
            elif line.startswith("Pss:"):
                pss += int(line.split()[1])
    except OSError:
        pass
    for child in children_of(pid):
        child_rss, child_pss = memory_kib(child)
        rss += child_rss
        pss += child_pss
    return rss, pss


def one_start(program, home):
    environment = home.environment("C")
    begun = time.monotonic()
    process = subprocess.Popen(
        [program], env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
    )
    try:
        for line in process.stdout:
            if "page loaded: twinsift://localhost/index.html" in line:
                elapsed = time.monotonic() - begun
                time.sleep(1.0)  # let the web processes settle before reading their memory
                return elapsed, memory_kib(process.pid)
        raise RuntimeError("the program ended before its page loaded")
    finally:
        web_processes = descendants(process.pid)
        process.terminate()
        process.wait(timeout=20)
        # They write into the home (the shader cache) until they exit; the home is removed next.
        deadline = time.monotonic() + 10
        while any(running(pid) for pid in web_processes) and time.monotonic() < deadline:
            time.sleep(0.05)


def start_up(build, starts):
    program = str(Path(build) / "tervolin-twinsift")
    times, memory = [], []
    for _ in range(starts):
        root = Path(tempfile.mkdtemp(prefix="twinsift-bench-"))
        try:
            elapsed, kib = one_start(program, Home(root))
        finally:
            shutil.rmtree(root, ignore_errors=True)
        times.append(elapsed)
        memory.append(kib)
    print(
        f"start-up: median {statistics.median(times) * 1000:.0f} ms "
        f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f}) over {starts} starts; "
        f"memory with web processes: median RSS {statistics.median(m[0] for m in memory) / 1024:.0f} MiB, "
        f"median PSS {statistics.median(m[1] for m in memory) / 1024:.0f} MiB"
    )


def boot_clock_offset():
    """Seconds to add to a time on the boot clock (CLOCK_BOOTTIME, which /proc's process start
    times count on) to get wall-clock time. btime in /proc/stat is whole seconds, too coarse."""
    return time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)


def process_start(pid):
    """The process's start as wall-clock seconds, to the kernel's clock tick (10 ms here)."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return boot_clock_offset() + int(fields[19]) / os.sysconf("SC_CLK_TCK")


def program_pid(driver_pid, program):
    """The program's process: the WebDriver's child whose executable is the program."""
    for child in children_of(driver_pid):
        try:
            if os.path.realpath(f"/proc/{child}/exe") == os.path.realpath(program):
                return child
        except OSError:
            continue
    raise RuntimeError("the program's process is not a child of WebKitWebDriver")


FIRST_FRAME = """
const mark = performance.getEntriesByName('twinsift:first-frame')[0];
return mark ? performance.timeOrigin + mark.startTime : null;
"""


def mark_or_none(program, seconds):
    try:
        return wait_until(lambda: program.script(FIRST_FRAME), seconds)
    except AssertionError:
        return None


# Windows come and go while the watch below polls the display: a request about a window that is
# gone must not end the benchmark (Xlib's own handler exits the process).
_IGNORE_X_ERROR = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda *_: 0)


def watch_for_window(stamp, shown, stop):
    """Appends to `shown` the moment (epoch milliseconds) the program's window is first shown on
    the display and opaque (a compositing window manager draws it), polled every 2 ms; the
    program's process is the one the stamp names."""
    while not stop.is_set() and not stamp.exists():
        time.sleep(0.002)
    try:
        pid = int(stamp.read_text().split()[1])
    except (OSError, IndexError, ValueError):
        return
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XSetErrorHandler(_IGNORE_X_ERROR)
    with Display() as display:
        while not stop.is_set():
            if any(display.opaque(window) for window in display.shown_windows_of(pid)):
                shown.append(time.time() * 1000)
                return
            time.sleep(0.002)


def one_first_frame(program, root):
    """Milliseconds from the program's exec to its first painted frame, twice: from a stamp taken
    just before the exec (microseconds), and from the process's start time in /proc (clock
    ticks: 10 ms); None for both when no frame was painted. Then the page's own share: from the
    start of a reload at "/" to the frame painted there. Last, how long the window was on the
    screen before that frame was painted (empty or half drawn; negative: it was shown after)."""
    # WebDriver starts the program itself; a wrapper notes the time and its process id and
    # replaces itself with the program, which keeps its process (so /proc sees the same start).
    stamp = root / "exec-time"
    stamp.unlink(missing_ok=True)
    wrapper = root / "stamped-start"
    wrapper.write_text(
        "#!/bin/bash\n"
        f'echo "$EPOCHREALTIME $$" > {shlex.quote(str(stamp))}.new\n'
        f'mv {shlex.quote(str(stamp))}.new {shlex.quote(str(stamp))}\n'
        f'exec {shlex.quote(program)} "$@"\n'
    )
    wrapper.chmod(0o755)
    os.environ["TWINSIFT_AUTOMATION_PROGRAM"] = str(wrapper)
    shown, stop = [], threading.Event()
    watch = threading.Thread(target=watch_for_window, args=(stamp, shown, stop))
    watch.start()
    try:
        started = Program(Home(root))
    except BaseException:
        stop.set()
        watch.join()
        raise
    try:
        process_ms = process_start(program_pid(started.driver.service.process.pid, program)) * 1000
        exec_ms = float(stamp.read_text().split()[0]) * 1000
        painted_ms = mark_or_none(started, 10.0)
        watch.join(timeout=10.0)
        reload_at(started, "/")
        wait_until(lambda: started.script(FIRST_FRAME))
        reload_ms = started.script(
            "return performance.getEntriesByName('twinsift:first-frame')[0].startTime"
        )
    finally:
        stop.set()
        watch.join()
        started.quit()
    if painted_ms is None:
        return None, None, reload_ms, None
    blank_ms = painted_ms - shown[0] if shown else None
    return painted_ms - exec_ms, painted_ms - process_ms, reload_ms, blank_ms


def spread(values):
    return f"median {statistics.median(values):.0f} ms (min {min(values):.0f}, max {max(values):.0f})"


def first_frame(build, starts):
    """The first start in a new home pays once for caches the web view fills (compiled shaders,
    fonts); every later start finds them. So the first start is reported on its own, and the
    median is taken over the starts after it, in the same home, as a returning user starts."""
    program = str(Path(build) / "tervolin-twinsift-automation")
    saved = os.environ.get("TWINSIFT_AUTOMATION_PROGRAM")
    root = Path(tempfile.mkdtemp(prefix="twinsift-bench-"))
    stamped, ticked, reloaded, blank = [], [], [], []
    try:
        cold, _, _, cold_blank = one_first_frame(program, root)
        for _ in range(starts):
            from_exec, from_proc, reload_ms, blank_ms = one_first_frame(program, root)
            if from_exec is not None:
                stamped.append(from_exec)
                ticked.append(from_proc)
            if blank_ms is not None:
                blank.append(blank_ms)
            reloaded.append(reload_ms)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if saved is None:
            os.environ.pop("TWINSIFT_AUTOMATION_PROGRAM", None)
        else:
            os.environ["TWINSIFT_AUTOMATION_PROGRAM"] = saved
    if cold is not None:
        print(f"first frame, first start in a new home: {cold:.0f} ms from exec to the painted frame"
              + (f"; window shown {cold_blank:.0f} ms before it" if cold_blank is not None else ""))
    if stamped:
        print(
            f"first frame: {spread(stamped)} over {len(stamped)} later starts from exec to the "
            f"painted frame; from the process start in /proc (10 ms ticks): median "
            f"{statistics.median(ticked):.0f} ms"
        )
    if len(stamped) < starts:
        print(f"first frame: none painted within 10 s in {starts - len(stamped)} of {starts} starts")
    if blank:
        print(f"first frame: window shown before its first frame was painted: {spread(blank)} "
              f"over {len(blank)} later starts (negative: shown after it)")
    print(f"first frame of a reload at /: {spread(reloaded)} from the navigation's start, {starts} loads")


# One entry of the generated asset table: {"/path", {kBlob + offset, compressed size}, size}.
ASSET_ENTRY = re.compile(r'\{"(/[^"]*)", \{kBlob \+ \d+, (\d+)\}, (\d+)\}')


def bundle(build):
    """Sizes from the asset table the build generated: the bytes that the program embeds are the
    ones that count, compressed exactly as the build compressed them."""
    table = (Path(build) / "page_assets" / "page_assets.cc").read_text()
    entries = {path: (int(size), int(compressed)) for path, compressed, size in ASSET_ENTRY.findall(table)}
    built = Path(build) / "ui-dist"
    for path, (size, _) in entries.items():
        if (built / path.lstrip("/")).stat().st_size != size:
            raise RuntimeError(f"the asset table is older than {built / path.lstrip('/')}: build again")
    scripts = [path for path in entries if re.fullmatch(r"/assets/index-[^/]*\.js", path)]
    if len(scripts) != 1:
        raise RuntimeError(f"expected one script bundle in the asset table, found {scripts}")
    script_size, script_compressed = entries[scripts[0]]
    total = sum(size for size, _ in entries.values())
    total_compressed = sum(compressed for _, compressed in entries.values())
    print(
        f"bundle: script {scripts[0].lstrip('/')} {script_size / 1024:.0f} KiB, "
        f"{script_compressed / 1024:.0f} KiB with Brotli 11; whole page ({len(entries)} files) "
        f"{total / 1024:.0f} KiB, {total_compressed / 1024:.0f} KiB with Brotli 11"
    )


def bridge_timings(program, calls):
    """Median, 99th percentile and slowest of the batch means, in ms."""
    return program.driver.execute_async_script(
        """
        const [calls, done] = arguments;
        (async () => {
          // The page's clock is coarse (about a millisecond), so calls are timed in batches of
          // 100 and each batch gives the mean of its calls.
          const took = [];
          for (let batch = 0; batch < calls / 100; batch++) {
            const begun = performance.now();
            for (let i = 0; i < 100; i++) await window.twinsift.invoke("get_user_language");
            took.push((performance.now() - begun) / 100);
          }
          took.sort((a, b) => a - b);
          done([took[Math.floor(took.length / 2)], took[Math.floor(took.length * 0.99)], took[took.length - 1]]);
        })();
        """,
        calls,
    )


def bridge(program, calls):
    timings = bridge_timings(program, calls)
    print(
        f"bridge: {calls} get_user_language round trips in batches of 100: median of the batch means "
        f"{timings[0]:.3f} ms, 99th percentile {timings[1]:.3f} ms, slowest batch {timings[2]:.3f} ms "
        f"(load average {os.getloadavg()[0]:.1f})"
    )


def bridge_under_load(calls):
    """The round trip on a machine like CI's, whatever this one is: the program, its web
    processes and two processes that never sleep share two cores (a load of at least 4 there)."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        print("bridge under load: skipped, fewer than two cores")
        return
    root = Path(tempfile.mkdtemp(prefix="twinsift-bench-"))
    program, burners = None, []
    try:
        os.sched_setaffinity(0, cores[:2])  # inherited by the driver, the program and its helpers
        try:
            program = Program(Home(root))
            program.driver.set_script_timeout(600)
            burners = [
                subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2)
            ]
        finally:
            os.sched_setaffinity(0, cores)
        timings = bridge_timings(program, calls)
        print(
            f"bridge under load (2 cores shared with 2 busy processes): {calls} round trips in "
            f"batches of 100: median of the batch means {timings[0]:.3f} ms, 99th percentile "
            f"{timings[1]:.3f} ms, slowest batch {timings[2]:.3f} ms "
            f"(load average {os.getloadavg()[0]:.1f})"
        )
    finally:
        for burner in burners:
            burner.kill()
            burner.wait()
        if program is not None:
            program.quit()
        shutil.rmtree(root, ignore_errors=True)


def large_answer(program, megabytes):
    result = program.driver.execute_async_script(
        """
        const [megabytes, done] = arguments;
        (async () => {
          // Records like the run history's: about 200 bytes each.
          const record = (i) => ({ original: "/home/user/Pictures/holiday/IMG_" + i + ".jpg",
            path: "/home/user/Backup/Pictures/holiday/IMG_" + i + ".jpg", file_size: 4000000 + i,
            date: "2026-12-14T10:00:00.000Z", file_extension: "jpg" });
          const value = [];
          let size = 2;
          for (let i = 0; size < megabytes * 1000000; i++) {
            value.push(record(i));
            size += JSON.stringify(value[value.length - 1]).length + 1;
          }
          const path = ".bench-store.dat";
          let begun = performance.now();
          await window.twinsift.invoke("plugin:store|set", { path, key: "big", value });
          const setTook = performance.now() - begun;
          let probing = true;
          const probes = [];
          const probe = async () => {
            while (probing) {
              const at = performance.now();
              await window.twinsift.invoke("get_user_language");
              probes.push(performance.now() - at);
              await new Promise((r) => setTimeout(r, 5));
            }
          };
          const prober = probe();
          begun = performance.now();
          const back = await window.twinsift.invoke("plugin:store|get", { path, key: "big" });
          const getTook = performance.now() - begun;
          probing = false;
          await prober;
          done([size, setTook, getTook, back.length === value.length, Math.max(...probes), probes.length]);
        })().catch((e) => done(["failed", String(e)]));
        """,
        megabytes,
    )
    if result[0] == "failed":
        raise RuntimeError(result[1])
    size, set_took, get_took, same, slowest_probe, probes = result
    print(
        f"large answer: {size / 1e6:.1f} MB of JSON: set {set_took:.0f} ms, get back {get_took:.0f} ms "
        f"(complete: {same}); main thread answered {probes} probes meanwhile, slowest {slowest_probe:.0f} ms"
    )


def history_write(program, groups, label="history write"):
    """A deletion run of `groups` groups written as the page writes it: the whole history set
    into the page's store file, then saved."""
    result = program.driver.execute_async_script(
        """
        const [groups, done] = arguments;
        (async () => {
          const linked = (i) => ({ original: "/home/user/Pictures/holiday/IMG_" + i + ".jpg",
            path: "/home/user/Backup/Pictures/holiday/IMG_" + i + ".jpg", file_size: 4000000 + i,
            date: "2026-12-14 10:00:00", file_extension: "jpg" });
          const run = { space_saved: 0, date: new Date().toISOString(), groups: [] };
          for (let i = 0; i < groups; i++) {
            run.groups.push({ extension: "jpg", original: linked(i).original, linked: [linked(i)],
              errors: [], file_size: 4000000 + i, space_saved: 4000000 + i,
              hash: i.toString(16).padStart(32, "0") });
            run.space_saved += 4000000 + i;
          }
          const path = ".atoms-storage.dat";
          const begun = performance.now();
          await window.twinsift.invoke("plugin:store|set", { path, key: "dedupe_results", value: [run] });
          const set = performance.now();
          await window.twinsift.invoke("plugin:store|save", { path });
          const saved = performance.now();
          done([JSON.stringify(run).length, set - begun, saved - set]);
        })().catch((e) => done(["failed", String(e)]));
        """,
        groups,
    )
    if result[0] == "failed":
        raise RuntimeError(result[1])
    size, set_ms, save_ms = result
    print(
        f"{label}: a run of {groups} groups ({size / 1e6:.1f} MB of JSON): set {set_ms:.0f} ms, "
        f"save {save_ms:.0f} ms, together {set_ms + save_ms:.0f} ms"
    )


def seeded_history(megabytes):
    """The store file's text of a history of about `megabytes` MB, written as the program writes
    it (compact, keys in byte order)."""
    def group(run, i):
        original = f"/home/user/Pictures/{run}/IMG_{i}.jpg"
        linked = {"original": original, "path": f"/home/user/Backup/Pictures/{run}/IMG_{i}.jpg",
                  "file_size": 4000000 + i, "date": "2026-12-14 10:00:00", "file_extension": "jpg",
                  "modified": 1765706400123456789}
        return {"extension": "jpg", "original": original, "linked": [linked], "errors": [],
                "file_size": 4000000 + i, "space_saved": 4000000 + i, "hash": f"{run:016x}{i:016x}"}
    runs, size, run = [], 0, 0
    while size < megabytes * 1_000_000:
        groups = [group(run, i) for i in range(2000)]
        record = {"space_saved": sum(g["space_saved"] for g in groups),
                  "date": "2026-12-14T10:00:00.000Z", "groups": groups, "run_id": f"{run:032x}"}
        runs.append(record)
        size += len(json.dumps(record, separators=(",", ":"))) + 1
        run += 1
    values = {"dedupe_results": runs, "selected_drives": [], "show_intro": False}
    return json.dumps(values, separators=(",", ":"), sort_keys=False, ensure_ascii=False)


def large_store(megabytes):
    """Start with a store of years of runs, then one small save."""
    root = Path(tempfile.mkdtemp(prefix="twinsift-bench-"))
    program = None
    try:
        home = Home(root)
        home.app_data.mkdir(parents=True, exist_ok=True)
        text = seeded_history(megabytes)
        store = home.app_data / ".atoms-storage.dat"
        store.write_text(text)
        # A user's store of years lies on the disk already: its writing must not be left for the
        # program's first sync to wait for.
        with open(store, "rb+") as written:
            os.fsync(written.fileno())
        began = time.monotonic()
        program = Program(home)
        program.driver.set_script_timeout(600)
        wait_for_home(program, TEXTS["en"], 120)
        start_ms = (time.monotonic() - began) * 1000
        result = program.driver.execute_async_script(
            """
            const done = arguments[0];
            (async () => {
              const path = ".atoms-storage.dat";
              const begun = performance.now();
              await window.twinsift.invoke("plugin:store|set", { path, key: "show_intro", value: true });
              await window.twinsift.invoke("plugin:store|save", { path });
              const small = performance.now() - begun;
              // A new run of 20,000 groups added at the end, as the page adds each deletion's run.
              const groups = [];
              for (let i = 0; i < 20000; i++) {
                const original = `/home/user/Pictures/new/IMG_${i}.jpg`;
                groups.push({ extension: "jpg", original, errors: [], file_size: 4000000 + i,
                  space_saved: 4000000 + i, hash: i.toString(16).padStart(32, "0"),
                  linked: [{ original, path: `/home/user/Backup/Pictures/new/IMG_${i}.jpg`,
                    file_size: 4000000 + i, date: "2026-12-15 10:00:00", file_extension: "jpg",
                    modified: 1765706400123456789 }] });
              }
              const run = { space_saved: 1, date: "2026-12-15T10:00:00.000Z", groups,
                run_id: "f".repeat(32) };
              const appending = performance.now();
              await window.twinsift.invoke("plugin:store|append",
                { path, key: "dedupe_results", values: [run] });
              await window.twinsift.invoke("plugin:store|save", { path });
              done([small, performance.now() - appending]);
            })().catch((e) => done(["failed", String(e)]));
            """
        )
        if result[0] == "failed":
            raise RuntimeError(result[1])
        print(
            f"large store: {len(text) / 1e6:.0f} MB of history: start to the home page with its values "
            f"{start_ms:.0f} ms; one small set + save {result[0]:.0f} ms; "
            f"a run of 20,000 groups appended + save {result[1]:.0f} ms"
        )
    finally:
        if program is not None:
            program.quit()
        shutil.rmtree(root, ignore_errors=True)


class SparseDrive:
    """A tmpfs mounted in a folder of its own and filled with duplicate groups of sparse files."""

    EXTENSIONS = ["pdf", "mp3", "mp4", "zip", "xyz"]

    def __init__(self, root: Path):
        self.path = root / "drive"
        self.path.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", str(self.path)], check=True)

    def fill(self, groups, images):
        for i in range(groups):
            folder = self.path / f"folder-{i // 500:03}"
            folder.mkdir(exist_ok=True)
            extension = "jpg" if i < images else self.EXTENSIONS[i % len(self.EXTENSIONS)]
            for copy in ("a", "b"):
                with open(folder / f"file-{i}-{copy}.{extension}", "wb") as file:
                    file.truncate(1_000_000 + i)

    def record(self):
        return {"Name": str(self.path), "DriveType": 3, "FreeSpace": 0, "Size": 64 << 20,
                "VolumeName": "bench", "FileSystem": "tmpfs"}

    def unmount(self):
        subprocess.run(["umount", "--lazy", str(self.path)], check=False)


def one_road(home, groups, images, texts):
    """One round in `home`, whose caches (the web view's compiled shaders among them) earlier
    rounds have filled, as a returning user's are; the store starts empty each time."""
    root = Path(tempfile.mkdtemp(prefix="twinsift-bench-"))
    drive = program = None
    try:
        drive = SparseDrive(root)
        drive.fill(groups, images)
        seed_store(home, {"show_intro": False, "selected_drives": [drive.record()]})
        program = Program(home)
        program.driver.set_script_timeout(600)
        wait_for_home(program, texts)
        main = "//main"
        click_text(program, texts["screens.home.actions.start-search"], main)
        sent = wait_until(lambda: page_mark(program, "twinsift:scan-sent"))
        shown = page_mark_after(program, "twinsift:scan-shown", sent, 600)
        answered = page_mark(program, "twinsift:scan-answered")
        heading = home_status(program)["heading"]
        if not heading.startswith(f"{groups} "):
            raise RuntimeError(f"the scan found other than {groups} duplicates: {heading!r}")
        figures = {"scan": answered - sent, "scan shown": shown - answered}

        click_text(program, texts["screens.home.tiles.images"], main)
        opening = page_mark(program, "twinsift:details-opening")
        figures["details shown"] = page_mark_after(program, "twinsift:details-shown", opening, 60) - opening
        rendered = page_mark(program, "twinsift:details-rendered")
        if rendered is not None:  # builds before the mark have none
            figures["details rendered"] = rendered - opening
        settle(program)
        click_text(program, texts["dialogs.scan-details.ok"], '//*[@role="dialog"]')
        wait_until(lambda: not program.script("return document.querySelector('[role=dialog]') !== null"))

        click_text(program, texts["screens.home.actions.delete"], main)
        sent = wait_until(lambda: (lambda at: at if at and at > shown else None)(
            page_mark(program, "twinsift:dedupe-sent")))
        shown = page_mark_after(program, "twinsift:dedupe-shown", sent, 600)
        answered = page_mark(program, "twinsift:dedupe-answered")
        figures["deletion"] = answered - sent
        figures["deletion shown"] = shown - answered
        figures["history write"] = wait_until(
            lambda: page_mark(program, "twinsift:stored dedupe_results", "measure"), 60)
        written = len(stored(home)["dedupe_results"][0]["groups"])
        if written != groups:
            raise RuntimeError(f"the history holds {written} groups, not {groups}")
        return figures
    finally:
        if program is not None:
            program.quit()
        if drive is not None:
            drive.unmount()
        shutil.rmtree(root, ignore_errors=True)


def main_road(groups, images, rounds):
    if os.geteuid() != 0:
        print("main road: skipped (mounting its tmpfs needs root)")
        return
    root = Path(tempfile.mkdtemp(prefix="twinsift-bench-"))
    try:
        home = Home(root)
        # A first round fills the home's caches and is not counted.
        one_road(home, groups, images, TEXTS["en"])
        runs = [one_road(home, groups, images, TEXTS["en"]) for _ in range(rounds)]
    finally:
        shutil.rmtree(root, ignore_errors=True)
    def median(key):
        return f"{statistics.median(run[key] for run in runs):.0f} ms"
    print(
        f"main road, {groups} groups ({images} images), median of {rounds} rounds: "
        f"scan answered in {median('scan')}, painted {median('scan shown')} after its answer; "
        f"images' details dialog painted {median('details shown')} after the click"
        + (f" (rendered and committed after {median('details rendered')}); "
           if all("details rendered" in run for run in runs) else "; ")
        + f"deletion answered in {median('deletion')}, painted {median('deletion shown')} after its "
        f"answer; history written (set + save) in {median('history write')}"
    )


def in_one_program(work):
    """Runs `work(program)` with one program started in a home of its own, then quits it."""
    root = Path(tempfile.mkdtemp(prefix="twinsift-bench-"))
    program = None
    try:
        program = Program(Home(root))
        program.driver.set_script_timeout(600)
        work(program)
    finally:
        if program is not None:
            program.quit()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--megabytes", type=int, default=30)
    parser.add_argument("--groups", type=int, default=20000)
    parser.add_argument("--images", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--store-megabytes", type=int, default=200)
    parser.add_argument("--writes", type=int, default=4)
    parser.add_argument("--only",
                        choices=["main-road", "large-store", "bridge", "start-up", "first-frame",
                                 "history-write"])
    args = parser.parse_args()
    os.environ["TWINSIFT_AUTOMATION_PROGRAM"] = str(Path(args.build) / "tervolin-twinsift-automation")
    if args.only == "main-road":
        main_road(args.groups, args.images, args.rounds)
        return
    if args.only == "large-store":
        large_store(args.store_megabytes)
        return
    if args.only == "bridge":
        in_one_program(lambda program: bridge(program, args.calls))
        bridge_under_load(max(1000, args.calls // 2))
        return
    if args.only == "start-up":
        start_up(args.build, args.starts)
        return
    if args.only == "first-frame":
        first_frame(args.build, args.starts)
        return
    if args.only == "history-write":
        in_one_program(lambda program: [
            history_write(program, args.groups, f"history write {n + 1} of {args.writes}")
            for n in range(args.writes)])
        return

    start_up(args.build, args.starts)
    first_frame(args.build, args.starts)
    bundle(args.build)
    def bridge_and_large_values(program):
        bridge(program, args.calls)
        history_write(program, args.groups)
        try:
            large_answer(program, args.megabytes)
        except Exception as failure:
            print("large answer failed:", repr(failure)[:300])
            print(program.output_text()[-3000:])
            raise
        stalls = [line for line in program.output_text().splitlines() if "main loop was blocked" in line]
        print(f"main loop blocked for more than 100 ms: {len(stalls)} times")
        for line in stalls:
            print("  " + line)

    in_one_program(bridge_and_large_values)
    large_store(args.store_megabytes)
    bridge_under_load(max(1000, args.calls // 2))
    main_road(args.groups, args.images, args.rounds)


if __name__ == "__main__":
    main()
