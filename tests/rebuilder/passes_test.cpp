// The rebuilder's passes alone, each fed with its inputs: the statistics of a backup, the
// area header block, the rebuild of one listing and the main listing with its index.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dosfs/text_file.h"
#include "platform/pcscreen/console.h"
#include "platform/pcscreen/screen.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/listing_rebuild.h"
#include "rebuilder/main_listing.h"
#include "rebuilder/statistics.h"
#include "rebuilder/status_box.h"
#include "tests/support/board_fixture.h"
#include "tests/support/memory_dir.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace {

using boarddata::AreaTotals;
using testsupport::EntryLine;

// REBUILDER_GOLDEN_DIR is a string macro that the build has to define.
std::string Golden(const std::string& name) {
  return testsupport::ReadWholeFile(std::string(REBUILDER_GOLDEN_DIR) + "/" + name);
}

// Files in a folder in memory, read and written through the platform's text files, and
// a screen in memory for the progress.
class Passes : public ::testing::Test {
 protected:
  // The reader comes back open at the start of the content. The fixture owns it through a
  // unique_ptr, so the reference stays valid when a later call makes readers_ grow.
  platform::TextReader& Reader(const std::string& name, const std::string& content) {
    dir_.WriteFile(name, content);
    readers_.push_back(std::make_unique<platform::TextReader>(test_.platform.files));
    EXPECT_EQ(readers_.back()->Open(name), platform::DosError::None);
    return *readers_.back();
  }
  // Runs `write` on a new file and returns its bytes.
  template <typename Write>
  std::string Written(Write write) {
    platform::TextWriter target(test_.platform.files);
    EXPECT_EQ(target.Create("OUT"), platform::DosError::None);
    write(target);
    // The target is closed before OUT is read back, so the result holds all that `write` put out.
    // Each call uses the same name, so a result has to be taken as a string before the next one.
    target.Close();
    return dir_.ReadFile("OUT");
  }
  std::string ProgressText() { return testsupport::RowText(screen_, rebuilder::kProgressRow); }

  // The order of these members matters: test_ is built on dir_, the readers use the files of
  // test_, and console_ draws on screen_. Destruction runs the other way, so the readers go before
  // the files they use.
  testsupport::MemoryDir dir_;
  testsupport::TestPlatform test_{dir_};
  std::vector<std::unique_ptr<platform::TextReader>> readers_;
  platform::Screen screen_{25};
  platform::Console console_{screen_};
};

TEST_F(Passes, GatherStatisticsCountsFilesAndSumsEveryLinesSize) {
  const std::string oldHeader = "@X0F   Old header with 1234567 in it\r\n\r\n";
  static const struct {
    const char* name;
    std::string content;
    AreaTotals totals;
    const char* lastShown;  // what the progress shows at the end; "" when nothing
  } kCases[] = {
      {"empty backup", "", {0, 0}, ""},
      {"header and continuation lines count nothing",
       oldHeader + EntryLine("A.ZIP", 100, "a") + "\r\n" + std::string(31, ' ') + "| more\r\n" +
           EntryLine("B.ZIP", 200, "b"),
       {2, 300},
       "Reading Line 5"},
      {"a negative size lowers the bytes without counting a file",
       EntryLine("A.ZIP", 100, "a") + "\r\n" + EntryLine("M.ZIP", -40, "m") + "\r\n",
       {1, 60},
       "Reading Line 2"},
      {"an entry of size 0 counts no file",
       EntryLine("Z.ZIP", 0, "z") + "\r\n" + EntryLine("A.ZIP", 5, "a") + "\r\n",
       {1, 5},
       "Reading Line 2"},
      {"a line past 80 characters is read at its first 80",
       EntryLine("A.ZIP", 7, std::string(200, 'd') + "  1234567") + "\r\n",
       {1, 7},
       "Reading Line 1"},
  };
  for (const auto& c : kCases) {
    // Without this, the progress of the case before would still be on the row, and a case that
    // shows nothing could not be told from it.
    console_.ClearScreen();
    rebuilder::LineProgress progress(console_, rebuilder::kReadingLine);
    platform::TextReader& backup = Reader("BACKUP", c.content);
    EXPECT_EQ(rebuilder::GatherStatistics(backup, progress), c.totals) << c.name;
    // The pass closes the backup itself when it has read it, so callers that need it again must
    // reopen it.
    EXPECT_FALSE(backup.IsOpen()) << c.name;
    const std::string row = ProgressText();
    // The progress text starts at index 49 of the row. A shorter row means that nothing was shown,
    // and the check avoids a substr past the end, which would throw.
    EXPECT_EQ(row.size() < 49 ? "" : row.substr(49), c.lastShown) << c.name;
  }
}

// 300 times 9999999 is 2999999700. A signed 32-bit sum ends at 2147483647 and would overflow at
// the 215th entry.
TEST_F(Passes, GatherStatisticsSumsPastThe32BitRange) {
  std::string content;
  for (int n = 0; n < 300; ++n) content += EntryLine("BIG.ZIP", 9999999, "big") + "\r\n";
  rebuilder::LineProgress progress(console_, rebuilder::kReadingLine);
  EXPECT_EQ(rebuilder::GatherStatistics(Reader("BACKUP", content), progress),
            (AreaTotals{300, 2999999700}));
}

TEST_F(Passes, WriteAreaHeaderWritesTheBlockOfItsInputs) {
  EXPECT_EQ(
      Written([](platform::TextWriter& target) {
        rebuilder::WriteAreaHeader({"Sample BBS", "Utilities", nullptr, {12, 345678}}, target);
      }),
      Golden("area_header_example.bin"));

  // The header text goes between the two boxes and is closed; the version ends the
  // column heading.
  platform::TextReader& headerText = Reader("AREAHDR", "Welcome\r\n" + std::string(300, 'w'));
  // The fifth value replaces the default version text, and the totals differ from the golden
  // file's, so the checks below show that both come from the inputs.
  const std::string block = Written([&](platform::TextWriter& target) {
    rebuilder::WriteAreaHeader({"T", "D", &headerText, {1, 2}, "OTHER v9.99"}, target);
  });
  EXPECT_FALSE(headerText.IsOpen());
  const std::string golden = Golden("area_header_example.bin");
  // The first box has the same length whatever its texts are, so its end in the golden file gives
  // the place in this block too.
  const std::size_t afterFirstBox = golden.find("\xBE\r\n") + 3;
  // 9 is "Welcome" with its CR LF, and 257 is 255 characters with theirs. The line of 300 is cut
  // to 255, and it gets a line end although the header text has none after it.
  EXPECT_EQ(block.substr(afterFirstBox, 9 + 257), "Welcome\r\n" + std::string(255, 'w') + "\r\n");
  EXPECT_NE(block.find("Description              OTHER v9.99 @X0D\xB3\r\n"), std::string::npos);
  EXPECT_NE(block.find("@X03Total Files: 1 "), std::string::npos);
  EXPECT_NE(block.find("@X03Total Bytes: 2 "), std::string::npos);
}

TEST_F(Passes, RebuildListingPutsTheHeaderBeforeTheEntriesItFinds) {
  const std::string entries = EntryLine("A.ZIP", 5, "a") + "\r\n" + std::string(40, ' ') + "x\r\n";
  // The totals are passed in and not counted from the entries: the header says 12 files although
  // the listing below has one. These are the inputs of the golden header block, so its bytes can
  // be compared directly.
  const rebuilder::AreaHeader header{"Sample BBS", "Utilities", nullptr, {12, 345678}};
  rebuilder::LineProgress progress(console_, rebuilder::kWritingLine);
  bool found = false;
  platform::TextReader& withEntries = Reader("WITH", "old\r\nheader\r\n" + entries);
  EXPECT_EQ(Written([&](platform::TextWriter& target) {
              found = rebuilder::RebuildListing(withEntries, header, target, progress);
            }),
            Golden("area_header_example.bin") + entries);
  EXPECT_TRUE(found);
  EXPECT_FALSE(withEntries.IsOpen());
  // The count covers the lines read from the backup, including the two dropped header lines: 2 + 2
  // = 4.
  EXPECT_EQ(ProgressText().substr(49), "Writing Line 4");

  // With no entry found, the new listing is the header block alone. The old lines are dropped, and
  // the false result is how the caller learns of it.
  platform::TextReader& without = Reader("WITHOUT", "old\r\nheader only\r\n");
  EXPECT_EQ(Written([&](platform::TextWriter& target) {
              found = rebuilder::RebuildListing(without, header, target, progress);
            }),
            Golden("area_header_example.bin"));
  EXPECT_FALSE(found);
  EXPECT_FALSE(without.IsOpen());
}

// Builds the expected entries with EntryText itself, so the tests below check the pairing and the
// padding; the format of an entry is tested on its own elsewhere.
std::string Entry(int number, const std::string& description) {
  return std::string(rebuilder::EntryText(number, description).View());
}

// The lines come without CR LF. Even with no descriptions there is one line, a single blank, so
// the result is not empty.
TEST(MainIndexLines, PairsTheEntriesInTwoColumns) {
  const std::string d31(31, 'a'), d35(35, 'b');
  static const struct {
    const char* name;
    std::vector<std::string_view> descriptions;
    std::vector<std::string> lines;
  } kCases[] = {
      {"none", {}, {" "}},
      {"one", {"One"}, {Entry(1, "One") + std::string(28, ' ') + " "}},
      {"two", {"One", "Two"}, {Entry(1, "One") + std::string(28, ' ') + Entry(2, "Two"), " "}},
      {"three, the first without a description",
       {"", "Two", "Three"},
       {Entry(1, "") + std::string(31, ' ') + Entry(2, "Two"),
        Entry(3, "Three") + std::string(26, ' ') + " "}},
      {"31 characters fill the column exactly, 35 run past it",
       {d31, "R", d35, "S"},
       {Entry(1, d31) + Entry(2, "R"), Entry(3, d35) + Entry(4, "S"), " "}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(rebuilder::MainIndexLines(c.descriptions), c.lines) << c.name;
}

TEST(MainIndexLines, ListsFiveHundredEntriesWithTheUploadEntryLast) {
  std::vector<std::string> names;
  for (int n = 1; n <= 499; ++n) names.push_back("Area " + std::to_string(n));
  names.push_back("Main Conference Uploads");
  // The views point into the strings of `names`, so they are made only after its last push_back;
  // growing the vector later could leave them dangling.
  const std::vector<std::string_view> descriptions(names.begin(), names.end());
  const std::vector<std::string> lines = rebuilder::MainIndexLines(descriptions);
  // 500 entries make 250 pairs, and the closing single-blank line follows. Line i holds entries 2i
  // + 1 and 2i + 2, so index 4 has 9 and 10, and index 49 has 99 and 100.
  ASSERT_EQ(lines.size(), 251u);
  EXPECT_EQ(lines[0], Entry(1, "Area 1") + std::string(25, ' ') + Entry(2, "Area 2"));
  // Spelled out in full and not built with Entry, so that a wrong entry format can't hide on both
  // sides of the comparison.
  EXPECT_EQ(lines[4],
            "@X0E   9@X0C - @X0AArea 9" + std::string(25, ' ') + "@X0E  10@X0C - @X0AArea 10");
  EXPECT_EQ(lines[49], Entry(99, "Area 99") + std::string(24, ' ') + Entry(100, "Area 100"));
  EXPECT_EQ(lines[249],
            Entry(499, "Area 499") + std::string(22, ' ') + Entry(500, "Main Conference Uploads"));
  EXPECT_EQ(lines[250], " ");
}

// As with the area header, the totals are inputs and need not fit the number of descriptions.
TEST_F(Passes, WriteMainListingWritesTheListingOfItsInputs) {
  const std::vector<std::string_view> descriptions = {"Utilities", "Games",
                                                      "Main Conference Uploads"};
  EXPECT_EQ(
      Written([&](platform::TextWriter& target) {
        rebuilder::WriteMainListing({"Sample BBS", nullptr, descriptions, {42, 1234567}}, target);
      }),
      Golden("main_listing_example.bin"));

  platform::TextReader& headerText = Reader("MAINHDR", "Hello\r\nthere");
  const std::string listing = Written([&](platform::TextWriter& target) {
    rebuilder::WriteMainListing({"T", &headerText, {}, {0, 0}, "OTHER v9.99"}, target);
  });
  EXPECT_FALSE(headerText.IsOpen());
  // The header text stands between the end of the first box and the top of the second. Its last
  // line has no line end in the file and gets one here, or the box would start on the same line.
  EXPECT_NE(listing.find("\xBE\r\nHello\r\nthere\r\n@X0D\xD5"), std::string::npos);
  EXPECT_NE(listing.find("Directory Name     @X0COTHER v9.99 @X0D\xB3\r\n"), std::string::npos);
  EXPECT_TRUE(listing.ends_with("\xBE\r\n \r\n \r\n\r\n" + std::string(22, ' ') +
                                "@X06Totals: @X020@X06 Bytes in @X020@X06 Files\r\n"));
}

}  // namespace
