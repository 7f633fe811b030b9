/*
 * Drives ReadBoardConfig through board files held in memory and checks the values it leaves
 * behind. Each test writes a PCBoard.dat, mostly with a CNAMES file of conference records, and
 * then calls Read or ReadFails. PCBoard.dat gives the path of the records file and the title, the
 * records file gives one conference's name and paths, and parameter 2 picks the record. The files
 * must be written before the read, since the read happens inside that call. The config stays in
 * the fixture after a raised error too, so tests can see how far the read got.
 */
#include "boarddata/board_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/process/command_line.h"
#include "tests/support/board_fixture.h"
#include "tests/support/memory_dir.h"
#include "tests/support/screen_text.h"

namespace boarddata {
namespace {

using platform::DosError;
using testsupport::ConferenceRecord;
using testsupport::PcboardDat;

class BoardConfigTest : public ::testing::Test {
 protected:
  // Runs ReadBoardConfig with the given parameters; the config stays for inspection.
  void Read(const std::vector<std::string>& parameters) {
    // Kept in a member rather than a local, so the parameters outlive this call together with the
    // config built from them.
    commandLine_ = platform::CommandLine(parameters);
    // A new config for each read, so a loop over cases starts from empty values. It is in place
    // before ReadBoardConfig can raise, which lets Config() be used after a failure.
    config_.emplace(commandLine_, test_.platform.files, test_.platform.console);
    config_->ReadBoardConfig();
  }
  // The run-time error number that ReadBoardConfig raises (None when it returns).
  DosError ReadFails(const std::vector<std::string>& parameters) {
    // Only a RunTimeError is turned into a number; another exception type would pass through and
    // fail the test.
    try {
      Read(parameters);
    } catch (const platform::RunTimeError& error) {
      return error.Number();
    }
    return DosError::None;
  }
  // A records file of conferences named Conf0, Conf1, ... with distinct paths.
  static std::string Records(int count) {
    std::string text;
    // The index goes into the name and all three paths, so a value taken from the wrong record is
    // told apart from the right one. Records(0) gives an empty text.
    for (int r = 0; r < count; ++r) {
      const std::string n = std::to_string(r);
      text += ConferenceRecord("Conf" + n, "C:\\UP" + n, "C:\\MAIN" + n, "C:\\DIRS" + n);
    }
    return text;
  }
  // Needs an earlier Read or ReadFails in the same test, because config_ holds nothing until then.
  const BoardConfig& Config() const { return *config_; }

  testsupport::MemoryDir dir_;
  testsupport::TestPlatform test_{dir_};
  platform::CommandLine commandLine_;
  std::optional<BoardConfig> config_;
};

TEST_F(BoardConfigTest, ReadsTitlePathsAndRecordN) {
  dir_.WriteFile("PCB/PCBoard.dat", PcboardDat("   C:\\PCB\\CNAMES  ", "  The Board Title  "));
  dir_.WriteFile("PCB/CNAMES", ConferenceRecord("Main", "C:\\UP0", "C:\\MAIN0", "C:\\DIRS0") +
                                   ConferenceRecord("  Second Conf  ", "  C:\\PCB\\UPLOAD  ",
                                                    "C:\\PCB\\MAIN.LST  ", " C:\\PCB\\DIRLIST   "));
  Read({"C:\\PCB", "1"});
  // The blanks around the path and the title in PCBoard.dat are gone, as are those around the
  // conference name and upload path below.
  EXPECT_EQ(Config().ConfNamesPath.View(), "C:\\PCB\\CNAMES");
  EXPECT_EQ(Config().HeaderTitle.View(), "The Board Title");
  EXPECT_EQ(Config().ConfName.View(), "Second Conf");
  EXPECT_EQ(Config().UploadDirPath.View(), "C:\\PCB\\UPLOAD");
  // Lines 30 and 31 are kept exactly as read, blanks included.
  EXPECT_EQ(Config().MainListPath.View(), "C:\\PCB\\MAIN.LST  ");
  EXPECT_EQ(Config().DirListPath.View(), " C:\\PCB\\DIRLIST   ");
  EXPECT_EQ(testsupport::RowText(test_.screen, 1), "");  // nothing on the console
}

TEST_F(BoardConfigTest, ConferenceNumberByTheNumberRule) {
  dir_.WriteFile("PCB/PCBoard.dat", PcboardDat("C:\\PCB\\CNAMES", "Title"));
  dir_.WriteFile("PCB/CNAMES", Records(12));
  static constexpr struct {
    const char* parameter;
    const char* want;
  } kCases[] = {
      {"", "Conf0"},  {"0", "Conf0"},   {"1a", "Conf0"},    {"2.5", "Conf0"},
      {"3", "Conf3"}, {"$A", "Conf10"}, {"65537", "Conf1"}, {"+11", "Conf11"},
  };
  // Text that is not a whole number counts as 0, so "1a" and "2.5" both give Conf0 rather than
  // record 1 or 2. "$A" is hexadecimal for 10, and 65537 is cut to 16 bits: 65537 - 65536 = 1.
  for (const auto& c : kCases) {
    Read({"C:\\PCB", c.parameter});
    EXPECT_EQ(Config().ConfName.View(), c.want) << c.parameter;
    // Drops the four letters of "Conf" to get the record's number, so "Conf10" gives "10" and the
    // path "C:\UP10".
    const std::string n = std::string(c.want).substr(4);
    EXPECT_EQ(Config().UploadDirPath.View(), "C:\\UP" + n) << c.parameter;
    EXPECT_EQ(Config().MainListPath.View(), "C:\\MAIN" + n) << c.parameter;
    EXPECT_EQ(Config().DirListPath.View(), "C:\\DIRS" + n) << c.parameter;
  }
}

TEST_F(BoardConfigTest, NegativeConferenceReadsNoRecord) {
  dir_.WriteFile("PCB/PCBoard.dat", PcboardDat("C:\\PCB\\CNAMES", "Title"));
  dir_.WriteFile("PCB/CNAMES", Records(2));
  // A negative number is not an error: the read returns normally with the four conference values
  // empty, while the title from PCBoard.dat is still there.
  Read({"C:\\PCB", "-1"});
  EXPECT_TRUE(Config().ConfName.Empty());
  EXPECT_TRUE(Config().UploadDirPath.Empty());
  EXPECT_TRUE(Config().MainListPath.Empty());
  EXPECT_TRUE(Config().DirListPath.Empty());
  EXPECT_EQ(Config().HeaderTitle.View(), "Title");
}

TEST_F(BoardConfigTest, MissingPcboardDatWritesTheLineAndStopsWithError2) {
  static constexpr struct {
    const char* parameter;
    const char* line;
  } kCases[] = {
      {"C:\\NOPE", "C:\\NOPEPCBoard.dat file not found!"},
      {"C:\\NOPE\\", "C:\\NOPE\\PCBoard.dat file not found!"},  // nothing is removed
      {"", "PCBoard.dat file not found!"},                      // looked for as \PCBoard.dat
  };
  // The message puts the parameter directly in front of the file name, with no separator added, so
  // "C:\NOPE" shows as "C:\NOPEPCBoard.dat".
  for (const auto& c : kCases) {
    // The console is shared by the cases; clearing it puts each message back on row 1, where the
    // next checks look.
    test_.platform.console.ClearScreen();
    EXPECT_EQ(ReadFails({c.parameter}), DosError::FileNotFound) << c.parameter;
    EXPECT_EQ(testsupport::RowText(test_.screen, 1), c.line);
    EXPECT_EQ(test_.screen.CursorRow(), 2);  // the line was ended
    EXPECT_TRUE(Config().ConfNamesPath.Empty());
    EXPECT_TRUE(Config().DirListPath.Empty());
  }
}

TEST_F(BoardConfigTest, TrailingBackslashGivesTwoInARow) {
  // Two separators in a row still name the folder's file.
  dir_.WriteFile("PCB/PCBoard.dat", PcboardDat("C:\\PCB\\CNAMES", "Title"));
  // The records file has to be there as well, since the read goes on to it once PCBoard.dat is
  // found.
  dir_.WriteFile("PCB/CNAMES", Records(1));
  Read({"C:\\PCB\\", "0"});
  EXPECT_EQ(Config().ConfName.View(), "Conf0");
}

TEST_F(BoardConfigTest, ShortPcboardDatLeavesTitleEmpty) {
  std::vector<std::string> lines;
  for (int line = 1; line <= 40; ++line)
    lines.push_back(line == 31 ? "C:\\PCB\\CNAMES" : "x" + std::to_string(line));
  dir_.WriteFile("PCB/PCBoard.dat", testsupport::CrLfLines(lines));
  dir_.WriteFile("PCB/CNAMES", Records(1));
  // Without a second parameter, record 0 is read.
  Read({"C:\\PCB"});
  EXPECT_TRUE(Config().HeaderTitle.Empty());
  EXPECT_EQ(Config().ConfName.View(), "Conf0");
}

TEST_F(BoardConfigTest, RecordsFileOpenFailures) {
  static constexpr struct {
    const char* confNamesLine;
    DosError want;
  } kCases[] = {
      {"C:\\PCB\\NONAMES", DosError::FileNotFound},
      {"C:\\NODIR\\CNAMES", DosError::PathNotFound},
      {"    ", DosError::FileNotFound},  // an empty path names no file
  };
  for (const auto& c : kCases) {
    dir_.WriteFile("PCB/PCBoard.dat", PcboardDat(c.confNamesLine, "Title"));
    // Parameter 2 is not needed here, since the open fails before a record is looked for. The
    // title check shows that PCBoard.dat was read to its end first.
    EXPECT_EQ(ReadFails({"C:\\PCB"}), c.want) << c.confNamesLine;
    EXPECT_EQ(Config().HeaderTitle.View(), "Title");
  }
}

TEST_F(BoardConfigTest, PcboardDatShorterThan31LinesNamesNoRecordsFile) {
  dir_.WriteFile("PCB/PCBoard.dat", "only one line\r\n");
  EXPECT_EQ(ReadFails({"C:\\PCB"}), DosError::FileNotFound);
  EXPECT_TRUE(Config().ConfNamesPath.Empty());
}

TEST_F(BoardConfigTest, LongRecordLineIsCutAndTheNextLineFollows) {
  std::vector<std::string> lines(33, "0");
  lines[0] = "Long" + std::string(300, 'n');
  lines[13] = std::string(400, 'q');  // line 14, right before the upload path
  lines[14] = "C:\\UPLOAD";
  lines[29] = "C:\\MAIN";
  lines[30] = "C:\\DIRS";
  dir_.WriteFile("PCB/PCBoard.dat", PcboardDat("C:\\PCB\\CNAMES", "Title"));
  dir_.WriteFile("PCB/CNAMES", testsupport::CrLfLines(lines) + Records(1));
  Read({"C:\\PCB", "0"});
  // The name line has 4 + 300 = 304 characters, of which the first 255 are kept.
  EXPECT_EQ(Config().ConfName.View(), ("Long" + std::string(300, 'n')).substr(0, 255));
  EXPECT_EQ(Config().UploadDirPath.View(), "C:\\UPLOAD");
  EXPECT_EQ(Config().DirListPath.View(), "C:\\DIRS");
  // Record 1 still starts 33 lines later: the long lines counted once each.
  Read({"C:\\PCB", "1"});
  EXPECT_EQ(Config().ConfName.View(), "Conf0");
}

TEST_F(BoardConfigTest, RecordCutShortByTheEndOfTheFile) {
  std::string cut = ConferenceRecord("Last", "C:\\UPLAST", "C:\\MAINLAST", "C:\\DIRSLAST");
  // Keep the first 20 lines of the record.
  std::size_t end = 0;
  for (int line = 0; line < 20; ++line) end = cut.find("\r\n", end) + 2;
  cut.resize(end);
  dir_.WriteFile("PCB/PCBoard.dat", PcboardDat("C:\\PCB\\CNAMES", "Title"));
  dir_.WriteFile("PCB/CNAMES", Records(1) + cut);
  Read({"C:\\PCB", "1"});
  EXPECT_EQ(Config().ConfName.View(), "Last");
  EXPECT_EQ(Config().UploadDirPath.View(), "C:\\UPLAST");
  // Record 0's paths do not survive: the lines record 1 lacks read as empty.
  EXPECT_TRUE(Config().MainListPath.Empty());
  // Only a file that ends before the record's first line is an error; one that ends inside the
  // record is not.
  EXPECT_TRUE(Config().DirListPath.Empty());
}

TEST_F(BoardConfigTest, RecordsFileEndingBeforeRecordNStopsWithError100) {
  dir_.WriteFile("PCB/PCBoard.dat", PcboardDat("C:\\PCB\\CNAMES", "Title"));
  static constexpr struct {
    const char* what;
    int records;
    const char* trailer;
    const char* conference;
  } kCases[] = {
      {"two records, record 2 asked", 2, "", "2"},
      {"no record at all, record 0 asked", 0, "", "0"},
      {"a 1Ah where record 1 would begin", 1,
       "\x1a"
       "more lines\r\n",
       "1"},
      {"a 1Ah first in the file", 0, "\x1a", "0"},
  };
  // A 1Ah byte ends the file for the reader, so in the third case the text behind it does not
  // count as record 1.
  for (const auto& c : kCases) {
    dir_.WriteFile("PCB/CNAMES", Records(c.records) + c.trailer);
    EXPECT_EQ(ReadFails({"C:\\PCB", c.conference}), DosError::DiskReadError) << c.what;
  }
  // The same file with a record N to read is fine.
  dir_.WriteFile("PCB/CNAMES", Records(2) + "\x1a");
  // Record 1 is complete before the 1Ah, so the end mark is not reached while reading it.
  EXPECT_EQ(ReadFails({"C:\\PCB", "1"}), DosError::None);
  EXPECT_EQ(Config().ConfName.View(), "Conf1");
}

}  // namespace
}  // namespace boarddata
