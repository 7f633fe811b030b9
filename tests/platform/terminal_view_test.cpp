#include "platform/terminal/terminal_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "platform/pcscreen/code_page_437.h"
#include "platform/pcscreen/console.h"
#include "platform/pcscreen/pc_colours.h"
#include "tests/support/virtual_terminal.h"

namespace {

using platform::Cell;
using platform::ColourDepth;
using platform::Console;
using platform::Screen;
using platform::TerminalSize;
using platform::TerminalView;

class StringSink : public platform::TerminalSink {
 public:
  bool Write(std::string_view bytes) override {
    ++attempts;
    if (failing) return false;
    writes.emplace_back(bytes);
    all.append(bytes);
    return true;
  }
  std::optional<platform::TerminalSize> Size() const override { return size; }
  platform::TerminalEvents TakeEvents() override { return std::exchange(events, {}); }
  void StopProcess() override {
    ++stops;
    allAtStop = all;
    // What happens while the process is stopped: the shell writes, a continue follows.
    all.append("\r\n[1]+ Stopped\r\n$ fg\r\n");
    events.continued = true;
  }
  std::vector<std::string> writes;
  std::string all;
  int attempts = 0;
  bool failing = false;
  std::optional<platform::TerminalSize> size;
  platform::TerminalEvents events;
  int stops = 0;
  std::string allAtStop;
};

// A ticker the test turns: each Tick lets the drawing thread draw one frame and returns
// once that frame is done, so the drawing thread is tested without sleeping.
class ManualTicker : public platform::FrameTicker {
 public:
  bool WaitForFrame() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waits_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return ticks_ > 0 || stopped_; });
    if (stopped_) return false;
    --ticks_;
    return true;
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  // Waits for the drawing thread to wait, lets one frame be drawn, and waits until the
  // thread waits for the next.
  void Tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waits_ > 0; });
    const int target = waits_ + 1;
    ++ticks_;
    changed_.notify_all();
    changed_.wait(lock, [this, target] { return waits_ >= target; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waits_ = 0;
  int ticks_ = 0;
  bool stopped_ = false;
};

using testsupport::VirtualTerminal;

// What the view sends for a cell's attribute at the sixteen ANSI colours: the foreground
// in bits 0 to 3, the background in bits 4 to 6.
std::string AnsiSgr(std::uint8_t attr) {
  return platform::SgrForColours(attr & 0x0F, (attr >> 4) & 0x07);
}

class TerminalViewTest : public testing::Test {
 protected:
  TerminalViewTest() : screen_(25), console_(screen_), view_(screen_, lock_, sink_) {
    console_.Show(&lock_, &view_);
  }

  // The terminal of `columns` by `rows` after every byte sent so far, checked against
  // the screen's rows from `top` on: every cell the terminal has, and its cursor. While
  // the program runs, that is the screen's cursor; after Finish, the cursor stands at the
  // start of a blank line at or below the screen's cursor with nothing below, in the
  // terminal's own colours.
  void ExpectTerminalShowsScreen(int columns = 80, int rows = 25, int top = 1,
                                 bool finished = false) {
    VirtualTerminal terminal(columns, rows);
    terminal.Feed(sink_.all);
    EXPECT_EQ(terminal.Errors(), std::vector<std::string>{});
    // After Finish the rows from the prompt's line down are the terminal's own.
    const int shownRows = std::min(finished ? terminal.Row() - 1 : rows, screen_.Rows() - top + 1);
    for (int row = 1; row <= shownRows; ++row)
      for (int column = 1; column <= std::min(columns, 80); ++column) {
        const Cell& cell = screen_.At(column, top + row - 1);
        ASSERT_EQ(terminal.GlyphAt(column, row), platform::Cp437Glyph(cell.ch))
            << column << "," << row;
        ASSERT_EQ(terminal.SgrAt(column, row), AnsiSgr(cell.attr)) << column << "," << row;
      }
    EXPECT_TRUE(terminal.CursorVisible());
    const int cursorRow = screen_.CursorRow() - top + 1;
    if (!finished) {
      EXPECT_EQ(terminal.Column(), std::min(screen_.CursorColumn(), columns));
      EXPECT_EQ(terminal.Row(), cursorRow);
      return;
    }
    EXPECT_EQ(terminal.Column(), 1);
    EXPECT_GE(terminal.Row(), cursorRow);
    for (int row = terminal.Row(); row <= rows; ++row)
      for (int column = 1; column <= columns; ++column)
        ASSERT_EQ(terminal.GlyphAt(column, row) + terminal.SgrAt(column, row), " ")
            << "the prompt's line or one below it, " << column << "," << row;
    EXPECT_EQ(terminal.Sgr(), "");
  }

  // The first clear and its frame.
  void ClearAndDraw() {
    console_.ClearScreen();
    view_.DrawChanges();
  }

  StringSink sink_;
  Screen screen_;
  platform::ScreenLock lock_;
  Console console_;
  ManualTicker ticker_;  // outlives the view
  TerminalView view_;
};

TEST_F(TerminalViewTest, StreamsConsoleTextBeforeTheFirstClear) {
  console_.Write("C:\\PCB\\PCBoard.dat file not found!");
  console_.WriteLine();
  console_.Write("a\nb\xB3\x01\r");
  for (int i = 0; i < 1000; ++i) screen_.Put(1, 1, Cell{'z', 0x4F});
  view_.DrawChanges();
  view_.Finish();
  // No grid, no colours, no cursor moves: only the text, where the terminal's cursor is.
  // Control codes are glyphs there too; only the line end starts a new line.
  EXPECT_EQ(sink_.all, "C:\\PCB\\PCBoard.dat file not found!\r\na◙b│☺♪");
}

TEST_F(TerminalViewTest, FirstClearTakesOverTheRows) {
  console_.WriteLine("before");
  EXPECT_EQ(sink_.all, "before\r\n");
  sink_.writes.clear();
  console_.TextBackground(1);
  console_.ClearScreen();
  EXPECT_EQ(sink_.writes.size(), 0u);  // drawn with what follows
  view_.DrawChanges();
  ASSERT_EQ(sink_.writes.size(), 1u);
  EXPECT_EQ(sink_.writes[0].find("\x1b[?25l\x1b[0m\x1b[H\x1b[2J"), 0u);
  ExpectTerminalShowsScreen();
  // Console text is no longer streamed: it is drawn through the grid.
  console_.Write("grid");
  view_.DrawChanges();
  EXPECT_EQ(sink_.all.find("grid\r"), std::string::npos);
  ExpectTerminalShowsScreen();
}

TEST_F(TerminalViewTest, SendsOnlyTheCellsThatChanged) {
  ClearAndDraw();
  sink_.writes.clear();
  screen_.Put(10, 5, Cell{'X', 0x07});
  view_.DrawChanges();
  ASSERT_EQ(sink_.writes.size(), 1u);
  EXPECT_EQ(sink_.writes[0], "\x1b[?25l\x1b[5;10HX\x1b[H\x1b[?25h");
  // Nothing changed: nothing sent.
  view_.DrawChanges();
  EXPECT_EQ(sink_.writes.size(), 1u);
  // Written again with the same byte and colours: no change either.
  screen_.Put(10, 5, Cell{'X', 0x07});
  view_.DrawChanges();
  EXPECT_EQ(sink_.writes.size(), 1u);
}

TEST_F(TerminalViewTest, SendsNoColourAlreadyInForceAndShortMoves) {
  ClearAndDraw();
  sink_.writes.clear();
  console_.TextColor(14);
  console_.TextBackground(6);
  console_.GoToXY(3, 2);
  console_.Write("abc");
  console_.GoToXY(8, 2);  // the cells between are in other colours: jumped over
  console_.Write("de");
  console_.GoToXY(70, 2);
  console_.Write("f");
  view_.DrawChanges();
  ASSERT_EQ(sink_.writes.size(), 1u);
  // The cursor is left behind "f", where the screen's cursor is: no move at the end.
  EXPECT_EQ(sink_.writes[0], "\x1b[?25l\x1b[2;3H\x1b[0;93;43mabc\x1b[8Gde\x1b[70Gf\x1b[?25h");
  ExpectTerminalShowsScreen();

  sink_.writes.clear();
  console_.GoToXY(1, 3);
  console_.Write("0123456789");
  view_.DrawChanges();
  sink_.writes.clear();
  screen_.Put(1, 3, Cell{'x', 0x6E});
  screen_.Put(4, 3, Cell{'x', 0x6E});
  view_.DrawChanges();
  ASSERT_EQ(sink_.writes.size(), 1u);
  // Two unchanged cells in the colours in force are shorter to print than to jump;
  // the colours are not sent again.
  // The cursor stood on row 3 already: column 1 is a CR.
  EXPECT_EQ(sink_.writes[0], "\x1b[?25l\rx12x\x1b[11G\x1b[?25h");
  ExpectTerminalShowsScreen();
}

TEST_F(TerminalViewTest, DrawsWhatChangedAtTheNextTickAlsoWhenNothingFollows) {
  view_.StartDrawing(ticker_);
  console_.WriteLine("Processing");  // streamed at once, before the first clear
  EXPECT_EQ(sink_.all, "Processing\r\n");
  ticker_.Tick();
  EXPECT_EQ(sink_.all, "Processing\r\n");
  console_.ClearScreen();
  ticker_.Tick();
  sink_.writes.clear();
  // A text and then a long wait with nothing written: the next frame shows it all.
  console_.GoToXY(1, 3);
  console_.Write("Clearing header from C:\\PCB\\MAIN");
  for (int i = 0; i < 10000; ++i) {
    console_.GoToXY(50, 8);
    console_.Write("Reading Line " + std::to_string(i));
  }
  // Between ticks nothing is drawn, however much changes: at most a frame a tick.
  EXPECT_EQ(sink_.writes.size(), 0u);
  ticker_.Tick();
  ASSERT_EQ(sink_.writes.size(), 1u);
  EXPECT_NE(sink_.writes[0].find("Clearing header from C:\\PCB\\MAIN"), std::string::npos);
  ExpectTerminalShowsScreen();
  // A tick with nothing changed sends nothing.
  ticker_.Tick();
  EXPECT_EQ(sink_.writes.size(), 1u);
  view_.Finish();
  EXPECT_TRUE(sink_.writes.back().ends_with("\x1b[?25h"));
  ExpectTerminalShowsScreen(80, 25, 1, true);
}

TEST_F(TerminalViewTest, DrawingThreadAndProgramThreadShareTheScreen) {
  // A real ticker with a short interval draws many frames while the screen changes.
  platform::SteadyTicker ticker(std::chrono::milliseconds(1));
  view_.StartDrawing(ticker);
  console_.ClearScreen();
  for (int i = 0; i < 200000; ++i) {
    console_.GoToXY(1 + i % 70, 1 + i % 25);
    console_.TextColor(i % 16);
    console_.Write(std::to_string(i));
    if (i % 997 == 0) console_.WriteLine(std::string(100, static_cast<char>('A' + i % 26)));
  }
  console_.GoToXY(1, 25);
  view_.Finish();
  // The last row has text: the prompt's line scrolls the terminal up.
  VirtualTerminal terminal(25);
  terminal.Feed(sink_.all);
  EXPECT_EQ(terminal.Errors(), std::vector<std::string>{});
  EXPECT_EQ(terminal.Scrolls(), 1);
  for (int row = 1; row < 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(terminal.GlyphAt(column, row), platform::Cp437Glyph(screen_.At(column, row + 1).ch))
          << column << "," << row;
  EXPECT_EQ(terminal.RowText(25), "");
  EXPECT_EQ(terminal.Row(), 25);
  EXPECT_EQ(terminal.Column(), 1);
}

// A terminal whose output is held (flow control stopped with Ctrl-S, a pipe nobody
// reads): a pipe filled to the brim, so that a write blocks until the test drains it.
class HeldPipeSink : public platform::TerminalSink {
 public:
  HeldPipeSink() {
    if (::pipe(fds_) != 0) return;
    const int flags = ::fcntl(fds_[1], F_GETFL);
    ::fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    const std::string fill(4096, 'f');
    while (::write(fds_[1], fill.data(), fill.size()) > 0) {
    }
    ::fcntl(fds_[1], F_SETFL, flags);
  }
  ~HeldPipeSink() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  bool Ready() const { return fds_[1] >= 0; }
  bool Write(std::string_view bytes) override {
    writing = true;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fds_[1], bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads everything until `done`, so the blocked writes go through.
  void DrainUntil(const std::atomic<bool>& done) {
    ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    while (!done) {
      if (::read(fds_[0], buffer, sizeof buffer) <= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }
  std::atomic<bool> writing{false};

 private:
  int fds_[2] = {-1, -1};
};

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(TerminalViewHeld, HeldOutputCostsNoProcessorTime) {
  // Two ways to be held: the program's thread in a stream write (before the first clear),
  // and the drawing thread in a frame's write. Either way the process must sleep.
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "stream write held" : "frame write held");
    HeldPipeSink sink;
    ASSERT_TRUE(sink.Ready());
    Screen screen(25);
    platform::ScreenLock lock;
    Console console(screen);
    platform::SteadyTicker ticker(TerminalView::kFrameInterval);
    TerminalView view(screen, lock, sink);
    console.Show(&lock, &view);
    view.StartDrawing(ticker);
    std::atomic<bool> programDone{false};
    std::thread program([&] {
      if (!streaming) console.ClearScreen();
      // The program goes on with its work while the frame's write is held.
      console.WriteLine("C:\\NOPE\\PCBoard.dat file not found!");
      for (int i = 0; i < 100; ++i) {
        console.GoToXY(1, 5);
        console.Write("Reading Line " + std::to_string(i));
      }
      programDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!sink.writing && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(sink.writing);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = ProcessCpuSeconds() - before;
    // Frames at 30 a second that find nothing to do cost microseconds; a spinning thread
    // costs the whole second.
    EXPECT_LT(used, 0.1) << "processor seconds used in one second of held output";
    if (!streaming) {
      // The program's thread never waits for the terminal once the view owns the rows.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!programDone && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(programDone);
    }
    std::atomic<bool> finished{false};
    std::thread drain([&] { sink.DrainUntil(finished); });
    program.join();
    view.Finish();
    finished = true;
    drain.join();
    console.Show(nullptr, nullptr);
  }
}

TEST_F(TerminalViewTest, FailedWriteOnTheDrawingThreadEndsTheView) {
  view_.StartDrawing(ticker_);
  console_.ClearScreen();
  sink_.failing = true;
  ticker_.Tick();
  EXPECT_FALSE(view_.Alive());
  const int attempts = sink_.attempts;
  // The drawing thread has ended; the program writes on and finishes without a word.
  console_.Write(std::string(500, 'x'));
  view_.DrawChanges();
  view_.Finish();
  EXPECT_EQ(sink_.attempts, attempts);
}

TEST_F(TerminalViewTest, FinishDrawsTheLastFrameAndResetsTheTerminal) {
  ClearAndDraw();
  console_.TextColor(12);
  console_.GoToXY(1, 20);
  console_.WriteLine("Runtime trouble");
  // No frame drawn since: only Finish draws it.
  EXPECT_EQ(sink_.writes.size(), 1u);
  view_.Finish();
  ASSERT_EQ(sink_.writes.size(), 2u);
  const std::string& last = sink_.writes[1];
  EXPECT_NE(last.find("Runtime trouble"), std::string::npos);
  EXPECT_TRUE(last.ends_with("\x1b[0m\x1b[21H\x1b[J\x1b[?25h")) << testing::PrintToString(last);
  VirtualTerminal terminal(25);
  terminal.Feed(sink_.all);
  EXPECT_EQ(terminal.Sgr(), "");
  EXPECT_EQ(terminal.Row(), 21);
  EXPECT_EQ(terminal.Column(), 1);
  // Safe to call twice; nothing is drawn afterwards.
  view_.Finish();
  console_.Write("late");
  view_.DrawChanges();
  EXPECT_EQ(sink_.writes.size(), 2u);
}

TEST_F(TerminalViewTest, FailedWriteEndsTheViewNotTheRun) {
  sink_.failing = true;
  ClearAndDraw();
  EXPECT_FALSE(view_.Alive());
  int attempts = sink_.attempts;
  EXPECT_NO_THROW({
    console_.Write(std::string(500, 'x'));
    view_.DrawChanges();
    view_.Finish();
  });
  EXPECT_EQ(sink_.attempts, attempts);
}

TEST_F(TerminalViewTest, FailedStreamWriteEndsTheViewToo) {
  sink_.failing = true;
  console_.WriteLine("text");
  EXPECT_FALSE(view_.Alive());
  int attempts = sink_.attempts;
  console_.ClearScreen();
  view_.Finish();
  EXPECT_EQ(sink_.attempts, attempts);
}

TEST_F(TerminalViewTest, RowsBelowTheTerminalAreNotDrawn) {
  view_.SetTerminalSize({80, 20});
  console_.ClearScreen();
  console_.GoToXY(1, 10);
  console_.Write(std::string(200, '#'));  // runs on to rows 11 and 12
  console_.GoToXY(1, 22);
  console_.Write("below");
  console_.GoToXY(1, 5);
  view_.DrawChanges();
  ExpectTerminalShowsScreen(80, 20);
}

TEST_F(TerminalViewTest, TerminalAlwaysEndsUpShowingTheScreen) {
  std::mt19937 random(1234);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  console_.ClearScreen();
  for (int frame = 0; frame < 300; ++frame) {
    int changes = pick(0, 40);
    for (int i = 0; i < changes; ++i) {
      switch (pick(0, 5)) {
        case 0:
          screen_.Put(pick(1, 80), pick(1, 25),
                      Cell{static_cast<std::uint8_t>(pick(0, 255)),
                           static_cast<std::uint8_t>(pick(0, 255))});
          break;
        case 1:
          console_.GoToXY(pick(1, 80), pick(1, 25));
          break;
        case 2:
          console_.TextColor(pick(0, 15));
          console_.TextBackground(pick(0, 7));
          break;
        case 3:
          console_.Write(std::string(static_cast<std::size_t>(pick(1, 90)),
                                     static_cast<char>(pick(0x20, 0xFF))));
          break;
        case 4:
          screen_.ScrollUp(pick(1, 40), pick(1, 12), pick(41, 80), pick(13, 25), pick(0, 3),
                           static_cast<std::uint8_t>(pick(0, 255)));
          break;
        default:
          if (pick(0, 20) == 0) console_.ClearScreen();
          break;
      }
    }
    if (pick(0, 3) == 0) view_.DrawChanges();
  }
  view_.DrawChanges();
  ExpectTerminalShowsScreen();
}

// Fills `rows` rows of a screen with lines of 80 distinct characters, the row number in
// front, so that any wrong row, cut or shift shows.
void FillRows(Console& console, int rows) {
  console.ClearScreen();
  for (int row = 1; row <= rows; ++row) {
    std::string line = std::to_string(row) + ":";
    while (line.size() < 80) line.push_back(static_cast<char>('A' + line.size() % 26));
    console.GoToXY(1, row);
    console.Write(line);
  }
}

TEST_F(TerminalViewTest, ShowsTheRowsThatHoldTheCursorCutAtTheLastColumn) {
  struct Case {
    TerminalSize size;
    int cursorRow;
    int top;  // the screen row on the terminal's first row
  };
  const Case cases[] = {
      {{80, 24}, 14, 1}, {{80, 24}, 25, 2}, {{60, 20}, 20, 1},  {{60, 20}, 25, 6},
      {{60, 20}, 21, 2}, {{20, 5}, 12, 8},  {{132, 50}, 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows) + " cursor " +
                 std::to_string(c.cursorRow));
    sink_.all.clear();
    view_.SetTerminalSize(c.size);
    FillRows(console_, 25);
    console_.GoToXY(70, c.cursorRow);
    view_.DrawChanges();
    ExpectTerminalShowsScreen(c.size.columns, c.size.rows, c.top);
  }
}

TEST_F(TerminalViewTest, FollowsTheCursorDownAShorterTerminalChangingOnlyWhatMoved) {
  view_.SetTerminalSize({60, 20});
  console_.ClearScreen();
  for (int n = 1; n <= 30; ++n) {
    console_.WriteLine("Message " + std::to_string(n));
    view_.DrawChanges();
    ExpectTerminalShowsScreen(60, 20, std::max(1, screen_.CursorRow() - 19));
  }
  // The last messages are on the terminal: 12 to 30 above the cursor's blank row.
  VirtualTerminal terminal(60, 20);
  terminal.Feed(sink_.all);
  EXPECT_EQ(terminal.RowText(1), "Message 12");
  EXPECT_EQ(terminal.RowText(19), "Message 30");
  EXPECT_EQ(terminal.RowText(20), "");
}

TEST_F(TerminalViewTest, FinishPutsThePromptOnABlankLineBelowTheText) {
  struct Case {
    const char* name;
    TerminalSize size;
    int textRow;    // the last row with text
    int cursorRow;  // the screen's cursor
    int promptRow;  // where the terminal's cursor ends
  };
  const Case cases[] = {
      {"cursor below the text", {80, 25}, 12, 14, 14},
      {"cursor on the text's row", {80, 25}, 12, 12, 13},
      {"cursor above the text", {80, 25}, 12, 3, 13},
      {"terminal taller than the screen", {80, 30}, 25, 25, 26},
      {"shorter terminal, cursor on the last row shown", {80, 24}, 24, 25, 24},
      {"text on the terminal's last row", {80, 24}, 25, 25, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.all.clear();
    TerminalView view(screen_, lock_, sink_);
    console_.Show(&lock_, &view);
    view.SetTerminalSize(c.size);
    console_.TextBackground(1);
    console_.ClearScreen();  // a blue screen: its blanks are no text
    console_.TextBackground(0);
    console_.ClearScreen();
    console_.GoToXY(1, 2);
    console_.Write("Top");
    console_.GoToXY(5, c.textRow);
    console_.TextColor(12);
    console_.Write("Last text");
    console_.GoToXY(20, c.cursorRow);
    view.Finish();
    console_.Show(nullptr, nullptr);

    VirtualTerminal terminal(c.size.columns, c.size.rows);
    terminal.Feed(sink_.all);
    EXPECT_EQ(terminal.Errors(), std::vector<std::string>{});
    EXPECT_EQ(terminal.Row(), c.promptRow);
    EXPECT_EQ(terminal.Column(), 1);
    EXPECT_EQ(terminal.Sgr(), "");
    EXPECT_TRUE(terminal.CursorVisible());
    // The text is all there, above the prompt's line, which is blank in the terminal's
    // own colours, as is everything below it (not the PC's black the screen's blanks
    // were drawn in).
    const int shift = terminal.Scrolls() + std::max(0, c.cursorRow - c.size.rows);
    EXPECT_EQ(terminal.RowText(c.textRow - shift), "    Last text");
    for (int row = terminal.Row(); row <= c.size.rows; ++row)
      for (int column = 1; column <= c.size.columns; ++column)
        ASSERT_EQ(terminal.GlyphAt(column, row) + terminal.SgrAt(column, row), " ")
            << column << "," << row;
  }
}

TEST_F(TerminalViewTest, BlanksOnColourAreTextForThePrompt) {
  console_.TextBackground(6);
  console_.ClearScreen();  // a brown screen down to row 25
  console_.TextBackground(0);
  console_.GoToXY(1, 10);
  view_.Finish();
  VirtualTerminal terminal(25);
  terminal.Feed(sink_.all);
  EXPECT_EQ(terminal.Scrolls(), 1);
  EXPECT_EQ(terminal.Row(), 25);
  EXPECT_EQ(terminal.SgrAt(1, 25), "");  // the new line in the shell's colours
  EXPECT_EQ(terminal.SgrAt(1, 24), AnsiSgr(0x67));
}

TEST_F(TerminalViewTest, ACellsAttributeIsSentAsItsColoursWithoutTheBlinkBit) {
  console_.ClearScreen();
  view_.DrawChanges();
  screen_.Put(1, 1, {'A', 0x1F});  // bright white on blue
  screen_.Put(2, 1, {'B', 0x9F});  // the same with the blink bit
  screen_.Put(3, 1, {'C', 0x4C});  // light red on red
  view_.DrawChanges();
  VirtualTerminal terminal(80, 25);
  terminal.Feed(sink_.all);
  EXPECT_EQ(terminal.SgrAt(1, 1), "\x1b[0;97;44m");
  EXPECT_EQ(terminal.SgrAt(2, 1), "\x1b[0;97;44m");
  EXPECT_EQ(terminal.SgrAt(3, 1), "\x1b[0;91;41m");
}

TEST_F(TerminalViewTest, SendsThePcColoursAtEachDepth) {
  struct Case {
    ColourDepth depth;
    std::string yellowOnBrown;
  };
  const Case cases[] = {
      {ColourDepth::Ansi16, "\x1b[0;93;43m"},
      {ColourDepth::Palette256, "\x1b[0;38;5;227;48;5;130m"},
      {ColourDepth::TrueColour, "\x1b[0;38;2;255;255;85;48;2;170;85;0m"},
      {ColourDepth::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    StringSink sink;
    Screen screen(25);
    Console console(screen);
    TerminalView view(screen, lock_, sink);
    view.SetColourDepth(c.depth);
    console.Show(&lock_, &view);
    console.ClearScreen();
    view.DrawChanges();
    console.TextColor(14);
    console.TextBackground(6);
    console.GoToXY(3, 2);
    console.Write("Box");
    view.Finish();
    console.Show(nullptr, nullptr);
    EXPECT_NE(sink.all.find("\x1b[2;3H" + c.yellowOnBrown + "Box"), std::string::npos)
        << testing::PrintToString(sink.all);
    if (c.depth == ColourDepth::None) {
      // No colour at all: the only SGR is the plain reset.
      std::string rest = sink.all;
      for (std::size_t at; (at = rest.find("\x1b[0m")) != std::string::npos;) rest.erase(at, 4);
      EXPECT_EQ(rest.find('m'), std::string::npos) << testing::PrintToString(rest);
    }
  }
}

TEST_F(TerminalViewTest, ResizeRedrawsEverythingUnderTheNewSize) {
  sink_.size = TerminalSize{80, 25};
  FillRows(console_, 25);
  view_.DrawChanges();
  sink_.all.clear();
  sink_.writes.clear();
  // Smaller: the next frame clears and draws the part that fits.
  sink_.size = TerminalSize{50, 10};
  sink_.events.resized = true;
  console_.GoToXY(1, 12);
  view_.DrawChanges();
  ASSERT_EQ(sink_.writes.size(), 1u);
  EXPECT_EQ(sink_.writes[0].find("\x1b[?25l\x1b[0m\x1b[H\x1b[2J"), 0u);
  ExpectTerminalShowsScreen(50, 10, 3);
  // Larger again: a terminal that lost nothing still gets it all.
  sink_.all.clear();
  sink_.size = TerminalSize{100, 30};
  sink_.events.resized = true;
  view_.DrawChanges();
  ExpectTerminalShowsScreen(100, 30, 1);
  // A resize signal with the same size redraws too: the terminal may have reflowed.
  sink_.all.clear();
  sink_.events.resized = true;
  view_.DrawChanges();
  ExpectTerminalShowsScreen(100, 30, 1);
}

TEST_F(TerminalViewTest, StopRestoresTheTerminalAndTheContinueRedrawsIt) {
  view_.StartDrawing(ticker_);
  FillRows(console_, 8);
  console_.TextColor(14);
  console_.TextBackground(6);
  console_.GoToXY(10, 3);
  ticker_.Tick();
  console_.Write("changed");  // not drawn yet: the stop's frame shows it
  sink_.events.stopRequested = true;
  ticker_.Tick();
  EXPECT_EQ(sink_.stops, 1);
  {
    // At the stop: the screen as it is, colours reset, the cursor shown at the start of
    // the line below the text.
    VirtualTerminal terminal(25);
    terminal.Feed(sink_.allAtStop);
    EXPECT_EQ(terminal.Errors(), std::vector<std::string>{});
    EXPECT_EQ(terminal.GlyphAt(10, 3), "c");
    EXPECT_EQ(terminal.Sgr(), "");
    EXPECT_TRUE(terminal.CursorVisible());
    EXPECT_EQ(terminal.Row(), 9);
    EXPECT_EQ(terminal.Column(), 1);
  }
  // After the continue the shell's lines are gone: everything was drawn again, once.
  ExpectTerminalShowsScreen();
  EXPECT_EQ(sink_.all.find("Stopped"), sink_.allAtStop.size() + 7);
  const std::size_t redraws = [&] {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = sink_.all.find("\x1b[2J", at)) != std::string::npos; ++at)
      ++count;
    return count;
  }();
  EXPECT_EQ(redraws, 2u);  // the first frame and the one after the continue
  ticker_.Tick();
  view_.Finish();
  ExpectTerminalShowsScreen(80, 25, 1, true);
}

TEST_F(TerminalViewTest, StopIsTakenAlsoBeforeTheFirstClearAndAfterAFailedWrite) {
  console_.WriteLine("not found");
  const std::string streamed = sink_.all;
  sink_.events.stopRequested = true;
  view_.DrawChanges();
  EXPECT_EQ(sink_.stops, 1);
  EXPECT_EQ(sink_.allAtStop, streamed);  // nothing to restore: nothing was drawn

  console_.ClearScreen();
  view_.DrawChanges();
  sink_.failing = true;
  console_.Write("x");
  view_.DrawChanges();
  ASSERT_FALSE(view_.Alive());
  sink_.events.stopRequested = true;
  view_.DrawChanges();
  EXPECT_EQ(sink_.stops, 2);
}

TEST_F(TerminalViewTest, TextOnlyTerminalGetsTheFinalScreensTextOnce) {
  view_.SetTextOnly();
  view_.StartDrawing(ticker_);
  console_.Write("Opening");  // the stream still goes out as it is written
  EXPECT_EQ(sink_.all, "Opening");
  console_.TextBackground(6);
  console_.ClearScreen();
  console_.GoToXY(3, 2);
  console_.Write("Processing \xB3 done  ");
  console_.GoToXY(1, 4);
  console_.TextBackground(0);
  console_.Write(std::string("\x01\x00\xFF", 3));
  console_.GoToXY(1, 9);
  ticker_.Tick();
  view_.DrawChanges();
  EXPECT_EQ(sink_.all, "Opening");  // nothing drawn while running
  view_.Finish();
  // The open line ended, then rows 1 to 4: no escape, no trailing blanks, the glyphs.
  EXPECT_EQ(sink_.all, "Opening\r\n\r\n  Processing \xE2\x94\x82 done\r\n\r\n\xE2\x98\xBA\r\n");
}

}  // namespace
