// The whole rebuilder run in-process on an in-memory screen: the status screen, the files
// it writes, where the walk stops, and what is on disk when something fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/process/command_line.h"
#include "platform/replace/replacement_file.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/like_the_real_host.h"
#include "tests/support/memory_dir.h"
#include "tests/support/screen_text.h"

namespace {

using testsupport::Area;
using testsupport::Board;
using testsupport::Entries;
using testsupport::EntryLine;
using testsupport::FileCall;
using testsupport::FileOp;
using testsupport::RawRow;
using testsupport::RowText;

const std::string kBar = "\xB3";
const std::string kBlankBoxLine = kBar + std::string(75, ' ') + kBar;
const std::string kBoxBottom = "\xC0" + std::string(75, '\xC4') + "\xD9";
constexpr std::uint8_t kBoxAttr = 0x6E;       // yellow on brown
constexpr std::uint8_t kReminderAttr = 0x04;  // red on black
constexpr std::uint8_t kClearedAttr = 0x07;

std::string Golden(const std::string& name) {
  return testsupport::ReadWholeFile(std::string(REBUILDER_GOLDEN_DIR) + "/" + name);
}

// A text of 80 columns: `text` and then what the blank box line leaves behind it.
std::string OverBoxLine(const std::string& text) {
  std::string row = kBlankBoxLine + "   ";
  row.replace(0, std::min(text.size(), row.size()), text.substr(0, 80));
  return row;
}

// The board of the two worked examples: Utilities (12 files, 345678 bytes, behind an old
// header), Games (20 files) and the upload area (10 files), 42 files and 1234567 bytes.
Board ExampleBoard() {
  Board board;
  const std::string oldHeader = "Old header of the area\r\n\r\n   ======== \r\n";
  board.areas.push_back(
      {"C:\\PCB\\DIR1", "Utilities",
       oldHeader + Entries(11, 28000) + EntryLine("LAST.ZIP", 37678, "The last one") + "\r\n"});
  board.areas.push_back({"C:\\PCB\\DIR2", "Games", Entries(20, 40000, "GAME")});
  board.upload.content = Entries(9, 8888, "UP") + EntryLine("UP10.ZIP", 8897, "New") + "\r\n";
  return board;
}

// The listing (its host path) that `path` is a new file of; empty when it is none.
std::string ListingOfNewFile(const std::string& path) {
  const std::string name = platform::HostFileNameOf(path);
  const std::size_t dot = name.find('.', 1);
  if (dot == std::string::npos) return {};
  // The base may hold dots itself (DIR1.old): try each split.
  for (std::size_t at = dot; at != std::string::npos; at = name.find('.', at + 1)) {
    const std::string base = name.substr(1, at - 1);
    if (platform::IsNewNameOf(name, base)) return platform::HostDirectoryOf(path) + "/" + base;
  }
  return {};
}

// The backup a link of the backup makes: the link takes the backup's name where it is
// free, else a new name beside it.
std::string BackupOfLink(const std::string& path) {
  const std::string listing = ListingOfNewFile(path);
  return listing.empty() ? path : listing;
}

// The listing's lines from its first file entry on, as the examples build them.
std::string FromFirstEntry(const std::string& content) {
  const std::size_t at = content.find("FILE1.ZIP");
  return at == std::string::npos ? content.substr(content.find("GAME1.ZIP")) : content.substr(at);
}

class RebuilderRun : public ::testing::Test {
 protected:
  int Run(const Board& board, std::vector<std::string> arguments = testsupport::BoardArguments()) {
    testsupport::WriteBoard(dir_, board);
    return Run(std::move(arguments));
  }
  int Run(std::vector<std::string> arguments) {
    return rebuilder::RunRebuilder(platform::CommandLine(arguments), test_.platform);
  }
  std::string Read(std::string_view dosName) {
    return dir_.ReadFile(testsupport::HostRelative(dosName));
  }
  bool Exists(std::string_view dosName) { return dir_.Exists(testsupport::HostRelative(dosName)); }
  std::string Host(std::string_view dosName) {
    return dir_.Join(testsupport::HostRelative(dosName));
  }
  const platform::Screen& Screen() const { return test_.screen; }

  testsupport::MemoryDir dir_;
  testsupport::FaultyHostFiles host_{dir_.files};
  testsupport::TestPlatform test_{dir_, 25, {}, host_};
};

TEST_F(RebuilderRun, WritesTheWorkedExamplesByteForByte) {
  const Board board = ExampleBoard();
  ASSERT_EQ(Run(board), 0) << test_.output.text;
  EXPECT_EQ(test_.output.text, "");
  EXPECT_EQ(Read("C:\\PCB\\DIR1"),
            Golden("area_header_example.bin") + FromFirstEntry(*board.areas[0].content));
  EXPECT_EQ(Read("C:\\PCB\\DIR"), Golden("main_listing_example.bin"));
  // Every backup of a completed rebuild is gone.
  EXPECT_FALSE(Exists("C:\\PCB\\DIR1.old"));
  EXPECT_FALSE(Exists("C:\\PCB\\DIR2.old"));
  EXPECT_FALSE(Exists("C:\\PCB\\UPLOADS.old"));
  const std::string games = Read("C:\\PCB\\DIR2");
  EXPECT_NE(games.find("@X03Total Files: 20"), std::string::npos);
  EXPECT_NE(games.find("@X03Total Bytes: 800000"), std::string::npos);
  EXPECT_TRUE(games.ends_with(" \r\n" + *board.areas[1].content));
  EXPECT_NE(Read("C:\\PCB\\UPLOADS").find("@X0FMain Conference Uploads"), std::string::npos);
}

TEST_F(RebuilderRun, ReadsEachBackupOnceAndCopiesItsEntriesAsTheyStand) {
  Board board = ExampleBoard();
  // A listing with a line ended by a CR alone is read again and carried line by line.
  *board.upload.content += EntryLine("LONE.ZIP", 1, "Ends in a CR alone") + "\r";
  ASSERT_EQ(Run(board), 0) << test_.output.text;
  const auto opens = [&](const std::string& path) {
    int count = 0;
    for (const FileCall& call : host_.log) count += call.op == FileOp::Open && call.path == path;
    return count;
  };
  // A linked backup is first read from the listing's file, open since the backup was
  // made; only a second reading opens it by its name.
  EXPECT_EQ(opens(Host("C:\\PCB\\DIR1") + ".old"), 0);
  EXPECT_EQ(opens(Host("C:\\PCB\\DIR2") + ".old"), 0);
  EXPECT_EQ(opens(Host("C:\\PCB\\UPLOADS") + ".old"), 1);
  EXPECT_EQ(Read("C:\\PCB\\DIR1"),
            Golden("area_header_example.bin") + FromFirstEntry(*board.areas[0].content));
  EXPECT_TRUE(Read("C:\\PCB\\DIR2").ends_with(" \r\n" + *board.areas[1].content));
  EXPECT_TRUE(Read("C:\\PCB\\UPLOADS").ends_with(" \r\n" + *board.upload.content + "\n"));
}

// With the backups erased later and the new files synced all at once, as the real host
// does on its threads, a run ends as one that erases each batch's backups in its commit,
// also where a listing is named twice: its second pass waits for the erase of the first
// pass's backup before it backs the listing up again under that name.
TEST(RebuilderRunAsTheRealHost, EndsAsOneThatErasesInTheCommit) {
  Board board = ExampleBoard();
  board.areas.push_back({"C:\\PCB\\DIR1", "Named twice", board.areas[0].content});
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "one batch" : "a batch per listing");
    std::vector<std::string> ends;
    for (const bool likeTheRealHost : {false, true}) {
      testsupport::MemoryDir dir;
      testsupport::WriteBoard(dir, board);
      testsupport::FaultyHostFiles faulty(dir.files);
      testsupport::LikeTheRealHost real(faulty);
      testsupport::TestPlatform test(
          dir, 25, {}, likeTheRealHost ? static_cast<platform::HostFiles&>(real) : faulty);
      const platform::BatchBounds bounds =
          batched ? platform::BatchBounds{} : platform::BatchBounds{.bytes = 1, .files = 1};
      ASSERT_EQ(
          platform::RunBody(rebuilder::RebuilderBodyCommittingBy(bounds),
                            platform::CommandLine(testsupport::BoardArguments()), test.platform),
          0)
          << test.output.text;
      std::string end;
      for (const char* name : {"DIR1", "DIR2", "UPLOADS", "DIR"})
        end += std::string(name) + ": " + dir.ReadFile(std::string("PCB/") + name) + "\n";
      for (const char* name : {"DIR1.old", "DIR2.old", "UPLOADS.old"})
        if (dir.Exists(std::string("PCB/") + name)) end += std::string(name) + " kept\n";
      ends.push_back(end);
    }
    EXPECT_EQ(ends[1], ends[0]);
    EXPECT_EQ(ends[0].find("kept"), std::string::npos);
  }
}

TEST_F(RebuilderRun, LeavesTheFinalStatusScreenInItsColours) {
  ASSERT_EQ(Run(ExampleBoard()), 0);
  const platform::Screen& screen = Screen();
  EXPECT_EQ(RowText(screen, 1), "\xDA" + std::string(75, '\xC4') + "\xBF");
  EXPECT_EQ(RowText(screen, 2),
            kBar + std::string(31, ' ') + "Orvendale" + std::string(35, ' ') + kBar);
  EXPECT_EQ(RowText(screen, 3), "\xC3" + std::string(75, '\xC4') + "\xB4");
  EXPECT_EQ(RawRow(screen, 4),
            OverBoxLine(kBar + std::string(18, ' ') + "Processing the Main Conference"));
  EXPECT_EQ(RowText(screen, 5), kBlankBoxLine);
  EXPECT_EQ(RawRow(screen, 6), OverBoxLine(kBar + "  Total Bytes = 1234567"));
  EXPECT_EQ(RowText(screen, 7), kBlankBoxLine);
  EXPECT_EQ(RawRow(screen, 8), OverBoxLine(kBar + "  Total Files = 42"));
  EXPECT_EQ(RowText(screen, 9), kBoxBottom);
  EXPECT_EQ(RowText(screen, 10), "");
  EXPECT_EQ(RowText(screen, 11), "");
  EXPECT_EQ(RowText(screen, 12), "Remember to use SORVIK.EXE before using Shelvex!");
  for (int row = 13; row <= 25; ++row) EXPECT_EQ(RowText(screen, row), "") << row;
  for (int row = 1; row <= 9; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(testsupport::AttrAt(screen, column, row), column <= 77 ? kBoxAttr : kClearedAttr)
          << column << "," << row;
  for (int column = 1; column <= 80; ++column)
    ASSERT_EQ(testsupport::AttrAt(screen, column, 12), column <= 48 ? kReminderAttr : kClearedAttr)
        << column;
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 14);
  EXPECT_EQ(test_.platform.console.TextAttr(), kReminderAttr);
}

TEST_F(RebuilderRun, ShowsTheProgressOfBothPassesAtColumnFifty) {
  Board board;
  const std::string header = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n";
  board.areas.push_back({"C:\\PCB\\DIR1", "Five old lines", header + Entries(3, 10)});
  board.areas.push_back({"C:\\PCB\\DIR2", "Entry last", header + Entries(1, 10)});
  // The end of an area's rebuild shows when the next area's backup is made. The listings
  // belong to another user, so each new file is made as its rebuild begins, before its
  // pass is shown: the row at its create is the one the statistics pass left.
  testsupport::WriteBoard(dir_, board);
  for (const char* listing : {"C:\\PCB\\DIR1", "C:\\PCB\\DIR2"})
    dir_.files.SetOwner(Host(listing), 2000, 2000, 0644);
  std::map<std::string, std::string> rowAtCreate, rowAtNextBackup;
  host_.before = [&](const FileCall& event) {
    if (event.op == FileOp::Create) rowAtCreate[ListingOfNewFile(event.path)] = RawRow(Screen(), 8);
    if (event.op == FileOp::Link) rowAtNextBackup[BackupOfLink(event.path)] = RawRow(Screen(), 8);
  };
  ASSERT_EQ(Run(testsupport::BoardArguments()), 0);
  // End of the statistics pass: the number of the last line read.
  EXPECT_EQ(rowAtCreate[Host("C:\\PCB\\DIR1")],
            OverBoxLine(kBar + "  Creating Statistics" + std::string(13, ' ') +
                        std::string(14, ' ') + "Reading Line 8   "));
  EXPECT_EQ(rowAtCreate[Host("C:\\PCB\\DIR2")].substr(49, 17), "Reading Line 6   ");
  // End of the rebuild: lines 7 and 8 were announced; the skipped lines and the first file
  // entry never are, so an entry on the last line leaves the small-l start text.
  EXPECT_EQ(rowAtNextBackup[Host("C:\\PCB\\DIR2.old")],
            OverBoxLine(kBar + "  Creating new dir file" + std::string(11, ' ') +
                        std::string(14, ' ') + "Writing Line 8    "));
  EXPECT_EQ(rowAtNextBackup[Host("C:\\PCB\\UPLOADS.old")].substr(49, 18), "Writing line 0    ");
  EXPECT_EQ(rowAtNextBackup[Host("C:\\PCB\\UPLOADS.old")].substr(0, 35),
            kBar + "  Creating new dir file" + std::string(11, ' '));
}

TEST_F(RebuilderRun, ShowsWhichAreaItWorksOn) {
  Board board;
  // 30 and 35 characters: the text is 81 characters long and its last one lands in
  // column 1 of row 7, where nothing later writes.
  const std::string name = "C:\\PCB\\LISTINGS\\AREA000001.LST";
  const std::string description = "Thirty-five characters of descript.";
  ASSERT_EQ(name.size(), 30u);
  ASSERT_EQ(description.size(), 35u);
  board.areas.push_back({name, description, Entries(2, 5)});
  board.areas.push_back({"C:\\PCB\\DIR2", "Short", Entries(2, 5)});
  std::vector<std::string> rowSix;
  host_.before = [&](const FileCall& event) {
    const std::string listing = ListingOfNewFile(event.path);
    if (event.op == FileOp::Create && !listing.empty() && listing != Host("C:\\PCB\\DIR"))
      rowSix.push_back(RawRow(Screen(), 6));
  };
  ASSERT_EQ(Run(board), 0);
  ASSERT_EQ(rowSix.size(), 3u);
  const std::string text = kBar + "  Working on " + name + ", " + description;
  ASSERT_EQ(text.size(), 81u);
  EXPECT_EQ(rowSix[0], text.substr(0, 80));
  // Later texts overwrite only the box's 77 columns; the long text's tail stays beside it.
  EXPECT_EQ(rowSix[1],
            OverBoxLine(kBar + "  Working on C:\\PCB\\DIR2, Short").substr(0, 77) + "ipt");
  EXPECT_EQ(
      rowSix[2],
      OverBoxLine(kBar + "  Working on C:\\PCB\\UPLOADS, Main Conference Uploads").substr(0, 77) +
          "ipt");
  EXPECT_EQ(RowText(Screen(), 7), "." + std::string(75, ' ') + kBar);
}

TEST_F(RebuilderRun, WrapsALongConferenceNameAndPushesTheBoxDown) {
  Board board = ExampleBoard();
  board.confName = std::string(40, 'N');
  ASSERT_EQ(Run(board), 0);
  const std::string text =
      kBar + std::string(18, ' ') + "Processing the " + board.confName + " Conference";
  ASSERT_EQ(text.size(), 85u);
  EXPECT_EQ(RawRow(Screen(), 4), text.substr(0, 80));
  // The rest lands on row 5 over the cleared screen, in the box colours.
  EXPECT_EQ(RowText(Screen(), 5), "rence");
  EXPECT_EQ(testsupport::AttrAt(Screen(), 5, 5), kBoxAttr);
  EXPECT_EQ(testsupport::AttrAt(Screen(), 6, 5), kClearedAttr);
  // The blank box lines and the bottom border came one row lower; the totals keep rows 6
  // and 8.
  EXPECT_EQ(RawRow(Screen(), 6), OverBoxLine(kBar + "  Total Bytes = 1234567"));
  EXPECT_EQ(RowText(Screen(), 9), kBlankBoxLine);
  EXPECT_EQ(RowText(Screen(), 10), kBoxBottom);
  EXPECT_EQ(RowText(Screen(), 12), "Remember to use SORVIK.EXE before using Shelvex!");
}

TEST_F(RebuilderRun, AnEmptyConferenceNameLeavesTwoBlanksBetweenTheWords) {
  Board board = ExampleBoard();
  board.confName = "";
  ASSERT_EQ(Run(board), 0);
  EXPECT_EQ(RawRow(Screen(), 4),
            OverBoxLine(kBar + std::string(18, ' ') + "Processing the  Conference"));
}

TEST_F(RebuilderRun, StopsSilentlyAtTheFirstListingThatCannotBeCopied) {
  Board board = ExampleBoard();
  board.areas.push_back({"C:\\PCB\\DIR3", "Missing", std::nullopt});
  ASSERT_EQ(Run(board), 0);
  EXPECT_EQ(test_.output.text, "");
  // The upload listing behind the missing one is left alone.
  EXPECT_EQ(Read("C:\\PCB\\UPLOADS"), *board.upload.content);
  EXPECT_FALSE(Exists("C:\\PCB\\UPLOADS.old"));
  EXPECT_FALSE(Exists("C:\\PCB\\DIR3.old"));
  const std::string main = Read("C:\\PCB\\DIR");
  EXPECT_NE(
      main.find("@X0AUtilities" + std::string(22, ' ') + "@X0E   2@X0C - @X0AGames\r\n \r\n\r\n"),
      std::string::npos);
  EXPECT_EQ(main.find("@X0E   3"), std::string::npos);
  EXPECT_NE(main.find("@X021145678@X06 Bytes in @X0232@X06 Files\r\n"), std::string::npos);
  EXPECT_EQ(RawRow(Screen(), 6), OverBoxLine(kBar + "  Total Bytes = 1145678"));
  EXPECT_EQ(RawRow(Screen(), 8), OverBoxLine(kBar + "  Total Files = 32"));
}

// A listing without a write permission bit is one DOS would not open for writing: the
// walk stops there and standard error says why, in words.
TEST_F(RebuilderRun, StopsAtAReadOnlyListingAndSaysWhy) {
  const Board board = ExampleBoard();
  testsupport::WriteBoard(dir_, board);
  dir_.files.SetWritable(Host("C:\\PCB\\DIR2"), false);
  ASSERT_EQ(Run(testsupport::BoardArguments()), 0);
  EXPECT_EQ(test_.output.text, "");
  EXPECT_EQ(Read("C:\\PCB\\DIR2"), *board.areas[1].content);
  EXPECT_FALSE(Exists("C:\\PCB\\DIR2.old"));
  EXPECT_EQ(Read("C:\\PCB\\UPLOADS"), *board.upload.content);
  const std::string& errors = test_.platform.diagnostics.Captured();
  EXPECT_NE(
      errors.find("the walk stopped early at area 2, C:\\PCB\\DIR2 (" + Host("C:\\PCB\\DIR2") +
                  ", read-only: it has no write permission bit); 1 area was rebuilt and "
                  "listed in the main listing, the listings from this one on were left "
                  "as they were\n"),
      std::string::npos)
      << errors;
}

TEST_F(RebuilderRun, StopsSilentlyWhenTheBackupCannotBeCreated) {
  // As for a listing in a directory that may not be written.
  Board board = ExampleBoard();
  const std::string blocked = Host("C:\\PCB\\DIR2.old");
  host_.fault = [&](const FileCall& event) {
    return event.op == FileOp::Link && BackupOfLink(event.path) == blocked ? EACCES : 0;
  };
  ASSERT_EQ(Run(board), 0);
  EXPECT_EQ(Read("C:\\PCB\\DIR2"), *board.areas[1].content);
  EXPECT_FALSE(Exists("C:\\PCB\\DIR2.old"));
  EXPECT_EQ(Read("C:\\PCB\\UPLOADS"), *board.upload.content);
  EXPECT_NE(Read("C:\\PCB\\DIR").find("@X0AUtilities" + std::string(22, ' ') + " \r\n\r\n"),
            std::string::npos);
}

TEST_F(RebuilderRun, StopsSilentlyWhenTheFreshBackupCannotBeOpened) {
  Board board = ExampleBoard();
  const std::string backup = Host("C:\\PCB\\DIR2.old");
  // Without hard links the backup is a copy, opened by its name (a linked one is read from
  // the listing's file, open since the backup was made).
  host_.fault = [&](const FileCall& event) {
    if (event.op == FileOp::Link) return EPERM;
    return event.op == FileOp::Open && event.path == backup &&
                   event.access == platform::OpenAccess::Read
               ? EACCES
               : 0;
  };
  ASSERT_EQ(Run(board), 0);
  EXPECT_EQ(test_.output.text, "");
  // The copy stays beside the untouched listing; "Working on" was already shown.
  EXPECT_EQ(Read("C:\\PCB\\DIR2"), *board.areas[1].content);
  EXPECT_EQ(Read("C:\\PCB\\DIR2.old"), *board.areas[1].content);
  EXPECT_EQ(Read("C:\\PCB\\UPLOADS"), *board.upload.content);
  const std::string main = Read("C:\\PCB\\DIR");
  EXPECT_NE(main.find("@X0E   1"), std::string::npos);
  EXPECT_EQ(main.find("@X0E   2"), std::string::npos);
}

TEST_F(RebuilderRun, ReplacesABackupLeftByAnEarlierRun) {
  Board board;
  const std::string content = "Just a banner\r\n" + Entries(2, 10);
  board.areas.push_back({"C:\\PCB\\DIR1", "Two files", content});
  dir_.WriteFile("PCB/DIR1.old", "stale backup of an earlier run\r\n");
  // What the statistics pass reads is the fresh backup.
  std::string backupWhenRead;
  bool renamed = false;
  host_.before = [&](const FileCall& event) {
    // A linked backup is read from the listing's file, open since the backup was made;
    // the backup's name is the link's once it is renamed there.
    renamed = renamed || (event.op == FileOp::Rename && event.path == Host("C:\\PCB\\DIR1.old"));
    if (renamed && event.op == FileOp::Read && event.path == Host("C:\\PCB\\DIR1") &&
        backupWhenRead.empty())
      backupWhenRead = Read("C:\\PCB\\DIR1.old");
  };
  ASSERT_EQ(Run(board), 0);
  EXPECT_EQ(backupWhenRead, content);
  EXPECT_FALSE(Exists("C:\\PCB\\DIR1.old"));
}

TEST_F(RebuilderRun, KeepsTheBackupOfAListingWithBytesAfterAnEndOfFileMark) {
  // Entries appended behind a DOS end-of-file byte: the line model ends the listing at
  // the mark, so the backup is the only copy of what follows it.
  Board board;
  const std::string content = Entries(2, 10) + "\x1A" + Entries(3, 20, "LATE");
  board.areas.push_back({"C:\\PCB\\DIR1", "Appended", content});
  board.areas.push_back({"C:\\PCB\\DIR2", "Ends in the mark", Entries(2, 10) + "\x1A"});
  ASSERT_EQ(Run(board), 0);
  EXPECT_EQ(Read("C:\\PCB\\DIR1.old"), content);
  EXPECT_TRUE(Read("C:\\PCB\\DIR1").ends_with(Entries(2, 10)));
  // A listing that merely ends in the mark loses nothing: its backup goes as usual.
  EXPECT_FALSE(Exists("C:\\PCB\\DIR2.old"));
  const std::string& errors = test_.platform.diagnostics.Captured();
  EXPECT_NE(errors.find("C:\\PCB\\DIR1: kept C:\\PCB\\DIR1.old: the listing has bytes after an "
                        "end-of-file mark (1Ah), which are not carried\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("DIR2"), std::string::npos) << errors;
}

TEST_F(RebuilderRun, KeepsAnEarlierBackupOfAListingWithoutFileEntries) {
  // A second run over a listing that the first left with its header block alone must not
  // copy that over the only copy of the original.
  Board board;
  board.areas.push_back({"C:\\PCB\\DIR1", "Tabs", "FILE.ZIP\t100\t01-02-95\r\n"});
  ASSERT_EQ(Run(board), 0);
  const std::string firstRun = Read("C:\\PCB\\DIR1");
  EXPECT_EQ(Read("C:\\PCB\\DIR1.old"), *board.areas[0].content);
  test_.output.text.clear();
  ASSERT_EQ(Run(testsupport::BoardArguments()), 0);
  EXPECT_EQ(Read("C:\\PCB\\DIR1.old"), *board.areas[0].content);
  // The listing is handled from its own content: its header block alone again.
  EXPECT_EQ(Read("C:\\PCB\\DIR1"), firstRun);
}

TEST_F(RebuilderRun, KeepsTheBackupOfAListingWithoutFileEntries) {
  Board board;
  board.areas.push_back({"C:\\PCB\\DIR1", "Header only", "Banner\r\n  no size here\r\n"});
  board.areas.push_back({"C:\\PCB\\DIR2", "Empty", ""});
  ASSERT_EQ(Run(board), 0);
  for (const char* name : {"C:\\PCB\\DIR1", "C:\\PCB\\DIR2"}) {
    const std::string listing = Read(name);
    EXPECT_TRUE(listing.ends_with("TALVEN v1.10 @X0D\xB3\r\n" + std::string("@X0D\xD4") +
                                  std::string(12, '\xCD') + "\xCF" + std::string(7, '\xCD') +
                                  "\xCF" + std::string(10, '\xCD') + "\xCF" +
                                  std::string(44, '\xCD') + "\xBE\r\n \r\n"))
        << name;
    EXPECT_NE(listing.find("@X03Total Files: 0" + std::string(19, ' ') + "@X03Total Bytes: 0"),
              std::string::npos);
  }
  EXPECT_EQ(Read("C:\\PCB\\DIR1.old"), "Banner\r\n  no size here\r\n");
  EXPECT_EQ(Read("C:\\PCB\\DIR2.old"), "");
  // The walk went on to the upload entry.
  EXPECT_NE(Read("C:\\PCB\\DIR").find("@X0E   3@X0C - @X0AMain Conference Uploads"),
            std::string::npos);
}

TEST_F(RebuilderRun, CarriesEveryLineFromTheFirstFileEntryOnAsItStands) {
  Board board;
  const std::string longEntry = EntryLine("LONG.ZIP", 700, std::string(250, 'd'));
  const std::string longLine(300, 'w');
  const std::string content = std::string(120, 'h') + "\r\n" +  // a long header line, dropped
                              "short\r\n" +                     // a short line, dropped
                              longEntry + "\r\n" +              // first entry, whole
                              "   continued description\r\n" +  // size 0, copied
                              "\r\n" + longLine + "\r" +        // CR alone
                              EntryLine("NEG.ZIP", -500, "minus") + "\n\r\n" +  // LF inside
                              EntryLine("END.ZIP", 10, "last") +                // no line end
                              "\x1A" + "behind the end\r\n";
  board.areas.push_back({"C:\\PCB\\DIR1", "Mixed", content});
  ASSERT_EQ(Run(board), 0);
  const std::string want = longEntry + "\r\n   continued description\r\n\r\n" + longLine + "\r\n" +
                           EntryLine("NEG.ZIP", -500, "minus") + "\n\r\n" +
                           EntryLine("END.ZIP", 10, "last") + "\r\n";
  const std::string listing = Read("C:\\PCB\\DIR1");
  EXPECT_TRUE(listing.ends_with(" \r\n" + want));
  EXPECT_EQ(listing.find("short"), std::string::npos);
  EXPECT_EQ(listing.find('\x1A'), std::string::npos);
  // -500 lowers the bytes and counts no file.
  EXPECT_NE(listing.find("Total Files: 2" + std::string(19, ' ') + "@X03Total Bytes: 210 "),
            std::string::npos);
}

TEST_F(RebuilderRun, CopiesAreaAndMainHeaderTextsFromTheCurrentDirectory) {
  Board board = ExampleBoard();
  dir_.WriteFile("AreaHdr.txt", "@X0CArea text\r\nsecond line\r\n");
  dir_.WriteFile("MAINHDR.TXT", "Main text\r\n");
  ASSERT_EQ(Run(board), 0);
  const std::string area = Golden("area_header_example.bin");
  // Between the description box and the totals box.
  const std::size_t afterBottom = area.find("\xBE\r\n") + 3;
  EXPECT_EQ(Read("C:\\PCB\\DIR1"),
            area.substr(0, afterBottom) + "@X0CArea text\r\nsecond line\r\n" +
                area.substr(afterBottom) + FromFirstEntry(*board.areas[0].content));
  const std::string main = Golden("main_listing_example.bin");
  const std::size_t mainAfterBottom = main.find("\xBE\r\n") + 3;
  EXPECT_EQ(Read("C:\\PCB\\DIR"),
            main.substr(0, mainAfterBottom) + "Main text\r\n" + main.substr(mainAfterBottom));
}

// The area header text is read once per run and the same lines go into every area's
// header: cut at 255 bytes, ended at a 1Ah, each with CR LF; one too long to keep for
// the run is read again for each area, with the same result.
TEST_F(RebuilderRun, WritesTheAreaHeaderTextReadOnceIntoEveryArea) {
  std::string longText;  // 40000 bytes of lines: more than is kept for the run
  for (int line = 0; line < 200; ++line) longText += std::string(198, 'a' + line % 26) + "\r\n";
  const struct {
    const char* name;
    std::string text;
    std::string lines;  // what each header holds between the description and totals boxes
    int opens;          // of AreaHdr.txt in the run (three areas)
  } cases[] = {
      {"empty", "", "", 1},
      {"no line end", "one", "one\r\n", 1},
      {"end-of-file mark",
       "@X0Ctop\r\n\x1A"
       "behind\r\n",
       "@X0Ctop\r\n", 1},
      {"long line, CR alone, LF alone", std::string(300, 'w') + "\rtwo\nthree\r\n",
       std::string(255, 'w') + "\r\ntwo\nthree\r\n", 1},
      {"too long to keep", longText, longText, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.log.clear();
    dir_.WriteFile("AreaHdr.txt", c.text);
    const Board board = ExampleBoard();
    ASSERT_EQ(Run(board), 0) << test_.output.text;
    const std::string plain = Golden("area_header_example.bin");
    const std::size_t afterBottom = plain.find("\xBE\r\n") + 3;
    EXPECT_EQ(Read("C:\\PCB\\DIR1"), plain.substr(0, afterBottom) + c.lines +
                                         plain.substr(afterBottom) +
                                         FromFirstEntry(*board.areas[0].content));
    for (const char* listing : {"C:\\PCB\\DIR2", "C:\\PCB\\UPLOADS"}) {
      const std::string text = Read(listing);
      const std::size_t at = text.find("\xBE\r\n") + 3;
      EXPECT_TRUE(text.substr(at).starts_with(c.lines + plain.substr(afterBottom, 20))) << listing;
    }
    int opens = 0;
    for (const FileCall& call : host_.log)
      opens += call.op == FileOp::Open && call.path.ends_with("/AreaHdr.txt");
    EXPECT_EQ(opens, c.opens);
  }
}

TEST_F(RebuilderRun, ProcessesTheUploadEntryAloneForAnEmptyDirectoryList) {
  Board board;
  board.upload.content = Entries(2, 100);
  ASSERT_EQ(Run(board), 0);
  const std::string main = Read("C:\\PCB\\DIR");
  EXPECT_TRUE(main.ends_with("@X0E   1@X0C - @X0AMain Conference Uploads" + std::string(9, ' ') +
                             "\r\n\r\n" + std::string(22, ' ') +
                             "@X06Totals: @X02200@X06 Bytes in @X022@X06 Files\r\n"));
}

TEST_F(RebuilderRun, KeepsTotalsAndLineNumbersExactPastThirtyTwoBits) {
  Board board;
  // 40000 lines of 9999999 bytes: 399,999,960,000 bytes, and line numbers past 32767.
  board.areas.push_back({"C:\\PCB\\DIR1", "Huge", Entries(40000, 9999999)});
  std::string rowAtNextBackup;
  host_.before = [&](const FileCall& event) {
    if (event.op == FileOp::Link && BackupOfLink(event.path) == Host("C:\\PCB\\UPLOADS.old"))
      rowAtNextBackup = RawRow(Screen(), 8);
  };
  ASSERT_EQ(Run(board), 0);
  EXPECT_EQ(rowAtNextBackup.substr(49, 18), "Writing Line 40000");
  const std::string listing = Read("C:\\PCB\\DIR1");
  EXPECT_NE(listing.find("@X03Total Files: 40000" + std::string(15, ' ') +
                         "@X03Total Bytes: 399999960000    @X0D\xB3\r\n"),
            std::string::npos);
  EXPECT_EQ(RawRow(Screen(), 6), OverBoxLine(kBar + "  Total Bytes = 399999960000"));
  EXPECT_EQ(RawRow(Screen(), 8), OverBoxLine(kBar + "  Total Files = 40000"));
}

TEST_F(RebuilderRun, PutsTheNewListingInPlaceOnDiskBeforeErasingItsBackup) {
  ASSERT_EQ(Run(ExampleBoard()), 0);
  for (const char* name : {"C:\\PCB\\DIR1", "C:\\PCB\\DIR2", "C:\\PCB\\UPLOADS"}) {
    const std::string listing = Host(name);
    const std::string backup = listing + ".old";
    int lastWrite = -1, sync = -1, rename = -1, directorySync = -1, erase = -1;
    for (int n = 0; n < static_cast<int>(host_.log.size()); ++n) {
      const FileCall& event = host_.log[static_cast<std::size_t>(n)];
      const bool newFile = ListingOfNewFile(event.path) == listing;
      // The listing itself is never written.
      EXPECT_FALSE(event.path == listing && event.op == FileOp::Write) << name;
      if (newFile && event.op == FileOp::Write) lastWrite = n;
      if (newFile && event.op == FileOp::Sync) sync = n;
      if (event.op == FileOp::Rename && event.path == listing) rename = n;
      if (event.op == FileOp::SyncDirectory && rename >= 0 && directorySync < 0) directorySync = n;
      if (event.path == backup && event.op == FileOp::Erase) erase = n;
    }
    EXPECT_GE(lastWrite, 0) << name;
    EXPECT_GT(sync, lastWrite) << name;
    EXPECT_GT(rename, sync) << name;
    EXPECT_GT(directorySync, rename) << name;
    EXPECT_GT(erase, directorySync) << name;
  }
}

struct MidAreaFault {
  const char* what;
  FileOp op;
  bool onBackup;  // the fault hits the backup (else the new listing)
  int err;
  int exitCode;
  bool uploadsDone;  // the failure comes in the commit, after the whole walk
};

class RebuilderFault : public RebuilderRun, public ::testing::WithParamInterface<MidAreaFault> {};

TEST_P(RebuilderFault, LeavesTheAreasBackupCompleteOnDisk) {
  const MidAreaFault& c = GetParam();
  Board board = ExampleBoard();
  // The rebuild reads a backup again only for lines that cannot be copied as they stand:
  // here one ends in a CR alone.
  if (c.onBackup && c.op == FileOp::Read)
    *board.areas[1].content += EntryLine("LONE.ZIP", 1, "Ends in a CR alone") + "\r";
  const std::string listing = Host("C:\\PCB\\DIR2");
  const std::string backup = listing + ".old";
  // The rebuild begins with the new file's create, or before, where it reads the backup
  // again: its open after the statistics pass read it (through the listing's descriptor
  // where the backup is a link to it).
  bool rebuilding = false;
  bool scanned = false;
  host_.fault = [&](const FileCall& event) {
    const bool newFile = ListingOfNewFile(event.path) == listing;
    if (event.op == FileOp::Create && newFile) rebuilding = true;
    if (event.op == FileOp::Read && (event.path == listing || event.path == backup)) scanned = true;
    if (event.op == FileOp::Open && event.path == backup && scanned) rebuilding = true;
    if (!rebuilding || event.op != c.op) return 0;
    return (c.onBackup ? event.path == backup : newFile) ? c.err : 0;
  };
  EXPECT_EQ(Run(board), c.exitCode) << c.what;
  EXPECT_TRUE(test_.output.text.starts_with("Runtime error " +
                                            std::string(c.exitCode < 10 ? "00" : "") +
                                            std::to_string(c.exitCode) + " at "))
      << test_.output.text;
  EXPECT_TRUE(test_.output.text.ends_with(".\r\n"));
  EXPECT_EQ(Read("C:\\PCB\\DIR2.old"), *board.areas[1].content) << c.what;
  // The area before is complete, the failing one untouched, no main listing written.
  EXPECT_FALSE(Exists("C:\\PCB\\DIR1.old"));
  EXPECT_EQ(Read("C:\\PCB\\DIR1"),
            Golden("area_header_example.bin") + FromFirstEntry(*board.areas[0].content));
  if (!c.uploadsDone) {
    EXPECT_EQ(Read("C:\\PCB\\DIR2"), *board.areas[1].content) << c.what;
    EXPECT_EQ(Read("C:\\PCB\\UPLOADS"), *board.upload.content);
  }
  EXPECT_FALSE(Exists("C:\\PCB\\DIR"));
  // No new file is left behind.
  for (const auto& [path, bytes] : testsupport::ReadFiles(dir_))
    EXPECT_FALSE(platform::HostFileNameOf(path).starts_with(".")) << c.what << ": " << path;
}

INSTANTIATE_TEST_SUITE_P(
    MidArea, RebuilderFault,
    ::testing::Values(MidAreaFault{"ListingWriteFails", FileOp::Write, false, EIO, 101, false},
                      MidAreaFault{"DiskFull", FileOp::Write, false, ENOSPC, 101, false},
                      MidAreaFault{"ListingFsyncFails", FileOp::Sync, false, EIO, 101, false},
                      MidAreaFault{"BackupReadFails", FileOp::Read, true, EIO, 100, false},
                      MidAreaFault{"BackupEraseFails", FileOp::Erase, true, EACCES, 5, true}),
    [](const ::testing::TestParamInfo<MidAreaFault>& info) {
      return std::string(info.param.what);
    });

TEST_F(RebuilderRun, AFailedEraseLeavesBothCopiesComplete) {
  Board board = ExampleBoard();
  host_.fault = [&](const FileCall& event) { return event.op == FileOp::Erase ? EACCES : 0; };
  EXPECT_EQ(Run(board), 5);
  EXPECT_EQ(Read("C:\\PCB\\DIR1"),
            Golden("area_header_example.bin") + FromFirstEntry(*board.areas[0].content));
  EXPECT_EQ(Read("C:\\PCB\\DIR1.old"), *board.areas[0].content);
}

TEST_F(RebuilderRun, StopsWithErrorThreeWhenTheMainListingCannotBeCreated) {
  Board board = ExampleBoard();
  board.mainListPath = "C:\\PCB\\NOSUCHDIR\\DIR";
  EXPECT_EQ(Run(board), 3);
  EXPECT_EQ(test_.output.text, "Runtime error 003 at 0014:0010.\r\n");
  // The areas were rebuilt before.
  EXPECT_EQ(Read("C:\\PCB\\DIR1"),
            Golden("area_header_example.bin") + FromFirstEntry(*board.areas[0].content));
  EXPECT_EQ(RawRow(Screen(), 8), OverBoxLine(kBar + "  Writing main directory file"));
}

TEST_F(RebuilderRun, TakesAnEmptyMainListPathAsNamingNoFile) {
  Board board = ExampleBoard();
  board.mainListPath = "   ";
  EXPECT_EQ(Run(board), 3);
  EXPECT_EQ(test_.output.text, "Runtime error 003 at 0014:0010.\r\n");
}

TEST_F(RebuilderRun, EndsWithErrorTwoWhenPcboardDatIsMissing) {
  Board board = ExampleBoard();
  testsupport::WriteBoard(dir_, board);
  EXPECT_EQ(Run({"C:\\NOWHERE", "0", "0"}), 2);
  EXPECT_TRUE(test_.output.text.starts_with("Runtime error 002 at ")) << test_.output.text;
  EXPECT_EQ(RowText(Screen(), 1), "C:\\NOWHEREPCBoard.dat file not found!");
  EXPECT_EQ(Read("C:\\PCB\\DIR1"), *board.areas[0].content);
  EXPECT_FALSE(Exists("C:\\PCB\\DIR1.old"));
  EXPECT_FALSE(Exists("C:\\PCB\\DIR"));
}

}  // namespace
