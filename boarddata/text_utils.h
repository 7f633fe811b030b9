// Stateless text operations: Strip, LongToText, TextToInt, TextToLong. None can fail;
// a text that is not a number reads as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "boarddata/short_text.h"

namespace boarddata {

// Removes `ch` as `mode` says: 'L' leading, 'R' trailing, 'B' both, 'A' every occurrence;
// the letter's case does not matter; any other letter removes nothing.
ShortText Strip(char mode, char ch, std::string_view text);

// Decimal text, a minus sign when negative, no blanks or grouping. The totals are kept in
// 64 bits, so the whole 64-bit range is written exactly (the 32-bit range as before).
ShortText LongToText(std::int64_t value);

// How a text reads under the number rule, for the diagnostics that say so.
struct NumberReading {
  std::optional<std::int32_t> value;  // nothing when the rule fails
  bool hexadecimal = false;           // '$' made the digits hexadecimal
  bool outOfRange = false;            // digits to the very end, beyond the 32-bit limits
};
NumberReading ReadNumberText(std::string_view text);

// The number rule: leading blanks only, an optional sign, '$' for hexadecimal, digits to
// the very end, the 32-bit limits; nothing when the rule fails.
std::optional<std::int32_t> ReadNumber(std::string_view text);
// The number rule: leading blanks only, an optional sign, '$' for hexadecimal, digits to
// the very end, the 32-bit limits; 0 when the rule fails.
std::int32_t TextToLong(std::string_view text);
// The low 16 bits of TextToLong, without a range check.
std::int16_t TextToInt(std::string_view text);

}  // namespace boarddata
