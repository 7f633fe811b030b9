#include "platform/terminal_view.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>

#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/pc_colours.h"

namespace {

using platform::Cell;
using platform::Console;
using platform::Screen;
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
  std::vector<std::string> writes;
  std::string all;
  int attempts = 0;
  bool failing = false;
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

// A small model of the terminal: it runs the bytes the view sends and holds the glyph
// and the colour sequence of every cell, so the result can be compared with the screen.
class VirtualTerminal {
 public:
  explicit VirtualTerminal(int rows) : rows_(rows), cells_(static_cast<std::size_t>(rows) * 80) {}

  void Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        i = Escape(bytes, i);
      } else if (c == '\r') {
        column_ = 1;
        pendingWrap_ = false;
        ++i;
      } else if (c == '\n') {
        row_ = std::min(row_ + 1, rows_);
        pendingWrap_ = false;
        ++i;
      } else if (c < 0x20) {
        Fail("control byte " + std::to_string(c));
        ++i;
      } else {
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        Print(std::string(bytes.substr(i, length)));
        i += length;
      }
    }
  }

  std::string GlyphAt(int column, int row) const { return At(column, row).glyph; }
  std::string SgrAt(int column, int row) const { return At(column, row).sgr; }
  int Column() const { return column_; }
  int Row() const { return row_; }
  bool CursorVisible() const { return cursorVisible_; }
  const std::string& Sgr() const { return sgr_; }
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  struct VCell {
    std::string glyph = " ";
    std::string sgr;
  };
  const VCell& At(int column, int row) const {
    return cells_[static_cast<std::size_t>(row - 1) * 80 + static_cast<std::size_t>(column - 1)];
  }
  void Fail(const std::string& what) { errors_.push_back(what); }

  void Print(const std::string& glyph) {
    // The view must never lean on how a terminal wraps.
    if (pendingWrap_) Fail("glyph printed behind column 80");
    if (row_ < 1 || row_ > rows_) {
      Fail("glyph printed outside the terminal");
      return;
    }
    cells_[static_cast<std::size_t>(row_ - 1) * 80 + static_cast<std::size_t>(column_ - 1)] = {
        glyph, sgr_};
    if (column_ == 80)
      pendingWrap_ = true;
    else
      ++column_;
  }

  std::size_t Escape(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      Fail("bad escape");
      return i + 1;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
    if (end >= bytes.size()) {
      Fail("unfinished escape");
      return bytes.size();
    }
    std::string params(bytes.substr(i + 2, end - i - 2));
    std::string sequence(bytes.substr(i, end - i + 1));
    char final = bytes[end];
    std::vector<int> numbers;
    if (!params.empty() && params[0] != '?') {
      std::size_t p = 0;
      while (p <= params.size()) {
        std::size_t semicolon = params.find(';', p);
        if (semicolon == std::string::npos) semicolon = params.size();
        numbers.push_back(semicolon == p ? 0 : std::stoi(params.substr(p, semicolon - p)));
        p = semicolon + 1;
      }
    }
    auto arg = [&](std::size_t n, int fallback) {
      return n < numbers.size() && numbers[n] != 0 ? numbers[n] : fallback;
    };
    if (params == "?25" && (final == 'l' || final == 'h')) {
      cursorVisible_ = final == 'h';
    } else if (final == 'H') {
      row_ = arg(0, 1);
      column_ = arg(1, 1);
      pendingWrap_ = false;
      if (row_ > rows_ || column_ > 80) Fail("move outside the terminal: " + params);
    } else if (final == 'G') {
      column_ = arg(0, 1);
      pendingWrap_ = false;
    } else if (final == 'J' && params == "2") {
      for (auto& cell : cells_) cell = VCell{" ", sgr_};
    } else if (final == 'm') {
      sgr_ = params == "0" ? "" : sequence;
    } else {
      Fail("unknown sequence " + params + final);
    }
    return end + 1;
  }

  int rows_;
  std::vector<VCell> cells_;
  int column_ = 1;
  int row_ = 1;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  std::string sgr_;
  std::vector<std::string> errors_;
};

class TerminalViewTest : public testing::Test {
 protected:
  TerminalViewTest() : screen_(25), console_(screen_), view_(screen_, lock_, sink_) {
    console_.Show(&lock_, &view_);
  }

  // The terminal after every byte sent so far, checked against the screen.
  void ExpectTerminalShowsScreen(int rows = 25) {
    VirtualTerminal terminal(rows);
    terminal.Feed(sink_.all);
    EXPECT_EQ(terminal.Errors(), std::vector<std::string>{});
    for (int row = 1; row <= rows; ++row)
      for (int column = 1; column <= 80; ++column) {
        const Cell& cell = screen_.At(column, row);
        ASSERT_EQ(terminal.GlyphAt(column, row), platform::Cp437Glyph(cell.ch))
            << column << "," << row;
        ASSERT_EQ(terminal.SgrAt(column, row), platform::SgrForAttribute(cell.attr))
            << column << "," << row;
      }
    EXPECT_EQ(terminal.Column(), screen_.CursorColumn());
    EXPECT_EQ(terminal.Row(), std::min(screen_.CursorRow(), rows));
    EXPECT_TRUE(terminal.CursorVisible());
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
  EXPECT_TRUE(sink_.writes.back().ends_with("\x1b[0m\x1b[?25h"));
  ExpectTerminalShowsScreen();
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
  view_.Finish();
  ExpectTerminalShowsScreen();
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
  EXPECT_TRUE(last.ends_with("\x1b[21H\x1b[0m\x1b[?25h")) << testing::PrintToString(last);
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
  view_.SetTerminalRows(20);
  console_.ClearScreen();
  console_.GoToXY(1, 19);
  console_.Write(std::string(200, '#'));  // runs on to rows 20 and 21
  view_.Finish();
  ExpectTerminalShowsScreen(20);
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

}  // namespace
