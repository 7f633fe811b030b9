#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/pcscreen/code_page_437.h"
#include "platform/pcscreen/pc_colours.h"

namespace {

using platform::Cp437Glyph;

// The code point of `text` when it is exactly one well-formed UTF-8 sequence, else -1.
long SingleCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = byte(0) < 0x80          ? 1
                       : (byte(0) >> 5) == 0x6 ? 2
                       : (byte(0) >> 4) == 0xE ? 3
                                               : 0;
  if (length == 0 || text.size() != length) return -1;
  long cp = length == 1 ? byte(0) : length == 2 ? (byte(0) & 0x1F) : (byte(0) & 0x0F);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  long minimum = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;  // no overlong forms
  if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

TEST(CodePage437Test, SpotChecks) {
  static constexpr struct {
    std::uint8_t code;
    const char* want;
  } kCases[] = {
      {0x00, " "}, {0x01, "☺"},        {0x02, "☻"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},
      {0x1A, "→"}, {0x1B, "←"},        {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"},
      {0x7F, "⌂"}, {0x80, "Ç"},        {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"},
      {0xC4, "─"}, {0xC9, "╔"},        {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"},
      {0xFE, "■"}, {0xFF, "\xC2\xA0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Cp437Glyph(c.code), c.want) << std::hex << int(c.code);
}

TEST(CodePage437Test, EveryCodeIsOneCodePoint) {
  std::set<long> seen;
  for (int code = 0; code < 256; ++code) {
    long cp = SingleCodePoint(Cp437Glyph(static_cast<std::uint8_t>(code)));
    EXPECT_GE(cp, 0x20) << "code " << code;  // no control characters reach the terminal
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(cp, code);
    }
    seen.insert(cp);
  }
  // 00h and 20h share the blank; every other glyph is its own.
  EXPECT_EQ(seen.size(), 255u);
}

// The whole chart, row by row as it is printed, against the table the glyphs come from.
TEST(CodePage437Test, EveryRowIsTheCodeChartsRow) {
  static constexpr const char* kRows[16] = {
      " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",         // 00h
      "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",         // 10h
      " !\"#$%&'()*+,-./",        // 20h
      "0123456789:;<=>?",         // 30h
      "@ABCDEFGHIJKLMNO",         // 40h
      "PQRSTUVWXYZ[\\]^_",        // 50h
      "`abcdefghijklmno",         // 60h
      "pqrstuvwxyz{|}~⌂",         // 70h
      "ÇüéâäàåçêëèïîìÄÅ",         // 80h
      "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",         // 90h
      "áíóúñÑªº¿⌐¬½¼¡«»",         // A0h
      "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",         // B0h
      "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",         // C0h
      "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",         // D0h
      "αßΓπΣσµτΦΘΩδ∞φε∩",         // E0h
      "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xC2\xA0",  // F0h
  };
  for (int row = 0; row < 16; ++row) {
    std::string glyphs;
    for (int column = 0; column < 16; ++column)
      glyphs += Cp437Glyph(static_cast<std::uint8_t>(row * 16 + column));
    EXPECT_EQ(glyphs, kRows[row]) << "row " << std::hex << row * 16;
  }
}

TEST(PcColoursTest, PcOrderToAnsiOrder) {
  static constexpr int kWant[16] = {0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(platform::AnsiColour(pc), kWant[pc]) << pc;
}

TEST(PcColoursTest, SgrSequences) {
  EXPECT_EQ(platform::SgrForColours(6, 6), "\x1b[0;33;43m");
  EXPECT_EQ(platform::SgrForColours(14, 6), "\x1b[0;93;43m");
  EXPECT_EQ(platform::SgrForColours(7, 0), "\x1b[0;37;40m");
  EXPECT_EQ(platform::SgrForColours(8, 1), "\x1b[0;90;44m");
}

}  // namespace
