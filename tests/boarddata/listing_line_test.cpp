#include "boarddata/listing_line.h"

#include <gtest/gtest.h>

#include <string>

#include "boarddata/text_utils.h"

namespace boarddata {
namespace {

// A line with `field` starting in column 15 (after 14 bytes of a file name), then a
// date and a description as a listing has them.
std::string Entry(std::string_view field) {
  return std::string("FILENAME.ZIP  ") + std::string(field) + "  01-02-93  A file";
}

TEST(SizeValue, SizeFieldCases) {
  static constexpr struct {
    const char* line;
    std::int32_t want;
  } kCases[] = {
      {"FILENAME.ZIP      512  01-02-93  A file", 512},      // four blanks, 512
      {"FILENAME.ZIP  1234567  01-02-93  A file", 1234567},  // the field filled
      {"FILENAME.ZIP 12345678  01-02-93  A file", 2345678},  // column 14 is outside
      {"FILENAME.ZIP     -500  01-02-93  A file", -500},     // three blanks, -500
      {"FILENAME.ZIP  12 345   01-02-93  A file", 0},        // not a number
      {"                       | a description line", 0},    // blanks in 15..21
      {"FILENAME.ZIP  512  7  01-02-93", 0},                 // inner blank
      {"FILENAME.ZIP  $1F     ", 31},                        // the number rule's hex
      {"FILENAME.ZIP   +42   ", 42},
      {"FILENAME.ZIP  0000000", 0},
      {"FILENAME.ZIP    1,024", 0},
      {"FILENAME.ZIP  \t   512", 0},  // a tab is no blank
      {"FILENAME.ZIP  12", 12},       // line ends inside the field
      {"FILENAME.ZIP  ", 0},          // line ends before it
      {"FILENAME.ZIP", 0},
      {"", 0},
      {"  Header   @X0E  99", 0},  // colour code in the field
  };
  for (const auto& c : kCases) EXPECT_EQ(SizeValue(c.line), c.want) << "'" << c.line << "'";
}

TEST(SizeValue, AgreesWithTextToLongOfTheStrippedField) {
  const char* fields[] = {"    512", "1234567", "   -500", "12 345 ", "       ",
                          "  $FFFF", "+1     ", "-0     ", "  -    ", "   0001",
                          "9999999", "   12a ", " 1 2 3 ", "$     ",  "\x1a    5"};
  for (const char* field : fields) {
    const std::string line = Entry(field);
    const std::string padded = (std::string(field) + "       ").substr(0, 7);
    EXPECT_EQ(SizeValue(line), TextToLong(Strip('B', ' ', padded).View())) << "'" << field << "'";
  }
  // Short lines: the missing columns count as blanks.
  const std::string full = "FILENAME.ZIP    123456";
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const std::string line = full.substr(0, length);
    std::string padded = line + std::string(21, ' ');
    padded = padded.substr(14, 7);
    EXPECT_EQ(SizeValue(line), TextToLong(Strip('B', ' ', padded).View())) << "'" << line << "'";
  }
}

TEST(SizeValue, AgreesWithTextToLongOverRandomFields) {
  // The field is read eight bytes at once: bytes next to a blank or a digit in value (a
  // blank or a digit with the top bit set, control bytes) must not pass for one.
  static constexpr char kBytes[] = {' ', '0', '1',    '5',    '9',    '-',    '+',    '$',    'A',
                                    '/', ':', '\x10', '\x80', '\xA0', '\xB0', '\xB9', '\xFF', '\t'};
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int n = 0; n < 200000; ++n) {
    std::string field(7, ' ');
    // Blanks and digits most of the time, as listings have them.
    for (char& c : field)
      c = next() % 4 != 0 ? (next() % 2 != 0 ? ' ' : static_cast<char>('0' + next() % 10))
                          : kBytes[next() % sizeof kBytes];
    const std::string line = Entry(field).substr(0, 14 + next() % 12);
    std::string padded = (line + std::string(21, ' ')).substr(14, 7);
    ASSERT_EQ(SizeValue(line), TextToLong(Strip('B', ' ', padded).View())) << "'" << line << "'";
  }
}

TEST(ListingLine, FileEntryTests) {
  const std::string positive = Entry("    512");
  const std::string negative = Entry("   -500");
  const std::string zero = Entry("      0");
  const std::string text = "  A line of header text with no size at all";
  EXPECT_TRUE(StartsFileEntries(positive));
  EXPECT_TRUE(StartsFileEntries(negative));  // a negative size also starts the entries
  EXPECT_FALSE(StartsFileEntries(zero));
  EXPECT_FALSE(StartsFileEntries(text));
}

}  // namespace
}  // namespace boarddata
