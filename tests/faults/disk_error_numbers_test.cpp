// A full disk, a quota or an I/O error met by a call that is no write of its own (the
// copy of a backup before a rewrite in place, the rename of a new listing over the old,
// the erase of a backup) ends the run as a failed write does: error 101, and a hint that
// speaks of the disk, never of a directory to make writable. In-process, on the board in
// memory; the listing that failed keeps its old content.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "clearer/clearer_run.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/faults/nothing_lost.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace faulttest {
namespace {

using testsupport::FaultyHostFiles;
using testsupport::FileCall;
using testsupport::FileOp;

const std::string kOriginal = "An old banner\r\n" + Entries(3, 100);

Board OneArea() {
  Board board = FaultBoard();
  board.areas.push_back({"DIR1", "First", kOriginal});
  board.upload.content = Entries(1, 50, "UP");
  return board;
}

struct Outcome {
  int exitCode = -1;
  std::string output;
  std::string errors;
  std::string listing;  // DIR1's bytes afterwards
};

Outcome RunOnBoard(Program program, FaultyHostFiles& host, testsupport::MemoryDir& dir) {
  testsupport::TestPlatform test(dir, 25, {}, host);
  Outcome outcome;
  outcome.exitCode =
      test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                             : platform::ProgramBody(clearer::ClearerMain),
               BoardArguments());
  outcome.output = test.output.text;
  outcome.errors = test.platform.diagnostics.Captured();
  outcome.listing = dir.ReadFile("PCB/DIR1");
  return outcome;
}

// The listing's owner cannot be given to a new file, so it is rewritten in place, and its
// backup, a second name of it, is first made a copy of its own: a disk that fills while
// that copy is written is a failed write (101), not access denied.
TEST(DiskErrorNumbers, AFullDiskWhileTheBackupIsCopiedBeforeARewriteInPlaceIs101) {
  for (Program program : kBoth) {
    for (int err : {ENOSPC, EDQUOT}) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", errno " + std::to_string(err));
      testsupport::MemoryDir dir("/board");
      WriteBoard(dir, OneArea());
      FaultyHostFiles host(dir.files);
      host.FailEvery(FileOp::SetOwnership, EPERM);
      host.fault = [err](const FileCall& call) {
        return call.op == FileOp::Write && call.path.find("/.DIR1.old.") != std::string::npos ? err
                                                                                              : 0;
      };
      const Outcome outcome = RunOnBoard(program, host, dir);
      EXPECT_EQ(outcome.exitCode, 101);
      EXPECT_EQ(outcome.output, "Runtime error 101 at 000C:0090.\r\n");
      EXPECT_NE(outcome.errors.find("copying a listing to its backup before it is rewritten in "
                                    "place: C:\\PCB\\DIR1.old (/board/PCB/.DIR1.old."),
                std::string::npos)
          << outcome.errors;
      EXPECT_NE(outcome.errors.find("(run-time error 101 at 000C:0090: disk write error)\n"
                                    "hint: make room on the disk for a copy of the listing and "
                                    "run again: the listing is untouched\n"),
                std::string::npos)
          << outcome.errors;
      EXPECT_EQ(outcome.listing, kOriginal);
    }
  }
}

// The rename of the new listing over the old one, and TALVEN's erase of the backup after
// it: each errno as a failed write gives it, with the hint of its cause.
TEST(DiskErrorNumbers, ARenameOrAnEraseOnAFullDiskOrAnIoErrorIs101WithADiskHint) {
  const struct {
    const char* name;
    Program program;
    FileOp op;
    const char* path;  // the call's path ends so
    int err;
    const char* report;
    const char* hint;
    bool listingRewritten;
  } kCases[] = {
      {"talven's rename on a full disk", Program::Rebuilder, FileOp::Rename, "/PCB/DIR1", ENOSPC,
       "Runtime error 101 at 000B:0040.\r\n",
       "hint: the file system that holds /board/PCB is full: make room on it and run again\n",
       false},
      {"sorvik's rename over a used-up quota", Program::Clearer, FileOp::Rename, "/PCB/DIR1",
       EDQUOT, "Runtime error 101 at 000B:0040.\r\n",
       "hint: the disk quota of the user running the program (", false},
      {"sorvik's rename on an I/O error", Program::Clearer, FileOp::Rename, "/PCB/DIR1", EIO,
       "Runtime error 101 at 000B:0040.\r\n",
       "hint: an I/O error on the disk that holds /board/PCB: check the disk", false},
      {"talven's erase of the backup on an I/O error", Program::Rebuilder, FileOp::Erase,
       "/PCB/DIR1.old", EIO, "Runtime error 101 at 000B:0050.\r\n",
       "hint: an I/O error on the disk that holds /board/PCB: check the disk", true},
      {"a refused rename stays access denied", Program::Rebuilder, FileOp::Rename, "/PCB/DIR1",
       EACCES, "Runtime error 005 at 000B:0040.\r\n",
       "hint: the directory /board/PCB is not writable by the user running the program (", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::MemoryDir dir("/board");
    WriteBoard(dir, OneArea());
    FaultyHostFiles host(dir.files);
    host.fault = [&c](const FileCall& call) {
      return call.op == c.op && call.path.ends_with(c.path) ? c.err : 0;
    };
    const Outcome outcome = RunOnBoard(c.program, host, dir);
    EXPECT_EQ(outcome.output, c.report);
    EXPECT_NE(outcome.errors.find(c.hint), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("make the listing's directory writable"), std::string::npos)
        << outcome.errors;
    EXPECT_EQ(outcome.listing != kOriginal, c.listingRewritten) << outcome.listing;
  }
}

}  // namespace
}  // namespace faulttest
