#include "boarddata/text_utils.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace boarddata {

namespace {

// Every text argument is a text of capacity 255: a longer view is first cut to that.
std::string_view AsShortText(std::string_view text) {
  return text.substr(0, std::min(text.size(), ShortText::kMaxCapacity));
}

char UpperCase(char letter) {
  return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

int DigitValue(char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hexadecimal) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

ShortText Strip(char mode, char ch, std::string_view text) {
  std::string_view work = AsShortText(text);
  switch (UpperCase(mode)) {
    case 'L':
      while (!work.empty() && work.front() == ch) work.remove_prefix(1);
      break;
    case 'R':
      while (!work.empty() && work.back() == ch) work.remove_suffix(1);
      break;
    case 'B':
      while (!work.empty() && work.front() == ch) work.remove_prefix(1);
      while (!work.empty() && work.back() == ch) work.remove_suffix(1);
      break;
    case 'A': {
      // Every occurrence goes; the other bytes keep their order.
      std::array<char, ShortText::kMaxCapacity> kept;
      std::size_t count = 0;
      for (char c : work)
        if (c != ch) kept[count++] = c;
      return ShortText::Of(std::string_view(kept.data(), count));
    }
    default:
      break;  // any other letter removes nothing
  }
  return ShortText::Of(work);
}

ShortText LongToText(std::int64_t value) {
  // The magnitude is taken unsigned, so the most negative value needs no special case.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char text[21];
  std::size_t length = 0;
  if (value < 0) text[length++] = '-';
  while (count > 0) text[length++] = digits[--count];
  return ShortText::Of(std::string_view(text, length));
}

NumberReading ReadNumberText(std::string_view text) {
  NumberReading reading;
  const std::string_view work = AsShortText(text);
  std::size_t i = 0;
  // Only the blank is skipped; a tab in front already makes the text no number.
  while (i < work.size() && work[i] == ' ') ++i;
  bool negative = false;
  if (i < work.size() && (work[i] == '+' || work[i] == '-')) {
    negative = work[i] == '-';
    ++i;
  }
  bool hexadecimal = false;
  if (i < work.size() && work[i] == '$') {
    hexadecimal = true;
    ++i;
  }
  reading.hexadecimal = hexadecimal;
  if (i == work.size()) return reading;  // no digit at all

  // Decimal stops at the largest positive value, so -2147483648 has no decimal form;
  // hexadecimal takes any value of 32 bits, leading zeros not counting.
  const std::uint64_t limit = hexadecimal ? 0xFFFFFFFFu : 0x7FFFFFFFu;
  const unsigned base = hexadecimal ? 16 : 10;
  std::uint64_t value = 0;
  bool beyond = false;
  for (; i < work.size(); ++i) {
    const int digit = DigitValue(work[i], hexadecimal);
    if (digit < 0) return reading;  // the digits must run to the very end
    // Past the limit the digits are only checked, so the text can be told out of range.
    if (!beyond) value = value * base + static_cast<unsigned>(digit);
    if (value > limit) beyond = true;
  }
  if (beyond) {
    reading.outOfRange = true;
    return reading;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;  // two's complement in 32 bits: -$80000000 stays itself
  reading.value = static_cast<std::int32_t>(bits);
  return reading;
}

std::optional<std::int32_t> ReadNumber(std::string_view text) {
  return ReadNumberText(text).value;
}

std::int32_t TextToLong(std::string_view text) {
  return ReadNumber(text).value_or(0);
}

std::int16_t TextToInt(std::string_view text) {
  // The low 16 bits, without a range check: 70000 reads as 4464.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(TextToLong(text)));
}

}  // namespace boarddata
