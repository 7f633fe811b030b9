/*
 * Pins the text lines drawn on the board to exact bytes, and checks their layout in display
 * columns, where a four-character @X colour code takes no room. Two helpers turn a byte position
 * into such a column, so a line of 90 or 94 bytes can be shown to end at the same column 78 as the
 * box. The cases also push insertion and centring past their limits, up to the cut at 255
 * characters. The last group copies a header file between two marker lines in an in-memory
 * directory, so that bytes added or lost at either end of the copy show up.
 */
#include "rebuilder/line_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/environment.h"
#include "tests/support/memory_dir.h"

namespace {

using rebuilder::CentredBoxText;
using rebuilder::Insert;
using rebuilder::TotalsText;

// Five bytes but one display column: a four-character colour code, then the box stroke.
const std::string kBar = "@X0D\xB3";

// Where the character at `position` (from 1) shows on the board: colour codes before it
// take no room.
int DisplayColumn(std::string_view line, std::size_t position) {
  // Only a code that ends before `position` counts. In the column heading, "File Name" starts at
  // position 11 behind two codes, so it shows at 11 - 8 = 3.
  int codes = 0;
  for (std::size_t at = 0; at + 1 < position; ++at)
    if (line.substr(at, 2) == "@X" && at + 4 <= position - 1) ++codes;
  return static_cast<int>(position) - 4 * codes;
}
// A text that isn't found gives -1, which no real column equals, so the comparison in the test
// fails instead of passing by chance.
int DisplayColumnOf(std::string_view line, std::string_view text, std::size_t from = 0) {
  const std::size_t at = line.find(text, from);
  if (at == std::string_view::npos) return -1;
  return DisplayColumn(line, at + 1);
}

// Positions count from 1. Anything at or below 1 inserts in front, and anything past the end
// appends: in six characters, 6 lands before the last one, while 7 and 90 both append.
TEST(Insert, PutsTheTextBeforeThePositionOrAtEitherEnd) {
  static constexpr struct {
    const char* text;
    const char* into;
    int position;
    const char* want;
  } kCases[] = {
      {"XY", "abcdef", 3, "abXYcdef"},
      {"XY", "abcdef", 1, "XYabcdef"},
      {"XY", "abcdef", 0, "XYabcdef"},
      {"XY", "abcdef", -40, "XYabcdef"},
      {"XY", "abcdef", 6, "abcdeXYf"},
      {"XY", "abcdef", 7, "abcdefXY"},
      {"XY", "abcdef", 90, "abcdefXY"},
      {"", "abc", 2, "abc"},
      {"XY", "", 5, "XY"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Insert(c.text, c.into, c.position).View(), c.want)
        << c.text << " into " << c.into << " at " << c.position;
}

// 250 + 10 characters make 260, so five are lost from the tail, not from the inserted text: 2 + 10
// + 243 = 255.
TEST(Insert, CutsTheResultAt255Characters) {
  const std::string into(250, 'a');
  const auto result = Insert("0123456789", into, 3);
  ASSERT_EQ(result.Length(), 255u);
  EXPECT_EQ(result.View().substr(0, 12), "aa0123456789");
  EXPECT_EQ(result.View().substr(12), std::string(243, 'a'));
}

// Each line spans 78 display columns, two edge strokes around 76. The column box divides its 76 as
// 12 + 7 + 10 + 44 plus three joints, which must agree with the heading's strokes.
TEST(FixedLines, BoxLinesHoldTheirBytes) {
  EXPECT_EQ(rebuilder::kBoxTopLine.View(), "@X0D\xD5" + std::string(76, '\xCD') + "\xB8");
  EXPECT_EQ(rebuilder::kBoxBottomLine.View(), "@X0D\xD4" + std::string(76, '\xCD') + "\xBE");
  EXPECT_EQ(rebuilder::kColumnBoxTop.View(),
            "@X0D\xC6" + std::string(12, '\xCD') + "\xD1" + std::string(7, '\xCD') + "\xD1" +
                std::string(10, '\xCD') + "\xD1" + std::string(44, '\xCD') + "\xB5");
  EXPECT_EQ(rebuilder::kColumnBoxBottom.View(),
            "@X0D\xD4" + std::string(12, '\xCD') + "\xCF" + std::string(7, '\xCD') + "\xCF" +
                std::string(10, '\xCD') + "\xCF" + std::string(44, '\xCD') + "\xBE");
}

TEST(FixedLines, ColumnHeadingPutsItsCaptionsInTheirDisplayColumns) {
  const std::string_view heading = rebuilder::kColumnHeading.View();
  EXPECT_EQ(heading.substr(0, 84),
            "@X0D\xB3 @X0CFile Name  @X0D\xB3 @X0CSize  @X0D\xB3   @X0CDate   @X0D\xB3 "
            "@X0CFile Description  ");
  EXPECT_EQ(heading.substr(84), "            TALVEN v1.10 @X0D\xB3");
  EXPECT_EQ(DisplayColumnOf(heading, "File Name"), 3);
  EXPECT_EQ(DisplayColumnOf(heading, "Size"), 16);
  EXPECT_EQ(DisplayColumnOf(heading, "Date"), 26);
  EXPECT_EQ(DisplayColumnOf(heading, "File Description"), 35);
  EXPECT_EQ(DisplayColumnOf(heading, "TALVEN v1.10"), 65);
  // The strokes line up with the joints of the column box lines.
  std::vector<int> strokes;
  // `at` counts from 0 and DisplayColumn from 1, hence the + 1.
  for (std::size_t at = heading.find('\xB3'); at != std::string_view::npos;
       at = heading.find('\xB3', at + 1))
    strokes.push_back(DisplayColumn(heading, at + 1));
  EXPECT_EQ(strokes, (std::vector<int>{1, 14, 22, 33, 78}));
  const std::string_view top = rebuilder::kColumnBoxTop.View();
  // The top line has a single code at its start, so display column c is at index c + 3. The edges
  // at 1 and 78 are left out because they hold corner characters, not joints.
  for (int column : {14, 22, 33})
    EXPECT_EQ(top[static_cast<std::size_t>(column + 3)], '\xD1') << column;
}

// The text starts after 38 - length / 2 spaces, with the half rounded down: "Utilities" has 9
// characters, so 38 - 4 = 34 before and 76 - 34 - 9 = 33 after.
TEST(CentredBoxText, CentresShortTextsInANinetyCharacterLine) {
  static constexpr struct {
    const char* text;
    int spacesBefore;
  } kCases[] = {
      {"Sample BBS", 33}, {"Utilities", 34}, {"", 38}, {"A", 38}, {"AB", 37},
  };
  for (const auto& c : kCases) {
    const std::string text = c.text;
    const int after = 76 - c.spacesBefore - static_cast<int>(text.size());
    const std::string want = kBar + std::string(static_cast<std::size_t>(c.spacesBefore), ' ') +
                             "@X0F" + text + std::string(static_cast<std::size_t>(after), ' ') +
                             kBar;
    const auto line = CentredBoxText(text);
    EXPECT_EQ(line.View(), want) << text;
    EXPECT_EQ(line.Length(), 90u) << text;
    // Searching for an empty text finds it at index 0, which would give column 1 instead of 40.
    if (!text.empty()) {
      EXPECT_EQ(DisplayColumnOf(line.View(), text), 40 - static_cast<int>(text.size()) / 2) << text;
    }
  }
}

// The widest title that fits: 5 + 4 + 76 = 85 characters come before the closing bar, which goes
// in at position 86.
TEST(CentredBoxText, ASeventySixCharacterTitleFillsTheBox) {
  const std::string title(76, 'T');
  EXPECT_EQ(CentredBoxText(title).View(), kBar + "@X0F" + title + kBar);
}

TEST(CentredBoxText, KeepsTheSeventySeventhCharacterOutsideTheBox) {
  // The closing bar goes in at a fixed position, so it lands before the last character.
  const std::string title = std::string(76, 'T') + "Z";
  const auto line = CentredBoxText(title);
  EXPECT_EQ(line.View(), kBar + "@X0F" + std::string(76, 'T') + kBar + "Z");
  EXPECT_EQ(line.Length(), 91u);
}

TEST(CentredBoxText, PutsAVeryLongTitleInFrontOfTheTemplateAndCutsAt255) {
  // Length 86 or more gives an insertion position of 1 or less.
  // The closing bar still goes in at position 86, now inside the title.
  const std::string title(86, 'L');
  // The code and 81 title characters fill the first 85 places, then comes the closing bar. The
  // last bar is the template's own opening one, pushed behind the title.
  EXPECT_EQ(CentredBoxText(title).View(),
            "@X0F" + std::string(81, 'L') + kBar + std::string(5, 'L') + kBar);
  const std::string longest(250, 'L');
  const auto cut = CentredBoxText(longest);
  EXPECT_EQ(cut.Length(), 255u);
  EXPECT_EQ(cut.View().substr(0, 4), "@X0F");
}

// Centring uses all 11 characters, so 38 - 5 = 33 spaces go in front, where the 7 shown ones alone
// would get 35. The line is still 90 long, but four codes instead of three put its end at 90 - 16
// = 74.
TEST(CentredBoxText, CountsColourCodesAsFourCharactersEach) {
  // A title with one code of its own shows two columns further left, and the closing
  // stroke four columns further left.
  const std::string title = "@X0CRed BBS";  // 11 characters, 7 shown
  const auto line = CentredBoxText(title);
  EXPECT_EQ(line.View(),
            kBar + std::string(33, ' ') + "@X0F" + title + std::string(32, ' ') + kBar);
  EXPECT_EQ(DisplayColumnOf(line.View(), "Red BBS"), 35);
  EXPECT_EQ(DisplayColumn(line.View(), line.Length()), 74);
}

// Each number is padded to a fixed width, 20 for files and 16 for bytes, so the second caption and
// the closing bar stay put. The longest value here, -2147483648, takes 11 of the 16.
TEST(TotalsText, KeepsItsColumnsForEveryThirtyTwoBitValue) {
  static constexpr struct {
    std::int64_t files, bytes;
    const char* filesText;
    const char* bytesText;
  } kCases[] = {
      {12, 345678, "12", "345678"},
      {0, 0, "0", "0"},
      {-1, -500, "-1", "-500"},
      {2147483647, -2147483648LL, "2147483647", "-2147483648"},
  };
  for (const auto& c : kCases) {
    const std::string files = c.filesText, bytes = c.bytesText;
    const std::string want = kBar + std::string(14, ' ') + "@X03Total Files: " + files +
                             std::string(20 - files.size(), ' ') + "@X03Total Bytes: " + bytes +
                             std::string(16 - bytes.size(), ' ') + kBar;
    const auto line = TotalsText(c.files, c.bytes);
    EXPECT_EQ(line.View(), want) << files << " " << bytes;
    EXPECT_EQ(line.Length(), 94u);
    EXPECT_EQ(DisplayColumnOf(line.View(), "Total Files: "), 16);
    EXPECT_EQ(DisplayColumnOf(line.View(), "Total Bytes: "), 49);
    EXPECT_EQ(DisplayColumn(line.View(), 94), 78);
  }
}

// Both totals exceed 32 bits, so a narrowing on the way to the text would change the digits.
TEST(TotalsText, ShowsSixtyFourBitTotalsWhole) {
  const auto line = TotalsText(3000000000LL, 9000000000000LL);
  EXPECT_NE(line.View().find("Total Files: 3000000000"), std::string_view::npos);
  EXPECT_NE(line.View().find("Total Bytes: 9000000000000"), std::string_view::npos);
  EXPECT_TRUE(line.View().ends_with(kBar));
}

// Every test gets its own empty directory, so a header written by one can't be found by another.
class CopyHeaderTextTest : public ::testing::Test {
 protected:
  // Copies `header` (or no file at all) into a fresh target and returns the target's bytes.
  std::string Copy(const std::string* header) {
    // With a null header nothing is written, but a file the test put there beforehand is still
    // found. The case-insensitive test relies on this.
    if (header != nullptr) dir_.WriteFile("AreaHdr.txt", *header);
    platform::DosFiles files(dir_.files, platform::Environment(), dir_.Path());
    platform::TextWriter target(files);
    EXPECT_EQ(target.Create("target.txt"), platform::DosError::None);
    target.WriteLine("before");
    rebuilder::CopyHeaderText(files, "AreaHdr.txt", target);
    target.WriteLine("after");
    // The target is closed before its bytes are read back, so the comparison sees the finished
    // file.
    target.Close();
    return dir_.ReadFile("target.txt");
  }
  testsupport::MemoryDir dir_;
};

// A carriage return ends a line, with or without a line feed after it, and a lone line feed stays
// inside the line as text. Reading stops at \x1A, and a last line without an end is given one.
// Characters past 255 are dropped up to the line's real end: after 400 y's the line feed ends
// nothing, so the "z" is dropped too.
TEST_F(CopyHeaderTextTest, CopiesLinesByTheLineRules) {
  const std::string long300(300, 'x');
  static const struct {
    std::string header;
    std::string copied;
  } kCases[] = {
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"@X0Cred\r\n\r\nlast", "@X0Cred\r\n\r\nlast\r\n"},
      {"", ""},
      {"\x1A"
       "hidden\r\n",
       ""},
      {"seen\r\n\x1A"
       "hidden\r\n",
       "seen\r\n"},
      {"cr only\rnext\r", "cr only\r\nnext\r\n"},
      {"lf\nonly\nlines\n", "lf\nonly\nlines\n\r\n"},
      {long300 + "\r\nnext\r\n", std::string(255, 'x') + "\r\nnext\r\n"},
      {std::string(400, 'y') + "\n" + "z", std::string(255, 'y') + "\r\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Copy(&c.header), "before\r\n" + c.copied + "after\r\n") << c.header.substr(0, 20);
  }
}

TEST_F(CopyHeaderTextTest, AMissingFileAddsNothing) {
  EXPECT_EQ(Copy(nullptr), "before\r\nafter\r\n");
}

// The file exists only under its upper-case name, while the copy asks for "AreaHdr.txt".
TEST_F(CopyHeaderTextTest, FindsTheFileWithoutRegardToCase) {
  dir_.WriteFile("AREAHDR.TXT", "upper\r\n");
  EXPECT_EQ(Copy(nullptr), "before\r\nupper\r\nafter\r\n");
}

}  // namespace
