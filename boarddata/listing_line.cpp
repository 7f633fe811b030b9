#include "boarddata/listing_line.h"

#include "boarddata/text_utils.h"

namespace boarddata {

namespace {

constexpr std::size_t kSizeFieldFirst = 15;  // columns counted from 1
constexpr std::size_t kSizeFieldLast = 21;

}  // namespace

std::int32_t SizeValue(std::string_view line) {
  // Runs for every line of every listing, so it works on the view in place: the columns
  // a short line lacks are blanks, and blanks at both ends are dropped anyway, so the
  // field is simply the part of columns 15..21 the line has, stripped.
  if (line.size() < kSizeFieldFirst) return 0;
  std::string_view field = line.substr(kSizeFieldFirst - 1, kSizeFieldLast - kSizeFieldFirst + 1);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  // The field is at most 7 characters: plain digits, the usual case, cannot overflow and
  // read the same as TextToLong reads them; anything else goes to TextToLong.
  std::int32_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return TextToLong(field);
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace boarddata
