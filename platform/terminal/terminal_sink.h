// Where the terminal view's bytes go, and what it learns of the terminal: its size and
// its signals. The controlling terminal is one sink; a string is another, in tests.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const TerminalSize&) const = default;
};

// What happened to the terminal since it was last asked (its signals, for the terminal).
struct TerminalEvents {
  bool resized = false;        // its size may have changed
  bool continued = false;      // the process went on after a stop: the terminal shows anything
  bool stopRequested = false;  // the user asked for a stop (Ctrl-Z)
};

// Where the view's bytes go: the terminal, or a string in tests.
class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  virtual bool Write(std::string_view bytes) = 0;  // false: the terminal is gone
  // The terminal's size now; nothing when it cannot be told.
  virtual std::optional<TerminalSize> Size() const { return std::nullopt; }
  // What happened since the last call; each event is told once.
  virtual TerminalEvents TakeEvents() { return {}; }
  // Stops the process as a stop request does, and returns once it goes on.
  virtual void StopProcess() {}
};

}  // namespace platform
