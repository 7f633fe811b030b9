// The main directory listing's index and totals, on runs over boards of chosen sizes.
#include "rebuilder/main_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process/command_line.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/support/board_fixture.h"

namespace {

using testsupport::Area;
using testsupport::Board;

// The format is two fixed blanks, then the number right-aligned in two places. So 1 gives three
// blanks and a digit, 10 gives two blanks and two digits, and 100 takes a third place and pushes
// the rest of the entry one column to the right.
TEST(EntryText, RightAlignsNumbersUpToNinetyNine) {
  static constexpr struct {
    int number;
    const char* description;
    const char* want;
  } kCases[] = {
      {1, "Utilities", "@X0E   1@X0C - @X0AUtilities"},
      {9, "", "@X0E   9@X0C - @X0A"},
      {10, "Ten", "@X0E  10@X0C - @X0ATen"},
      {99, "X", "@X0E  99@X0C - @X0AX"},
      {100, "Hundred", "@X0E  100@X0C - @X0AHundred"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(rebuilder::EntryText(c.number, c.description).View(), c.want) << c.number;
}

// The 22 leading blanks put the T of "Totals:" at position 23. A negative byte total keeps its
// sign and is printed without padding.
TEST(MainTotalsText, StartsAtPositionTwentyThreeAndKeepsMinusSigns) {
  EXPECT_EQ(rebuilder::MainTotalsText(0, 0).View(),
            std::string(22, ' ') + "@X06Totals: @X020@X06 Bytes in @X020@X06 Files");
  EXPECT_EQ(rebuilder::MainTotalsText(-500, 3).View(),
            std::string(22, ' ') + "@X06Totals: @X02-500@X06 Bytes in @X023@X06 Files");
}

TEST(MainHeading, PutsItsCaptionsInTheirDisplayColumns) {
  // An @X code is four characters long but takes no display column. Without the codes, the two ##
  // stand in columns 3-4 and 41-42. The index numbers land there too, because a left entry filled
  // to 50 characters with three codes (12 characters) shows 38 columns.
  const std::string heading = std::string(rebuilder::kMainHeadingFirstPiece.View()) +
                              std::string(rebuilder::kMainHeadingSecondPiece.View());
  EXPECT_EQ(heading, "@X0D\xB3 @X09##   @X09Directory Name" + std::string(19, ' ') +
                         "@X09##   @X09Directory Name     @X0CTALVEN v1.10 @X0D\xB3");
}

class MainListing : public ::testing::Test {
 protected:
  // Runs over `board` and returns the index part of the main listing: the lines between
  // the heading's single-space line and the empty line before the totals.
  std::string RunAndReadIndex(const Board& board) {
    testsupport::WriteBoard(dir_, board);
    EXPECT_EQ(rebuilder::RunRebuilder(platform::CommandLine(testsupport::BoardArguments()),
                                      test_.platform),
              0)
        << test_.output.text;
    // Kept in the fixture so that a test can also check the totals line, which the returned index
    // leaves out.
    main_ = dir_.ReadFile("PCB/DIR");
    const std::string heading = "TALVEN v1.10 @X0D\xB3\r\n@X0D\xD4";
    // The search starts at the column heading, so a line ending in a blank further up can't be
    // taken for the heading's single-space line. The 3 skips that line's blank, CR and LF.
    const std::size_t start = main_.find(" \r\n", main_.find(heading)) + 3;
    // The totals line ends in a single CR LF, so the last double one is the empty line before it.
    // The 2 added below keeps the last index line's own line end in the result.
    const std::size_t end = main_.rfind("\r\n\r\n");
    return main_.substr(start, end + 2 - start);
  }

  // Declared before test_, which is constructed from it.
  testsupport::MemoryDir dir_;
  testsupport::TestPlatform test_{dir_};
  std::string main_;
};

// Areas with one file of 1 byte each, described as given.
Board BoardOf(const std::vector<std::string>& descriptions) {
  Board board;
  int n = 0;
  for (const auto& description : descriptions) {
    ++n;
    board.areas.push_back(
        {"C:\\PCB\\D" + std::to_string(n), description, testsupport::Entries(1, 1)});
  }
  board.upload.description = "";
  board.upload.content = std::nullopt;  // the walk ends at the upload entry
  return board;
}

TEST_F(MainListing, ListsNothingWhenNoAreaWasCompleted) {
  dir_.WriteFile("PCB/DIR", std::string(5000, 'x'));  // an earlier listing goes completely
  Board board = BoardOf({});
  EXPECT_EQ(RunAndReadIndex(board), " \r\n");
  // Of the two single-space lines, the first belongs to the heading and the second is the whole
  // index.
  EXPECT_TRUE(main_.ends_with("\xBE\r\n \r\n \r\n\r\n" + std::string(22, ' ') +
                              "@X06Totals: @X020@X06 Bytes in @X020@X06 Files\r\n"));
  EXPECT_EQ(main_.find('x'), std::string::npos);
}

// The 50 characters include the colour codes. Codes, number and dash take 19 up to entry 99, so
// "One" needs 28 blanks: 19 + 3 + 28. After an odd count the closing blank follows the padded left
// entry; after an even count it has a line of its own.
TEST_F(MainListing, FillsTheLeftColumnToFiftyCharacters) {
  static const struct {
    std::vector<std::string> descriptions;
    std::string index;
  } kCases[] = {
      {{"One"}, "@X0E   1@X0C - @X0AOne" + std::string(28, ' ') + " \r\n"},
      {{"One", "Two"},
       "@X0E   1@X0C - @X0AOne" + std::string(28, ' ') + "@X0E   2@X0C - @X0ATwo\r\n \r\n"},
      // An empty description: the entry ends with its colour code.
      {{"", "Two", "Three"},
       "@X0E   1@X0C - @X0A" + std::string(31, ' ') + "@X0E   2@X0C - @X0ATwo\r\n" +
           "@X0E   3@X0C - @X0AThree" + std::string(26, ' ') + " \r\n"},
      // 31 characters make exactly 50; 35 make 54 and the right entry follows directly.
      {{std::string(31, 'a'), "R", std::string(35, 'b'), "S"},
       "@X0E   1@X0C - @X0A" + std::string(31, 'a') + "@X0E   2@X0C - @X0AR\r\n" +
           "@X0E   3@X0C - @X0A" + std::string(35, 'b') + "@X0E   4@X0C - @X0AS\r\n \r\n"},
  };
  // Each case gets a directory of its own, so no area or listing of an earlier case can be found
  // by the next run.
  for (const auto& c : kCases) {
    testsupport::MemoryDir dir;
    testsupport::TestPlatform test(dir);
    testsupport::WriteBoard(dir, BoardOf(c.descriptions));
    ASSERT_EQ(rebuilder::RunRebuilder(platform::CommandLine(testsupport::BoardArguments()),
                                      test.platform),
              0);
    const std::string main = dir.ReadFile("PCB/DIR");
    // The match runs from the heading box's last corner to the totals, so an extra or absent index
    // line fails it.
    EXPECT_NE(main.find("\xBE\r\n \r\n" + c.index + "\r\n" + std::string(22, ' ') + "@X06Totals: "),
              std::string::npos)
        << c.descriptions.size() << " areas";
  }
}

TEST_F(MainListing, NumbersTwoAndThreeDigitEntries) {
  std::vector<std::string> descriptions;
  for (int n = 1; n <= 101; ++n) descriptions.push_back("Area " + std::to_string(n));
  const std::string index = RunAndReadIndex(BoardOf(descriptions));
  EXPECT_NE(index.find("\r\n@X0E   9@X0C - @X0AArea 9" + std::string(25, ' ') +
                       "@X0E  10@X0C - @X0AArea 10\r\n"),
            std::string::npos);
  EXPECT_NE(index.find("\r\n@X0E  99@X0C - @X0AArea 99" + std::string(24, ' ') +
                       "@X0E  100@X0C - @X0AArea 100\r\n"),
            std::string::npos);
  // From 100 on the part before the description is 20 characters, so "Area 101" gets 22 blanks: 20
  // + 8 + 22 = 50.
  EXPECT_TRUE(index.ends_with("\r\n@X0E  101@X0C - @X0AArea 101" + std::string(22, ' ') + " \r\n"));
  EXPECT_NE(main_.find("@X02101@X06 Bytes in @X02101@X06 Files"), std::string::npos);
}

TEST_F(MainListing, ListsEntryFiveHundredWhenTheWalkEndsAtItsLimit) {
  Board board;
  // The areas' listings are empty, so they add an index entry each but nothing to the totals. The
  // 7 bytes in 1 file come from the upload listing alone.
  for (int n = 1; n <= 499; ++n)
    board.areas.push_back({"C:\\PCB\\L\\" + std::to_string(n), "Area " + std::to_string(n), ""});
  board.upload.content = testsupport::Entries(1, 7);
  const std::string index = RunAndReadIndex(board);
  EXPECT_TRUE(index.ends_with("@X0E  499@X0C - @X0AArea 499" + std::string(22, ' ') +
                              "@X0E  500@X0C - @X0AMain Conference Uploads\r\n \r\n"));
  EXPECT_NE(main_.find("@X027@X06 Bytes in @X021@X06 Files"), std::string::npos);
}

}  // namespace
