// Draws the screen on the controlling terminal. It keeps what the terminal shows and
// sends only the cells that changed (absolute cursor moves, PC colours as SGR, code page
// 437 as UTF-8), at most about 30 frames a second, and once more when it finishes; then
// it puts the terminal cursor at the screen's cursor and resets the colours. Until the
// screen is first cleared the terminal is a stream: console text goes where the
// terminal's cursor stands. A failed terminal write ends the view, never the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace platform {

// Where the view's bytes go: the terminal, or a string in tests.
class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  virtual bool Write(std::string_view bytes) = 0;  // false: the terminal is gone
};

class TerminalView : public ScreenObserver {
 public:
  using Clock = std::chrono::steady_clock;

  using NowFunction = std::function<Clock::time_point()>;

  // `now` lets tests drive the frame clock; by default the steady clock is used.
  TerminalView(Screen& screen, TerminalSink& sink);
  TerminalView(Screen& screen, TerminalSink& sink, NowFunction now);
  ~TerminalView() override;

  // The terminal's height: screen rows below it are not drawn. 0 (the default): all rows.
  void SetTerminalRows(int rows);

  void ScreenChanged() override;
  void ScreenCleared() override;
  void ConsoleText(const std::uint8_t* bytes, std::size_t size) override;

  // Draws whatever changed now, regardless of the frame rate.
  void Redraw();
  // Final redraw, cursor placed, colours reset, cursor shown. Safe to call twice.
  void Finish();
  bool Alive() const { return alive_; }

  static constexpr std::chrono::milliseconds kFrameInterval{33};
  // ScreenChanged looks at the clock only on every this many calls, so a change costs a
  // counter step.
  static constexpr int kClockCheckInterval = 32;

 private:
  bool Send(const std::string& bytes);
  void DrawIfDue();
  // Builds the frame of the changes into frame_ and sends it; `final` also resets the
  // colours. Nothing is sent when nothing changed (unless final).
  void DrawFrame(bool final);
  void MoveTo(int column, int row);
  int DrawnRows() const;

  Screen& screen_;
  TerminalSink& sink_;
  NowFunction now_;
  bool alive_ = true;
  bool owning_ = false;  // the screen was cleared: the view owns the rows
  bool known_ = false;   // shown_ holds what the terminal shows
  bool finished_ = false;
  bool pending_ = false;
  std::vector<Cell> shown_;
  Clock::time_point lastFrame_{};
  std::string frame_;
  int calls_ = 0;  // ScreenChanged calls since the last clock check
  int terminalRows_ = 0;
  // What the terminal's cursor and colours are: column 0 means the column is unknown
  // (after a glyph in column 80), row 0 the position; attr -1 no PC colours in force.
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  int attr_ = -1;
  int shownCursorColumn_ = 0;  // where the last frame left the cursor
  int shownCursorRow_ = 0;
  bool lastStreamedCr_ = false;
};

// The controlling terminal (/dev/tty), or nothing when the process has none.
class ControllingTerminal : public TerminalSink {
 public:
  static std::unique_ptr<ControllingTerminal> Open();
  ~ControllingTerminal() override;
  bool Write(std::string_view bytes) override;
  // The terminal's height in rows (25 when it cannot be told).
  int Rows() const;
  // Writes a fixed reset string (colours, cursor shown) on SIGINT, SIGTERM and SIGHUP,
  // then lets the signal end the program as usual.
  void InstallSignalReset();

 private:
  explicit ControllingTerminal(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
