// Draws the screen on the controlling terminal. It keeps what the terminal shows and
// sends only the cells that changed (absolute cursor moves, PC colours as SGR, code page
// 437 as UTF-8); then it puts the terminal cursor at the screen's cursor. Until the
// screen is first cleared the terminal is a stream: the console's text goes where the
// terminal's cursor stands, written as the console writes it.
//
// From the first clear on the view owns the terminal's rows and draws them on a deadline,
// on a drawing thread of its own: at every tick of its FrameTicker (about 30 a second) it
// copies the screen under the ScreenLock, the one the console and the BIOS services hold
// while they change it, and sends what differs from the last frame. So whatever changed
// reaches the terminal within a frame, also when the program writes nothing more for a
// long while, and the program's thread never waits for the terminal, at most for a
// copy of the screen. Finish stops the thread and draws the last frame, resets the
// colours and shows the cursor. A failed terminal write ends the view, never the run.
//
// Frames are built from the copy alone, so a change of the terminal's size or colour
// depth needs only a full frame (as after the first clear) drawn under the new mapping.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"

namespace platform {

// Where the view's bytes go: the terminal, or a string in tests.
class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  virtual bool Write(std::string_view bytes) = 0;  // false: the terminal is gone
};

// Says when the view's next frame is due; its drawing thread waits on it between frames.
class FrameTicker {
 public:
  virtual ~FrameTicker() = default;
  // Returns true when the next frame is due, false once Stop was called.
  virtual bool WaitForFrame() = 0;
  // Makes WaitForFrame return false, at once and from then on. Any thread may call it.
  virtual void Stop() = 0;
};

// A frame every `interval` by the steady clock (the time a frame takes comes on top).
class SteadyTicker : public FrameTicker {
 public:
  explicit SteadyTicker(std::chrono::milliseconds interval);
  bool WaitForFrame() override;
  void Stop() override;

 private:
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
};

class TerminalView : public ConsoleStream {
 public:
  // Changes of `screen` are made under `lock` while the drawing thread runs.
  TerminalView(const Screen& screen, ScreenLock& lock, TerminalSink& sink);
  ~TerminalView() override;

  // The terminal's height: screen rows below it are not drawn. 0 (the default): all rows.
  // Set before drawing starts.
  void SetTerminalRows(int rows);

  // The console's text before the first clear, and that clear (see ConsoleStream).
  void StreamText(const std::uint8_t* bytes, std::size_t size) override;
  void StreamLineEnd() override;
  void StreamEnded() override;

  // Starts the drawing thread: a frame at every tick of `ticker`, which must outlive the
  // view (or its Finish). Once only.
  void StartDrawing(FrameTicker& ticker);
  // Draws what changed since the last frame, now: what the drawing thread does at each
  // tick. Any thread may call it.
  void DrawChanges();
  // Stops the drawing thread, then draws the final frame: the changes, cursor placed,
  // colours reset, cursor shown. Safe to call twice; nothing is drawn afterwards.
  void Finish();
  bool Alive() const { return alive_; }

  // The drawing thread's frame interval: at most about 30 frames a second.
  static constexpr std::chrono::milliseconds kFrameInterval{33};

 private:
  bool Send(std::string_view bytes);
  // Copies the screen under the lock; false while the view does not own the rows yet.
  bool TakeSnapshot();
  // Builds the frame of the changes between the snapshot and shown_ and sends it;
  // `final` also resets the colours. Nothing is sent when nothing changed (unless final).
  void DrawFrame(bool final);
  void MoveTo(int column, int row);
  int DrawnRows() const;
  void StopDrawing();

  const Screen& screen_;
  ScreenLock& lock_;
  TerminalSink& sink_;
  std::atomic<bool> alive_{true};
  // Set by StreamEnded under the screen lock, read under it by TakeSnapshot.
  bool owning_ = false;
  bool streamEnded_ = false;  // the program thread's own note of the same
  bool finished_ = false;     // the program thread's

  FrameTicker* ticker_ = nullptr;
  std::thread drawing_;

  // The drawing side: held by whoever draws a frame (the drawing thread, DrawChanges,
  // Finish), and all that follows with it.
  std::mutex drawMutex_;
  Screen snapshot_;
  bool drawn_ = false;  // the final frame was drawn: no more frames
  bool known_ = false;  // shown_ holds what the terminal shows
  std::vector<Cell> shown_;
  std::string frame_;
  int terminalRows_ = 0;
  // What the terminal's cursor and colours are: column 0 means the column is unknown
  // (after a glyph in column 80), row 0 the position; attr -1 no PC colours in force.
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  int attr_ = -1;
  int shownCursorColumn_ = 0;  // where the last frame left the cursor
  int shownCursorRow_ = 0;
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
