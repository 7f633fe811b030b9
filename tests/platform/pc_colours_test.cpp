#include "platform/pcscreen/pc_colours.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(PcPalette, IsTheVgaTextPaletteWithBrown) {
  // Every colour but brown is a mix of 0x00/0xAA per channel and 0x55 more for the
  // bright half; brown has half its green.
  for (int pc = 0; pc < 16; ++pc) {
    const int bright = pc >= 8 ? 0x55 : 0;
    Rgb want{static_cast<std::uint8_t>(((pc & 4) != 0 ? 0xAA : 0) + bright),
             static_cast<std::uint8_t>(((pc & 2) != 0 ? 0xAA : 0) + bright),
             static_cast<std::uint8_t>(((pc & 1) != 0 ? 0xAA : 0) + bright)};
    if (pc == 6) want.green = 0x55;
    EXPECT_EQ(kPcPalette[static_cast<std::size_t>(pc)], want) << pc;
  }
}

TEST(PcPalette, Nearest256Entries) {
  static constexpr struct {
    Rgb colour;
    int want;
  } kCases[] = {
      // The PC's colours: the cube for the colours, the grey ramp for the two greys.
      {{0x00, 0x00, 0x00}, 16},
      {{0x00, 0x00, 0xAA}, 19},
      {{0x00, 0xAA, 0x00}, 34},
      {{0x00, 0xAA, 0xAA}, 37},
      {{0xAA, 0x00, 0x00}, 124},
      {{0xAA, 0x00, 0xAA}, 127},
      {{0xAA, 0x55, 0x00}, 130},  // brown, #af5f00
      {{0xAA, 0xAA, 0xAA}, 248},  // #a8a8a8 beats the cube's #afafaf
      {{0x55, 0x55, 0x55}, 240},
      {{0x55, 0x55, 0xFF}, 63},
      {{0x55, 0xFF, 0x55}, 83},
      {{0x55, 0xFF, 0xFF}, 87},
      {{0xFF, 0x55, 0x55}, 203},
      {{0xFF, 0x55, 0xFF}, 207},
      {{0xFF, 0xFF, 0x55}, 227},
      {{0xFF, 0xFF, 0xFF}, 231},  // the cube's white, not the ramp's lightest grey
      // Other colours.
      {{0x80, 0x80, 0x80}, 244},  // exactly on the ramp
      {{0x5F, 0x87, 0x00}, 64},   // exactly on the cube
      {{0x0A, 0x0A, 0x0A}, 232},  // the ramp's darkest beats the cube's black
      {{0xEE, 0xEE, 0xEE}, 255},
      {{0x73, 0x00, 0x00}, 52},  // 115 is as near 95 as 135: the lower entry
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Nearest256(c.colour), c.want)
        << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue};
  }
}

TEST(PcColoursSgr, AtEachDepth) {
  static constexpr struct {
    int fg;
    int bg;
    ColourDepth depth;
    const char* want;
  } kCases[] = {
      {14, 6, ColourDepth::None, ""},
      {14, 6, ColourDepth::Ansi16, "\x1b[0;93;43m"},
      {14, 6, ColourDepth::Palette256, "\x1b[0;38;5;227;48;5;130m"},
      {14, 6, ColourDepth::TrueColour, "\x1b[0;38;2;255;255;85;48;2;170;85;0m"},
      {7, 0, ColourDepth::Palette256, "\x1b[0;38;5;248;48;5;16m"},
      {7, 0, ColourDepth::TrueColour, "\x1b[0;38;2;170;170;170;48;2;0;0;0m"},
      {9, 4, ColourDepth::Palette256, "\x1b[0;38;5;63;48;5;124m"},
      {9, 4, ColourDepth::TrueColour, "\x1b[0;38;2;85;85;255;48;2;170;0;0m"},
      // Background 8 to 15 is blink, ignored: the low colour.
      {15, 9, ColourDepth::Palette256, "\x1b[0;38;5;231;48;5;19m"},
      {15, 9, ColourDepth::TrueColour, "\x1b[0;38;2;255;255;255;48;2;0;0;170m"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SgrForColours(c.fg, c.bg, c.depth), c.want)
        << c.fg << " on " << c.bg << " at depth " << static_cast<int>(c.depth);
  }
}

TEST(PcColoursSgr, Ansi16IsTheTwoArgumentForm) {
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 16; ++bg) {
      EXPECT_EQ(SgrForColours(fg, bg, ColourDepth::Ansi16), SgrForColours(fg, bg & 0x07))
          << fg << " on " << bg;
    }
  }
}

}  // namespace
}  // namespace platform
