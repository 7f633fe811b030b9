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
// colours, erases the rows from the prompt's line down (the screen's blanks were drawn in
// the PC's black; the shell gets the terminal's own colours back there) and shows the
// cursor. A failed terminal write ends the view, never the run.
//
// Frames are built from the copy alone, so a change of the terminal's size or colour
// depth needs only a full frame (as after the first clear) drawn under the new mapping.
//
// The screen keeps its PC size; the view maps it onto the terminal as it is now. A
// terminal with fewer rows shows the rows that hold the cursor (as far up the screen as
// that allows), one with fewer columns the screen's left part: nothing is ever drawn past
// the terminal's last column, so nothing wraps. At the end, and before a job-control
// stop, the terminal's cursor goes to the start of a blank line below the last text
// shown, for the shell's prompt and whatever the program writes on standard output.
//
// On a terminal that cannot move the cursor (TERM=dumb) nothing is drawn while the
// program runs: Finish writes the final screen's text once, line by line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pcscreen/console.h"
#include "platform/pcscreen/pc_colours.h"
#include "platform/pcscreen/screen.h"
#include "platform/terminal/frame_ticker.h"
#include "platform/terminal/terminal_sink.h"

namespace platform {

class TerminalView : public ConsoleStream {
 public:
  // Changes of `screen` are made under `lock` while the drawing thread runs.
  TerminalView(const Screen& screen, ScreenLock& lock, TerminalSink& sink);
  ~TerminalView() override;

  // The terminal's size; the next frame is drawn whole under it. A size of 0 (the
  // default) is the screen's own. Any thread may call it.
  void SetTerminalSize(TerminalSize size);
  // The colours used (ColourDepth::None: no colour sequence). Set before drawing starts.
  void SetColourDepth(ColourDepth depth);
  // The terminal cannot move the cursor: nothing is drawn until Finish, which writes the
  // final screen's text. Set before anything is written.
  void SetTextOnly();

  // The console's text before the first clear, and that clear (see ConsoleStream).
  void StreamText(const std::uint8_t* bytes, std::size_t size) override;
  void StreamLineEnd() override;
  void StreamEnded() override;

  // Starts the drawing thread: a frame at every tick of `ticker`, which must outlive the
  // view (or its Finish). Once only.
  void StartDrawing(FrameTicker& ticker);
  // What the drawing thread does at each tick, now: follows the sink's events (a new
  // size; a stop request, for which the terminal is restored and the process stopped;
  // the go-on after a stop, which redraws everything), then draws what changed since the
  // last frame. Any thread may call it.
  void DrawChanges();
  // Stops the drawing thread, then draws the final frame: the changes, colours reset,
  // the cursor at the start of a blank line below the last text shown, cursor shown (in
  // text-only mode: the final screen's text). Safe to call twice; nothing is drawn
  // afterwards.
  void Finish();
  bool Alive() const { return alive_; }

  // The drawing thread's frame interval: at most about 30 frames a second.
  static constexpr std::chrono::milliseconds kFrameInterval{33};

 private:
  bool Send(std::string_view bytes);
  // Copies the screen under the lock; false while the view does not own the rows yet.
  bool TakeSnapshot();
  // Follows the sink's events; called with drawMutex_ held.
  void FollowEvents();
  // Builds the frame of the changes between the snapshot and shown_ and sends it;
  // `final` also leaves the terminal to the shell (see LeaveTerminal). Nothing is sent
  // when nothing changed (unless final).
  void DrawFrame(bool final);
  // Appends to frame_: colours reset, the cursor to the start of a blank line below the
  // last text shown and the snapshot's cursor row; the terminal's contents are then no
  // longer known (the line may have scrolled them).
  void LeaveTerminal();
  // The final screen's text, for a terminal that cannot move the cursor.
  void WriteText();
  void MoveTo(int column, int row);
  // The part of the screen shown, for the snapshot: the visible columns and rows, and the
  // screen row shown on the terminal's first row.
  int VisibleColumns() const;
  int VisibleRows() const;
  int TopRow() const;
  const std::string& Sgr(std::uint8_t attr);
  void StopDrawing();

  const Screen& screen_;
  ScreenLock& lock_;
  TerminalSink& sink_;
  std::atomic<bool> alive_{true};
  // Set by StreamEnded under the screen lock; TakeSnapshot reads it before it takes the
  // lock, so that while the terminal is a stream (whose writes may block with the
  // program's thread in them) the drawing thread never waits for the lock.
  std::atomic<bool> owning_{false};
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
  TerminalSize size_;  // 0: the screen's own
  ColourDepth depth_ = ColourDepth::Ansi16;
  bool textOnly_ = false;
  std::vector<std::string> sgr_;  // per attribute, at depth_
  // What the terminal's cursor and colours are: column 0 means the column is unknown
  // (after a glyph in column 80), row 0 the position; attr -1 no PC colours in force.
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  int attr_ = -1;
  int shownCursorColumn_ = 0;  // where the last frame left the cursor
  int shownCursorRow_ = 0;

  bool streamedOpenLine_ = false;  // the stream's last line was not ended (program thread)
};

}  // namespace platform
