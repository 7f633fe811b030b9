/*
 * Reads cells of a Screen through its At, turning a row's characters into a string or returning
 * one cell's attribute.
 */
#include "tests/support/screen_text.h"

namespace testsupport {

std::string RawRow(const platform::Screen& screen, int row) {
  std::string text;
  // Columns count from 1, so the last one is kColumns itself.
  for (int column = 1; column <= platform::Screen::kColumns; ++column)
    text.push_back(static_cast<char>(screen.At(column, row).ch));
  return text;
}

std::string RowText(const platform::Screen& screen, int row) {
  std::string text = RawRow(screen, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::uint8_t AttrAt(const platform::Screen& screen, int column, int row) {
  return screen.At(column, row).attr;
}

}  // namespace testsupport
