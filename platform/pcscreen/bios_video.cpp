#include "platform/pcscreen/bios_video.h"

#include <algorithm>

namespace platform {

BiosVideo::BiosVideo(Screen& screen, BiosOptions options) : screen_(screen), options_(options) {}

void BiosVideo::Interrupt10(Registers& registers) {
  switch (registers.ah()) {
    case 0x02:
      SetCursor(registers.bh(), registers.dh(), registers.dl());
      break;
    case 0x03: {
      std::uint8_t row = 0;
      std::uint8_t column = 0;
      ReadCursor(registers.bh(), &row, &column);
      registers.set_dh(row);
      registers.set_dl(column);
      break;
    }
    case 0x06:
      ScrollUp(registers.al(), registers.bh(), registers.ch(), registers.cl(), registers.dh(),
               registers.dl());
      break;
    case 0x09:
      WriteCharAttr(registers.bh(), registers.al(), registers.bl(), registers.cx);
      break;
    case 0x11:
      if (registers.al() == 0x30) FontInformation(registers);
      break;
    default:
      // Services this machine does not offer leave the registers as they were.
      break;
  }
}

void BiosVideo::SetCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (page != 0) return;
  // The screen holds no position outside itself; the BIOS cursor is clamped to it.
  int screenColumn = std::min<int>(column + 1, Screen::kColumns);
  int screenRow = std::min<int>(row + 1, screen_.Rows());
  ScreenGuard guard(lock_);
  screen_.SetCursor(screenColumn, screenRow);
}

void BiosVideo::ReadCursor(std::uint8_t page, std::uint8_t* row, std::uint8_t* column) const {
  if (page != 0) {
    // Pages other than 0 are never written; their cursor stays in the corner.
    *row = 0;
    *column = 0;
    return;
  }
  *row = static_cast<std::uint8_t>(screen_.CursorRow() - 1);
  *column = static_cast<std::uint8_t>(screen_.CursorColumn() - 1);
}

void BiosVideo::ScrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                         std::uint8_t bottom, std::uint8_t right) {
  int lastRow = screen_.Rows() - 1;
  int lastColumn = Screen::kColumns - 1;
  int t = std::min<int>(top, lastRow);
  int l = std::min<int>(left, lastColumn);
  int b = std::min<int>(bottom, lastRow);
  int r = std::min<int>(right, lastColumn);
  if (t > b || l > r) return;
  // AL=0 blanks the window; so does a count past its height.
  ScreenGuard guard(lock_);
  screen_.ScrollUp(l + 1, t + 1, r + 1, b + 1, lines, attr);
}

void BiosVideo::WriteCharAttr(std::uint8_t page, std::uint8_t ch, std::uint8_t attr,
                              std::uint16_t count) {
  if (page != 0) return;
  // The copies run on through video memory, row after row, and stop at its end.
  int column = screen_.CursorColumn();
  int row = screen_.CursorRow();
  ScreenGuard guard(lock_);
  for (std::uint16_t i = 0; i < count && row <= screen_.Rows(); ++i) {
    screen_.Put(column, row, Cell{ch, attr});
    if (++column > Screen::kColumns) {
      column = 1;
      ++row;
    }
  }
}

void BiosVideo::FontInformation(Registers& registers) const {
  if (!options_.fontService) return;
  registers.set_dl(static_cast<std::uint8_t>(screen_.Rows() - 1));
}

}  // namespace platform
