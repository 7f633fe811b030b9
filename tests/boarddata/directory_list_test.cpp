/*
 * Reads a board's directory list from memory into a DirectoryTable and checks its entries, its
 * count and what happens to the screen. The list is a run of 96-byte records without line ends:
 * the name in columns 1 to 30 and the description in columns 61 to 95. Behind the areas the table
 * adds one entry for the conference's uploads, built from the config and parameter 3. Tests write
 * DIRLIST, adjust config_ if needed, and then call Read or ReadFails, which make a new table each
 * time. A host that can be told to fail stands between the table and the files.
 */
#include "boarddata/directory_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "boarddata/board_config.h"
#include "boarddata/board_start_up.h"
#include "platform/dosfs/dos_error.h"
#include "platform/process/command_line.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/screen_text.h"

namespace boarddata {
namespace {

using platform::DosError;
using testsupport::DirRecord;

// What an unused entry's name holds: 30 blanks, not an empty string. A record whose name columns
// are blank gives an empty name instead, so the two can be told apart.
const std::string kBlankName(30, ' ');

class DirectoryListTest : public ::testing::Test {
 protected:
  // The config is filled in by hand and ReadBoardConfig is not called, so these tests need no
  // PCBoard.dat or records file.
  DirectoryListTest() {
    config_.ConfName.Assign("Main Board");
    config_.UploadDirPath.Assign("C:\\PCB\\UPLOAD.LST");
    config_.DirListPath.Assign("C:\\PCB\\DIRLIST");
    // Something on the screen, so a clear shows.
    test_.platform.console.GoToXY(5, 3);
    test_.platform.console.Write("before");
  }

  // Reads the list with `upload` as parameter 3; the table stays for inspection.
  DirectoryTable& Read(const std::string& upload = "0") {
    commandLine_ = platform::CommandLine({"C:\\PCB", "0", upload});
    // Replaces the table of the previous call, so a reference returned by an earlier Read must not
    // be used after the next one.
    table_.emplace(config_, commandLine_, test_.platform.files);
    boarddata::ReadDirectoryListOnScreen(*table_, test_.platform.console);
    return *table_;
  }
  // As the table is made before the list is read, only the reading and the screen steps are
  // expected to raise here.
  DosError ReadFails(const std::string& upload = "0") {
    try {
      Read(upload);
    } catch (const platform::RunTimeError& error) {
      return error.Number();
    }
    return DosError::None;
  }
  // Checks the cursor as well as row 3: a clear puts it at column 1 of row 1, whereas the
  // constructor left it behind "before" on row 3.
  bool ScreenCleared() const {
    return testsupport::RowText(test_.screen, 3).empty() && test_.screen.CursorColumn() == 1 &&
           test_.screen.CursorRow() == 1;
  }
  // Entries behind the upload entry: blank names, empty descriptions.
  static void ExpectEmptyFrom(const DirectoryTable& table, int first) {
    // Goes through to the last entry, kEntries, to show that the whole rest of the table was set
    // and not just the next entry. ASSERT stops at the first bad entry instead of reporting
    // hundreds.
    for (int entry = first; entry <= DirectoryTable::kEntries; ++entry) {
      ASSERT_EQ(table.DirFileName(entry).View(), kBlankName) << entry;
      ASSERT_TRUE(table.DirDescription(entry).Empty()) << entry;
    }
  }

  // Declared in the order of their use: host_ wraps dir_, test_ runs on host_, and config_ takes
  // its files and console from test_.
  testsupport::MemoryDir dir_;
  testsupport::FaultyHostFiles host_{dir_.files};
  testsupport::TestPlatform test_{dir_, 25, {}, host_};
  platform::CommandLine noParameters_;
  BoardConfig config_{noParameters_, test_.platform.files, test_.platform.console};
  platform::CommandLine commandLine_;
  std::optional<DirectoryTable> table_;
};

TEST_F(DirectoryListTest, OneEntryPerRecordThenTheUploadEntry) {
  dir_.WriteFile("PCB/DIRLIST", DirRecord("  C:\\PCB\\DIR1", "  Games and  more  ") +
                                    DirRecord("C:\\PCB\\DIR2", "Utilities") +
                                    DirRecord("C:\\PCB\\DIR3", ""));
  const DirectoryTable& table = Read();
  EXPECT_TRUE(ScreenCleared());
  // Three records and the upload entry: DirCount includes the latter, so it is also the number of
  // the last entry in use.
  EXPECT_EQ(table.DirCount(), 4);
  EXPECT_EQ(table.DirFileName(1).View(), "C:\\PCB\\DIR1");
  EXPECT_EQ(table.DirDescription(1).View(), "Games and  more");  // inner blanks stay
  EXPECT_EQ(table.DirFileName(2).View(), "C:\\PCB\\DIR2");
  EXPECT_EQ(table.DirDescription(2).View(), "Utilities");
  EXPECT_EQ(table.DirFileName(3).View(), "C:\\PCB\\DIR3");
  EXPECT_TRUE(table.DirDescription(3).Empty());
  EXPECT_EQ(table.DirFileName(4).View(), "C:\\PCB\\UPLOAD.LST");
  EXPECT_EQ(table.DirDescription(4).View(), "Main Board Conference Uploads");
  ExpectEmptyFrom(table, 5);
  // The list must be closed again by the time the read returns.
  EXPECT_TRUE(host_.OpenDescriptors().empty());
}

TEST_F(DirectoryListTest, ColumnsOutsideNameAndDescriptionAreNotUsed) {
  std::string record = DirRecord("C:\\PCB\\DIR1", "Desc");
  // Offsets count from 0 and columns from 1, so offset 30 is column 31 and offset 95 is column 96.
  record.replace(30, 30, std::string(30, 'u'));  // columns 31..60
  record[95] = 'v';                              // column 96
  record[29] = 'N';                              // column 30 still belongs to the name
  record[94] = 'E';                              // column 95 ends the description
  dir_.WriteFile("PCB/DIRLIST", record);
  const DirectoryTable& table = Read();
  // The path has 11 characters, and with 18 blanks and the N that makes exactly 30. Blanks in
  // front of the last character are kept.
  EXPECT_EQ(table.DirFileName(1).View(), "C:\\PCB\\DIR1" + std::string(18, ' ') + "N");
  // 4 characters, 30 blanks and the E make 35, the full width of columns 61 to 95.
  EXPECT_EQ(table.DirDescription(1).View(), "Desc" + std::string(30, ' ') + "E");
}

TEST_F(DirectoryListTest, EmptyListGivesTheUploadEntryFirst) {
  // A 1Ah as the first byte ends the list at once, so the full record behind it is ignored and the
  // result is that of an empty file.
  for (const std::string& content : {std::string(), std::string("\x1a") + DirRecord("X", "Y")}) {
    dir_.WriteFile("PCB/DIRLIST", content);
    const DirectoryTable& table = Read();
    EXPECT_EQ(table.DirCount(), 1);
    EXPECT_EQ(table.DirFileName(1).View(), "C:\\PCB\\UPLOAD.LST");
    ExpectEmptyFrom(table, 2);
  }
}

TEST_F(DirectoryListTest, TableHoldsAtMost499AreasAndTheUploadEntry) {
  for (int records : {498, 499, 520}) {
    std::string list;
    for (int r = 1; r <= records; ++r) list += DirRecord("DIR" + std::to_string(r), "Area");
    dir_.WriteFile("PCB/DIRLIST", list);
    const DirectoryTable& table = Read();
    // The upload entry always gets a place: 498 records put it at 499, and both 499 and 520
    // records put it at 500.
    const int upload = records < 499 ? records + 1 : 500;
    EXPECT_EQ(table.DirCount(), upload) << records;
    // The last area is the one before the upload entry. With 520 records that is DIR499, so the
    // surplus is dropped from the end.
    EXPECT_EQ(table.DirFileName(upload - 1).View(), "DIR" + std::to_string(upload - 1));
    EXPECT_EQ(table.DirFileName(upload).View(), "C:\\PCB\\UPLOAD.LST");
    EXPECT_EQ(table.DirDescription(upload).View(), "Main Board Conference Uploads");
    if (upload < 500) ExpectEmptyFrom(table, upload + 1);
  }
}

TEST_F(DirectoryListTest, BlankNameColumnsGiveAnEmptyName) {
  dir_.WriteFile("PCB/DIRLIST", DirRecord("", "No name") + DirRecord("DIR2", "Two"));
  const DirectoryTable& table = Read();
  // Blank columns still make an entry; the record is not skipped, and DIR2 stays entry 2.
  EXPECT_TRUE(table.DirFileName(1).Empty());
  EXPECT_EQ(table.DirDescription(1).View(), "No name");
  EXPECT_EQ(table.DirFileName(2).View(), "DIR2");
  EXPECT_EQ(table.DirCount(), 3);
}

TEST_F(DirectoryListTest, CrAndLfAreOrdinaryBytesOfARecord) {
  std::string first = DirRecord("DIR1", "One");
  // Offsets 40 and 50 lie in the unused columns and 95 is the record's last byte, where a line end
  // might be expected. If the reader took them as line ends, the records behind would shift and
  // DIR3 would not be found whole.
  first[40] = '\n';
  first[50] = '\r';
  first[95] = '\r';
  std::string second = DirRecord("DIR\n2", "Two\r\nlines");
  dir_.WriteFile("PCB/DIRLIST", first + second + DirRecord("DIR3", "Three"));
  const DirectoryTable& table = Read();
  EXPECT_EQ(table.DirCount(), 4);
  EXPECT_EQ(table.DirFileName(1).View(), "DIR1");
  EXPECT_EQ(table.DirFileName(2).View(), "DIR\n2");
  EXPECT_EQ(table.DirDescription(2).View(), "Two\r\nlines");
  EXPECT_EQ(table.DirFileName(3).View(), "DIR3");
  EXPECT_EQ(table.DirDescription(3).View(), "Three");
}

TEST_F(DirectoryListTest, CountsTheLineFeedsInTheRecordsItReads) {
  std::string past499;
  for (int r = 1; r <= 499; ++r) past499 += DirRecord("DIR" + std::to_string(r), "Area");
  // Three records of 97 bytes make 291 bytes, which is three full records of 96 and a short one of
  // 3. With the upload entry that gives a DirCount of 5.
  const std::string saved = DirRecord("DIR1", "One") + "\n" + DirRecord("DIR2", "Two") + "\n" +
                            DirRecord("DIR3", "Three") + "\n";
  // A line feed counts wherever it stands in a record that is read. In the second case one is in
  // the name, one in the description, and two form a short second record, which makes 4.
  const struct {
    const char* what;
    std::string list;
    std::int64_t lineFeeds;
    int dirCount;
  } cases[] = {
      {"none", DirRecord("DIR1", "One"), 0, 2},
      {"in the fields and the unused columns", DirRecord("DIR\n1", "One\r\n") + "\n" + "\n", 4, 3},
      // Saved as text lines: each record one byte longer, so the records behind the first
      // begin one byte later each time, and the last is short.
      {"behind each record", saved, 3, 5},
      {"not behind a 1Ah", DirRecord("DIR1", "One") + "\x1a\n\n", 0, 2},
      {"not in the records past the table's room", past499 + "\n\n\n", 0, 500},
  };
  for (const auto& c : cases) {
    dir_.WriteFile("PCB/DIRLIST", c.list);
    const DirectoryTable& table = Read();
    // Bytes behind a 1Ah, or behind the 499th record, are not read into the table and so are not
    // counted.
    EXPECT_EQ(table.LineFeeds(), c.lineFeeds) << c.what;
    EXPECT_EQ(table.DirCount(), c.dirCount) << c.what;
  }
}

TEST_F(DirectoryListTest, ShortLastRecordHasBlanksInTheColumnsItLacks) {
  static constexpr struct {
    const char* what;
    std::size_t keep;  // bytes of the last record in the file
    const char* name;
    const char* description;
  } kCases[] = {
      {"ends inside the name", 6, "DIR2AB", ""},
      {"ends between the fields", 45, "DIR2ABCDEF", ""},
      {"ends inside the description", 66, "DIR2ABCDEF", "Descri"},
      {"ends before column 96", 95, "DIR2ABCDEF", "Description two"},
  };
  for (const auto& c : kCases) {
    // The description starts at column 61, so keeping 66 bytes leaves its first 6 letters,
    // "Descri", and keeping 45 leaves the whole name but no description. With 95 bytes only an
    // unused column is missing.
    const std::string last = DirRecord("DIR2ABCDEF", "Description two").substr(0, c.keep);
    // A first record with text in every column, so a stale buffer would show.
    dir_.WriteFile("PCB/DIRLIST", std::string(96, 'Z') + last);
    const DirectoryTable& table = Read();
    // The short record counts as a full entry: the Z record, the cut one and the upload entry make
    // 3.
    EXPECT_EQ(table.DirCount(), 3) << c.what;
    EXPECT_EQ(table.DirFileName(2).View(), c.name) << c.what;
    EXPECT_EQ(table.DirDescription(2).View(), c.description) << c.what;
  }
}

TEST_F(DirectoryListTest, CtrlZEndsTheListAlsoInsideARecord) {
  const std::string second = DirRecord("DIR2", "Second area");
  // The 1Ah takes the place of byte 65. Before it stand the 60 columns up to the description and
  // its first four letters, "Seco"; the rest of the record and all of DIR3 lie behind the end.
  dir_.WriteFile("PCB/DIRLIST", std::string(96, 'Z') + second.substr(0, 64) + "\x1a" +
                                    second.substr(65) + DirRecord("DIR3", "Never read"));
  const DirectoryTable& table = Read();
  EXPECT_EQ(table.DirCount(), 3);
  EXPECT_EQ(table.DirFileName(2).View(), "DIR2");
  EXPECT_EQ(table.DirDescription(2).View(), "Seco");
  EXPECT_EQ(table.DirFileName(3).View(), "C:\\PCB\\UPLOAD.LST");
}

TEST_F(DirectoryListTest, ListLargerThanOneReadBlock) {
  // Records that straddle the reader's blocks come out whole.
  std::string list;
  // 450 records of 96 bytes are 43200 bytes, so many reads are needed. 1000 is not a multiple of
  // 96: the first read ends 40 bytes into record 11, and the reader has to join the pieces.
  for (int r = 1; r <= 450; ++r)
    list += DirRecord("C:\\AREA\\DIR" + std::to_string(r), "Area number " + std::to_string(r));
  dir_.WriteFile("PCB/DIRLIST", list);
  host_.readChunk = 1000;  // short reads from the host as well
  const DirectoryTable& table = Read();
  // ASSERT, because comparing 450 entries of a table with the wrong count would only repeat the
  // same failure.
  ASSERT_EQ(table.DirCount(), 451);
  for (int r = 1; r <= 450; ++r) {
    ASSERT_EQ(table.DirFileName(r).View(), "C:\\AREA\\DIR" + std::to_string(r));
    ASSERT_EQ(table.DirDescription(r).View(), "Area number " + std::to_string(r));
  }
}

TEST_F(DirectoryListTest, UploadEntryDescriptionByParameter3) {
  dir_.WriteFile("PCB/DIRLIST", DirRecord("DIR1", "One"));
  static constexpr struct {
    const char* parameter;
    const char* confName;
    const char* want;
  } kCases[] = {
      {"0", "Main Board", "Main Board Conference Uploads"},
      {"", "Main Board", "Main Board Conference Uploads"},
      {"abc", "Main Board", "Main Board Conference Uploads"},
      {"65536", "Main Board", "Main Board Conference Uploads"},  // the 16-bit cut gives 0
      {"1", "Main Board", "Main Board Board Conference Uploads"},
      {"$7", "Main", "Main Board Conference Uploads"},
      {"32768", "Main", ""},  // -32768 after the 16-bit cut
      {"-1", "Main Board", ""},
      {"0", "Twenty characters!!!", "Twenty characters!!! Conference Upl"},
      {"1", "Twenty characters!!!", "Twenty characters!!! Board Conferen"},
      {"0", "", " Conference Uploads"},
  };
  // Zero gives the plain wording, a positive number adds " Board", and a negative one leaves the
  // description empty. The sign is taken after the cut to 16 bits, so 65536 counts as 0 and 32768
  // as negative. The text is cut to 35 characters: 20 for the long name and 19 for " Conference
  // Uploads" make 39, so the last four are lost.
  for (const auto& c : kCases) {
    config_.ConfName.Assign(c.confName);
    const DirectoryTable& table = Read(c.parameter);
    EXPECT_EQ(table.DirDescription(2).View(), c.want) << c.parameter << " " << c.confName;
    // Parameter 3 changes only the description; the name stays even where the description is
    // empty.
    EXPECT_EQ(table.DirFileName(2).View(), "C:\\PCB\\UPLOAD.LST") << c.parameter;
  }
}

TEST_F(DirectoryListTest, UploadEntryNameIsCutTo30) {
  dir_.WriteFile("PCB/DIRLIST", "");
  config_.UploadDirPath.Assign("C:\\PCB\\UPLOADS\\A_LONG_FOLDER\\UPLOAD.LST");
  // With an empty list the upload entry is entry 1. The first 29 characters of the path run up to
  // the last backslash, which leaves room for the U alone.
  EXPECT_EQ(Read().DirFileName(1).View(), "C:\\PCB\\UPLOADS\\A_LONG_FOLDER\\U");
  config_.UploadDirPath.Assign("");
  EXPECT_TRUE(Read().DirFileName(1).Empty());
}

TEST_F(DirectoryListTest, TrailingBlanksOfThePathAreDropped) {
  dir_.WriteFile("PCB/DIRLIST", DirRecord("DIR1", "One"));
  config_.DirListPath.Assign("C:\\PCB\\DIRLIST    ");
  // One area and the upload entry: the list was found although its path ends in blanks. The config
  // keeps them, so they have to be dropped before the open.
  EXPECT_EQ(Read().DirCount(), 2);
}

TEST_F(DirectoryListTest, FailedOpenLeavesTheScreenAlone) {
  static constexpr struct {
    const char* path;
    DosError want;
  } kCases[] = {
      {"C:\\PCB\\NOLIST", DosError::FileNotFound},
      {"C:\\NODIR\\DIRLIST", DosError::PathNotFound},
      {"", DosError::FileNotFound},  // an empty path names no file
      {"     ", DosError::FileNotFound},
  };
  // Makes the PCB directory exist, so the first case lacks only the file. Without it the error
  // would be about the path, as in the second case.
  dir_.WriteFile("PCB/OTHER", "");
  for (const auto& c : kCases) {
    config_.DirListPath.Assign(c.path);
    EXPECT_EQ(ReadFails(), c.want) << "'" << c.path << "'";
    // "before" was written from column 5, hence the four blanks. It is still there because the
    // screen is cleared only after the list has been opened.
    EXPECT_EQ(testsupport::RowText(test_.screen, 3), "    before") << c.path;
  }
}

TEST_F(DirectoryListTest, ReadFailureStopsWithError100AndClosesTheFile) {
  dir_.WriteFile("PCB/DIRLIST", DirRecord("DIR1", "One") + DirRecord("DIR2", "Two"));
  // The open succeeds and the first read fails, so the error arises while a descriptor is held;
  // the check below shows that it is closed on the way out.
  host_.FailAt(testsupport::FileOp::Read, 1, EIO);
  EXPECT_EQ(ReadFails(), DosError::DiskReadError);
  EXPECT_TRUE(host_.OpenDescriptors().empty());
}

TEST_F(DirectoryListTest, CloseFailureStopsTheRun) {
  dir_.WriteFile("PCB/DIRLIST", DirRecord("DIR1", "One"));
  // Every close fails, not just the first, so a second attempt cannot hide the error. The test
  // asks only that some error is raised, not which one.
  host_.FailEvery(testsupport::FileOp::Close, EIO);
  EXPECT_NE(ReadFails(), DosError::None);
}

}  // namespace
}  // namespace boarddata
