/*
 * Pins how a length-limited byte string handles text that does not fit: constructing, assigning
 * and appending cut at the capacity without an error and keep the leading bytes.
 */
#include "boarddata/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace boarddata {
namespace {

TEST(ShortText, StoringALongerTextKeepsItsFirstBytes) {
  ShortText name(30, std::string(40, 'x') + "tail");
  EXPECT_EQ(name.Length(), 30u);
  EXPECT_EQ(name.View(), std::string(30, 'x'));

  name.Assign("short");
  EXPECT_EQ(name.View(), "short");
  name.Assign(std::string(31, 'y'));
  EXPECT_EQ(name.View(), std::string(30, 'y'));
}

TEST(ShortText, AppendStopsAtTheCapacity) {
  ShortText text(10, "Main");
  text.Append(" Conference Uploads");
  EXPECT_EQ(text.View(), "Main Confe");
  text.Append("more");
  EXPECT_EQ(text.View(), "Main Confe");

  // 250 bytes are held, so 255 - 250 = 5 of the ten digits still fit.
  ShortText full = ShortText::Of(std::string(250, 'a'));
  full.Append("0123456789");
  EXPECT_EQ(full.Length(), 255u);
  EXPECT_EQ(full.View().substr(250), "01234");
}

TEST(ShortText, AppendingItselfDoublesTheText) {
  // The argument is a view of the very text being extended, so Append must take only the two bytes
  // present before it grows.
  ShortText text = ShortText::Of("ab");
  text.Append(text.View());
  EXPECT_EQ(text.View(), "abab");
}

TEST(ShortText, CapacityIsHeldBetween1And255) {
  EXPECT_EQ(ShortText(0).Capacity(), 1u);
  EXPECT_EQ(ShortText(1000, std::string(300, 'z')).Length(), 255u);
  EXPECT_EQ(ShortText().Capacity(), 255u);
}

TEST(ShortText, AnyByteValueIsKeptAndEqualityIsByteForByte) {
  // The length is given because the literal starts with a NUL, which would otherwise end it at
  // once.
  const std::string bytes("\x00\x1a\r\n\xb3\xff", 6);
  ShortText text = ShortText::Of(bytes);
  EXPECT_EQ(text.Length(), 6u);
  EXPECT_EQ(text.View(), bytes);
  // At counts from 1: position 2 is the byte behind the NUL.
  EXPECT_EQ(text.At(2), '\x1a');
  EXPECT_EQ(text.At(5), '\xb3');

  EXPECT_TRUE(ShortText::Of("Dir1") == ShortText(30, "Dir1"));
  EXPECT_FALSE(ShortText::Of("Dir1") == ShortText::Of("DIR1"));  // letter case counts
  EXPECT_FALSE(ShortText::Of("Dir1") == ShortText::Of("Dir1 "));
  EXPECT_TRUE(ShortText::Of("") == std::string_view());
}

}  // namespace
}  // namespace boarddata
