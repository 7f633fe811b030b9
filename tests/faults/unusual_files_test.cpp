// The built programs on boards whose names lead to things that are no plain files (a
// FIFO, a link to /dev/zero), under a file-size limit and with standard output a closed
// pipe. Each run must end, within a few seconds, by the rules for a file that cannot be
// opened or a write that fails: never hang, never fill the disk, never be killed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/faults/nothing_lost.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::ChildOptions;
using testsupport::ChildRun;
using testsupport::TempDir;

ChildOptions OptionsFor(Program program, const TempDir& dir) {
  ChildOptions options;
  options.program = program == Program::Rebuilder ? TALVEN_PROGRAM : SORVIK_PROGRAM;
  options.arguments = BoardArguments();
  options.workingDirectory = dir.Path();
  options.environment = testsupport::DriveEnvironment(dir.Path());
  options.defaultSignalActions = true;
  return options;
}

// Runs with a bound of ten seconds: a program that hangs fails the test.
ChildRun RunBounded(const ChildOptions& options) {
  ChildRun run = testsupport::RunChild(options, std::chrono::seconds(10));
  EXPECT_FALSE(run.end.timedOut) << options.program << " did not end within ten seconds";
  return run;
}

// The two areas with an area header text, which some cases spoil, and an upload listing
// with a banner, which both programs change.
Board TwoAreasWithHeaderText() {
  Board board = testsupport::TwoAreas();
  board.upload.content = "upload banner\r\n" + Entries(1, 5, "UP");
  board.extraFiles = {{"AreaHdr.txt", "@X0CArea text\r\n"}};
  return board;
}

enum class Spoil {
  Fifo,        // a FIFO
  LinkToZero,  // a symbolic link to /dev/zero
  LinkToFifo,  // a symbolic link to a FIFO made beside the board
  Socket,      // a socket
};

// Where LinkToFifo points, in the drive's folder.
constexpr const char* kOwnFifo = "NAMEDPIPE";

// Makes `relative` what `spoil` says.
void MakeUnfit(const TempDir& dir, const std::string& relative, Spoil spoil) {
  std::filesystem::remove(dir.Join(relative));
  const std::string path = dir.Join(relative);
  switch (spoil) {
    case Spoil::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << relative;
      return;
    case Spoil::LinkToZero:
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << relative;
      return;
    case Spoil::LinkToFifo: {
      ASSERT_EQ(::mkfifo(dir.Join(kOwnFifo).c_str(), 0666), 0);
      // A relative link, from the name's folder up to the drive's.
      std::string target;
      for (char c : relative)
        if (c == '/') target += "../";
      target += kOwnFifo;
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << relative;
      return;
    }
    case Spoil::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path) << path;
      path.copy(address.sun_path, path.size());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      // Bound and closed: the socket's name stays, with nobody behind it.
      EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
          << relative;
      ::close(fd);
      return;
    }
  }
}

struct Unfit {
  const char* what;
  const char* path;  // under the drive's folder
  Spoil spoil;
  int talvenExit;
  int sorvikExit;
  bool listingsProcessed;  // DIR1 done by both (else no listing is touched)
  bool dir2Processed;      // DIR2 and the upload listing done as well
};

const Unfit kUnfit[] = {
    {"a FIFO as the second listing", "PCB/DIR2", Spoil::Fifo, 0, 0, true, false},
    {"a link to /dev/zero as the second listing", "PCB/DIR2", Spoil::LinkToZero, 0, 0, true, false},
    {"a FIFO as the directory list", "PCB/DIRLIST", Spoil::Fifo, 5, 5, false, false},
    // PCBoard.dat that cannot be opened is reported as not found.
    {"a link to /dev/zero as PCBoard.dat", "PCB/PCBOARD.DAT", Spoil::LinkToZero, 2, 2, false,
     false},
    {"a FIFO as PCBoard.dat", "PCB/PCBOARD.DAT", Spoil::Fifo, 2, 2, false, false},
    {"a link to /dev/zero as the records file", "PCB/CNAMES", Spoil::LinkToZero, 5, 5, false,
     false},
    // The optional header text is left out; the run goes on.
    {"a link to /dev/zero as AreaHdr.txt", "AreaHdr.txt", Spoil::LinkToZero, 0, 0, true, true},
    {"a FIFO as AreaHdr.txt", "AreaHdr.txt", Spoil::Fifo, 0, 0, true, true},
    // TALVEN cannot create its main listing after the walk; SORVIK writes none.
    {"a FIFO as the main listing", "PCB/DIR", Spoil::Fifo, 5, 0, true, true},
    {"a link to a FIFO as the main listing", "PCB/DIR", Spoil::LinkToFifo, 5, 0, true, true},
    {"a socket as the main listing", "PCB/DIR", Spoil::Socket, 5, 0, true, true},
    {"a socket as the second listing", "PCB/DIR2", Spoil::Socket, 0, 0, true, false},
};

TEST(UnusualFiles, NamesOfNoPlainFileCountAsFilesThatCannotBeOpened) {
  for (const Unfit& unfit : kUnfit) {
    for (Program program : kBoth) {
      SCOPED_TRACE(std::string(NameOf(program)) + " with " + unfit.what);
      TempDir dir;
      const Board board = TwoAreasWithHeaderText();
      const Layout layout = WriteBoard(dir.Path(), board);
      MakeUnfit(dir, unfit.path, unfit.spoil);
      const Tree before = ReadTree(dir.Path());
      const ChildRun run = RunBounded(OptionsFor(program, dir));
      ASSERT_TRUE(run.end.exited) << run.end.signal;
      const int exitCode = program == Program::Rebuilder ? unfit.talvenExit : unfit.sorvikExit;
      EXPECT_EQ(run.end.exitCode, exitCode) << run.output;
      if (exitCode == 0)
        EXPECT_EQ(run.output, "");
      else
        EXPECT_TRUE(IsReport(run.output, exitCode)) << run.output;
      const Tree after = ReadTree(dir.Path());
      EXPECT_EQ(NothingLost(program, layout, before, after, HeadersOf(layout, before, after)), "");
      // The name itself, and the node a link of it leads to, stay what they were.
      EXPECT_EQ(after.at(unfit.path), before.at(unfit.path));
      if (unfit.spoil == Spoil::LinkToFifo) {
        EXPECT_EQ(after.at(kOwnFifo).kind, TreeEntry::Kind::Other);
      }

      const std::string dir1 = board.areas[0].content.value();
      const std::string dir2 = board.areas[1].content.value();
      const auto& got1 = after.at("PCB/DIR1").bytes;
      EXPECT_EQ(got1 != dir1, unfit.listingsProcessed) << got1;
      if (unfit.listingsProcessed && program == Program::Clearer) {
        EXPECT_EQ(got1, FromFirstEntry(dir1));
      }
      if (unfit.dir2Processed) {
        EXPECT_NE(after.at("PCB/DIR2").bytes, dir2);
        EXPECT_NE(after.at("PCB/UPLOADS").bytes, before.at("PCB/UPLOADS").bytes);
        if (program == Program::Rebuilder) {
          EXPECT_EQ(got1.find("Area text") == std::string::npos,
                    std::string(unfit.path) == "AreaHdr.txt")
              << "the header text was read, or left out, wrongly";
        }
      } else {
        // Nothing was made beside the spoilt name: no backup of it, no main listing
        // built on the upload listing's absence.
        EXPECT_EQ(after.count("PCB/DIR2.old"), 0u);
        EXPECT_EQ(after.at("PCB/UPLOADS"), before.at("PCB/UPLOADS"));
      }
    }
  }
}

// With a file-size limit a write past it fails (EFBIG) like a full disk: TALVEN's new
// listing, longer than the old by its header, stops with error 101. SORVIK's backup is a
// link that takes no room and its new listing is shorter than the old, so it clears the
// listing. Neither is killed by SIGXFSZ.
TEST(UnusualFiles, AFileSizeLimitIsAFullDiskNotAKill) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    TempDir dir;
    const Board board = TwoAreasWithHeaderText();
    const Layout layout = WriteBoard(dir.Path(), board);
    const Tree before = ReadTree(dir.Path());
    ChildOptions options = OptionsFor(program, dir);
    const std::string& dir1 = board.areas[0].content.value();
    options.fileSizeLimit = static_cast<long>(dir1.size());
    const ChildRun run = RunBounded(options);
    ASSERT_TRUE(run.end.exited) << "killed by signal " << run.end.signal;
    const Tree after = ReadTree(dir.Path());
    EXPECT_EQ(NothingLost(program, layout, before, after, HeadersOf(layout, before, after)), "");
    if (program == Program::Rebuilder) {
      EXPECT_EQ(run.end.exitCode, 101);
      EXPECT_TRUE(IsReport(run.output, 101)) << run.output;
      EXPECT_EQ(after.at("PCB/DIR1.old").bytes, dir1);
    } else {
      EXPECT_EQ(run.end.exitCode, 0);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(after.at("PCB/DIR1.old").bytes, dir1);
      EXPECT_LT(after.at("PCB/DIR1").bytes.size(), dir1.size());
    }
  }
}

// With standard output a pipe nobody reads, the report cannot be written; the exit code
// still carries the error number. SIGPIPE does not end the program first.
TEST(UnusualFiles, AClosedStandardOutputIsAFailedWriteNotAKill) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    TempDir dir;
    Board board = TwoAreasWithHeaderText();
    WriteBoard(dir.Path(), board);
    std::filesystem::remove(dir.Join("PCB/CNAMES"));
    ChildOptions options = OptionsFor(program, dir);
    options.closedOutputPipe = true;
    const ChildRun run = RunBounded(options);
    ASSERT_TRUE(run.end.exited) << "killed by signal " << run.end.signal;
    EXPECT_EQ(run.end.exitCode, 2);
  }
}

}  // namespace
}  // namespace faulttest
