#include "rebuilder/status_box.h"

#include <algorithm>
#include <array>

#include "boarddata/text_utils.h"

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

void ShowLineProgress(platform::Console& console, std::string_view words, std::int64_t number) {
  // "Writing Line " and a 64-bit number fit easily; words longer than that never occur.
  std::array<char, 64> text;
  const std::size_t wordLength = std::min(words.size(), text.size() - 20);
  std::copy_n(words.data(), wordLength, text.data());
  const boarddata::ShortText digits = boarddata::LongToText(number);
  std::copy_n(digits.View().data(), digits.Length(), text.data() + wordLength);
  console.GoToXY(kProgressColumn, kProgressRow);
  console.WriteLine({text.data(), wordLength + digits.Length()});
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
