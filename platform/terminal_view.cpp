#include "platform/terminal_view.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/code_page_437.h"
#include "platform/pc_colours.h"

namespace platform {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kResetColours = "\x1b[0m";
constexpr std::string_view kClearTerminal = "\x1b[H\x1b[2J";

void AppendNumber(std::string& out, int value) {
  out.append(std::to_string(value));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// SteadyTicker

SteadyTicker::SteadyTicker(std::chrono::milliseconds interval) : interval_(interval) {}

bool SteadyTicker::WaitForFrame() {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopped_.wait_for(lock, interval_, [this] { return stop_; });
}

void SteadyTicker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
}

// ---------------------------------------------------------------------------------------
// TerminalView

TerminalView::TerminalView(const Screen& screen, ScreenLock& lock, TerminalSink& sink)
    : screen_(screen),
      lock_(lock),
      sink_(sink),
      snapshot_(screen.Rows()),
      shown_(static_cast<std::size_t>(screen.Rows()) * Screen::kColumns) {}

TerminalView::~TerminalView() {
  Finish();
}

void TerminalView::SetTerminalRows(int rows) {
  std::lock_guard<std::mutex> draw(drawMutex_);
  terminalRows_ = std::max(rows, 0);
}

int TerminalView::DrawnRows() const {
  return terminalRows_ > 0 ? std::min(terminalRows_, screen_.Rows()) : screen_.Rows();
}

void TerminalView::StreamEnded() {
  // Called with the screen lock held: the next snapshot sees the rows as the view's.
  // Whatever the stream left on the terminal is cleared away with the first frame.
  owning_ = true;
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
  Send(text);
}

void TerminalView::StreamLineEnd() {
  if (streamEnded_ || !alive_ || finished_) return;
  // The terminal needs CR LF for the next line to start at the left, as it does on the
  // PC after the console's line end.
  Send("\r\n");
}

void TerminalView::StartDrawing(FrameTicker& ticker) {
  if (ticker_ != nullptr || finished_) return;
  ticker_ = &ticker;
  // The thread waits for its ticks until Stop, even after a failed write has ended the
  // view (a tick then does nothing).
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
  ScreenGuard guard(&lock_);
  if (!owning_) return false;
  snapshot_ = screen_;
  return true;
}

void TerminalView::DrawChanges() {
  std::lock_guard<std::mutex> draw(drawMutex_);
  if (drawn_ || !alive_ || !TakeSnapshot()) return;
  DrawFrame(false);
}

void TerminalView::Finish() {
  if (finished_) return;
  finished_ = true;
  StopDrawing();
  std::lock_guard<std::mutex> draw(drawMutex_);
  drawn_ = true;
  // In stream mode nothing was drawn and no colours were set: the terminal is as the
  // stream left it.
  if (!alive_ || !TakeSnapshot()) return;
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
  const int rows = DrawnRows();
  for (int row = 1; row <= rows; ++row) {
    const std::size_t rowStart = static_cast<std::size_t>(row - 1) * Screen::kColumns;
    // Most rows are as they were: one comparison settles them.
    if (!full &&
        std::equal(shown_.begin() + static_cast<std::ptrdiff_t>(rowStart),
                   shown_.begin() + static_cast<std::ptrdiff_t>(rowStart) + Screen::kColumns,
                   &snapshot_.At(1, row)))
      continue;
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const std::size_t index = rowStart + static_cast<std::size_t>(column - 1);
      const Cell& cell = snapshot_.At(column, row);
      if (!full && shown_[index] == cell) continue;
      MoveTo(column, row);
      if (cell.attr != attr_) {
        frame_.append(SgrForAttribute(cell.attr));
        attr_ = cell.attr;
      }
      frame_.append(Cp437Glyph(cell.ch));
      shown_[index] = cell;
      drew = true;
      // After column 80 the terminal waits to wrap; where its cursor then is differs
      // between terminals, so the next cell is always reached by an explicit move.
      cursorColumn_ = column < Screen::kColumns ? column + 1 : 0;
    }
  }
  known_ = true;

  int cursorColumn = std::clamp(snapshot_.CursorColumn(), 1, Screen::kColumns);
  int cursorRow = std::clamp(snapshot_.CursorRow(), 1, rows);
  if (!drew && !final && cursorColumn == shownCursorColumn_ && cursorRow == shownCursorRow_)
    return;  // nothing changed: nothing is sent
  MoveTo(cursorColumn, cursorRow);
  shownCursorColumn_ = cursorColumn;
  shownCursorRow_ = cursorRow;
  if (final) {
    // Leave the shell its own colours.
    frame_.append(kResetColours);
    attr_ = -1;
  }
  frame_.append(kShowCursor);
  Send(frame_);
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

// ---------------------------------------------------------------------------------------
// ControllingTerminal

namespace {

// The descriptor the signal handler writes its reset to; -1 when there is none.
std::atomic<int> gResetFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kSignalReset[] = "\x1b[0m\x1b[?25h\r\n";

extern "C" void ResetTerminalOnSignal(int signal) {
  int savedErrno = errno;
  int fd = gResetFd.load();
  if (fd >= 0) {
    // write is async-signal-safe; a failure cannot be helped here.
    ssize_t ignored = ::write(fd, kSignalReset, sizeof kSignalReset - 1);
    (void)ignored;
  }
  errno = savedErrno;
  // The handler was reset to the default action on entry (SA_RESETHAND), and the
  // signal is not blocked (SA_NODEFER): raising it again ends the program as usual.
  ::raise(signal);
}

}  // namespace

std::unique_ptr<ControllingTerminal> ControllingTerminal::Open() {
  int fd = -1;
  do {
    fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ControllingTerminal>(new ControllingTerminal(fd));
}

ControllingTerminal::~ControllingTerminal() {
  int expected = fd_;
  gResetFd.compare_exchange_strong(expected, -1);
  if (fd_ >= 0) ::close(fd_);
}

bool ControllingTerminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int ControllingTerminal::Rows() const {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 25;
}

void ControllingTerminal::InstallSignalReset() {
  gResetFd.store(fd_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // A signal the shell told us to ignore (a background job's SIGINT) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = ResetTerminalOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace platform
