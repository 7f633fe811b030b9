// Small builders of the strings tests feed to the code under test.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// Bytes of every value, in a pattern that does not repeat at block boundaries.
inline std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// `count` copies of `glyph` (a character's bytes) in a row.
inline std::string Repeat(const std::string& glyph, int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += glyph;
  return text;
}

}  // namespace testsupport
