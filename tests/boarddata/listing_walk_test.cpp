// The one walk over the directory table, with a pass of the test's own: where it stops and
// why, what it hands the pass, what it adds up, and what a failing pass leaves.
#include "boarddata/listing_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "platform/dosfs/dos_error.h"
#include "platform/process/exit_status.h"
#include "platform/replace/commit_batch.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace {

using boarddata::WalkResult;
using boarddata::WalkStop;
using testsupport::Board;
using testsupport::MemoryDir;

constexpr platform::ErrorPlace kPlace{0x0099, 0x0010};

Board AreasBoard(int count) {
  Board board = testsupport::ClearerBoard();
  for (int i = 1; i <= count; ++i)
    board.areas.push_back({"DIR" + std::to_string(i), "Area " + std::to_string(i),
                           "Banner\r\n" + testsupport::Entries(i, 100)});
  board.upload.content = testsupport::Entries(1, 7);
  return board;
}

// The board read as the programs read it, and a walk whose pass writes each listing anew
// as "NEW" and its old lines, and tells what it saw.
class Walk {
 public:
  explicit Walk(const MemoryDir& dir, platform::HostFiles& host)
      : tp(dir, 25, {}, host),
        commandLine(testsupport::BoardArguments()),
        config(commandLine, tp.platform.files, tp.platform.console),
        table(std::make_unique<boarddata::DirectoryTable>(config, commandLine, tp.platform.files)),
        batch(tp.platform.files, {}),
        writer(tp.platform.files, batch),
        oldLines(tp.platform.files),
        newListing(tp.platform.files) {
    config.ReadBoardConfig();
    table->ReadDirectoryList(table->OpenDirectoryList());
  }

  WalkResult Run(boarddata::WalkOptions options = {}) {
    const boarddata::ListingPass pass{
        [this](int area, std::string_view listing) {
          seen.push_back("announce " + std::to_string(area) + " " + std::string(listing));
        },
        [this](boarddata::WalkListing& area) {
          seen.push_back("write " + std::to_string(area.area) + " from " +
                         std::string(area.oldContent));
          if (area.area == failAt)
            platform::RaiseRunTimeError(platform::DosError::DiskWriteError, kPlace);
          writer.Begin(area.listing, newListing, kPlace, &area.backup, area.backupName);
          newListing.WriteLine("NEW");
          std::int64_t lines = 0;
          while (!area.oldLines.AtEnd()) {
            newListing.WriteLine(area.oldLines.ReadLine(80));
            ++lines;
          }
          area.oldLines.Close();
          writer.Finish(newListing, {});
          return boarddata::ListingDone{{area.area, lines}, 0, true, 0};
        }};
    return boarddata::WalkListings(tp.platform.files, *table, writer, tp.platform.diagnostics,
                                   oldLines, pass, options);
  }

  testsupport::TestPlatform tp;
  platform::CommandLine commandLine;
  boarddata::BoardConfig config;
  std::unique_ptr<boarddata::DirectoryTable> table;
  platform::CommitBatch batch;
  boarddata::ListingWriter writer;
  platform::TextReader oldLines;
  platform::TextWriter newListing;
  std::vector<std::string> seen;
  int failAt = 0;  // the area whose pass raises a run-time error
};

TEST(ListingWalk, StopsWhereTheListingOrItsBackupFailsAndTellsWhy) {
  struct Case {
    const char* name;
    int missing;    // the area without a listing file; 0: none
    int readOnly;   // the area whose listing has no write permission bit; 0: none
    bool testOpen;  // WalkOptions::testOpenFirst
    // DIR1.old does not open for reading; the host makes no hard links, so that the backup
    // is a copy and is opened by its name (a linked one is read from the listing's file,
    // open since the backup was made).
    bool failBackup;
    int stoppedAt;
    WalkStop stop;
    int completed;
    bool early;
  };
  const Case kCases[] = {
      {"a whole board ends at the blank name", 0, 0, false, false, 4, WalkStop::BackupNotMade, 3,
       false},
      {"the same with the test-open", 0, 0, true, false, 4, WalkStop::ListingNotOpened, 3, false},
      {"a missing listing stops the walk early", 2, 0, false, false, 2, WalkStop::BackupNotMade, 1,
       true},
      {"the test-open finds it first", 2, 0, true, false, 2, WalkStop::ListingNotOpened, 1, true},
      {"a read-only listing is not backed up", 0, 2, false, false, 2, WalkStop::BackupNotMade, 1,
       true},
      {"the test-open opens it for reading", 0, 2, true, false, 2, WalkStop::BackupNotMade, 1,
       true},
      {"a backup that does not open", 0, 0, false, true, 1, WalkStop::BackupNotOpened, 0, true},
  };

  std::vector<int> opensWithoutTest;
  for (const Case& c : kCases) {
    MemoryDir dir;
    Board board = AreasBoard(2);
    if (c.missing != 0) board.areas[static_cast<std::size_t>(c.missing - 1)].content.reset();
    testsupport::WriteBoard(dir, board);
    if (c.readOnly != 0)
      dir.files.SetWritable(dir.Join("PCB/DIR" + std::to_string(c.readOnly)), false);
    testsupport::FaultyHostFiles host(dir.files);
    if (c.failBackup)
      host.fault = [](const testsupport::FileCall& call) {
        if (call.op == testsupport::FileOp::Link) return EPERM;
        return call.op == testsupport::FileOp::Open && call.path.ends_with("/DIR1.old") ? EACCES
                                                                                        : 0;
      };
    Walk walk(dir, host);
    const WalkResult end = walk.Run({.testOpenFirst = c.testOpen});
    EXPECT_EQ(end.stoppedAt, c.stoppedAt) << c.name;
    EXPECT_EQ(end.stop, c.stop) << c.name;
    EXPECT_EQ(end.completed, c.completed) << c.name;
    EXPECT_EQ(end.StoppedEarly(), c.early) << c.name;
    EXPECT_EQ(end.listing, walk.table->DirFileName(c.stoppedAt).View()) << c.name;
    if (c.stop == WalkStop::BackupNotMade) {
      EXPECT_EQ(end.backupResult, boarddata::CopyResult::SourceNotOpened) << c.name;
    }
    // A listing the backup opened is not opened again for the test: the completed ones
    // are opened as often as on the same board without the test-open (the case before).
    std::vector<int> opens;
    for (int area = 1; area <= c.completed; ++area) {
      const std::string listing = dir.Join("PCB/DIR" + std::to_string(area));
      opens.push_back(0);
      for (const testsupport::FileCall& call : host.log)
        opens.back() += call.op == testsupport::FileOp::Open && call.path == listing;
    }
    if (c.testOpen) {
      EXPECT_EQ(opens, opensWithoutTest) << c.name;
    }
    opensWithoutTest = opens;
    // The listing the walk stopped at is left as it was.
    if (c.failBackup) {
      EXPECT_EQ(dir.ReadFile("PCB/DIR1"), *board.areas[0].content) << c.name;
    }
  }
}

TEST(ListingWalk, AnnouncesEachBackedUpListingThenHandsItsOldContentToThePass) {
  MemoryDir dir;
  const Board board = AreasBoard(2);
  testsupport::WriteBoard(dir, board);
  Walk walk(dir, dir.files);
  const WalkResult end = walk.Run();
  EXPECT_EQ(walk.seen, (std::vector<std::string>{
                           "announce 1 C:\\PCB\\DIR1", "write 1 from C:\\PCB\\DIR1.old",
                           "announce 2 C:\\PCB\\DIR2", "write 2 from C:\\PCB\\DIR2.old",
                           "announce 3 C:\\PCB\\UPLOAD", "write 3 from C:\\PCB\\UPLOAD.old"}));
  // The totals are what the passes said, summed.
  EXPECT_EQ(end.totals, (boarddata::AreaTotals{1 + 2 + 3, 2 + 3 + 1}));
  // Each listing was written anew from its backup, which holds the old content.
  EXPECT_EQ(dir.ReadFile("PCB/DIR2"), "NEW\r\n" + *board.areas[1].content);
  EXPECT_EQ(dir.ReadFile("PCB/DIR2.old"), *board.areas[1].content);
}

TEST(ListingWalk, ADryRunReadsTheListingsThemselvesAndWritesNothing) {
  MemoryDir dir;
  const testsupport::Files written = testsupport::WriteBoard(dir, AreasBoard(1)).files;
  Walk walk(dir, dir.files);
  walk.tp.platform.diagnostics.dryRun = true;
  walk.writer.SetDryRun(true);
  const WalkResult end = walk.Run();
  EXPECT_EQ(end.completed, 2);
  EXPECT_EQ(walk.seen[1], "write 1 from C:\\PCB\\DIR1");
  EXPECT_EQ(testsupport::FileDifferences(written, testsupport::ReadFiles(dir)), "");
}

TEST(ListingWalk, AListingNamedTwiceIsWrittenAgainFromWhatItsFirstPassWrote) {
  MemoryDir dir;
  Board board = AreasBoard(1);
  board.areas.push_back(board.areas[0]);
  testsupport::WriteBoard(dir, board);
  Walk walk(dir, dir.files);
  EXPECT_EQ(walk.Run().completed, 3);
  EXPECT_EQ(dir.ReadFile("PCB/DIR1"), "NEW\r\nNEW\r\n" + *board.areas[0].content);
}

TEST(ListingWalk, APassThatFailsLeavesTheListingsBeforeItDone) {
  MemoryDir dir;
  const Board board = AreasBoard(2);
  testsupport::WriteBoard(dir, board);
  Walk walk(dir, dir.files);
  walk.failAt = 2;
  try {
    static_cast<void>(walk.Run());
    ADD_FAILURE() << "no run-time error";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.Place().segment, kPlace.segment);
  }
  EXPECT_EQ(dir.ReadFile("PCB/DIR1"), "NEW\r\n" + *board.areas[0].content);
  EXPECT_EQ(dir.ReadFile("PCB/DIR2"), *board.areas[1].content);
}

TEST(ListingWalk, OnlyAnEarlyStopUnderStrictFailsTheRun) {
  WalkResult early;
  early.stop = WalkStop::BackupNotMade;
  early.listing = "C:\\PCB\\DIR2";
  WalkResult blank = early;
  blank.listing = "                              ";
  WalkResult whole;
  whole.stop = WalkStop::TableEnd;
  whole.listing = "C:\\PCB\\D500";
  for (const bool strict : {false, true}) {
    platform::Diagnostics diagnostics;
    diagnostics.strict = strict;
    EXPECT_EQ(boarddata::WalkExitStatus(early, diagnostics),
              strict ? platform::kExitStoppedEarly : platform::kExitSuccess);
    EXPECT_EQ(boarddata::WalkExitStatus(blank, diagnostics), platform::kExitSuccess);
    EXPECT_EQ(boarddata::WalkExitStatus(whole, diagnostics), platform::kExitSuccess);
  }
}

}  // namespace
