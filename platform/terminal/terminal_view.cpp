#include "platform/terminal/terminal_view.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/pcscreen/code_page_437.h"
#include "platform/pcscreen/pc_colours.h"

namespace platform {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kResetColours = "\x1b[0m";
constexpr std::string_view kClearTerminal = "\x1b[H\x1b[2J";
constexpr std::string_view kEraseBelow = "\x1b[J";

void AppendNumber(std::string& out, int value) {
  out.append(std::to_string(value));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TerminalView

TerminalView::TerminalView(const Screen& screen, ScreenLock& lock, TerminalSink& sink)
    : screen_(screen),
      lock_(lock),
      sink_(sink),
      snapshot_(screen.Rows()),
      shown_(static_cast<std::size_t>(screen.Rows()) * Screen::kColumns) {
  SetColourDepth(depth_);
}

TerminalView::~TerminalView() {
  Finish();
}

void TerminalView::SetTerminalSize(TerminalSize size) {
  std::lock_guard<std::mutex> draw(drawMutex_);
  size_ = {std::max(size.columns, 0), std::max(size.rows, 0)};
  known_ = false;
}

void TerminalView::SetColourDepth(ColourDepth depth) {
  std::lock_guard<std::mutex> draw(drawMutex_);
  depth_ = depth;
  sgr_.clear();
  for (int attr = 0; attr < 256; ++attr)
    sgr_.push_back(SgrForColours(attr & 0x0F, (attr >> 4) & 0x07, depth));
  known_ = false;
}

void TerminalView::SetTextOnly() {
  std::lock_guard<std::mutex> draw(drawMutex_);
  textOnly_ = true;
}

const std::string& TerminalView::Sgr(std::uint8_t attr) {
  return sgr_[attr];
}

int TerminalView::VisibleColumns() const {
  return size_.columns > 0 ? std::min(size_.columns, Screen::kColumns) : Screen::kColumns;
}

int TerminalView::VisibleRows() const {
  return size_.rows > 0 ? std::min(size_.rows, snapshot_.Rows()) : snapshot_.Rows();
}

int TerminalView::TopRow() const {
  // As far up the screen as the cursor allows: a screen that fits shows whole, and a
  // program that writes down the screen is followed to its last line.
  const int rows = VisibleRows();
  const int cursorRow = std::clamp(snapshot_.CursorRow(), 1, snapshot_.Rows());
  return cursorRow <= rows ? 1 : cursorRow - rows + 1;
}

void TerminalView::StreamEnded() {
  // Called with the screen lock held: the next snapshot sees the rows as the view's.
  // Whatever the stream left on the terminal is cleared away with the first frame.
  owning_.store(true, std::memory_order_release);
  streamEnded_ = true;
}

void TerminalView::StreamText(const std::uint8_t* bytes, std::size_t size) {
  if (streamEnded_ || !alive_ || finished_) return;
  // Before the first clear the terminal is a stream: the text goes where its cursor
  // stands, at once (it is a message or two; nothing else is drawn yet). Every byte is
  // a glyph there as on the screen, control codes included.
  std::string text;
  text.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) text.append(Cp437Glyph(bytes[i]));
  if (size > 0) streamedOpenLine_ = true;
  Send(text);
}

void TerminalView::StreamLineEnd() {
  if (streamEnded_ || !alive_ || finished_) return;
  // The terminal needs CR LF for the next line to start at the left, as it does on the
  // PC after the console's line end.
  streamedOpenLine_ = false;
  Send("\r\n");
}

void TerminalView::StartDrawing(FrameTicker& ticker) {
  if (ticker_ != nullptr || finished_) return;
  ticker_ = &ticker;
  // The thread waits for its ticks until Stop, even after a failed write has ended the
  // view (a tick then only follows the terminal's events, so a stop request is still
  // honoured).
  drawing_ = std::thread([this] {
    while (ticker_->WaitForFrame()) DrawChanges();
  });
}

void TerminalView::StopDrawing() {
  if (ticker_ == nullptr) return;
  ticker_->Stop();
  if (drawing_.joinable()) drawing_.join();
}

bool TerminalView::TakeSnapshot() {
  // The rows are the view's once the stream has ended; the lock then guards only
  // changes in memory, never a terminal write.
  if (!owning_.load(std::memory_order_acquire)) return false;
  ScreenGuard guard(&lock_);
  snapshot_ = screen_;
  return true;
}

void TerminalView::FollowEvents() {
  TerminalEvents events = sink_.TakeEvents();
  while (events.stopRequested) {
    // The shell gets the terminal as after the end of the run: the screen as it is now,
    // colours reset, the cursor shown on a blank line below the text.
    if (alive_ && TakeSnapshot()) DrawFrame(true);
    sink_.StopProcess();
    // Going on: the terminal shows what the shell and others left there, perhaps at
    // another size.
    known_ = false;
    events = sink_.TakeEvents();
    events.resized = true;
  }
  if (events.resized || events.continued) {
    if (std::optional<TerminalSize> size = sink_.Size()) size_ = *size;
    known_ = false;
  }
}

void TerminalView::DrawChanges() {
  std::lock_guard<std::mutex> draw(drawMutex_);
  if (drawn_ || textOnly_) return;
  FollowEvents();
  if (!alive_ || !TakeSnapshot()) return;
  DrawFrame(false);
}

void TerminalView::Finish() {
  if (finished_) return;
  finished_ = true;
  StopDrawing();
  std::lock_guard<std::mutex> draw(drawMutex_);
  if (!textOnly_) FollowEvents();
  drawn_ = true;
  // In stream mode nothing was drawn and no colours were set: the terminal is as the
  // stream left it.
  if (!alive_ || !TakeSnapshot()) return;
  if (textOnly_)
    WriteText();
  else
    DrawFrame(true);
}

void TerminalView::DrawFrame(bool final) {
  frame_.assign(kHideCursor);
  bool full = !known_;
  bool drew = false;
  if (full) {
    frame_.append(kResetColours);
    frame_.append(kClearTerminal);
    attr_ = -1;
    cursorColumn_ = 1;
    cursorRow_ = 1;
    drew = true;
  }
  const int columns = VisibleColumns();
  const int rows = VisibleRows();
  const int top = TopRow();
  for (int row = 1; row <= rows; ++row) {
    const int screenRow = top + row - 1;
    const std::size_t rowStart = static_cast<std::size_t>(row - 1) * Screen::kColumns;
    // Most rows are as they were: one comparison settles them.
    if (!full && std::equal(shown_.begin() + static_cast<std::ptrdiff_t>(rowStart),
                            shown_.begin() + static_cast<std::ptrdiff_t>(rowStart) + columns,
                            &snapshot_.At(1, screenRow)))
      continue;
    for (int column = 1; column <= columns; ++column) {
      const std::size_t index = rowStart + static_cast<std::size_t>(column - 1);
      const Cell& cell = snapshot_.At(column, screenRow);
      if (!full && shown_[index] == cell) continue;
      MoveTo(column, row);
      if (cell.attr != attr_) {
        frame_.append(Sgr(cell.attr));
        attr_ = cell.attr;
      }
      frame_.append(Cp437Glyph(cell.ch));
      shown_[index] = cell;
      drew = true;
      // After the last column the terminal waits to wrap; where its cursor then is
      // differs between terminals, so the next cell is always reached by an explicit move.
      cursorColumn_ = column < columns ? column + 1 : 0;
    }
  }
  known_ = true;

  const int cursorColumn = std::clamp(snapshot_.CursorColumn(), 1, columns);
  const int cursorRow = std::clamp(snapshot_.CursorRow() - top + 1, 1, rows);
  if (final) {
    LeaveTerminal();
  } else {
    if (!drew && cursorColumn == shownCursorColumn_ && cursorRow == shownCursorRow_)
      return;  // nothing changed: nothing is sent
    MoveTo(cursorColumn, cursorRow);
    shownCursorColumn_ = cursorColumn;
    shownCursorRow_ = cursorRow;
  }
  frame_.append(kShowCursor);
  Send(frame_);
}

namespace {

// A cell that shows nothing: a blank glyph on black (without colours, any background).
bool ShowsNothing(const Cell& cell, bool colours) {
  const bool blankGlyph = cell.ch == ' ' || cell.ch == 0x00 || cell.ch == 0xFF;
  return blankGlyph && (!colours || (cell.attr & 0x70) == 0);
}

}  // namespace

void TerminalView::LeaveTerminal() {
  // Leave the shell its own colours, also on the line about to be started.
  frame_.append(kResetColours);
  attr_ = -1;
  const int columns = VisibleColumns();
  const int rows = VisibleRows();
  const int top = TopRow();
  const bool colours = depth_ != ColourDepth::None;
  int lastText = 0;
  for (int row = rows; row >= 1 && lastText == 0; --row)
    for (int column = 1; column <= columns; ++column)
      if (!ShowsNothing(snapshot_.At(column, top + row - 1), colours)) {
        lastText = row;
        break;
      }
  // The prompt goes where the cursor is when that is below the text (a program that
  // ended its last line), else on the line after the text.
  const int cursorRow = std::clamp(snapshot_.CursorRow() - top + 1, 1, rows);
  const int target = std::max(lastText + 1, cursorRow);
  const int terminalRows = std::max(size_.rows, rows);
  if (target <= terminalRows) {
    MoveTo(1, target);
  } else {
    // The text reaches the terminal's last row: a line feed there scrolls a blank line in.
    MoveTo(1, terminalRows);
    frame_.push_back('\n');
  }
  // The rows from here down were drawn as the screen's blanks, in the PC's black: erased
  // in the terminal's own colours, so the prompt's line and all below it are the
  // terminal's again.
  frame_.append(kEraseBelow);
  shownCursorColumn_ = 0;
  shownCursorRow_ = 0;
  // The cursor's row may be below the screen's rows and the terminal may have scrolled:
  // what follows is drawn whole.
  cursorColumn_ = 0;
  cursorRow_ = 0;
  known_ = false;
}

void TerminalView::WriteText() {
  // The rows up to the last one with text, without their trailing blanks, and nothing
  // else: no colours, no moves. A line the stream left open is ended first.
  std::string text;
  if (streamedOpenLine_) text.append("\r\n");
  int lastText = 0;
  for (int row = 1; row <= snapshot_.Rows(); ++row)
    for (int column = 1; column <= Screen::kColumns; ++column)
      if (!ShowsNothing(snapshot_.At(column, row), false)) lastText = row;
  for (int row = 1; row <= lastText; ++row) {
    int end = Screen::kColumns;
    while (end > 0 && ShowsNothing(snapshot_.At(end, row), false)) --end;
    for (int column = 1; column <= end; ++column)
      text.append(Cp437Glyph(snapshot_.At(column, row).ch));
    text.append("\r\n");
  }
  Send(text);
}

void TerminalView::MoveTo(int column, int row) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  std::string move;
  if (row == cursorRow_) {
    // On the same row an absolute column move is enough; column 1 is a CR.
    if (column == 1) {
      move = "\r";
    } else {
      move = "\x1b[";
      AppendNumber(move, column);
      move.push_back('G');
    }
    // A few cells ahead in the colours in force are cheaper to print again than to
    // jump over: they are unchanged, so the terminal already shows the same.
    if (cursorColumn_ > 0 && cursorColumn_ < column && column - cursorColumn_ <= 4) {
      std::string gap;
      bool usable = true;
      for (int c = cursorColumn_; c < column && usable; ++c) {
        const Cell& shown = shown_[static_cast<std::size_t>(row - 1) * Screen::kColumns +
                                   static_cast<std::size_t>(c - 1)];
        usable = shown.attr == attr_;
        gap.append(Cp437Glyph(shown.ch));
      }
      if (usable && gap.size() < move.size()) move = std::move(gap);
    }
  } else {
    move = "\x1b[";
    if (row != 1 || column != 1) AppendNumber(move, row);
    if (column != 1) {
      move.push_back(';');
      AppendNumber(move, column);
    }
    move.push_back('H');
  }
  frame_.append(move);
  cursorColumn_ = column;
  cursorRow_ = row;
}

bool TerminalView::Send(std::string_view bytes) {
  if (!alive_) return false;
  if (bytes.empty()) return true;
  if (!sink_.Write(bytes)) {
    // The terminal is gone (hung up, closed): drawing ends, the run goes on.
    alive_ = false;
    return false;
  }
  return true;
}

}  // namespace platform
