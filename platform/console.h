// The text-mode console library on the screen: clear, go to a position, colours, write
// with the wrap after column 80 and a scroll below the last row, end a line.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace platform {

class Console {
 public:
  explicit Console(Screen& screen);

  // Clears the screen in the current colours; the cursor goes to (1,1).
  void ClearScreen();
  // Moves the cursor; a position outside the screen is ignored.
  void GoToXY(int column, int row);
  void TextColor(int foreground);       // 0 to 15
  void TextBackground(int background);  // 0 to 7
  std::uint8_t TextAttr() const { return attr_; }

  // Writes bytes at the cursor in the current colours. Every byte is a glyph, except
  // that CR, LF, BS and BEL act as the console does with them.
  void Write(std::string_view text);
  // Writes the text, then ends the line: cursor to column 1 of the next row (a scroll
  // below the last row); nothing is cleared.
  void WriteLine(std::string_view text = {});

  int WhereX() const { return screen_.CursorColumn(); }
  int WhereY() const { return screen_.CursorRow(); }
  Screen& GetScreen() { return screen_; }

 private:
  void NewLine();   // column 1 of the next row
  void LineFeed();  // the next row, same column
  void PutGlyph(std::uint8_t ch);

  Screen& screen_;
  std::uint8_t attr_ = 0x07;
};

}  // namespace platform
