/*
 * Runs tables of inputs through helpers that strip a character from a text, write a 64-bit number
 * in decimal and read a number from text. The readers answer malformed or too large input with 0
 * and no error, so a caller cannot tell it from a real zero. Text arguments are cut to 255 bytes
 * before they are looked at, which can change the number that is read.
 */
#include "boarddata/text_utils.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace boarddata {
namespace {

TEST(Strip, ModesOnATable) {
  static constexpr struct {
    char mode;
    const char* in;
    const char* want;
  } kCases[] = {
      {'L', "  a b  ", "a b  "},
      {'R', "  a b  ", "  a b"},
      {'B', "  a b  ", "a b"},
      {'b', "  a b  ", "a b"},  // the letter's case does not matter
      {'l', "  a b  ", "a b  "},
      {'r', "  a b  ", "  a b"},
      {'A', "a b  c", "abc"},
      {'a', " a b  c ", "abc"},
      {'X', "  a b  ", "  a b  "},  // any other letter removes nothing
      {' ', "  a  ", "  a  "},
      {'B', "     ", ""},
      {'A', "     ", ""},
      {'L', "", ""},
      {'R', "", ""},
      {'B', "", ""},
      {'A', "", ""},
      {'B', "\tx\t", "\tx\t"},  // only the given character goes
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Strip(c.mode, ' ', c.in).View(), c.want) << c.mode << " '" << c.in << "'";
}

TEST(Strip, RemovesTheGivenCharacterOnly) {
  // B stops at the first other character from each end, so the inner star stays; A also takes that
  // one.
  EXPECT_EQ(Strip('B', '*', "**a*b**").View(), "a*b");
  EXPECT_EQ(Strip('A', '*', "**a*b**").View(), "ab");
  EXPECT_EQ(Strip('A', 'a', "AaAa").View(), "AA");  // no case folding of the character
}

TEST(Strip, ResultHasCapacity255) {
  const std::string full(255, 'k');
  ShortText same = Strip('A', ' ', full);
  EXPECT_EQ(same.View(), full);
  EXPECT_EQ(same.Capacity(), 255u);
  // A longer argument is a text of capacity 255 first.
  EXPECT_EQ(Strip('R', ' ', std::string(255, 'k') + "   tail").View(), full);
}

TEST(LongToText, Table) {
  static constexpr struct {
    std::int64_t in;
    const char* want;
  } kCases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1000000, "1000000"},
      {2147483647, "2147483647"},
      {-2147483648LL, "-2147483648"},
      {2147483648LL, "2147483648"},  // totals are kept in 64 bits
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : kCases) EXPECT_EQ(LongToText(c.in).View(), c.want) << c.in;
}

struct NumberCase {
  const char* in;
  std::int32_t want;
};

// The accepted form is blanks, an optional sign, an optional $ and then digits up to the end.
// Decimal digits are checked against 2147483647 before the sign applies. Hex digits instead fill
// 32 bits, which are then read as signed: $FFFFFFFF is -1, so -$FFFFFFFF is 1, and negating
// $80000000 wraps round to the same value.
TEST(TextToLong, NumberRule) {
  static constexpr NumberCase kCases[] = {
      {"", 0},
      {"0", 0},
      {"12", 12},
      {"   12", 12},
      {"12 ", 0},  // digits must run to the end
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {"  -12", -12},
      {"- 12", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"-$", 0},
      {"   ", 0},
      {"\t5", 0},  // only blanks are skipped
      {"1,000", 0},
      {"2.5", 0},
      {"1a", 0},
      {"12 345", 0},
      {"++1", 0},
      {"0000000000000000000012", 12},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483647", -2147483647},
      {"-2147483648", 0},  // the magnitude is limited to 2147483647
      {"99999999999", 0},
      {"$1F", 31},
      {"$1f", 31},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$100000000", 0},
      {"$000000001", 1},
      {"$0000000000FFFFFFFF", -1},  // leading zeros do not count
      {"-$10", -16},
      {"+$10", 16},
      {"-$80000000", -2147483647 - 1},
      {"-$FFFFFFFF", 1},
      {"$-10", 0},
      {"$G", 0},
      {"1F", 0},  // hex digits need the $
      {"  $a", 10},
  };
  for (const auto& c : kCases) EXPECT_EQ(TextToLong(c.in), c.want) << "'" << c.in << "'";
}

// The number is read by the same rule and its low 16 bits are taken as signed: 70000 - 65536 =
// 4464, and 40000 - 65536 = -25536.
TEST(TextToInt, LowSixteenBitsWithoutRangeCheck) {
  static constexpr NumberCase kCases[] = {
      {"  12", 12},    {"12 ", 0},         {"+7", 7},         {"-0", 0},
      {"$1F", 31},     {"$1f", 31},        {"1,000", 0},      {"\t5", 0},
      {"70000", 4464}, {"40000", -25536},  {"65535", -1},     {"65537", 1},
      {"$A", 10},      {"-32768", -32768}, {"32768", -32768}, {"1a", 0},
      {"2.5", 0},      {"-1", -1},         {"", 0},           {"2147483648", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(TextToInt(c.in), c.want) << "'" << c.in << "'";
}

TEST(TextToLong, ArgumentIsCutTo255Bytes) {
  // 255 blanks and then digits: the digits lie beyond the text's capacity.
  EXPECT_EQ(TextToLong(std::string(255, ' ') + "5"), 0);
  // With 254 blanks the digit is byte 255, the last one kept.
  EXPECT_EQ(TextToLong(std::string(254, ' ') + "5"), 5);
}

}  // namespace
}  // namespace boarddata
