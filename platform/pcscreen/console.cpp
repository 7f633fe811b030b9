#include "platform/pcscreen/console.h"

#include <algorithm>
#include <cstddef>

namespace platform {

Console::Console(Screen& screen) : screen_(screen) {}

void Console::Show(ScreenLock* lock, ConsoleStream* stream) {
  lock_ = lock;
  stream_ = stream;
}

void Console::ClearScreen() {
  ScreenGuard guard(lock_);
  screen_.Clear(attr_);
  screen_.SetCursor(1, 1);
  if (stream_ != nullptr) {
    stream_->StreamEnded();
    // The per-character calls that would hand on the text are spared from here on.
    stream_ = nullptr;
  }
}

void Console::GoToXY(int column, int row) {
  if (column < 1 || column > Screen::kColumns || row < 1 || row > screen_.Rows()) return;
  ScreenGuard guard(lock_);
  screen_.SetCursor(column, row);
}

// The blink bit (80h) goes with the foreground, as the console library keeps it.
void Console::TextColor(int foreground) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (foreground & 0x8F));
}

void Console::TextBackground(int background) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((background & 0x07) << 4));
}

void Console::Write(std::string_view text) {
  Stream(text);
  ScreenGuard guard(lock_);
  Put(text);
}

void Console::Put(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  // Every byte is a glyph, control codes included: the names and descriptions written
  // here may hold any byte, and each takes its one cell. The bytes up to the end of the
  // row go to the screen in one step (the programs write a progress text per line read,
  // millions of times in a run); the glyph in column 80 goes on its own, since it moves
  // the cursor to the next row.
  std::size_t i = 0;
  while (i < size) {
    const int column = screen_.CursorColumn();
    const std::size_t run = std::min(static_cast<std::size_t>(Screen::kColumns - column), size - i);
    if (run == 0) {
      PutGlyph(bytes[i]);
      ++i;
      continue;
    }
    screen_.PutRun(column, screen_.CursorRow(), bytes + i, run, attr_);
    screen_.SetCursor(column + static_cast<int>(run), screen_.CursorRow());
    i += run;
  }
}

void Console::WriteLine(std::string_view text) {
  Stream(text);
  if (stream_ != nullptr) stream_->StreamLineEnd();
  ScreenGuard guard(lock_);
  Put(text);
  NewLine();
}

void Console::RewriteLine(int column, int row, std::string_view text, std::size_t unchanged) {
  Stream(text);
  if (stream_ != nullptr) stream_->StreamLineEnd();
  ScreenGuard guard(lock_);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  screen_.PutRun(column + static_cast<int>(unchanged), row, bytes + unchanged,
                 text.size() - unchanged, attr_);
  screen_.SetCursor(1, row + 1);
}

void Console::PutGlyph(std::uint8_t ch) {
  screen_.Put(screen_.CursorColumn(), screen_.CursorRow(), Cell{ch, attr_});
  // A character in column 80 moves the cursor to the next row at once.
  if (screen_.CursorColumn() >= Screen::kColumns)
    NewLine();
  else
    screen_.SetCursor(screen_.CursorColumn() + 1, screen_.CursorRow());
}

void Console::NewLine() {
  // Below the last row the whole screen scrolls, bringing in a row in the current colours.
  if (screen_.CursorRow() >= screen_.Rows()) {
    screen_.ScrollUp(1, 1, Screen::kColumns, screen_.Rows(), 1, attr_);
    screen_.SetCursor(1, screen_.CursorRow());
  } else {
    screen_.SetCursor(1, screen_.CursorRow() + 1);
  }
}

}  // namespace platform
