// A text of at most N bytes (its capacity, 1 to 255), stored with its length. Storing a
// longer text keeps its first N bytes without an error. Bytes are code page 437; any
// value may occur; equality is same length and same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace boarddata {

class ShortText {
 public:
  static constexpr std::size_t kMaxCapacity = 255;

  explicit ShortText(std::size_t capacity = kMaxCapacity);
  ShortText(std::size_t capacity, std::string_view text);
  // A text of capacity 255.
  static ShortText Of(std::string_view text) { return ShortText(kMaxCapacity, text); }

  std::size_t Capacity() const { return capacity_; }
  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::string_view View() const { return {bytes_.data(), length_}; }
  std::string Str() const { return std::string(View()); }
  // The character at `position`, counted from 1 (the caller keeps it in range).
  char At(std::size_t position) const { return bytes_[position - 1]; }

  // Replaces the text, cut to the capacity.
  void Assign(std::string_view text);
  // Appends, cut to the capacity.
  ShortText& Append(std::string_view text);

  bool operator==(const ShortText& other) const { return View() == other.View(); }
  bool operator==(std::string_view other) const { return View() == other; }

 private:
  std::size_t capacity_;
  std::size_t length_ = 0;
  std::array<char, kMaxCapacity> bytes_{};
};

}  // namespace boarddata
