#include "clearer/clearer_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "clearer/bios_console.h"
#include "platform/replace/replacement_file.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/screen_text.h"

namespace {

using testsupport::Area;
using testsupport::Board;
using testsupport::MemoryDir;
using testsupport::RowText;
using testsupport::TestPlatform;

const std::string kHeaded = testsupport::CrLfLines({
    "@X0F  Area header",
    "",
    "GAME.ZIP         4096  01-02-93  A game",
    "TOOL.ARC        20000  01-04-93  A tool",
});
const std::string kCleared = testsupport::CrLfLines({
    "GAME.ZIP         4096  01-02-93  A game",
    "TOOL.ARC        20000  01-04-93  A tool",
});

Board AreasBoard(int count) {
  Board board = testsupport::ClearerBoard();
  for (int i = 1; i <= count; ++i)
    board.areas.push_back({"DIR" + std::to_string(i), "Area " + std::to_string(i), kHeaded});
  board.upload.content = kHeaded;
  return board;
}

std::string Message(const std::string& file, const std::string& description) {
  return "Clearing header from C:\\PCB\\" + file + ", " + description;
}

int RunIn(TestPlatform& tp) {
  return clearer::RunClearer(platform::CommandLine(testsupport::BoardArguments()), tp.platform);
}

TEST(RunClearer, ShowsOneMessagePerListingThroughTheBiosWriter) {
  MemoryDir dir;
  Board board = AreasBoard(4);
  board.areas[1].description = "";
  const auto written = testsupport::WriteBoard(dir, board).files;
  TestPlatform tp(dir);
  ASSERT_EQ(RunIn(tp), 0) << tp.output.text;

  EXPECT_EQ(RowText(tp.screen, 1), Message("DIR1", "Area 1"));
  // Trailing blanks are trimmed from the row; the ", " itself is checked on the bytes.
  EXPECT_EQ(RowText(tp.screen, 2), "Clearing header from C:\\PCB\\DIR2,");
  EXPECT_EQ(RowText(tp.screen, 3), Message("DIR3", "Area 3"));
  EXPECT_EQ(RowText(tp.screen, 4), Message("DIR4", "Area 4"));
  EXPECT_EQ(RowText(tp.screen, 5), Message("UPLOAD", "Main Board Conference Uploads"));
  EXPECT_EQ(RowText(tp.screen, 6), "");
  EXPECT_EQ(tp.screen.CursorColumn(), 1);
  EXPECT_EQ(tp.screen.CursorRow(), 6);
  // Messages never reach standard output.
  EXPECT_EQ(tp.output.text, "");

  const auto want = testsupport::WithListingsReplaced(written, {{"DIR1", kCleared},
                                                                {"DIR2", kCleared},
                                                                {"DIR3", kCleared},
                                                                {"DIR4", kCleared},
                                                                {"UPLOAD", kCleared}});
  EXPECT_EQ(testsupport::FileDifferences(want, testsupport::ReadFiles(dir)), "");
}

TEST(RunClearer, MoreThanTwentyFiveAreasScrollTheScreen) {
  MemoryDir dir;
  testsupport::WriteBoard(dir, AreasBoard(30));
  TestPlatform tp(dir);
  ASSERT_EQ(RunIn(tp), 0) << tp.output.text;
  // 31 messages and the cursor's row: messages 8 to 31 on rows 1 to 24.
  EXPECT_EQ(RowText(tp.screen, 1), Message("DIR8", "Area 8"));
  EXPECT_EQ(RowText(tp.screen, 23), Message("DIR30", "Area 30"));
  EXPECT_EQ(RowText(tp.screen, 24), Message("UPLOAD", "Main Board Conference Uploads"));
  EXPECT_EQ(RowText(tp.screen, 25), "");
  EXPECT_EQ(tp.screen.CursorRow(), 25);
}

TEST(RunClearer, FiftyRowScreenHoldsFiftyRowsOfMessagesUnlessOvcrtIsSet) {
  for (const bool ovcrt : {false, true}) {
    MemoryDir dir;
    testsupport::WriteBoard(dir, AreasBoard(30));
    TestPlatform tp(dir, 50);
    if (ovcrt) tp.platform.environment.Set("OVCRT", "1");
    ASSERT_EQ(RunIn(tp), 0) << tp.output.text;
    if (ovcrt) {
      EXPECT_EQ(RowText(tp.screen, 1), Message("DIR8", "Area 8"));
      EXPECT_EQ(RowText(tp.screen, 26), "");
      EXPECT_EQ(tp.screen.CursorRow(), 25);
    } else {
      EXPECT_EQ(RowText(tp.screen, 1), Message("DIR1", "Area 1"));
      EXPECT_EQ(RowText(tp.screen, 31), Message("UPLOAD", "Main Board Conference Uploads"));
      EXPECT_EQ(tp.screen.CursorRow(), 32);
    }
  }
}

TEST(RunClearer, BackupThatCannotBeMadeEndsTheRunSilently) {
  MemoryDir dir;
  const auto written = testsupport::WriteBoard(dir, AreasBoard(3)).files;
  // A directory in the backup's place: the copy's target cannot be created.
  dir.MakeDirectory("PCB/DIR2.old");
  TestPlatform tp(dir);
  ASSERT_EQ(RunIn(tp), 0) << tp.output.text;
  EXPECT_EQ(RowText(tp.screen, 1), Message("DIR1", "Area 1"));
  EXPECT_EQ(RowText(tp.screen, 2), "");
  const auto want = testsupport::WithListingsReplaced(written, {{"DIR1", kCleared}});
  EXPECT_EQ(testsupport::FileDifferences(want, testsupport::ReadFiles(dir)), "");
}

// The files in memory, with a chosen operation made to fail and every operation logged.
using testsupport::FaultyHostFiles;
using testsupport::FileCall;
using testsupport::FileOp;

TEST(RunClearer, TheBackupIsInPlaceBeforeTheListingIsReplaced) {
  MemoryDir dir;
  testsupport::WriteBoard(dir, AreasBoard(2));
  FaultyHostFiles files{dir.files};
  TestPlatform tp(dir, 25, {}, files);
  ASSERT_EQ(RunIn(tp), 0) << tp.output.text;
  for (const std::string name : {"DIR1", "DIR2", "UPLOAD"}) {
    const std::string listing = dir.Join("PCB/" + name);
    int backupLinked = -1, backupNamed = -1, directorySynced = -1, listingReplaced = -1;
    for (int n = 0; n < static_cast<int>(files.log.size()); ++n) {
      const FileCall& call = files.log[static_cast<std::size_t>(n)];
      const std::string base = platform::HostFileNameOf(call.path);
      // The link takes the backup's name straight where it is free.
      const bool linkedAsBackup = call.op == FileOp::Link && call.path == listing + ".old";
      if (call.op == FileOp::Link && (linkedAsBackup || platform::IsNewNameOf(base, name + ".old")))
        backupLinked = n;
      if (linkedAsBackup || (call.op == FileOp::Rename && call.path == listing + ".old"))
        backupNamed = n;
      if (call.op == FileOp::Rename && call.path == listing) listingReplaced = n;
      if (call.op == FileOp::SyncDirectory && listingReplaced >= 0 && directorySynced < 0)
        directorySynced = n;
    }
    // The backup has its name before the listing is replaced; the directory sync after
    // the rename brings both to disk.
    ASSERT_GE(backupLinked, 0) << name;
    EXPECT_LE(backupLinked, backupNamed) << name;
    EXPECT_LT(backupNamed, listingReplaced) << name;
    EXPECT_LT(listingReplaced, directorySynced) << name;
  }
}

TEST(RunClearer, FailuresWhileRewritingAListingStopTheRunAndSpareItsBackup) {
  static constexpr struct {
    const char* op;
    const char* suffix;  // of the path that fails
    int err;
    int wantExit;
    bool newFile;  // the path is the listing's new file
  } kCases[] = {
      {"create", "DIR1", EACCES, 5, true},  // creating the new listing
      {"write", "DIR1", EIO, 101, true},    // writing it
      {"sync", "DIR1", EIO, 101, true},     // bringing it to disk
      // Reading its backup, and closing it: a failed close is a write error. The linked
      // backup is read from the listing's file, open since the backup was made.
      {"read", "/DIR1", EIO, 100, false},
      {"close", "/DIR1", EIO, 101, false},
  };
  for (const auto& c : kCases) {
    MemoryDir dir;
    testsupport::WriteBoard(dir, AreasBoard(2));
    FaultyHostFiles files{dir.files};
    bool copied = false;
    files.fault = [&](const FileCall& call) {
      const std::string op(testsupport::FileOpName(call.op));
      const std::string& path = call.path;
      // The fault waits until the backup is linked. The backup's reads are those of whole
      // blocks (the comparison with the listing reads as much as is written); the
      // comparison's close, at the first difference, is not checked.
      if (op == "link" && path.ends_with("/DIR1.old")) copied = true;
      const bool hit = c.newFile
                           ? platform::IsNewNameOf(platform::HostFileNameOf(path), c.suffix)
                           : path.ends_with(c.suffix) &&
                                 (op != "read" || call.size == platform::TextReader::kBlockSize);
      return copied && op == c.op && hit ? c.err : 0;
    };
    TestPlatform tp(dir, 25, {}, files);
    EXPECT_EQ(RunIn(tp), c.wantExit) << c.op << " " << c.suffix;
    EXPECT_TRUE(tp.output.text.starts_with("Runtime error ")) << c.op << " " << c.suffix;
    // Recreating the listing is the clearer's own call; the others are the platform's.
    if (std::string(c.op) == "create") {
      EXPECT_EQ(tp.output.text, "Runtime error 005 at 0020:0010.\r\n");
    }
    EXPECT_TRUE(tp.output.text.ends_with(".\r\n")) << c.op << " " << c.suffix;

    const auto after = testsupport::ReadFiles(dir);
    EXPECT_EQ(after.at("PCB/DIR1.old"), kHeaded) << c.op << " " << c.suffix;
    // The listing is never written in place, so a failure leaves it as it was, and the
    // new file goes with the failure.
    EXPECT_EQ(after.at("PCB/DIR1"), kHeaded) << c.op << " " << c.suffix;
    for (const auto& [path, bytes] : after)
      EXPECT_FALSE(platform::HostFileNameOf(path).starts_with(".")) << path;
    // Nothing later is touched.
    EXPECT_EQ(after.at("PCB/DIR2"), kHeaded) << c.op << " " << c.suffix;
    // A new file is brought to disk with its batch, after the walk: the later backups
    // are made by then.
    if (std::string(c.op) != "sync") {
      EXPECT_EQ(after.count("PCB/DIR2.old"), 0u) << c.op << " " << c.suffix;
    }
  }
}

TEST(RunClearer, BackupThatCannotBeOpenedEndsTheRunWithTheListingUnchanged) {
  MemoryDir dir;
  const auto written = testsupport::WriteBoard(dir, AreasBoard(2)).files;
  FaultyHostFiles files{dir.files};
  // Without hard links the backup is a copy, opened by its name (a linked one is read from
  // the listing's file, open since the backup was made).
  files.fault = [](const FileCall& call) {
    if (call.op == FileOp::Link) return EPERM;
    return call.op == FileOp::Open && call.path.ends_with("/DIR1.old") ? EACCES : 0;
  };
  TestPlatform tp(dir, 25, {}, files);
  ASSERT_EQ(RunIn(tp), 0) << tp.output.text;
  // The message comes before the backup is opened.
  EXPECT_EQ(RowText(tp.screen, 1), Message("DIR1", "Area 1"));
  EXPECT_EQ(RowText(tp.screen, 2), "");
  auto want = written;
  want["PCB/DIR1.old"] = kHeaded;
  EXPECT_EQ(testsupport::FileDifferences(want, testsupport::ReadFiles(dir)), "");
}

// A listing without a write permission bit is one DOS would not open for writing: the
// walk stops there, the listings from it on stay as they were, and standard error says
// why, in words.
TEST(RunClearer, StopsAtAReadOnlyListingAndSaysWhy) {
  MemoryDir dir;
  const auto written = testsupport::WriteBoard(dir, AreasBoard(3)).files;
  dir.files.SetWritable(dir.Join("PCB/DIR2"), false);
  TestPlatform tp(dir);
  ASSERT_EQ(RunIn(tp), 0) << tp.output.text;
  EXPECT_EQ(tp.output.text, "");
  const auto want = testsupport::WithListingsReplaced(written, {{"DIR1", kCleared}});
  EXPECT_EQ(testsupport::FileDifferences(want, testsupport::ReadFiles(dir)), "");
  const std::string& errors = tp.platform.diagnostics.Captured();
  EXPECT_NE(errors.find("the walk stopped early at area 2, C:\\PCB\\DIR2 (" + dir.Join("PCB/DIR2") +
                        ", read-only: it has no write permission bit); 1 listing was cleared, "
                        "the listings from this one on were left as they were\n"),
            std::string::npos)
      << errors;
}

// The walk on its own, with standard output collected as bytes.
struct Walk {
  explicit Walk(MemoryDir& dir)
      : tp(dir),
        commandLine(testsupport::BoardArguments()),
        config(commandLine, tp.platform.files, tp.platform.console),
        table(std::make_unique<boarddata::DirectoryTable>(config, commandLine, tp.platform.files)),
        clearer(tp.platform, *table, output) {
    output.flushRoutine = [this](clearer::TextStream& s) -> std::uint16_t {
      text.append(reinterpret_cast<const char*>(s.buffer.data()), s.bufferPosition);
      s.bufferPosition = 0;
      return 0;
    };
    output.writeRoutine = output.flushRoutine;
    config.ReadBoardConfig();
    table->ReadDirectoryList(table->OpenDirectoryList());
  }
  TestPlatform tp;
  platform::CommandLine commandLine;
  boarddata::BoardConfig config;
  std::unique_ptr<boarddata::DirectoryTable> table;
  clearer::TextStream output;
  clearer::Clearer clearer;
  std::string text;
};

TEST(ClearAreas, WritesEachMessageWhole) {
  MemoryDir dir;
  Board board = AreasBoard(2);
  board.areas[0].name = std::string(23, 'L');  // C:\PCB\ and 23 letters: 30 characters
  board.areas[0].description = std::string(35, 'd');
  board.areas[1].description = "";
  testsupport::WriteBoard(dir, board);
  Walk walk(dir);
  static_cast<void>(walk.clearer.ClearAreas());
  const std::string first =
      "Clearing header from C:\\PCB\\" + board.areas[0].name + ", " + board.areas[0].description;
  EXPECT_EQ(first.size(), 88u);
  EXPECT_EQ(walk.text,
            first + "\r\n" +                                  //
                "Clearing header from C:\\PCB\\DIR2, \r\n" +  //
                "Clearing header from C:\\PCB\\UPLOAD, Main Board Conference Uploads\r\n");
}

TEST(ClearAreas, StopsAtTheBlankEntryBehindTheUploadEntry) {
  MemoryDir dir;
  testsupport::WriteBoard(dir, AreasBoard(4));
  Walk walk(dir);
  const boarddata::WalkResult end = walk.clearer.ClearAreas();
  EXPECT_EQ(end.stoppedAt, 6);
  EXPECT_EQ(end.completed, 5);
  EXPECT_FALSE(end.StoppedEarly());
}

TEST(ClearAreas, FullTableEndsAtEntryFiveHundred) {
  MemoryDir dir;
  Board board = testsupport::ClearerBoard();
  for (int i = 1; i <= 499; ++i) board.areas.push_back({"D" + std::to_string(i), "", "x\r\n"});
  board.upload.content = "UP.ZIP             10  01-01-93  Upload\r\n";
  testsupport::WriteBoard(dir, board);
  Walk walk(dir);
  const boarddata::WalkResult end = walk.clearer.ClearAreas();
  EXPECT_EQ(end.stoppedAt, 500);
  EXPECT_EQ(end.completed, 500);
  EXPECT_EQ(end.stop, boarddata::WalkStop::TableEnd);
  EXPECT_EQ(dir.ReadFile("PCB/UPLOAD"), *board.upload.content);
  EXPECT_EQ(dir.ReadFile("PCB/D499"), "");
}

TEST(RunClearer, ASecondRunKeepsTheOnlyCopyOfAListingWithoutFileEntries) {
  // LF-only line ends: no line is a file entry, so the first run empties the listing
  // and keeps the original in its backup; the second must not copy the empty listing
  // over it.
  MemoryDir dir;
  testsupport::Board board = AreasBoard(1);
  const std::string original =
      "FILE1.ZIP     100  01-02-95  One\nFILE2.ZIP     200  01-02-95  Two\n";
  board.areas[0].content = original;
  testsupport::WriteBoard(dir, board);
  for (int run = 1; run <= 2; ++run) {
    TestPlatform tp(dir);
    ASSERT_EQ(RunIn(tp), 0) << tp.output.text;
    const auto after = testsupport::ReadFiles(dir);
    EXPECT_EQ(after.at("PCB/DIR1"), "") << run;
    EXPECT_EQ(after.at("PCB/DIR1.old"), original) << run;
  }
}

// Counts the kernel copies, and refuses them where the file system would.
class CopyingHost : public platform::HostFilesWrapper {
 public:
  CopyingHost(platform::HostFiles& target, bool refuse)
      : HostFilesWrapper(target), refuse_(refuse) {}
  int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                std::size_t* copied) override {
    ++copies;
    if (refuse_) {
      *copied = 0;
      return EXDEV;
    }
    return HostFilesWrapper::CopyRange(in, offset, out, size, copied);
  }
  int copies = 0;

 private:
  bool refuse_;
};

TEST(RunClearer, ListingsGoFileToFileWhereTheyCanAndLineByLineWhereNot) {
  const std::string entries = kCleared + "PLAIN.ZIP         100  01-05-93  A plain one";
  const std::string header = "@X0F  Area header\r\n\r\n";
  const std::string kEntry = "GAME.ZIP         4096  01-02-93  A game";
  static const struct {
    const char* what;
    std::string content;
    bool copied;  // the lines behind the first entry go in one kernel copy
  } kCases[] = {
      {"a header, every line in CR LF", header + kCleared, true},
      {"the last line without its end", header + entries, true},
      // Already cleared: compared with the listing as it stands, byte by byte.
      {"no header at all", kCleared, false},
      {"a 1Ah with bytes behind it", header + kCleared + "\x1A" + "GONE.ZIP  1  x\r\n", true},
      {"a long entry line", header + kEntry + std::string(300, 'l') + "\r\n", true},
      {"a CR alone behind the entry", header + kEntry + "\rB\r\n", false},
      {"a line feed without a CR", header + kEntry + "\nB\r\n", false},
  };
  for (const auto& c : kCases) {
    for (const bool refuse : {false, true}) {
      for (int run = 1; run <= 2; ++run) {
        MemoryDir dir;
        Board board = testsupport::ClearerBoard();
        board.areas.push_back({"DIR1", "Area 1", c.content});
        board.upload.content = kCleared;
        testsupport::WriteBoard(dir, board);
        CopyingHost host(dir.files, refuse);
        const std::string want = testsupport::FromFirstEntry(c.content);
        for (int n = 1; n <= run; ++n) {
          TestPlatform tp(dir, 25, {}, host);
          ASSERT_EQ(RunIn(tp), 0) << c.what << tp.output.text;
        }
        const std::string where = std::string(c.what) + (refuse ? ", copies refused" : "") +
                                  (run == 2 ? ", a rerun" : "");
        EXPECT_EQ(dir.ReadFile("PCB/DIR1"), want) << where;
        // A rerun compares the cleared listing with itself: every byte is read.
        if (!refuse && run == 1) {
          EXPECT_EQ(host.copies > 0, c.copied) << where;
        }
      }
    }
  }
}

}  // namespace
