// Code page 437 screen glyphs as UTF-8: all 256 codes, the control codes' glyphs
// included (00h a blank, 01h ☺ ... 1Fh ▼, 7Fh ⌂). Used only where bytes are drawn.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

std::string_view Cp437Glyph(std::uint8_t code);

}  // namespace platform
