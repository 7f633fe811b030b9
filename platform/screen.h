// The PC text screen as plain data: 80 columns by `rows` rows of cells, each a code page
// 437 byte and an attribute (background in the high nibble, foreground in the low), and
// one cursor. The console library and the BIOS services are two front ends to it; the
// terminal view reads it. Positions are (column, row) counted from (1,1).
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Told about changes, so that a view can redraw. Calls are cheap hints; the observer
// decides when to draw.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void ScreenChanged() = 0;
  // The whole screen was cleared (from here on the view owns the terminal's rows).
  virtual void ScreenCleared() = 0;
  // Bytes the console wrote at the cursor, in order (used before the first clear, when
  // the terminal is still a stream).
  virtual void ConsoleText(const std::uint8_t* bytes, std::size_t size) = 0;
};

class Screen {
 public:
  static constexpr int kColumns = 80;

  explicit Screen(int rows = 25);

  int Rows() const { return rows_; }
  // 1-based; the caller keeps the position on the screen.
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  void Put(int column, int row, Cell cell) {
    cells_[Index(column, row)] = cell;
    Changed();
  }
  // Puts `size` bytes in `attr` from (column, row) on along the row; the caller keeps
  // them within it. One change for the observer.
  void PutRun(int column, int row, const std::uint8_t* bytes, std::size_t size, std::uint8_t attr);

  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  void SetCursor(int column, int row) {
    cursorColumn_ = column;
    cursorRow_ = row;
  }

  // Fills the whole screen with blanks in `attr`.
  void Clear(std::uint8_t attr);
  // Moves the rectangle (left..right, top..bottom) up by `lines` rows, bringing in blank
  // rows in `attr`; `lines` 0 or more than the height blanks the whole rectangle.
  void ScrollUp(int left, int top, int right, int bottom, int lines, std::uint8_t attr);

  void SetObserver(ScreenObserver* observer) {
    observer_ = observer;
    consoleTextWanted_ = true;
  }
  // An observer that needs the console's text no more (a view that owns the rows) says
  // so; from then on NotifyConsoleText does not call it. Reset by SetObserver.
  void SetConsoleTextWanted(bool wanted) { consoleTextWanted_ = wanted; }
  ScreenObserver* Observer() const { return observer_; }
  void NotifyConsoleText(const std::uint8_t* bytes, std::size_t size) {
    if (observer_ != nullptr && consoleTextWanted_ && size > 0) observer_->ConsoleText(bytes, size);
  }

 private:
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
  }
  void Changed() {
    if (observer_ != nullptr) observer_->ScreenChanged();
  }

  int rows_;
  std::vector<Cell> cells_;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  ScreenObserver* observer_ = nullptr;
  bool consoleTextWanted_ = true;
};

}  // namespace platform
