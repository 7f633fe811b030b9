// The PC text screen as plain data: 80 columns by `rows` rows of cells, each a code page
// 437 byte and an attribute (background in the high nibble, foreground in the low), and
// one cursor. Positions are (column, row) counted from (1,1).
//
// The console library (platform/pcscreen/console.h) and the BIOS services
// (platform/pcscreen/bios_video.h) are two front ends that write it, on the program's thread. The
// screen tells no one of its changes: the terminal view (platform/terminal/terminal_view.h) copies
// it on its own drawing thread at every frame and compares the copy with what the terminal shows.
// While such a reader runs, every change is made under a ScreenLock that the front ends hold and
// the reader takes for its copy; a screen no one else reads needs none.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kColumns = 80;

  explicit Screen(int rows = 25);

  int Rows() const { return rows_; }
  // 1-based; the caller keeps the position on the screen.
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  void Put(int column, int row, Cell cell) { cells_[Index(column, row)] = cell; }
  // Puts `size` bytes in `attr` from (column, row) on along the row; the caller keeps
  // them within it.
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

 private:
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
  }

  int rows_;
  std::vector<Cell> cells_;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
};

// The lock that keeps the terminal view's drawing thread from copying a screen in the
// middle of a change. The front ends hold it around every change they make (a whole
// console write, a BIOS service); the view holds it while it copies the cells and the
// cursor. It is a spin lock: it is taken for every progress text, millions of times in a
// run, where a free lock costs one atomic exchange, and the view holds it only for the
// copy of a few kilobytes.
class ScreenLock {
 public:
  void Lock() {
    while (locked_.exchange(true, std::memory_order_acquire)) WaitUntilFree();
  }
  void Unlock() { locked_.store(false, std::memory_order_release); }

 private:
  void WaitUntilFree() const;
  std::atomic<bool> locked_{false};
};

// Holds `lock` for its lifetime; a null lock (a screen no other thread reads) is not
// taken.
class ScreenGuard {
 public:
  explicit ScreenGuard(ScreenLock* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->Lock();
  }
  ~ScreenGuard() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  ScreenGuard(const ScreenGuard&) = delete;
  ScreenGuard& operator=(const ScreenGuard&) = delete;

 private:
  ScreenLock* lock_;
};

}  // namespace platform
