#include "boarddata/short_text.h"

#include <algorithm>
#include <cstring>

namespace boarddata {

namespace {

// Capacities outside 1..255 are not meant to occur; they are held to that range so a
// text can never outgrow its storage.
std::size_t ClampCapacity(std::size_t capacity) {
  return std::clamp<std::size_t>(capacity, 1, ShortText::kMaxCapacity);
}

}  // namespace

ShortText::ShortText(std::size_t capacity) : capacity_(ClampCapacity(capacity)) {}

ShortText::ShortText(std::size_t capacity, std::string_view text)
    : capacity_(ClampCapacity(capacity)) {
  Assign(text);
}

void ShortText::Assign(std::string_view text) {
  // A longer text keeps its first bytes; that is the rule, not an error.
  length_ = std::min(text.size(), capacity_);
  if (length_ > 0) std::memmove(bytes_.data(), text.data(), length_);
}

ShortText& ShortText::Append(std::string_view text) {
  const std::size_t room = capacity_ - length_;
  const std::size_t taken = std::min(text.size(), room);
  // memmove: the appended text may be a view of this very text.
  if (taken > 0) std::memmove(bytes_.data() + length_, text.data(), taken);
  length_ += taken;
  return *this;
}

}  // namespace boarddata
