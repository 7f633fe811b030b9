/*
 * Changes the cells of the text screen, held row after row in one vector, and tells the observer,
 * if one is set, once the cells hold their new content. Single cells and runs are stored unchecked
 * at the caller's position, while scrolling clips its rectangle first. The cursor stays where it
 * was.
 */
#include "platform/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

Screen::Screen(int rows)
    : rows_(std::max(rows, 1)), cells_(static_cast<std::size_t>(rows_) * kColumns) {}

void Screen::Put(int column, int row, Cell cell) {
  cells_[Index(column, row)] = cell;
  Changed();
}

void Screen::PutRun(int column, int row, const std::uint8_t* bytes, std::size_t size,
                    std::uint8_t attr) {
  Cell* cell = &cells_[Index(column, row)];
  std::size_t i = 0;
  // This runs for every progress text: four cells are put together in one 64-bit word
  // (each byte spread to every other byte, the attribute in between) and stored at once.
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2) {
    // The product repeats the attribute in each odd byte: 0x1F gives 0x1F001F001F001F00.
    const std::uint64_t attributes = 0x0100010001000100u * attr;
    for (; i + 4 <= size; i += 4) {
      std::uint32_t four;
      std::memcpy(&four, bytes + i, sizeof four);
      std::uint64_t cells = four;
      // Bytes 41 42 43 44 load as 0x44434241, become 0x0000444300004241 here and
      // 0x0044004300420041 below.
      cells = (cells | (cells << 16)) & 0x0000FFFF0000FFFFu;
      cells = (cells | (cells << 8)) & 0x00FF00FF00FF00FFu;
      cells |= attributes;
      std::memcpy(static_cast<void*>(cell + i), &cells, sizeof cells);
    }
  }
  // The last zero to three cells, or the whole run where the fast path does not apply.
  for (; i < size; ++i) {
    cell[i].ch = bytes[i];
    cell[i].attr = attr;
  }
  Changed();
}

void Screen::Clear(std::uint8_t attr) {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attr});
  if (observer_ != nullptr) observer_->ScreenCleared();
}

void Screen::ScrollUp(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kColumns);
  bottom = std::min(bottom, rows_);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  const auto width = static_cast<std::ptrdiff_t>(right - left + 1);
  // Top row first, so each row is read before it is overwritten: rows 1 to 5 by 2 copy 3, 4, 5 to
  // 1, 2, 3, then 4 and 5 are blanked.
  for (int row = top; row + lines <= bottom; ++row) {
    auto from = cells_.begin() + static_cast<std::ptrdiff_t>(Index(left, row + lines));
    std::copy(from, from + width, cells_.begin() + static_cast<std::ptrdiff_t>(Index(left, row)));
  }
  for (int row = bottom - lines + 1; row <= bottom; ++row) {
    auto to = cells_.begin() + static_cast<std::ptrdiff_t>(Index(left, row));
    std::fill(to, to + width, Cell{' ', attr});
  }
  Changed();
}

}  // namespace platform
