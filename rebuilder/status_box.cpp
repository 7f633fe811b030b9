#include "rebuilder/status_box.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace rebuilder {

void ShowBoxRow(platform::Console& console, int row, std::string_view first,
                std::string_view second, std::string_view third, std::string_view fourth) {
  console.GoToXY(1, row);
  console.WriteLine(kStatusBlankLine.View());
  console.GoToXY(1, row);
  // Written piece by piece: a text that reaches column 80 wraps on the console the same
  // way as one joined text would.
  console.Write(first);
  console.Write(second);
  console.Write(third);
  console.Write(fourth);
  console.WriteLine();
}

namespace {

// "00" to "99": the progress number is written two digits at a step.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

}  // namespace

void ShowLineProgress(platform::Console& console, std::string_view words, std::int64_t number) {
  // Called for the lines of every listing as they are read: the text is composed on the stack
  // from its end, the digits first and the words in front of them, without any text
  // object in between. A 64-bit number takes at most 20 characters with its sign.
  std::array<char, 64> text;
  std::size_t first = text.size();
  // The magnitude is taken unsigned, so the most negative value needs no special case.
  std::uint64_t magnitude =
      number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  while (magnitude >= 100) {
    const std::size_t pair = 2 * static_cast<std::size_t>(magnitude % 100);
    magnitude /= 100;
    first -= 2;
    text[first] = kDigitPairs[pair];
    text[first + 1] = kDigitPairs[pair + 1];
  }
  if (magnitude >= 10) {
    const std::size_t pair = 2 * static_cast<std::size_t>(magnitude);
    first -= 2;
    text[first] = kDigitPairs[pair];
    text[first + 1] = kDigitPairs[pair + 1];
  } else {
    text[--first] = static_cast<char>('0' + magnitude);
  }
  if (number < 0) text[--first] = '-';
  // Longer words than fit beside the longest number are cut; none of the box's are.
  const std::size_t wordLength = std::min(words.size(), text.size() - 20);
  first -= wordLength;
  std::copy_n(words.data(), wordLength, text.data() + first);
  console.GoToXY(kProgressColumn, kProgressRow);
  console.WriteLine({text.data() + first, text.size() - first});
}

LineProgress::LineProgress(platform::Console& console, std::string_view words)
    : console_(console), wordLength_(std::min<std::size_t>(words.size(), kMaxWords)) {
  std::copy_n(words.data(), wordLength_, text_.data());
  // Words with a control character would not stand cell by cell where they are written;
  // none of the box's have one, but such words always go the whole way.
  for (std::size_t i = 0; i < wordLength_; ++i) {
    const char c = text_[i];
    if (c == '\a' || c == '\b' || c == '\n' || c == '\r') plainWords_ = false;
  }
}

void LineProgress::Show(std::int64_t number) {
  // shown_ holds only for a positive number_, so the difference cannot overflow.
  const bool follows = shown_ && number > number_ && number - number_ == 1 &&
                       console_.WhereX() == cursorColumn_ && console_.WhereY() == cursorRow_ &&
                       console_.TextAttr() == attr_;
  if (follows) {
    // Count up in the decimal digits behind the words: trailing nines become zeros and
    // the digit before them goes up by one; all nines give a digit more. The text must
    // still end before column 80, where a glyph would wrap the line.
    char* digits = text_.data() + wordLength_;
    std::size_t position = digitCount_;
    while (position > 0 && digits[position - 1] == '9') --position;
    const std::size_t count = position > 0 ? digitCount_ : digitCount_ + 1;
    const std::size_t length = wordLength_ + count;
    if (count <= kMaxDigits && kProgressColumn + length - 1 < platform::Screen::kColumns) {
      for (std::size_t i = position; i < digitCount_; ++i) digits[i] = '0';
      std::size_t changed = 0;
      if (position > 0) {
        ++digits[position - 1];
        changed = position - 1;
      } else {
        digits[0] = '1';
        digits[digitCount_] = '0';
      }
      digitCount_ = count;
      number_ = number;
      // What GoToXY and WriteLine do with this text, through the console's fast path:
      // only the digits that changed are put on the screen (the rest of the text stands
      // there already), a byte or two per line.
      console_.RewriteLine(kProgressColumn, kProgressRow, {text_.data(), length},
                           wordLength_ + changed);
      return;
    }
  }
  ShowLineProgress(console_, {text_.data(), wordLength_}, number);
  // Only positive numbers are counted up in place, and only after a text that was
  // written on row 8 whose line ended there without a scroll.
  shown_ = plainWords_ && number > 0 && console_.GetScreen().Rows() > kProgressRow &&
           console_.WhereX() == 1 && console_.WhereY() == kProgressRow + 1;
  number_ = number;
  if (shown_) {
    std::array<char, kMaxDigits> reversed;
    digitCount_ = 0;
    for (auto magnitude = static_cast<std::uint64_t>(number); magnitude != 0; magnitude /= 10)
      reversed[digitCount_++] = static_cast<char>('0' + magnitude % 10);
    std::reverse_copy(reversed.begin(), reversed.begin() + static_cast<std::ptrdiff_t>(digitCount_),
                      text_.begin() + static_cast<std::ptrdiff_t>(wordLength_));
  }
  cursorColumn_ = console_.WhereX();
  cursorRow_ = console_.WhereY();
  attr_ = console_.TextAttr();
}

PacedLineProgress::PacedLineProgress(LineProgress& progress, std::chrono::nanoseconds frame)
    : progress_(progress), frame_(frame), shownAt_(std::chrono::steady_clock::now()) {}

void PacedLineProgress::Settle() {
  if (!pending_) return;
  pending_ = false;
  progress_.Show(latest_);
}

void PacedLineProgress::Look() {
  linesToLook_ = kLinesPerLook;
  const auto now = std::chrono::steady_clock::now();
  if (now - shownAt_ < frame_) return;
  shownAt_ = now;
  Settle();
}

void ShowPassStart(platform::Console& console, std::string_view startText, std::string_view name) {
  console.GoToXY(kProgressColumn, kProgressRow);
  console.WriteLine(startText);
  console.GoToXY(1, kProgressRow);
  console.WriteLine(kStatusShortClearer.View());
  console.GoToXY(1, kProgressRow);
  console.WriteLine(name);
}

}  // namespace rebuilder
