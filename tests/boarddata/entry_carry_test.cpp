// The carry both programs make of a listing's old content, on files in memory: what goes
// over, what is dropped, and the line numbers handed to the progress.
#include "boarddata/entry_carry.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(EntryCarry, LinesAcrossTheReadersBlocksGoOverAsOneByOne) {
  const std::size_t block = platform::TextReader::kBlockSize;
  // Whole CR LF lines up to a block's end, with the piece that ends there: a CR LF cut
  // between two blocks, a CR alone as a block's last byte, a line across a block's end,
  // a lone CR and a lone LF in the middle, a line that ends the text without its end.
  auto filler = [](std::size_t size) {
    std::string lines;
    while (lines.size() + 40 <= size) lines += kEntry.substr(0, 38) + "\r\n";
    return lines + std::string(size - lines.size(), 'f');
  };
  for (const std::string& atEnd : std::vector<std::string>{"\r\n", "\r", "x\r\n", "xx"}) {
    std::string content = kEntry + "\r\n";
    content += filler(block - content.size() - 1);
    content += atEnd + "next\rlone\nfeed\r\n" + filler(block) + "\r\n" + "last";
    const std::string carried = Carry(content);
    EXPECT_EQ(carried, testsupport::FromFirstEntry(content)) << "block end: " << atEnd.size();
    // A number for every line after the first, in order (each carried line has one CR).
    const auto lines = std::count(carried.begin(), carried.end(), '\r');
    ASSERT_EQ(static_cast<std::ptrdiff_t>(progress_.numbers.size()), lines - 1);
    for (std::size_t n = 0; n < progress_.numbers.size(); ++n)
      ASSERT_EQ(progress_.numbers[n], static_cast<std::int64_t>(n) + 2);
    progress_.numbers.clear();
  }
}

TEST(BackupName, AppendsOldToTheListingName) {
  EXPECT_EQ(boarddata::BackupName("C:\\PCB\\DIR1").View(), "C:\\PCB\\DIR1.old");
  // A name of 252 characters or more is cut with the suffix at 255.
  EXPECT_EQ(boarddata::BackupName(std::string(253, 'n')).View(), std::string(253, 'n') + ".o");
}

}  // namespace
