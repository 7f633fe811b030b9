// The command line of both built programs as a scheduled job meets it: --strict makes a
// command line that only the DOS reading can make sense of a usage error, without it the
// DOS reading goes on and standard error says what it made of it; a bare command; the
// exit statuses of usage errors; and the lock with a limit (--wait), with a lock on
// PCBoard.dat held by this test as any other process could hold it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The name is also the prefix of the lines expected on standard error, so one table of texts
// serves both programs; the path is the built executable to start.
struct Program {
  const char* name;
  const char* path;
};
// Every test below runs through this table, which holds both programs to the same statuses and
// words, apart from the name.
constexpr Program kPrograms[] = {{"talven", TALVEN_PATH}, {"sorvik", SORVIK_PATH}};

// A copy of the sample board as drive C: in a scratch folder; standard error and output
// of the runs go beside it, not into it.
struct Scratch {
  // Must stay above drive: members are initialised in the order of declaration, and drive is made
  // by calling Join on this one.
  testsupport::TempDir dir;
  std::string drive = dir.Join("c");
  // Runs once both members are set. fs::copy throws on an error, so a test cannot go on with half
  // a board.
  Scratch() { fs::copy(EXAMPLES_BOARD_DIR, drive, fs::copy_options::recursive); }
  // A snapshot by value. Tests take one before and one after a run and compare them with
  // FileDifferences, where an empty string means that nothing changed.
  testsupport::Files Board() const { return testsupport::ReadFiles(drive); }
  // Serves both as the file to lock and as the path quoted in HolderText, so its spelling has to
  // match what the programs print.
  std::string PcboardDat() const { return drive + "/PCB/PCBOARD.DAT"; }
};

// The -1 cannot be mistaken for an exit status, which lies between 0 and 255.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// Kept apart from RunProgram because the FIFO test starts the child itself and puts another path
// in errorPath.
testsupport::ChildOptions OptionsFor(const Scratch& scratch, const Program& program,
                                     const std::vector<std::string>& arguments) {
  testsupport::ChildOptions options;
  options.program = program.path;
  options.arguments = arguments;
  // talven takes its header texts from the current directory, and the sample board keeps them at
  // the drive's root. Started elsewhere, it would report them as left out, and the exact
  // comparisons of standard error would fail.
  options.workingDirectory = scratch.drive;
  options.environment = testsupport::DriveEnvironment(scratch.drive);
  options.errorPath = scratch.dir.Join("err");
  return options;
}

Outcome RunProgram(const Scratch& scratch, const Program& program,
                   const std::vector<std::string>& arguments) {
  // A steady clock does not jump when the system time is set. The measured time includes starting
  // the process, which is why the limits on it in the lock tests leave some slack.
  const Clock::time_point start = Clock::now();
  const testsupport::ChildRun run =
      testsupport::RunChild(OptionsFor(scratch, program, arguments), std::chrono::seconds(20));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // An EXPECT, since gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  EXPECT_FALSE(run.end.timedOut) << program.name << " did not end";
  // Runs on one Scratch share the file err, so it is read here, before a next run can write to it.
  return {run.end.Status(), run.output, scratch.dir.ReadFile("err"), seconds};
}

// "talven: A\ntalven: B\n".
std::string Lines(const Program& program, const std::vector<std::string>& lines) {
  std::string text;
  // An empty list gives an empty string, so the same comparison also checks that a program says
  // nothing.
  for (const std::string& line : lines) text += std::string(program.name) + ": " + line + "\n";
  return text;
}

// Takes front by value, so the caller's list stays as it was. Options belong in front:
// {"--strict"} with {"C:\\PCB", "0"} gives --strict C:\PCB 0, while an option placed after the
// parameters would be read as a parameter.
std::vector<std::string> With(std::vector<std::string> front,
                              const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// Each case lists its faults in the order they are reported, and all of them are expected, not
// just the first: with C:\PCB alone, both CONF and UPLOAD are named. The text is compared whole,
// so an additional line fails the test too.
TEST(StrictCommandLine, EachFaultIsAUsageErrorAndNothingIsTouched) {
  static const struct {
    // Without --strict, which the loop puts in front.
    std::vector<std::string> parameters;
    // Without the program's name and without the closing line, both of which are added below.
    std::vector<std::string> lines;
  } kCases[] = {
      {{"C:\\PCB", "1O", "0"}, {"CONF \"1O\" is not a number (a sign and digits only)"}},
      {{"C:\\PCB", "$A", "0"}, {"CONF \"$A\" is not a number (a sign and digits only)"}},
      {{"C:\\PCB", "0", "1.5"}, {"UPLOAD \"1.5\" is not a number (a sign and digits only)"}},
      {{"C:\\PCB", "65537", "0"}, {"CONF \"65537\" is beyond the range -32768 to 32767"}},
      {{"C:\\PCB", "0"}, {"UPLOAD is missing"}},
      {{"C:\\PCB"}, {"CONF is missing", "UPLOAD is missing"}},
      {{}, {"DIR is missing", "CONF is missing", "UPLOAD is missing"}},
      {{"C:\\PCB", "0", "0", "x"}, {"extra parameter \"x\""}},
      // One argument is split at its blanks, as DOS split its command line.
      {{"C:\\PCB 0 0 x"}, {"extra parameter \"x\""}},
      {{"C:\\PCB", "0", "0", "--verbose"},
       {"--verbose after the parameters is a parameter, not an option: put options first"}},
      {{"C:\\PCB", "--verbose", "0"},
       {"CONF \"--verbose\" is not a number (a sign and digits only)",
        "--verbose after the parameters is a parameter, not an option: put options first"}},
  };
  for (const Program& program : kPrograms)
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(program.name) + " " + testing::PrintToString(c.parameters));
      // A new copy for each program and case, so that no case sees what another one left.
      Scratch scratch;
      const testsupport::Files before = scratch.Board();
      const Outcome outcome = RunProgram(scratch, program, With({"--strict"}, c.parameters));
      EXPECT_EQ(outcome.status, 64);
      // No run-time error report either, unlike the bare command without --strict, which prints
      // one.
      EXPECT_EQ(outcome.out, "");
      std::vector<std::string> lines = c.lines;
      lines.push_back("with --strict that is a usage error: nothing was done; see " +
                      std::string(program.name) + " --help");
      EXPECT_EQ(outcome.err, Lines(program, lines));
      EXPECT_EQ(testsupport::FileDifferences(before, scratch.Board()), "");
    }
}

// The counterpart of the refusals above: a sign before digits is accepted, so +0 and -1 pass
// without a word.
TEST(StrictCommandLine, PlainNumbersRunAsAlways) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    Scratch scratch;
    const Outcome outcome = RunProgram(scratch, program, {"--strict", "C:\\PCB", "+0", "-1"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // The temporary Scratch supplies an untouched board. A difference from it proves that the run
    // did its work and did not merely end with status 0.
    EXPECT_NE(testsupport::FileDifferences(Scratch().Board(), scratch.Board()), "");
  }
}

// Checks the reading by its effect: a board run with "1O" must end up equal to one run with "0",
// file by file, besides the words on standard error.
TEST(DosCommandLine, ReadsAsTheDosProgramsDidAndSaysSo) {
  static const struct {
    std::vector<std::string> parameters;
    std::vector<std::string> lines;
  } kCases[] = {
      {{"C:\\PCB", "1O", "0"}, {"CONF \"1O\" is not a number; it is read as 0"}},
      {{"C:\\PCB", "0"}, {"UPLOAD is missing; it is read as 0"}},
      {{"C:\\PCB", "0", "0", "x"}, {"extra parameter \"x\" ignored"}},
      // Not taken as the option: no line per listing follows.
      {{"C:\\PCB", "0", "0", "--verbose"},
       {"--verbose after the parameters is a parameter, not an option: put options first"}},
      {{"C:\\PCB 0", "0"}, {}},
  };
  for (const Program& program : kPrograms) {
    // The board as the plain command line leaves it.
    Scratch reference;
    // An ASSERT, because every case below is measured against this board.
    ASSERT_EQ(RunProgram(reference, program, {"C:\\PCB", "0", "0"}).status, 0);
    const testsupport::Files want = reference.Board();
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(program.name) + " " + testing::PrintToString(c.parameters));
      Scratch scratch;
      const Outcome outcome = RunProgram(scratch, program, c.parameters);
      EXPECT_EQ(outcome.status, 0);
      // The last case has no lines: "C:\\PCB 0" and "0" split into three proper parameters, so
      // nothing may be said.
      EXPECT_EQ(outcome.err, Lines(program, c.lines));
      EXPECT_EQ(testsupport::FileDifferences(want, scratch.Board()), "");
    }
  }
}

TEST(DosCommandLine, ABareCommandKeepsItsDosBehaviourAndPointsToHelp) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    Scratch scratch;
    const testsupport::Files before = scratch.Board();
    const Outcome outcome = RunProgram(scratch, program, {});
    // \PCBoard.dat is not at the root of the host: the DOS programs' error 2.
    EXPECT_EQ(outcome.status, 2);
    // Ends in a carriage return and a line feed, as DOS wrote it; the lines on standard error end
    // in a line feed alone.
    EXPECT_EQ(outcome.out, "Runtime error 002 at 0008:0010.\r\n");
    // Only the beginning is compared, since the explanation of the run-time error may follow it.
    EXPECT_TRUE(outcome.err.starts_with(
        Lines(program, {"no parameters: see " + std::string(program.name) + " --help"})))
        << outcome.err;
    // With --strict the same empty command line lists DIR, CONF and UPLOAD as missing; here the
    // pointer to --help takes the place of those lines.
    EXPECT_EQ(outcome.err.find("is missing"), std::string::npos) << outcome.err;
    EXPECT_EQ(testsupport::FileDifferences(before, scratch.Board()), "");
  }
}

// These options are refused without --strict as well. The values for --wait cover a word, no
// value, a sign, and 1000001, which is one above the limit.
TEST(UsageErrors, ExitWithSixtyFourAndTouchNothing) {
  static const struct {
    std::string option;
    std::string line;
  } kCases[] = {
      {"--verbse", "unknown option --verbse"},
      {"--wait=soon",
       "--wait=soon: --wait takes a whole number of seconds up to 1000000, such as --wait=600"},
      {"--wait",
       "--wait: --wait takes a whole number of seconds up to 1000000, such as --wait=600"},
      {"--wait=-1",
       "--wait=-1: --wait takes a whole number of seconds up to 1000000, such as --wait=600"},
      {"--wait=1000001",
       "--wait=1000001: --wait takes a whole number of seconds up to 1000000, such as --wait=600"},
  };
  for (const Program& program : kPrograms)
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(program.name) + " " + c.option);
      Scratch scratch;
      const testsupport::Files before = scratch.Board();
      // The parameters are good ones, so the option alone is the cause of the refusal.
      const Outcome outcome = RunProgram(scratch, program, {c.option, "C:\\PCB", "0", "0"});
      EXPECT_EQ(outcome.status, 64);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err,
                Lines(program, {c.line, "Try '" + std::string(program.name) +
                                            " --help' for the options and the parameters."}));
      EXPECT_EQ(testsupport::FileDifferences(before, scratch.Board()), "");
    }
}

// An exclusive flock on a file, as another tool or the board's own software takes it.
class HeldLock {
 public:
  // Reading rights are enough for flock. O_CLOEXEC matters: the lock belongs to the open file, so
  // a started program that inherited the descriptor would keep the board locked after Release.
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  // Also lets go when a failed ASSERT leaves the test early.
  ~HeldLock() { Release(); }
  bool Locked() const { return locked_; }
  // Closing the descriptor drops the lock. Setting it to -1 makes a second call do nothing, which
  // the destructor relies on after an explicit Release. Locked() goes on telling what the
  // constructor achieved.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

std::string HolderText(const Scratch& scratch) {
  return "another process holds a lock on " + scratch.PcboardDat() +
         " (perhaps another run of talven or sorvik)";
}

// Three runs on one board, in an order that matters: two are refused while the lock is held, and
// the third runs after its release.
TEST(LockLimit, ABoardHeldLongerThanTheWaitEndsTheRunWithSeventyFive) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    Scratch scratch;
    const testsupport::Files before = scratch.Board();
    HeldLock lock(scratch.PcboardDat());
    ASSERT_TRUE(lock.Locked());

    // A limit of 0 means no waiting, so the line that announces a wait must not appear.
    const Outcome now = RunProgram(scratch, program, {"--wait=0", "C:\\PCB", "0", "0"});
    EXPECT_EQ(now.status, 75);
    EXPECT_EQ(now.out, "");
    EXPECT_EQ(now.err, Lines(program, {HolderText(scratch) +
                                       ": nothing was done (--wait=0); run again later, or "
                                       "wait longer"}));
    EXPECT_LT(now.seconds, 0.5);

    const Outcome later =
        RunProgram(scratch, program, {"--strict", "--wait=1", "C:\\PCB", "0", "0"});
    EXPECT_EQ(later.status, 75);
    EXPECT_EQ(later.out, "");
    // Two lines here: the announcement when the wait begins, and the refusal when the second is
    // over.
    EXPECT_EQ(
        later.err,
        Lines(program, {"Waiting for another run on this board to end: " + HolderText(scratch),
                        HolderText(scratch) + " and still held it after 1 second: nothing was "
                                              "done (--wait=1); run again later, or wait longer"}));
    // The bounds lie around the one second asked for: a little less for rounding, more for
    // starting the program.
    EXPECT_GE(later.seconds, 0.9);
    EXPECT_LT(later.seconds, 3.0);
    // The snapshot dates from before both refused runs, so this covers the two of them.
    EXPECT_EQ(testsupport::FileDifferences(before, scratch.Board()), "");

    // Once the lock is let go, the same command line runs.
    lock.Release();
    const Outcome free =
        RunProgram(scratch, program, {"--strict", "--wait=1", "C:\\PCB", "0", "0"});
    EXPECT_EQ(free.status, 0);
    // The lock is free at once, so no wait is announced.
    EXPECT_EQ(free.err, "");
    EXPECT_NE(testsupport::FileDifferences(before, scratch.Board()), "");
  }
}

// Reads from `fd` until `text` has come or `limit` has passed; what came.
std::string ReadUntil(int fd, const std::string& text, std::chrono::milliseconds limit) {
  std::string got;
  const Clock::time_point end = Clock::now() + limit;
  while (got.find(text) == std::string::npos && Clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    // Waits at most 50 ms, so that the limit is looked at again even if nothing comes. A timeout
    // and an interrupted poll both lead to another try.
    if (::poll(&ready, 1, 50) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // 0 means that the writing end was closed, so no more can come.
    if (n <= 0) break;
    // May take in more than the text looked for; the caller sees that too.
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Guards against a message that is held back in a buffer until the run ends, when it would be of
// no use to somebody watching. No --wait is given, so the plain command line has to wait as well.
TEST(LockLimit, TheWaitingLineReachesStandardErrorWhileTheRunWaits) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    Scratch scratch;
    HeldLock lock(scratch.PcboardDat());
    ASSERT_TRUE(lock.Locked());
    // Standard error is a pipe this test reads while the lock is still held.
    const std::string fifo = scratch.dir.Join("err.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the child starts, so that its end of the FIFO finds a reader. Without
    // O_NONBLOCK this open would itself block until a writer came.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    testsupport::ChildOptions options = OptionsFor(scratch, program, {"C:\\PCB", "0", "0"});
    options.errorPath = fifo;
    const pid_t child = testsupport::StartChild(options);
    ASSERT_GT(child, 0);

    const std::string want =
        Lines(program, {"Waiting for another run on this board to end: " + HolderText(scratch)});
    const std::string got = ReadUntil(reader, want, std::chrono::seconds(5));
    // ReadUntil only searches for the line; equality also rules out other text around it.
    EXPECT_EQ(got, want);
    int status = 0;
    // With WNOHANG, 0 says that the child is still running.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the run did not wait for the lock";

    lock.Release();
    // Once the lock is let go the run goes on and ends; a run that hangs is killed.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < end)
      ::usleep(20'000);
    // The child is killed and then collected, so neither a running process nor a zombie outlives
    // the test.
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the run did not end after the lock was let go";
    }
    // Also fails for a killed child, for which WIFEXITED is false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(reader);
  }
}

}  // namespace
