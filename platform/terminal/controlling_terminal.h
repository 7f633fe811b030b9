// The process's controlling terminal as the view's sink: its size, the reset of its
// colours and cursor when a signal ends the program, and job control (window size
// changes, stops and continues) noted by signal handlers for whoever draws.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/terminal/terminal_sink.h"

namespace platform {

// The controlling terminal (/dev/tty), or nothing when the process has none.
class ControllingTerminal : public TerminalSink {
 public:
  static std::unique_ptr<ControllingTerminal> Open();
  ~ControllingTerminal() override;
  bool Write(std::string_view bytes) override;
  std::optional<TerminalSize> Size() const override;
  // The terminal's height in rows (25 when it cannot be told).
  int Rows() const;
  // Writes a fixed reset string (colours, cursor shown) on SIGINT, SIGTERM and SIGHUP,
  // then lets the signal end the program as usual.
  void InstallSignalReset();
  // Follows SIGWINCH, SIGTSTP and SIGCONT: their handlers only note them, for
  // TakeEvents, and whoever draws restores the terminal and calls StopProcess on a stop
  // request. A signal the process was told to ignore stays ignored.
  void FollowJobControl();
  // Gives SIGTSTP back its default action (nothing draws any more to restore the
  // terminal first) and honours a stop request that was not taken yet.
  void EndJobControl();
  TerminalEvents TakeEvents() override;
  void StopProcess() override;

 private:
  explicit ControllingTerminal(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
