// Two runs on one board at the same time (a scheduled job and a manual run): the second
// waits for the first, says so on standard error, and the board ends as the two runs
// one after the other leave it. Every pairing of the two programs, several times. The
// first run is held stopped while it has the board's lock, so the second always meets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/faults/nothing_lost.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::ChildEnd;
using testsupport::ChildOptions;
using testsupport::DriveEnvironment;
using testsupport::RunChild;
using testsupport::StartChild;
using testsupport::WaitChild;

constexpr int kRepeats = 3;

// Areas enough for several batches: the first run is held while it has the lock, so
// the board need not keep it busy for long.
Board BusyBoard() {
  Board board = FaultBoard();
  for (int n = 1; n <= 70; ++n)
    board.areas.push_back({"DIR" + std::to_string(n), "Area " + std::to_string(n),
                           "A banner\r\n" + Entries(150, 100 + n, "F" + std::to_string(n) + "_")});
  board.upload.content = "Uploads\r\n" + Entries(20, 7, "UP");
  return board;
}

ChildOptions Options(Program program, const std::string& root, const std::string& errors) {
  ChildOptions options;
  options.program = program == Program::Rebuilder ? TALVEN_PROGRAM : SORVIK_PROGRAM;
  options.arguments = BoardArguments();
  options.workingDirectory = root;
  options.environment = DriveEnvironment(root);
  options.outputPath = errors + ".out";
  options.errorPath = errors;
  return options;
}

using Clock = std::chrono::steady_clock;
constexpr auto kLongestWait = std::chrono::seconds(20);

// Stops the run `pid` once it holds the lock on the board's PCBoard.dat, `dat`: true
// then, false when it ended first or the wait ran out. While the run is stopped, a lock
// this process tries and gives back at once is none the run could meet.
bool StopOnceLocked(pid_t pid, const std::string& dat) {
  const int fd = ::open(dat.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool locked = false;
  for (const auto deadline = Clock::now() + kLongestWait; Clock::now() < deadline;) {
    ::kill(pid, SIGSTOP);
    int status = 0;
    if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      locked = errno == EWOULDBLOCK;
      break;
    }
    ::flock(fd, LOCK_UN);
    ::kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
  return locked;
}

// Waits until the file at `path` holds `text`; false when the wait ran out.
bool WaitForText(const std::string& path, const std::string& text) {
  for (const auto deadline = Clock::now() + kLongestWait; Clock::now() < deadline;) {
    std::ifstream file(path, std::ios::binary);  // not there before the run makes it
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct Pairing {
  Program first;
  Program second;
};

class ConcurrentRuns : public ::testing::TestWithParam<Pairing> {};

TEST_P(ConcurrentRuns, TheSecondRunWaitsAndNothingIsLost) {
  const Board board = BusyBoard();
  testsupport::TempDir scratch;
  // The board as the two runs one after the other leave it.
  const std::string reference = scratch.Join("reference");
  scratch.MakeDirectory("reference");
  const Layout layout = WriteBoard(reference, board);
  for (Program program : {GetParam().first, GetParam().second}) {
    const auto run = RunChild(Options(program, reference, scratch.Join("reference.err")));
    ASSERT_TRUE(run.end.exited && run.end.exitCode == 0);
  }
  const Tree want = ReadTree(reference);

  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    const std::string root = scratch.Join("board" + std::to_string(repeat));
    scratch.MakeDirectory("board" + std::to_string(repeat));
    WriteBoard(root, board);
    const std::string firstErrors = root + ".first.err", secondErrors = root + ".second.err";
    const pid_t first = StartChild(Options(GetParam().first, root, firstErrors));
    ASSERT_GT(first, 0);
    const bool stopped = StopOnceLocked(first, root + "/PCB/PCBOARD.DAT");
    const pid_t second = StartChild(Options(GetParam().second, root, secondErrors));
    ASSERT_GT(second, 0);
    // The second run meets the lock and says so; then the first goes on.
    const bool waited = WaitForText(secondErrors, "Waiting for another run");
    ::kill(first, SIGCONT);
    EXPECT_TRUE(stopped) << repeat << ": the first run never held the lock";
    EXPECT_TRUE(waited) << repeat << ": the second run did not say it waits";
    const ChildEnd firstEnd = WaitChild(first);
    const ChildEnd secondEnd = WaitChild(second);
    EXPECT_TRUE(firstEnd.exited && firstEnd.exitCode == 0) << repeat;
    EXPECT_TRUE(secondEnd.exited && secondEnd.exitCode == 0) << repeat;
    EXPECT_NE(testsupport::ReadWholeFile(secondErrors).find("Waiting for another run"),
              std::string::npos)
        << repeat << ": the second run did not wait";
    EXPECT_EQ(testsupport::ReadWholeFile(firstErrors), "") << repeat;
    const Tree got = ReadTree(root);
    for (const std::string& listing : layout.listings)
      EXPECT_TRUE(got.at(listing) == want.at(listing)) << repeat << ": " << listing;
    EXPECT_EQ(got.count(layout.mainListing), want.count(layout.mainListing));
    if (want.count(layout.mainListing) != 0) {
      EXPECT_TRUE(got.at(layout.mainListing) == want.at(layout.mainListing)) << repeat;
    }
    ExpectNoNewFiles(got);
  }
}

INSTANTIATE_TEST_SUITE_P(Pairings, ConcurrentRuns,
                         ::testing::Values(Pairing{Program::Rebuilder, Program::Rebuilder},
                                           Pairing{Program::Rebuilder, Program::Clearer},
                                           Pairing{Program::Clearer, Program::Rebuilder},
                                           Pairing{Program::Clearer, Program::Clearer}),
                         [](const ::testing::TestParamInfo<Pairing>& info) {
                           auto name = [](Program program) {
                             return std::string(program == Program::Rebuilder ? "Talven"
                                                                              : "Sorvik");
                           };
                           return name(info.param.first) + "Then" + name(info.param.second);
                         });

}  // namespace
}  // namespace faulttest
