// The built programs killed with SIGKILL at random moments of a run on a large board:
// whenever the kill lands, every listing's original content is complete on disk, and a
// following run (of the same program, or of the other one) finishes with every listing
// in its new form and nothing else left beside the listings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "tests/faults/nothing_lost.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::ChildEnd;
using testsupport::ChildOptions;
using testsupport::ChildRun;
using testsupport::DriveEnvironment;
using testsupport::RunChild;
using testsupport::StartChild;
using testsupport::WaitChild;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kKills = 60;       // when the same program runs again
constexpr int kCrossKills = 30;  // when the other one does
// The board grows until a run takes at least this long, so that the kills spread over a
// course of many listings; on a fast machine even the largest board may run shorter, and
// it is taken then. That most kills land during a run is what the test checks.
constexpr double kMinimumRunSeconds = 0.2;
constexpr double kLongestKillDelay = 2.5;
// A kill that comes after the run has ended is made again, with a new delay, this many
// times at most.
constexpr int kAttempts = 4;

// The boards killed at once: as many as the machine runs at once, within bounds. Most
// of a run waits for the disk, which takes the syncs of several runs together.
int Workers() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
}

// `areas` of the table's 499 areas and the upload area, each a listing with an old
// header: every area costs both programs a backup brought to disk and a rewritten
// listing.
Board LargeBoard(int areas, int linesPerArea) {
  Board board = FaultBoard();
  for (int n = 1; n <= areas; ++n) {
    board.areas.push_back({"DIR" + std::to_string(n), "Area " + std::to_string(n),
                           "An old banner\r\n@X0E old header line\r\n" +
                               Entries(linesPerArea, 1000 + n, "F" + std::to_string(n) + "_")});
  }
  board.upload.content = "Uploads banner\r\n" + Entries(linesPerArea, 7, "UP");
  board.extraFiles = {{"PCB/NOTES.TXT", "not a listing\r\n"}};
  return board;
}

// The program killed, and the one that runs after each kill.
struct KillPair {
  Program killed;
  Program next;
};

std::string ProgramPath(Program program) {
  return program == Program::Rebuilder ? TALVEN_PROGRAM : SORVIK_PROGRAM;
}

// Kills the child at `when` unless it has ended by then; its end.
ChildEnd KillAt(pid_t pid, Clock::time_point when) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ChildEnd end;
      end.exited = WIFEXITED(status);
      end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
      end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return end;
    }
    if (Clock::now() >= when) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  return WaitChild(pid);
}

class KillTest : public ::testing::TestWithParam<KillPair> {
 protected:
  ChildOptions Options(const std::string& root, Program program) const {
    ChildOptions options;
    options.program = ProgramPath(program);
    options.arguments = BoardArguments();
    options.workingDirectory = root;
    options.environment = DriveEnvironment(root);
    return options;
  }

  // Lays the board anew in `root`.
  Layout Lay(const std::string& root, const Board& board) const {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    return WriteBoard(root, board);
  }

  // Brings the board in `root`, which holds `now`, back to `pristine`: only what a run
  // changed is written again.
  static void Restore(const std::string& root, const Tree& pristine, const Tree& now) {
    for (const auto& [path, entry] : now)
      if (pristine.count(path) == 0) ::unlink((root + "/" + path).c_str());
    for (const auto& [path, entry] : pristine) {
      auto found = now.find(path);
      if (entry.kind == TreeEntry::Kind::File && (found == now.end() || !(found->second == entry)))
        testsupport::WriteWholeFile(root + "/" + path, entry.bytes);
    }
  }
};

TEST_P(KillTest, KeepsEveryListingWhereverTheKillLands) {
  testsupport::TempDir scratch;
  const std::string reference = scratch.Join("reference");

  // A run's time is mostly the backups and listings brought to disk, and grows with
  // the areas and the lines; grow the board until a whole run takes half a second or
  // more. The smallest board still takes several batches.
  Board board = FaultBoard();
  Layout layout;
  Tree before, clean;
  auto timedRun = [&](int areas, int lines) {
    board = LargeBoard(areas, lines);
    layout = Lay(reference, board);
    before = ReadTree(reference);
    const auto start = Clock::now();
    const ChildRun run = RunChild(Options(reference, GetParam().killed));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(run.end.exited && run.end.exitCode == 0) << run.output;
    clean = ReadTree(reference);
    std::cout << "a whole run on " << areas << " areas of " << lines << " lines: " << seconds
              << " s\n";
    return seconds;
  };
  double runSeconds = 0;
  for (auto [areas, lines] : std::initializer_list<std::pair<int, int>>{{150, 100},
                                                                        {300, 100},
                                                                        {499, 100},
                                                                        {499, 250},
                                                                        {499, 600},
                                                                        {499, 1500},
                                                                        {499, 3000},
                                                                        {499, 6000}}) {
    runSeconds = timedRun(areas, lines);
    if (runSeconds >= kMinimumRunSeconds || HasFailure()) break;
  }
  ASSERT_FALSE(HasFailure());
  const Headers headers = HeadersOf(layout, before, clean);
  ASSERT_EQ(NothingLost(GetParam().killed, layout, before, clean, headers), "");
  const Tree pristine = before;

  // What the run after a kill must leave: the listings and the main listing as a whole
  // run of that program on the pristine board leaves them.
  Tree finished = clean;
  if (GetParam().next != GetParam().killed) {
    Lay(reference, board);
    const ChildRun run = RunChild(Options(reference, GetParam().next));
    ASSERT_TRUE(run.end.exited && run.end.exitCode == 0) << run.output;
    finished = ReadTree(reference);
  }
  const int kills = GetParam().next == GetParam().killed ? kKills : kCrossKills;

  // The kills run on several boards at once, which makes each run slower: the delays
  // span the length of a run under that load (the median of as many runs at once).
  const int workers = Workers();
  {
    std::vector<pid_t> pids;
    const auto start = Clock::now();
    for (int id = 0; id < workers; ++id) {
      const std::string root = scratch.Join("board" + std::to_string(id));
      Lay(root, board);
      ChildOptions options = Options(root, GetParam().killed);
      options.outputPath = scratch.Join("stdout" + std::to_string(id));
      pids.push_back(StartChild(options));
      ASSERT_GT(pids.back(), 0);
    }
    std::vector<double> durations;
    for (std::size_t ended = 0; ended < pids.size(); ++ended) {
      int status = 0;
      ASSERT_GT(::waitpid(-1, &status, 0), 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      durations.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    runSeconds = std::max(runSeconds, durations[durations.size() / 2]);
  }
  // On a slow or busy disk a run can take far longer; the kills then fall in its first
  // seconds. A run that ends before its kill shortens the window to what the runs take.
  double killWindow = std::min(runSeconds, kLongestKillDelay);

  // Seeded delays over the whole length of a run, on several boards at once.
  std::mutex lock;
  int next = 0, killedMidway = 0, lateKills = 0;
  std::vector<std::string> problems;
  auto worker = [&](int id) {
    const std::string root = scratch.Join("board" + std::to_string(id));
    Tree now = ReadTree(root);
    for (;;) {
      int kill;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (next == kills) break;
        kill = next++;
      }
      ChildOptions options = Options(root, GetParam().killed);
      options.outputPath = scratch.Join("stdout" + std::to_string(id));
      ChildEnd end;
      double seconds = 0;
      for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::mt19937 random(20240601u + static_cast<unsigned>(kill * kAttempts + attempt));
        double window = 0;
        {
          std::lock_guard<std::mutex> guard(lock);
          window = killWindow;
        }
        seconds = std::uniform_real_distribution<double>(0.0, window)(random);
        Restore(root, pristine, now);
        const pid_t pid = StartChild(options);
        if (pid < 0) {
          std::lock_guard<std::mutex> guard(lock);
          problems.push_back("fork failed");
          return;
        }
        const auto started = Clock::now();
        const auto killAt = started + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
        end = KillAt(pid, killAt);
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        now = ReadTree(root);
        if (!end.exited) break;
        // The run ended before its kill: the kills come sooner from now on, within the
        // fastest run seen.
        std::lock_guard<std::mutex> guard(lock);
        ++lateKills;
        killWindow = std::min(killWindow, 0.9 * took);
        if (end.exitCode != 0) break;
      }
      // Every listing complete, old or new; the killed run's new files may be left.
      const std::string found =
          NothingLost(GetParam().killed, layout, pristine, now, headers, /*newFilesAllowed=*/true);
      // The next run cleans up and finishes every listing.
      ChildOptions again = Options(root, GetParam().next);
      again.outputPath = options.outputPath;
      const ChildEnd rerun = WaitChild(StartChild(again));
      now = ReadTree(root);
      auto same = [&](const std::string& path) {
        auto is = now.find(path);
        auto want = finished.find(path);
        return (is == now.end()) == (want == finished.end()) &&
               (is == now.end() || is->second == want->second);
      };
      std::string unfinished;
      for (const std::string& listing : layout.listings)
        if (!same(listing)) unfinished += listing + " ";
      // Only TALVEN writes the main listing.
      if (GetParam().next == Program::Rebuilder && !same(layout.mainListing))
        unfinished += layout.mainListing + " ";
      for (const auto& [path, entry] : now)
        if (IsProgramsNewFile(path)) unfinished += path + " (left) ";
      std::lock_guard<std::mutex> guard(lock);
      if (!end.exited) ++killedMidway;
      if (end.exited && end.exitCode != 0)
        problems.push_back("kill " + std::to_string(kill) + ": exit code " +
                           std::to_string(end.exitCode));
      if (!found.empty())
        problems.push_back("kill " + std::to_string(kill) + " after " + std::to_string(seconds) +
                           " s:\n" + found);
      if (!rerun.exited || rerun.exitCode != 0)
        problems.push_back("kill " + std::to_string(kill) + ": the next run did not end with 0");
      if (!unfinished.empty())
        problems.push_back("kill " + std::to_string(kill) + " after " + std::to_string(seconds) +
                           " s: after the next run: " + unfinished);
    }
    // The boards go at once, each on its own thread: a file system that discards the
    // blocks of every removed file takes far less time for them together.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  };
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int id = 0; id < workers; ++id) threads.emplace_back(worker, id);
  for (std::thread& thread : threads) thread.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();

  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(next, kills);
  // Most kills must hit a run in progress, or the test proves little.
  EXPECT_GE(killedMidway, kills / 2) << "only " << killedMidway << " kills landed midway";
  RecordProperty("run_seconds", std::to_string(runSeconds));
  RecordProperty("killed_midway", killedMidway);
  std::cout << kills << " kills on " << workers << " boards in " << took << " s; " << killedMidway
            << " landed during a run of " << runSeconds << " s; " << lateKills
            << " came after the run's end and were made again, the last kills within " << killWindow
            << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Programs, KillTest,
                         ::testing::Values(KillPair{Program::Rebuilder, Program::Rebuilder},
                                           KillPair{Program::Clearer, Program::Clearer},
                                           KillPair{Program::Clearer, Program::Rebuilder},
                                           KillPair{Program::Rebuilder, Program::Clearer}),
                         [](const ::testing::TestParamInfo<KillPair>& info) {
                           auto name = [](Program program) {
                             return std::string(program == Program::Rebuilder ? "Talven"
                                                                              : "Sorvik");
                           };
                           return info.param.killed == info.param.next
                                      ? name(info.param.killed)
                                      : name(info.param.next) + "AfterKilled" +
                                            name(info.param.killed);
                         });

}  // namespace
}  // namespace faulttest
