#!/usr/bin/env python3
"""The benchmark: times TALVEN, SORVIK, a rerun of TALVEN, both floors of io_floor and a
plain `cp -r` of the board, on fresh copies of a large generated board, on the disk and
on a tmpfs, and measures peak memory and system calls per listing.

    run_bench.py --talven T --sorvik S --io-floor F --runner R --work DIR [options]

A round runs every variant once, each on a fresh copy of the board made after `sync`, in
an order rotated from round to round, so that neither a drift of the machine nor the
place in the round favours one variant. Each variant is then set against the yardstick
of its own round (the batch floor on the disk, `cp -r` on the tmpfs, the first run for
the rerun): the figures are the medians of those same-round ratios, with their range.
The peak resident memory comes from the kernel's accounting of each child (wait4), the
system calls from `strace -f -c` (when strace is installed). The programs run without a
controlling terminal (so they draw nothing), except TALVEN's terminal runs, which run in
a private tmux server on an 80 x 25 pane.

Each program is started and measured by bench_run, a small program of its own: a
child's peak memory includes what its parent held when it forked, which for this
interpreter would be more than the programs themselves.
"""

import argparse
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_board  # noqa: E402

MIB = 1024 * 1024

# The goals, as medians of same-round ratios.
GOAL_TALVEN_DISK = 0.75  # talven / batch floor, on the disk
GOAL_SORVIK_DISK = 0.50  # sorvik / batch floor, on the disk
GOAL_TALVEN_TMPFS = 2.0  # talven / cp -r, on the tmpfs
GOAL_SORVIK_TMPFS = 1.6  # sorvik / cp -r, on the tmpfs
GOAL_RERUN = 0.25  # talven on a board it has just rebuilt / its first run
GOAL_TERMINAL = 1.05  # talven on a terminal / without one
GOAL_CALLS_PER_LISTING = 25
GOAL_MEMORY_MIB = 6.0

# The variants of a round, and what each is set against.
VARIANTS = ("io_floor", "batch_floor", "cp", "talven", "sorvik", "rerun")
LABELS = {"io_floor": "io_floor", "batch_floor": "batch floor", "cp": "cp -r",
          "talven": "talven", "sorvik": "sorvik", "rerun": "talven rerun",
          "terminal": "talven on a terminal"}


def read_result(path):
    """The line bench_run wrote: (seconds, exit code, peak resident memory in bytes)."""
    with open(path) as f:
        seconds, code, peak_kib = f.read().split()
    return float(seconds), int(code), int(peak_kib) * 1024


def is_tmpfs(path):
    """True when `path` lies on a tmpfs, by the mount table."""
    path = os.path.realpath(path)
    best, fstype = "", ""
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 3:
                continue
            mount = fields[1].replace("\\040", " ")
            if (path == mount or path.startswith(mount.rstrip("/") + "/")) and \
                    len(mount) > len(best):
                best, fstype = mount, fields[2]
    return fstype == "tmpfs"


class Board:
    def __init__(self, work, areas, lines, seed):
        self.areas, self.lines, self.seed = areas, lines, seed
        self.path = os.path.join(work, f"board-{areas}x{lines}-seed{seed}")
        self.size = 0

    @property
    def listings(self):
        return self.areas + 1  # and the upload area

    def ensure(self):
        """Generates the board unless a complete one is there already."""
        stamp = os.path.join(self.path, "complete")
        if os.path.exists(stamp):
            with open(stamp) as f:
                self.size = int(f.read())
            return
        if os.path.exists(self.path):
            shutil.rmtree(self.path)
        print(f"Writing the board {self.path} ...", flush=True)
        self.size = make_board.make_board(self.path, self.areas, self.lines, self.seed)
        with open(stamp, "w") as f:
            f.write(str(self.size))

    def describe(self):
        return (f"{self.areas} areas and the upload area x {self.lines} lines, "
                f"{self.size / 1e6:.1f} MB of listings")


class Place:
    """Where the runs' copies go: the disk (the work folder) or a tmpfs."""

    def __init__(self, name, runs_dir, keep_copies):
        self.name = name
        self.runs_dir = runs_dir
        # On ext4 a new file is dearer right after many were deleted, so on the disk the
        # copies stay until the last run on the board; a tmpfs has no such cost and its
        # room is memory, so there each copy goes right after its run.
        self.keep_copies = keep_copies


class Bench:
    def __init__(self, args):
        self.args = args
        self.runner = os.path.abspath(args.runner)
        self.work = os.path.abspath(args.work)
        self.run_dir = None
        self.copies = 0

    def command(self, name):
        if name == "io_floor":
            return [self.args.io_floor, os.path.join(self.run_dir, "listings.txt")]
        if name == "batch_floor":
            return [self.args.io_floor, "--batch", os.path.join(self.run_dir, "listings.txt")]
        if name == "cp":
            return ["/bin/cp", "-r", os.path.join(self.run_dir, "PCB"),
                    os.path.join(self.run_dir, "PCB-copy")]
        program = self.args.sorvik if name == "sorvik" else self.args.talven
        return [program, "C:\\PCB", "0", "0"]

    def fresh_copy(self, board, place):
        self.copies += 1
        self.run_dir = os.path.join(place.runs_dir, f"run-{self.copies}")
        shutil.copytree(board.path, self.run_dir)
        os.remove(os.path.join(self.run_dir, "complete"))
        # The same start for every run: the copy is on disk, nothing is waiting.
        os.sync()

    def done_with_copy(self, place):
        if not place.keep_copies:
            shutil.rmtree(self.run_dir)

    def environment(self):
        env = dict(os.environ)
        env["DOSDRIVE_C"] = self.run_dir
        return env

    def check(self, name, board, code, output):
        """A run that failed or did not do its work makes the whole benchmark fail."""
        if code != 0:
            raise RuntimeError(f"{name} ended with exit code {code}: {output!r}")
        if name == "cp":
            return
        main = os.path.join(self.run_dir, "PCB", "MAIN")
        backups = [f for f in os.listdir(main) if f.endswith(".old")]
        expected = board.areas if name == "sorvik" else 0
        if len(backups) != expected:
            raise RuntimeError(f"{name} left {len(backups)} backups in {main}, "
                               f"not {expected}")
        if name in ("talven", "rerun") and not os.path.exists(os.path.join(main, "DIR")):
            raise RuntimeError(f"{name} wrote no main listing")

    def run_child(self, argv, name):
        """Runs `argv` in the copy without a terminal; returns its exit status and output."""
        with tempfile.TemporaryFile(dir=self.work) as out:
            # A session of its own: the program has no controlling terminal and draws
            # its screen in memory only.
            child = subprocess.Popen(argv, cwd=self.run_dir, env=self.environment(),
                                     stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
            try:
                status = child.wait()
            except BaseException:
                # Ctrl-C reaches only this process: the child's session has no terminal.
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass  # it had ended already
                child.wait()
                raise
            out.seek(0)
            return status, out.read()

    def run_plain(self, name, board, place):
        self.fresh_copy(board, place)
        if name == "rerun":
            # The board as talven has just left it: the timed run is the second.
            status, output = self.run_child(self.command("talven"), name)
            if status != 0:
                raise RuntimeError(f"talven before the rerun ended with {status}: {output!r}")
        result = os.path.join(self.work, "result")
        status, output = self.run_child([self.runner, result] + self.command(name), name)
        if status != 0:
            raise RuntimeError(f"bench_run for {name} ended with exit code {status}")
        seconds, code, peak = read_result(result)
        os.remove(result)
        self.check(name, board, code, output)
        self.done_with_copy(place)
        return seconds, peak

    def system_calls(self, name, board, place):
        """System calls of one run of `name` per listing, counted by strace -f -c."""
        self.fresh_copy(board, place)
        counts = os.path.join(self.work, "strace-counts")
        status, output = self.run_child(
            ["strace", "-f", "-c", "-o", counts] + self.command(name), name)
        if status != 0:
            raise RuntimeError(f"{name} under strace ended with {status}: {output!r}")
        total = None
        with open(counts) as f:
            for line in f:
                fields = line.split()
                # "100.00    0.123456           1     67665     13874 total": % time,
                # seconds, usecs/call, calls, errors (blank when none), the name.
                if len(fields) >= 5 and fields[-1] == "total":
                    total = int(fields[3])
        os.remove(counts)
        self.done_with_copy(place)
        if total is None:
            raise RuntimeError(f"strace gave no total for {name}")
        return total / board.listings

    def run_terminal(self, board, place, limit):
        """TALVEN on an 80 x 25 tmux pane, timed inside the pane."""
        self.fresh_copy(board, place)
        socket = f"bench-{os.getpid()}"
        state = tempfile.mkdtemp(dir=self.work, prefix="tmux-")
        config = os.path.join(state, "tmux.conf")
        with open(config, "w") as f:
            # The pane gets all 25 rows.
            f.write("set -g status off\n")
        result = os.path.join(state, "result")
        done = os.path.join(state, "done")
        inner = " ".join(shlex.quote(part) for part in [self.runner, result]
                         + self.command("talven"))
        # A shell stays in the pane after the run, so the pane is not torn down under it.
        script = (f"cd {shlex.quote(self.run_dir)} && "
                  f"DOSDRIVE_C={shlex.quote(self.run_dir)} {inner}; "
                  f"echo $? > {shlex.quote(done)}; exec sleep 600")
        tmux = ["tmux", "-L", socket, "-f", config]
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "bench",
                               "sh -c " + shlex.quote(script)], check=True)
        try:
            socket_path = subprocess.run(tmux + ["display-message", "-p", "#{socket_path}"],
                                         capture_output=True, text=True).stdout.strip()
            deadline = time.monotonic() + limit
            while not os.path.exists(done):
                if time.monotonic() > deadline:
                    raise RuntimeError(f"talven on the terminal did not end within {limit:.0f} s")
                time.sleep(0.05)
            time.sleep(0.1)
            screen = subprocess.run(tmux + ["capture-pane", "-p", "-t", "bench"],
                                    capture_output=True, text=True).stdout
        finally:
            subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        if socket_path and os.path.exists(socket_path):
            os.remove(socket_path)
        seconds, code, peak = read_result(result)
        shutil.rmtree(state)
        self.check("talven", board, code, screen)
        if "Total Files" not in screen:
            raise RuntimeError("the terminal does not show TALVEN's totals:\n" + screen)
        self.done_with_copy(place)
        return seconds, peak

    def run_board(self, board, place, rounds, terminal_runs):
        """`rounds` rounds of every variant on copies of `board` at `place`."""
        if os.path.exists(place.runs_dir):
            shutil.rmtree(place.runs_dir)  # left by a run that was stopped
        os.makedirs(place.runs_dir)
        times = {name: [] for name in VARIANTS + ("terminal",)}
        peaks = {name: [] for name in VARIANTS + ("terminal",)}
        try:
            for round_number in range(rounds):
                shift = round_number % len(VARIANTS)
                order = VARIANTS[shift:] + VARIANTS[:shift]
                for name in order:
                    seconds, peak = self.run_plain(name, board, place)
                    times[name].append(seconds)
                    peaks[name].append(peak)
                if round_number < terminal_runs:
                    limit = 60 + 20 * max(times["talven"])
                    seconds, peak = self.run_terminal(board, place, limit)
                    times["terminal"].append(seconds)
                    peaks["terminal"].append(peak)
                print(f"  {place.name}, round {round_number + 1} of {rounds}: " + ", ".join(
                    f"{name} {values[-1]:.3f} s" for name, values in times.items()
                    if len(values) == round_number + 1), flush=True)
        finally:
            shutil.rmtree(place.runs_dir, ignore_errors=True)
        return times, peaks

    def remove_copies(self, places):
        """Removes what the runs left: the board copies, a result, tmux state folders."""
        for place in places:
            shutil.rmtree(place.runs_dir, ignore_errors=True)
        if not os.path.isdir(self.work):
            return
        for entry in os.listdir(self.work):
            path = os.path.join(self.work, entry)
            if entry.startswith("tmux-") and os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif entry in ("result", "strace-counts"):
                os.remove(path)


def ratios(times, name, reference):
    """The same-round ratios of `name` to `reference`."""
    return [t / r for t, r in zip(times[name], times[reference])]


def spread(values):
    return f"{statistics.median(values):.3f} [{min(values):.3f}-{max(values):.3f}]"


def report(board, place, times, peaks, reference):
    rounds = len(times["talven"])
    print(f"\n{board.describe()}, {place.name} ({rounds} round{'s' if rounds != 1 else ''})")
    print(f"  {'variant':<22}{'median s':>10}{'min s':>9}{'max s':>9}"
          f"   {'/ ' + LABELS[reference] + ', same round [range]':<40}{'peak MiB':>9}")
    for name in VARIANTS + ("terminal",):
        if not times[name]:
            continue
        against = "talven" if name in ("rerun", "terminal") else reference
        same_round = spread(ratios(times, name, against))
        if against != reference:
            same_round += f" of {LABELS[against]}"
        print(f"  {LABELS[name]:<22}{statistics.median(times[name]):>10.3f}"
              f"{min(times[name]):>9.3f}{max(times[name]):>9.3f}   {same_round:<40}"
              f"{max(peaks[name]) / MIB:>9.2f}")


def tmpfs_place(args, work, board):
    """The tmpfs the board is copied to for the tmpfs rounds, or None (said why)."""
    if args.tmpfs_runs <= 0:
        return None
    base = args.tmpfs
    if not os.path.isdir(base) or not is_tmpfs(base):
        print(f"{base} is no tmpfs: no tmpfs rounds (--tmpfs DIR names another)")
        return None
    stat = os.statvfs(base)
    # The board, one copy and its new files at a time.
    if stat.f_bavail * stat.f_frsize < 4 * board.size:
        print(f"{base} has too little room for the board: no tmpfs rounds")
        return None
    folder = tempfile.mkdtemp(dir=base, prefix="board-bench-")
    return folder


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--talven", required=True)
    parser.add_argument("--sorvik", required=True)
    parser.add_argument("--io-floor", required=True)
    parser.add_argument("--runner", required=True, help="the bench_run program")
    parser.add_argument("--work", required=True, help="folder for the boards and the runs")
    parser.add_argument("--areas", type=int, default=499)
    parser.add_argument("--lines", type=int, default=5000, help="lines per listing")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=7,
                        help="rounds on the disk (each runs every variant once; at least 7 "
                             "for the goals)")
    parser.add_argument("--tmpfs-runs", type=int, default=7, help="rounds on the tmpfs (0: none)")
    parser.add_argument("--tmpfs", default="/dev/shm", help="a folder on a tmpfs")
    parser.add_argument("--small-runs", type=int, default=3,
                        help="rounds on the board ten times smaller")
    parser.add_argument("--terminal-runs", type=int, default=3,
                        help="runs of talven on a tmux terminal, in the first rounds (0: none)")
    parser.add_argument("--strict", action="store_true",
                        help="exit with 1 when a goal is not met")
    args = parser.parse_args(argv)
    for program in (args.talven, args.sorvik, args.io_floor, args.runner):
        if not os.access(program, os.X_OK):
            parser.error(f"{program} is not an executable program")
    if args.terminal_runs > 0 and shutil.which("tmux") is None:
        print("tmux is not installed: no terminal run (apt-get install tmux)")
        args.terminal_runs = 0

    bench = Bench(args)
    os.makedirs(bench.work, exist_ok=True)
    places = []
    try:
        return run(bench, args, places)
    except KeyboardInterrupt:
        # Ctrl-C: no traceback, and no copy of the boards left behind (the boards
        # themselves are kept; one cut short is made again at the next start).
        bench.remove_copies(places)
        print("\nrun_bench.py: interrupted; the run copies are removed", file=sys.stderr)
        return 130
    finally:
        for place in places:
            if place.name == "tmpfs":
                shutil.rmtree(os.path.dirname(place.runs_dir), ignore_errors=True)


def run(bench, args, places):
    large = Board(bench.work, args.areas, args.lines, args.seed)
    small = Board(bench.work, args.areas, max(args.lines // 10, 1), args.seed)
    large.ensure()
    small.ensure()

    disk = Place("disk", os.path.join(bench.work, "runs"), keep_copies=True)
    places.append(disk)
    print(f"\nLarge board: {large.describe()}", flush=True)
    times, peaks = bench.run_board(large, disk, args.runs, args.terminal_runs)

    tmpfs_times = tmpfs_peaks = None
    folder = tmpfs_place(args, bench.work, large)
    if folder is not None:
        tmpfs = Place("tmpfs", os.path.join(folder, "runs"), keep_copies=False)
        places.append(tmpfs)
        on_tmpfs = Board(folder, large.areas, large.lines, large.seed)
        shutil.copytree(large.path, on_tmpfs.path)
        on_tmpfs.size = large.size
        tmpfs_times, tmpfs_peaks = bench.run_board(on_tmpfs, tmpfs, args.tmpfs_runs, 0)

    calls = {}
    if shutil.which("strace") is not None:
        for name in ("talven", "sorvik"):
            calls[name] = bench.system_calls(name, large, disk)
        shutil.rmtree(disk.runs_dir, ignore_errors=True)
    else:
        print("strace is not installed: no count of system calls (apt-get install strace)")

    print(f"\nSmall board: {small.describe()}", flush=True)
    small_times, small_peaks = bench.run_board(small, disk, args.small_runs, 0)

    report(large, disk, times, peaks, "batch_floor")
    if tmpfs_times is not None:
        report(large, tmpfs, tmpfs_times, tmpfs_peaks, "cp")
    report(small, disk, small_times, small_peaks, "batch_floor")

    # Each row: the label, the same-round ratios (or one value), the goal, the unit.
    rows = [
        ("talven / batch floor, disk", ratios(times, "talven", "batch_floor"),
         GOAL_TALVEN_DISK, "x"),
        ("sorvik / batch floor, disk", ratios(times, "sorvik", "batch_floor"),
         GOAL_SORVIK_DISK, "x"),
    ]
    if tmpfs_times is not None:
        rows += [("talven / cp -r, tmpfs", ratios(tmpfs_times, "talven", "cp"),
                  GOAL_TALVEN_TMPFS, "x"),
                 ("sorvik / cp -r, tmpfs", ratios(tmpfs_times, "sorvik", "cp"),
                  GOAL_SORVIK_TMPFS, "x")]
    rows.append(("talven rerun / first run, disk", ratios(times, "rerun", "talven"),
                 GOAL_RERUN, "x"))
    if times["terminal"]:
        rows.append(("talven on a terminal / without", ratios(times, "terminal", "talven"),
                     GOAL_TERMINAL, "x"))
    for name, per_listing in calls.items():
        rows.append((f"system calls per listing, {name}", [per_listing],
                     GOAL_CALLS_PER_LISTING, ""))
    for label, board_peaks in (("large", peaks), ("small", small_peaks)):
        for name in ("talven", "sorvik", "rerun", "terminal"):
            if board_peaks[name]:
                rows.append((f"peak memory, {LABELS[name]}, {label} board",
                             [max(board_peaks[name]) / MIB], GOAL_MEMORY_MIB, " MiB"))
    print("\nGoals (medians of same-round ratios, [range])")
    missed = 0
    for label, values, goal, unit in rows:
        value = statistics.median(values)
        met = value <= goal
        missed += not met
        shown = f"{value:.2f}" if len(values) == 1 else \
            f"{value:.2f} [{min(values):.2f}-{max(values):.2f}]"
        print(f"  {label:<44}{shown:>20}{unit:<4}  goal <= {goal:.2f}{unit:<4}  "
              f"{'met' if met else 'NOT MET'}")
    if args.runs < 7:
        print(f"  ({args.runs} rounds on the disk: the goals ask for at least 7)")
    return 1 if args.strict and missed else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except RuntimeError as error:
        print(f"run_bench.py: {error}", file=sys.stderr)
        sys.exit(1)
