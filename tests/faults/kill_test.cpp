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
constexpr int kWorkers = 8;
// A run must take at least this long, so that the kills spread over its whole course.
constexpr double kMinimumRunSeconds = 0.5;
constexpr double kLongestKillDelay = 2.5;

// The table's 499 areas and the upload area, each a listing with an old header:
// every area costs both programs a backup brought to disk and a rewritten listing.
Board LargeBoard(int linesPerArea) {
  Board board = FaultBoard();
  for (int n = 1; n <= 499; ++n) {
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
  // the lines; grow the board until a whole run takes half a second or more.
  Board board = FaultBoard();
  Layout layout;
  Tree before, clean;
  auto timedRun = [&](int lines) {
    board = LargeBoard(lines);
    layout = Lay(reference, board);
    before = ReadTree(reference);
    const auto start = Clock::now();
    const ChildRun run = RunChild(Options(reference, GetParam().killed));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(run.end.exited && run.end.exitCode == 0) << run.output;
    clean = ReadTree(reference);
    std::cout << "a whole run on " << lines << " lines per area: " << seconds << " s\n";
    return seconds;
  };
  double runSeconds = 0;
  for (int lines : {100, 250, 600, 1500, 3000, 6000}) {
    runSeconds = timedRun(lines);
    if (runSeconds >= kMinimumRunSeconds || HasFailure()) break;
  }
  ASSERT_FALSE(HasFailure());
  ASSERT_GE(runSeconds, kMinimumRunSeconds) << "the board is too small to kill a run midway";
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
  {
    std::vector<pid_t> pids;
    const auto start = Clock::now();
    for (int id = 0; id < kWorkers; ++id) {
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
  // seconds, which keeps the test's time bounded.
  const double killWindow = std::min(runSeconds, kLongestKillDelay);

  // Seeded delays over the whole length of a run; several boards at once keep the
  // test's time bounded.
  std::mutex lock;
  int next = 0, killedMidway = 0;
  std::vector<std::string> problems;
  auto worker = [&](int id) {
    const std::string root = scratch.Join("board" + std::to_string(id));
    Tree now = ReadTree(root);
    for (;;) {
      int kill;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (next == kills) return;
        kill = next++;
      }
      std::mt19937 random(20240601u + static_cast<unsigned>(kill));
      std::uniform_real_distribution<double> delay(0.0, killWindow);
      const double seconds = delay(random);
      Restore(root, pristine, now);
      ChildOptions options = Options(root, GetParam().killed);
      options.outputPath = scratch.Join("stdout" + std::to_string(id));
      const pid_t pid = StartChild(options);
      if (pid < 0) {
        std::lock_guard<std::mutex> guard(lock);
        problems.push_back("fork failed");
        return;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      ::kill(pid, SIGKILL);
      const ChildEnd end = WaitChild(pid);
      now = ReadTree(root);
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
  };
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int id = 0; id < kWorkers; ++id) threads.emplace_back(worker, id);
  for (std::thread& thread : threads) thread.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();

  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(next, kills);
  // Most kills must hit a run in progress, or the test proves little.
  EXPECT_GE(killedMidway, kills / 2) << "only " << killedMidway << " kills landed midway";
  EXPECT_LT(took, 120.0);
  RecordProperty("run_seconds", std::to_string(runSeconds));
  RecordProperty("killed_midway", killedMidway);
  std::cout << kills << " kills in " << took << " s; " << killedMidway << " landed during a run of "
            << runSeconds << " s\n";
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
