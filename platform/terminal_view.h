// Draws the screen on the controlling terminal. It keeps what the terminal shows and
// sends only the cells that changed (absolute cursor moves, PC colours as SGR, code page
// 437 as UTF-8), at most about 30 frames a second, and once more when it finishes; then
// it puts the terminal cursor at the screen's cursor and resets the colours. Until the
// screen is first cleared the terminal is a stream: console text goes where the
// terminal's cursor stands. A failed terminal write ends the view, never the run.
#pragma once

#include <chrono>
#include <cstdint>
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

  // `now` lets tests drive the frame clock; by default the steady clock is used.
  TerminalView(Screen& screen, TerminalSink& sink);
  ~TerminalView() override;

  void ScreenChanged() override;
  void ScreenCleared() override;
  void ConsoleText(const std::uint8_t* bytes, std::size_t size) override;

  // Draws whatever changed now, regardless of the frame rate.
  void Redraw();
  // Final redraw, cursor placed, colours reset, cursor shown. Safe to call twice.
  void Finish();
  bool Alive() const { return alive_; }

  static constexpr std::chrono::milliseconds kFrameInterval{33};

 private:
  bool Send(const std::string& bytes);

  Screen& screen_;
  TerminalSink& sink_;
  bool alive_ = true;
  bool owning_ = false;        // the screen was cleared: the view owns the rows
  bool known_ = false;         // shown_ holds what the terminal shows
  bool finished_ = false;
  bool pending_ = false;
  std::vector<Cell> shown_;
  Clock::time_point lastFrame_{};
  std::string frame_;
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
