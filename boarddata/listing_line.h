// The listing line model: the size field (columns 15 to 21), its value, and the two
// tests made on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace boarddata {

constexpr std::size_t kListingLineCapacity = 80;

// The size field with blanks removed at both ends, read by TextToLong; columns a short
// line lacks count as blanks.
std::int32_t SizeValue(std::string_view line);

// Not 0: the line starts the file entries (a negative value too). Told on the value as
// well, for a caller that has it already.
inline bool StartsFileEntries(std::int32_t sizeValue) {
  return sizeValue != 0;
}
inline bool StartsFileEntries(std::string_view line) {
  return StartsFileEntries(SizeValue(line));
}
// A line whose size value (SizeValue) is greater than 0 counts as a file. The counting
// needs the value for the byte sum as well, so the rule is told on the value.
inline bool CountsAsFile(std::int32_t sizeValue) {
  return sizeValue > 0;
}

}  // namespace boarddata
