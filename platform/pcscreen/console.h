// The text-mode console library on the screen: clear, go to a position, colours, write
// with the wrap after column 80 and a scroll below the last row, end a line.
//
// Whoever shows the screen is connected with Show: every change is then made under its
// ScreenLock, and until the screen is first cleared the console also hands what it writes
// to a ConsoleStream, since the terminal is a stream until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pcscreen/screen.h"

namespace platform {

// Told, on the program's thread, what a console writes while the terminal is still a
// stream, that is until the screen is first cleared (the terminal view writes it where
// the terminal's cursor stands). The text and line ends are told without the screen lock
// held, before the same change is made on the screen.
class ConsoleStream {
 public:
  virtual ~ConsoleStream() = default;
  // The bytes the console wrote at the cursor, in order: each one a glyph, control codes
  // included.
  virtual void StreamText(const std::uint8_t* bytes, std::size_t size) = 0;
  // The console ended a line: the text goes on at the start of the next row.
  virtual void StreamLineEnd() = 0;
  // The screen's first clear: the stream ends, from here on the screen's rows are shown.
  // Called with the screen lock held, once; nothing more is streamed afterwards.
  virtual void StreamEnded() = 0;
};

class Console {
 public:
  explicit Console(Screen& screen);

  // Connects whoever shows the screen: changes are made under `lock`, and the text
  // before the first clear goes to `stream` as well. Either may be null.
  void Show(ScreenLock* lock, ConsoleStream* stream);

  // Clears the screen in the current colours; the cursor goes to (1,1).
  void ClearScreen();
  // Moves the cursor; a position outside the screen is ignored.
  void GoToXY(int column, int row);
  void TextColor(int foreground);       // 0 to 15
  void TextBackground(int background);  // 0 to 7
  std::uint8_t TextAttr() const { return attr_; }

  // Writes bytes at the cursor in the current colours. Every byte takes one cell and
  // shows its code page 437 glyph, CR, LF, BS and BEL as well; only WriteLine moves to
  // the next row other than by the wrap after column 80.
  void Write(std::string_view text);
  // Writes the text, then ends the line: cursor to column 1 of the next row (a scroll
  // below the last row); nothing is cleared.
  void WriteLine(std::string_view text = {});
  // The per-line progress's fast path: does what GoToXY(column, row) and WriteLine(text)
  // do, for a text whose first `unchanged` bytes stand at (column, row) in the current
  // colours already, so that only the rest is put on the screen. The caller makes sure
  // that the text ends before column 80 and that `row` is above the last row, so that
  // neither a wrap nor the line end scrolls anything.
  void RewriteLine(int column, int row, std::string_view text, std::size_t unchanged);

  int WhereX() const { return screen_.CursorColumn(); }
  int WhereY() const { return screen_.CursorRow(); }
  // The screen, to read; changes go through the console.
  const Screen& GetScreen() const { return screen_; }

 private:
  // Without the lock, which the public calls hold.
  void Put(std::string_view text);
  // Hands the text to the stream, if any, before the lock is taken: the stream writes to
  // the terminal, which may block (flow control, a full pipe), and the drawing thread
  // must never wait for the lock all that while.
  void Stream(std::string_view text) {
    if (stream_ != nullptr && !text.empty())
      stream_->StreamText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  void NewLine();  // column 1 of the next row, with a scroll below the last row
  void PutGlyph(std::uint8_t ch);

  Screen& screen_;
  std::uint8_t attr_ = 0x07;
  ScreenLock* lock_ = nullptr;
  ConsoleStream* stream_ = nullptr;  // null once the screen was first cleared
};

}  // namespace platform
