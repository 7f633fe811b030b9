#include "boarddata/listing_line.h"

#include <bit>
#include <cstring>

#include "boarddata/text_utils.h"

namespace boarddata {

namespace {

constexpr std::size_t kSizeFieldFirst = 15;  // columns counted from 1
constexpr std::size_t kSizeFieldLast = 21;
constexpr std::size_t kSizeFieldWidth = kSizeFieldLast - kSizeFieldFirst + 1;

// The value of a field of plain digits, with blanks at both ends dropped, as TextToLong
// reads it; anything else goes to TextToLong.
std::int32_t FieldValue(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  // The field is at most 7 characters: plain digits cannot overflow and read the same as
  // TextToLong reads them.
  std::int32_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return TextToLong(field);
    value = value * 10 + (c - '0');
  }
  return value;
}

// `byte` in each of the seven bytes that hold the columns (byte n: column 15 + n).
constexpr std::uint64_t kEach(std::uint8_t byte) {
  return 0x0001010101010101 * byte;
}

}  // namespace

std::int32_t SizeValue(std::string_view line) {
  // Runs for every line of every listing. The columns a short line lacks are blanks, and
  // blanks at both ends are dropped anyway, so the field is simply the part of columns
  // 15..21 the line has, stripped.
  if (line.size() < kSizeFieldFirst) return 0;
  if (line.size() < kSizeFieldLast) return FieldValue(line.substr(kSizeFieldFirst - 1));
  // The usual fields, all blanks or digits behind blanks, are read from the seven bytes
  // at once, without a branch per byte.
  // One load of eight bytes ending with column 21 (the line has it), column 14 dropped.
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t field = 0;
  std::memcpy(&field, line.data() + kSizeFieldFirst - 2, sizeof field);
  field >>= 8;
  // 80h in each byte that is a blank.
  const std::uint64_t x = field ^ kEach(' ');
  const std::uint64_t blanks = ~(((x & kEach(0x7F)) + kEach(0x7F)) | x | kEach(0x7F)) & kEach(0x80);
  if (blanks == kEach(0x80)) return 0;
  // Blanks only in front of the first byte that is none.
  const std::uint64_t others = ~blanks & kEach(0x80);
  const std::uint64_t first = others & (0 - others);
  if ((blanks & ~(first - 1)) != 0)
    return FieldValue(line.substr(kSizeFieldFirst - 1, kSizeFieldWidth));
  // Leading blanks read as zeros; then every byte must be a digit.
  const std::uint64_t digits = field | (blanks >> 3);
  if ((digits & kEach(0xF0)) != kEach(0x30) ||
      (((digits & kEach(0x0F)) + kEach(0x06)) & kEach(0xF0)) != 0)
    return FieldValue(line.substr(kSizeFieldFirst - 1, kSizeFieldWidth));
  // Eight digits, a zero in front of the seven, each pair, then each four, then all, as
  // numbers.
  std::uint64_t value = (digits << 8) | '0';
  value = (value & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
  value = (value & 0x00FF00FF00FF00FF) * 6553601 >> 16;
  value = (value & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
  return static_cast<std::int32_t>(value);
}

}  // namespace boarddata
