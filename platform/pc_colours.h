// PC text colours as terminal colours. The PC's order differs from ANSI's (PC 1 blue is
// ANSI 4, PC 4 red is ANSI 1, PC 3 cyan is ANSI 6, PC 6 brown is ANSI 3); foreground 8 to
// 15 are the bright ones. Blink is ignored.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The ANSI colour number 0..7 of PC colour `pc` 0..15 (the low three bits).
int AnsiColour(int pc);

// The SGR sequence that sets foreground `fg` (0..15) and background `bg` (0..7), starting
// from a reset, e.g. "\x1b[0;33;43m" or "\x1b[0;93;43m".
std::string SgrForColours(int fg, int bg);

// The same for a screen attribute byte (background in bits 4..6, foreground in 0..3).
inline std::string SgrForAttribute(std::uint8_t attr) {
  return SgrForColours(attr & 0x0F, (attr >> 4) & 0x07);
}

}  // namespace platform
