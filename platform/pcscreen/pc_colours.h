// PC text colours as terminal colours. The PC's order differs from ANSI's (PC 1 blue is
// ANSI 4, PC 4 red is ANSI 1, PC 3 cyan is ANSI 6, PC 6 brown is ANSI 3); foreground 8 to
// 15 are the bright ones. Blink is ignored.
//
// A terminal gets the PC's colours as closely as it can show them: the palette's own
// 24-bit values on a terminal that takes them, the nearest entries of the 256-colour
// palette's cube and grey ramp on one that has 256 colours (so brown is brown, whatever
// the terminal's first sixteen colours look like), and the sixteen ANSI colours otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The PC text palette as a VGA shows it. Brown (6) is the one colour that is not a plain
// mix of the low and high intensities.
inline constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xAA},  // 1 blue
    {0x00, 0xAA, 0x00},  // 2 green
    {0x00, 0xAA, 0xAA},  // 3 cyan
    {0xAA, 0x00, 0x00},  // 4 red
    {0xAA, 0x00, 0xAA},  // 5 magenta
    {0xAA, 0x55, 0x00},  // 6 brown
    {0xAA, 0xAA, 0xAA},  // 7 light grey
    {0x55, 0x55, 0x55},  // 8 dark grey
    {0x55, 0x55, 0xFF},  // 9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
}};

// How many colours a terminal shows (see platform/terminal/terminal_database.h). None: no colour
// sequence at all.
enum class ColourDepth { None, Ansi16, Palette256, TrueColour };

// The entry 16..255 of the 256-colour palette nearest to `colour` by squared distance
// (the 6x6x6 cube, levels 0, 95, 135, 175, 215, 255, and the grey ramp 8, 18 .. 238);
// a tie goes to the lower entry. Entries 0..15 are left out: their colours are the
// terminal's choice.
constexpr int Nearest256(Rgb colour) {
  constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
  const auto level = [&](int entry) -> Rgb {
    if (entry >= 232) {
      const auto grey = static_cast<std::uint8_t>(8 + 10 * (entry - 232));
      return {grey, grey, grey};
    }
    const int cube = entry - 16;
    return {static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(cube / 36)]),
            static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(cube / 6 % 6)]),
            static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(cube % 6)])};
  };
  const auto distance = [&](Rgb other) {
    const int r = colour.red - other.red;
    const int g = colour.green - other.green;
    const int b = colour.blue - other.blue;
    return r * r + g * g + b * b;
  };
  int best = 16;
  int bestDistance = distance(level(16));
  for (int entry = 17; entry < 256; ++entry) {
    const int d = distance(level(entry));
    if (d < bestDistance) {
      best = entry;
      bestDistance = d;
    }
  }
  return best;
}

// The ANSI colour number 0..7 of PC colour `pc` 0..15 (the low three bits).
int AnsiColour(int pc);

// The SGR sequence that sets foreground `fg` (0..15) and background `bg` (0..7, higher
// values taken modulo 8: blink is ignored), starting from a reset. At Ansi16 it is the
// ANSI colour pair, e.g. "\x1b[0;33;43m" or "\x1b[0;93;43m"; at Palette256 the nearest
// palette entries, e.g. "\x1b[0;38;5;227;48;5;130m"; at TrueColour the PC's own values,
// e.g. "\x1b[0;38;2;255;255;85;48;2;170;85;0m"; at None nothing.
std::string SgrForColours(int fg, int bg, ColourDepth depth);

// The Ansi16 sequence.
std::string SgrForColours(int fg, int bg);

}  // namespace platform
