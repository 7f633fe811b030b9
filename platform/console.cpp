#include "platform/console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

// All four are below 14: one comparison settles nearly every byte.
bool IsControl(std::uint8_t byte) {
  return byte <= kCarriageReturn &&
         (byte == kBell || byte == kBackspace || byte == kLineFeed || byte == kCarriageReturn);
}

// False when none of the 8 bytes at `bytes` is below 14, so none is a control code: the
// usual case, tested for 8 bytes at once (a byte below 14 borrows into its top bit).
bool MayHoldControl(const std::uint8_t* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return ((word - kOnes * (kCarriageReturn + 1)) & ~word & kHighBits) != 0;
}

// True when none of the bytes can be a control code; false may also mean "look closer".
bool SurelyGlyphs(const std::uint8_t* bytes, std::size_t size) {
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i)
      if (bytes[i] <= kCarriageReturn) return false;
    return true;
  }
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8)
    if (MayHoldControl(bytes + at)) return false;
  // The last bytes as the 8 that end the text, overlapping ones already tested.
  return at == size || !MayHoldControl(bytes + size - 8);
}

}  // namespace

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
  ScreenGuard guard(lock_);
  Put(text);
}

void Console::Put(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  Stream(bytes, size);
  // The usual text, a progress number or a message, is glyphs only and ends before
  // column 80: it goes to the screen as one run, as the loop below would put it.
  const int column = screen_.CursorColumn();
  if (size > 0 && size <= static_cast<std::size_t>(Screen::kColumns - column) &&
      SurelyGlyphs(bytes, size)) {
    screen_.PutRun(column, screen_.CursorRow(), bytes, size, attr_);
    screen_.SetCursor(column + static_cast<int>(size), screen_.CursorRow());
    return;
  }
  std::size_t i = 0;
  while (i < size) {
    if (!IsControl(bytes[i])) {
      // A run of glyphs up to the end of the row goes to the screen in one step: the
      // programs write a progress text per line read, millions of times in a run. The
      // glyph in column 80 goes on its own, since it moves the cursor to the next row.
      const std::size_t room = static_cast<std::size_t>(Screen::kColumns - screen_.CursorColumn());
      const std::size_t limit = std::min(room, size - i);
      std::size_t run = 1;
      while (run + 8 <= limit && !MayHoldControl(bytes + i + run)) run += 8;
      // The last bytes of a run of 8 or more are tested as the 8 bytes ending it, which
      // overlap the ones already tested.
      if (run < limit && limit >= 8 && !MayHoldControl(bytes + i + limit - 8)) run = limit;
      while (run < limit && !IsControl(bytes[i + run])) ++run;
      if (run > 1) {
        screen_.PutRun(screen_.CursorColumn(), screen_.CursorRow(), bytes + i, run, attr_);
        screen_.SetCursor(screen_.CursorColumn() + static_cast<int>(run), screen_.CursorRow());
        i += run;
        continue;
      }
    }
    switch (bytes[i]) {
      case kBell:
        // The bell sounds; the screen does not change.
        break;
      case kBackspace:
        if (screen_.CursorColumn() > 1)
          screen_.SetCursor(screen_.CursorColumn() - 1, screen_.CursorRow());
        break;
      case kLineFeed:
        LineFeed();
        break;
      case kCarriageReturn:
        screen_.SetCursor(1, screen_.CursorRow());
        break;
      default:
        PutGlyph(bytes[i]);
        break;
    }
    ++i;
  }
}

namespace {
constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};
}  // namespace

void Console::WriteLine(std::string_view text) {
  ScreenGuard guard(lock_);
  Put(text);
  Stream(kLineEnd, sizeof kLineEnd);
  NewLine();
}

void Console::RewriteLine(int column, int row, std::string_view text, std::size_t unchanged) {
  ScreenGuard guard(lock_);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  Stream(bytes, text.size());
  screen_.PutRun(column + static_cast<int>(unchanged), row, bytes + unchanged,
                 text.size() - unchanged, attr_);
  Stream(kLineEnd, sizeof kLineEnd);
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
  screen_.SetCursor(1, screen_.CursorRow());
  LineFeed();
}

void Console::LineFeed() {
  // Below the last row the whole screen scrolls, bringing in a row in the current colours.
  if (screen_.CursorRow() >= screen_.Rows())
    screen_.ScrollUp(1, 1, Screen::kColumns, screen_.Rows(), 1, attr_);
  else
    screen_.SetCursor(screen_.CursorColumn(), screen_.CursorRow() + 1);
}

}  // namespace platform
