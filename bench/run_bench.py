#!/usr/bin/env python3
"""The benchmark: times TALVEN, SORVIK and both floors of io_floor on fresh copies of a
large generated board and measures their peak memory on it and on a board ten times
smaller.

    run_bench.py --talven T --sorvik S --io-floor F --runner R --work DIR [options]

Every run starts from a fresh copy of the board, after `sync`, with the same preparation
for each program; the programs take turns, round after round, so that a drift of the
machine touches all of them alike. Wall-clock times are given as medians; the peak
resident memory comes from the kernel's accounting of each child (wait4). The programs
run without a controlling terminal (so they draw nothing), except TALVEN's terminal
runs, which run in a private tmux server on an 80 x 25 pane.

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

# The goals the programs are built to meet, against the batch floor (each listing
# written once to a new file, all brought to disk together); the floor of the rewrite in
# place (io_floor) is reported beside it.
GOAL_TALVEN = 1.20
GOAL_SORVIK = 1.15
GOAL_TERMINAL = 1.05
GOAL_MEMORY_MIB = 6.0


def read_result(path):
    """The line bench_run wrote: (seconds, exit code, peak resident memory in bytes)."""
    with open(path) as f:
        seconds, code, peak_kib = f.read().split()
    return float(seconds), int(code), int(peak_kib) * 1024


class Board:
    def __init__(self, work, areas, lines, seed):
        self.areas, self.lines, self.seed = areas, lines, seed
        self.path = os.path.join(work, f"board-{areas}x{lines}-seed{seed}")
        self.size = 0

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


class Bench:
    def __init__(self, args):
        self.args = args
        self.runner = os.path.abspath(args.runner)
        self.work = os.path.abspath(args.work)
        self.runs_dir = os.path.join(self.work, "runs")
        self.run_dir = None
        self.copies = 0
        self.names = ("io_floor", "batch_floor", "talven", "sorvik")

    def command(self, name):
        if name == "io_floor":
            return [self.args.io_floor, os.path.join(self.run_dir, "listings.txt")]
        if name == "batch_floor":
            return [self.args.io_floor, "--batch", os.path.join(self.run_dir, "listings.txt")]
        program = self.args.talven if name == "talven" else self.args.sorvik
        return [program, "C:\\PCB", "0", "0"]

    def fresh_copy(self, board):
        # Every run gets a copy of its own, and the copies are removed only after all runs
        # on the board: ext4 passes over recently deleted inodes when it makes a file, so
        # removing the last run's copy would make the next program's new files dearer.
        self.copies += 1
        self.run_dir = os.path.join(self.runs_dir, f"run-{self.copies}")
        shutil.copytree(board.path, self.run_dir)
        os.remove(os.path.join(self.run_dir, "complete"))
        # The same start for every run: the copy is on disk, nothing is waiting.
        os.sync()

    def environment(self):
        env = dict(os.environ)
        env["DOSDRIVE_C"] = self.run_dir
        return env

    def check(self, name, board, code, output):
        """A run that failed or did not do its work makes the whole benchmark fail."""
        if code != 0:
            raise RuntimeError(f"{name} ended with exit code {code}: {output!r}")
        main = os.path.join(self.run_dir, "PCB", "MAIN")
        backups = [f for f in os.listdir(main) if f.endswith(".old")]
        expected = {"io_floor": 0, "batch_floor": 0, "talven": 0, "sorvik": board.areas}[name]
        if len(backups) != expected:
            raise RuntimeError(f"{name} left {len(backups)} backups in {main}, "
                               f"not {expected}")
        if name == "talven" and not os.path.exists(os.path.join(main, "DIR")):
            raise RuntimeError("talven wrote no main listing")

    def run_plain(self, name, board):
        self.fresh_copy(board)
        result = os.path.join(self.work, "result")
        with tempfile.TemporaryFile(dir=self.work) as out:
            # A session of its own: the program has no controlling terminal and draws
            # its screen in memory only.
            child = subprocess.Popen([self.runner, result] + self.command(name),
                                     cwd=self.run_dir, env=self.environment(),
                                     stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
            try:
                status = child.wait()
            except BaseException:
                # Ctrl-C reaches only this process: the child's session has no terminal.
                # The runner and the program it started share the runner's group.
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass  # it had ended already
                child.wait()
                raise
            if status != 0:
                raise RuntimeError(f"bench_run for {name} ended with exit code {status}")
            out.seek(0)
            output = out.read()
        seconds, code, peak = read_result(result)
        os.remove(result)
        self.check(name, board, code, output)
        return seconds, peak

    def run_terminal(self, board, limit):
        """TALVEN on an 80 x 25 tmux pane, timed inside the pane."""
        self.fresh_copy(board)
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
        return seconds, peak

    def run_board(self, board, runs, terminal_runs):
        if os.path.exists(self.runs_dir):
            shutil.rmtree(self.runs_dir)  # left by a run that was stopped
        times = {name: [] for name in self.names}
        peaks = {name: [] for name in self.names}
        times["terminal"], peaks["terminal"] = [], []
        for round_number in range(runs):
            for name in self.names:
                seconds, peak = self.run_plain(name, board)
                times[name].append(seconds)
                peaks[name].append(peak)
            if round_number < terminal_runs:
                limit = 60 + 20 * max(times["talven"])
                seconds, peak = self.run_terminal(board, limit)
                times["terminal"].append(seconds)
                peaks["terminal"].append(peak)
            print(f"  round {round_number + 1} of {runs}: " + ", ".join(
                f"{name} {values[-1]:.3f} s" for name, values in times.items()
                if len(values) == round_number + 1), flush=True)
        shutil.rmtree(self.runs_dir)
        return times, peaks

    def remove_copies(self):
        """Removes what the runs left: the board copies, a result, tmux state folders."""
        shutil.rmtree(self.runs_dir, ignore_errors=True)
        if not os.path.isdir(self.work):
            return
        for entry in os.listdir(self.work):
            path = os.path.join(self.work, entry)
            if entry.startswith("tmux-") and os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif entry == "result":
                os.remove(path)


def verdict(value, goal):
    return "met" if value <= goal else "NOT MET"


def report(board, times, peaks):
    runs = len(times["talven"])
    print(f"\n{board.describe()} ({runs} run{'s' if runs != 1 else ''} each)")
    print(f"  {'program':<22}{'median s':>10}{'min s':>9}{'max s':>9}"
          f"{'/ io_floor':>12}{'/ batch':>10}{'peak MiB':>10}")
    floor = statistics.median(times["io_floor"])
    batch = statistics.median(times["batch_floor"])
    labels = {"io_floor": "io_floor", "batch_floor": "batch floor", "talven": "talven",
              "sorvik": "sorvik", "terminal": "talven on a terminal"}
    for name, label in labels.items():
        if not times[name]:
            continue
        median = statistics.median(times[name])
        print(f"  {label:<22}{median:>10.3f}{min(times[name]):>9.3f}{max(times[name]):>9.3f}"
              f"{median / floor:>12.3f}{median / batch:>10.3f}{max(peaks[name]) / MIB:>10.2f}")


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
    parser.add_argument("--runs", type=int, default=5, help="runs of each program")
    parser.add_argument("--small-runs", type=int, default=3,
                        help="runs of each program on the board ten times smaller")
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
    try:
        return run(bench, args)
    except KeyboardInterrupt:
        # Ctrl-C: no traceback, and no copy of the boards left behind (the boards
        # themselves are kept; one cut short is made again at the next start).
        bench.remove_copies()
        print("\nrun_bench.py: interrupted; the run copies are removed", file=sys.stderr)
        return 130


def run(bench, args):
    large = Board(bench.work, args.areas, args.lines, args.seed)
    small = Board(bench.work, args.areas, max(args.lines // 10, 1), args.seed)
    large.ensure()
    small.ensure()

    print(f"\nLarge board: {large.describe()}", flush=True)
    times, peaks = bench.run_board(large, args.runs, args.terminal_runs)
    print(f"\nSmall board: {small.describe()}", flush=True)
    small_times, small_peaks = bench.run_board(small, args.small_runs, 0)

    report(large, times, peaks)
    report(small, small_times, small_peaks)

    floor = statistics.median(times["batch_floor"])
    talven = statistics.median(times["talven"])
    rows = [
        ("talven / batch floor", talven / floor, GOAL_TALVEN, "x"),
        ("sorvik / batch floor", statistics.median(times["sorvik"]) / floor, GOAL_SORVIK, "x"),
    ]
    if times["terminal"]:
        # Each terminal run is set against the run without a terminal of its own round,
        # a few seconds before it: the machine drifts less between those two than over
        # the whole benchmark.
        rows.append(("talven on a terminal / without, same round",
                     statistics.median(t / p for t, p in zip(times["terminal"], times["talven"])),
                     GOAL_TERMINAL, "x"))
    for label, board_peaks in (("large", peaks), ("small", small_peaks)):
        for name in ("talven", "sorvik", "terminal"):
            if board_peaks[name]:
                shown = "talven on a terminal" if name == "terminal" else name
                rows.append((f"peak memory, {shown}, {label} board",
                             max(board_peaks[name]) / MIB, GOAL_MEMORY_MIB, " MiB"))
    print("\nGoals")
    missed = 0
    for label, value, goal, unit in rows:
        result = verdict(value, goal)
        missed += result != "met"
        print(f"  {label:<52}{value:>7.2f}{unit:<4}  goal <= {goal:.2f}{unit:<4}  {result}")
    # Runs in the same round follow each other closely: the median of their ratios shows
    # how much a drift of the machine during the benchmark moved the medians.
    for name in ("talven", "sorvik"):
        for floor_name in ("batch_floor", "io_floor"):
            paired = statistics.median(t / f for t, f in zip(times[name], times[floor_name]))
            print(f"  (median of the per-round ratios {name} / {floor_name}: {paired:.2f})")
    growth = max(peaks["talven"]) - max(small_peaks["talven"])
    print(f"  talven's peak memory grows by {growth / MIB:.2f} MiB from the small to the "
          f"large board")
    return 1 if args.strict and missed else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except RuntimeError as error:
        print(f"run_bench.py: {error}", file=sys.stderr)
        sys.exit(1)
