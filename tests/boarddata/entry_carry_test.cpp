// The carry both programs make of a listing's old content, on files in memory: what goes
// over, what is dropped, and the line numbers handed to the progress.
#include "boarddata/entry_carry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boarddata/backup_name.h"
#include "platform/dosfs/text_file.h"
#include "tests/support/board_fixture.h"
#include "tests/support/memory_dir.h"

namespace {

const std::string kEntry = "GAME.ZIP         4096  01-02-93  A game";
const std::string kMinus = "ODD.ZIP            -5  01-02-93  A negative size";
const std::string kMore = "                               | more about it";

// A progress that keeps every number it is shown.
struct RecordingProgress {
  void Show(std::int64_t number) { numbers.push_back(number); }
  std::vector<std::int64_t> numbers;
};

class EntryCarry : public ::testing::Test {
 protected:
  // Carries `content` from a file into another; returns what the carry wrote.
  std::string Carry(const std::string& content) {
    dir_.WriteFile("OLD", content);
    platform::TextReader source(test_.platform.files);
    platform::TextWriter target(test_.platform.files);
    EXPECT_EQ(source.Open("OLD"), platform::DosError::None);
    EXPECT_EQ(target.Create("NEW"), platform::DosError::None);
    found_ = boarddata::CarryFromFirstEntry(source, target, progress_);
    EXPECT_FALSE(source.IsOpen());
    EXPECT_TRUE(target.IsOpen());
    target.Close();
    return dir_.ReadFile("NEW");
  }

  testsupport::MemoryDir dir_;
  testsupport::TestPlatform test_{dir_};
  RecordingProgress progress_;
  bool found_ = false;
};

TEST_F(EntryCarry, DropsTheLinesBeforeTheFirstEntryAndCarriesTheRestWhole) {
  const std::string longHeader = "@X0F" + std::string(300, '=');
  // A header line longer than 80 characters whose size columns lie past the cut: its
  // rest must be skipped, not taken for the next line.
  const std::string trap = std::string(80, 'h') + kEntry;
  const std::string longEntry = kEntry + std::string(250, 'x');
  static const struct {
    const char* name;
    std::string content;
    std::string carried;
  } kCases[] = {
      {"entry first, last line without its end", kEntry + "\r\n" + kMore,
       kEntry + "\r\n" + kMore + "\r\n"},
      {"header lines of any length dropped",
       longHeader + "\r\n\r\n" + trap + "\r\n" + kEntry + "\r\n" + kMore + "\r\n",
       kEntry + "\r\n" + kMore + "\r\n"},
      {"a negative size starts the entries", "title\r\n" + kMinus + "\r\n" + kEntry + "\r\n",
       kMinus + "\r\n" + kEntry + "\r\n"},
      {"long lines carried whole, blank and plain ones too",
       kEntry + "\r\n" + longEntry + "\r\n\r\nplain\r\n",
       kEntry + "\r\n" + longEntry + "\r\n\r\nplain\r\n"},
      {"a lone LF is a byte, a lone CR ends a line", kEntry + "\nstill\rnext",
       kEntry + "\nstill\r\nnext\r\n"},
      {"nothing behind a 1Ah", kEntry + "\r\nlast\r\n\x1A" + kEntry + "\r\n",
       kEntry + "\r\nlast\r\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Carry(c.content), c.carried) << c.name;
    EXPECT_TRUE(found_) << c.name;
  }
}

TEST_F(EntryCarry, WritesNothingWithoutAFileEntry) {
  for (const std::string& content : std::vector<std::string>{
           "", "\r\n", "title\r\n   1 \r\n" + kMore + "\r\n", "header\r\n\x1A" + kEntry + "\r\n"}) {
    EXPECT_EQ(Carry(content), "") << content;
    EXPECT_FALSE(found_) << content;
  }
  EXPECT_TRUE(progress_.numbers.empty());
}

TEST_F(EntryCarry, ShowsTheNumberOfEveryLineAfterTheFirstEntry) {
  Carry("one\r\ntwo\r\n" + kEntry + "\r\n" + kMore + "\r\n" + kEntry + "\r\nlast");
  EXPECT_EQ(progress_.numbers, (std::vector<std::int64_t>{4, 5, 6}));
  progress_.numbers.clear();
  Carry(kEntry + "\r\n");
  EXPECT_TRUE(progress_.numbers.empty());
}

TEST(BackupName, AppendsOldToTheListingName) {
  EXPECT_EQ(boarddata::BackupName("C:\\PCB\\DIR1").View(), "C:\\PCB\\DIR1.old");
  // A name of 252 characters or more is cut with the suffix at 255.
  EXPECT_EQ(boarddata::BackupName(std::string(253, 'n')).View(), std::string(253, 'n') + ".o");
}

}  // namespace
