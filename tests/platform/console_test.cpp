#include "platform/pcscreen/console.h"

#include <gtest/gtest.h>

#include "tests/support/screen_text.h"

namespace {

using platform::Cell;
using platform::Console;
using platform::Screen;
using testsupport::AttrAt;
using testsupport::RowText;

// Records what the console streams.
class RecordingStream : public platform::ConsoleStream {
 public:
  void StreamText(const std::uint8_t* bytes, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(bytes), size);
  }
  void StreamLineEnd() override { text.append("\r\n"); }
  void StreamEnded() override { ++ends; }
  int ends = 0;
  std::string text;
};

TEST(ScreenTest, StartsBlankInLightGreyWithTheCursorHome) {
  Screen screen(25);
  EXPECT_EQ(screen.Rows(), 25);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.At(column, row), (Cell{' ', 7}));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(Console(screen).TextAttr(), 0x07);
}

TEST(ScreenTest, ScrollsARectangleUp) {
  Screen screen(5);
  for (int row = 1; row <= 5; ++row)
    for (int column = 1; column <= 80; ++column)
      screen.Put(column, row, Cell{static_cast<std::uint8_t>('0' + row), 7});
  screen.ScrollUp(2, 2, 4, 4, 1, 0x1E);
  EXPECT_EQ(RowText(screen, 1).substr(0, 6), "111111");
  EXPECT_EQ(RowText(screen, 2).substr(0, 6), "233322");
  EXPECT_EQ(RowText(screen, 3).substr(0, 6), "344433");
  EXPECT_EQ(RowText(screen, 4).substr(0, 6), "4   44");
  EXPECT_EQ(AttrAt(screen, 2, 4), 0x1E);
  EXPECT_EQ(AttrAt(screen, 5, 4), 0x07);
  EXPECT_EQ(RowText(screen, 5).substr(0, 6), "555555");
  // 0 lines, or more than the height, blank the whole rectangle.
  screen.ScrollUp(1, 1, 80, 2, 0, 0x20);
  screen.ScrollUp(1, 5, 80, 5, 9, 0x30);
  EXPECT_EQ(RowText(screen, 1), "");
  EXPECT_EQ(RowText(screen, 2), "");
  EXPECT_EQ(AttrAt(screen, 80, 2), 0x20);
  EXPECT_EQ(RowText(screen, 5), "");
  EXPECT_EQ(AttrAt(screen, 1, 5), 0x30);
}

TEST(ConsoleTest, StreamsItsTextUntilTheFirstClear) {
  Screen screen(25);
  RecordingStream stream;
  platform::ScreenLock lock;
  Console console(screen);
  console.Show(&lock, &stream);
  console.Write("ab\a");
  console.WriteLine("c");
  console.GoToXY(50, 8);
  console.RewriteLine(50, 8, "Reading Line 10", 13);
  EXPECT_EQ(stream.text, "ab\ac\r\nReading Line 10\r\n");
  console.ClearScreen();
  EXPECT_EQ(stream.ends, 1);
  // The screen's rows are shown from here on: nothing more is streamed.
  console.WriteLine("after");
  console.ClearScreen();
  EXPECT_EQ(stream.text, "ab\ac\r\nReading Line 10\r\n");
  EXPECT_EQ(stream.ends, 1);
  EXPECT_EQ(RowText(screen, 1), "");
}

TEST(ConsoleTest, RewriteLinePutsOnlyTheRestAndEndsTheLine) {
  Screen screen(25);
  Console console(screen);
  console.GoToXY(50, 8);
  console.Write("Reading Line 19");
  console.TextColor(14);
  console.RewriteLine(50, 8, "Reading Line 20", 13);
  // The unchanged bytes keep their cells, colours included; the cursor ends the line.
  EXPECT_EQ(RowText(screen, 8), std::string(49, ' ') + "Reading Line 20");
  EXPECT_EQ(AttrAt(screen, 62, 8), 0x07);
  EXPECT_EQ(AttrAt(screen, 63, 8), 0x0E);
  EXPECT_EQ(AttrAt(screen, 64, 8), 0x0E);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 9);
}

TEST(ConsoleTest, WrapsAfterColumn80) {
  Screen screen(25);
  Console console(screen);
  console.Write(std::string(85, 'x'));
  EXPECT_EQ(RowText(screen, 1), std::string(80, 'x'));
  EXPECT_EQ(RowText(screen, 2), "xxxxx");
  EXPECT_EQ(console.WhereX(), 6);
  EXPECT_EQ(console.WhereY(), 2);
  // A character in column 80 moves the cursor on at once.
  console.GoToXY(1, 4);
  console.Write(std::string(80, 'y'));
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 5);
}

TEST(ConsoleTest, ScrollsTheWholeScreenBelowTheLastRowInTheCurrentColours) {
  Screen screen(25);
  Console console(screen);
  for (int i = 1; i <= 25; ++i) {
    console.GoToXY(1, i);
    console.Write("row " + std::to_string(i));
  }
  console.TextBackground(1);
  console.GoToXY(78, 25);
  console.Write("abcd");  // c in column 80 wraps below the last row
  EXPECT_EQ(RowText(screen, 1), "row 2");
  EXPECT_EQ(RowText(screen, 23), "row 24");
  EXPECT_EQ(RowText(screen, 24), "row 25" + std::string(71, ' ') + "abc");
  EXPECT_EQ(RowText(screen, 25), "d");
  EXPECT_EQ(AttrAt(screen, 1, 25), 0x17);
  EXPECT_EQ(AttrAt(screen, 40, 25), 0x17);
  EXPECT_EQ(console.WhereX(), 2);
  EXPECT_EQ(console.WhereY(), 25);
  console.WriteLine();
  EXPECT_EQ(RowText(screen, 24), "d");
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 25);
}

TEST(ConsoleTest, WriteLineEndsTheLineWithoutClearing) {
  Screen screen(25);
  Console console(screen);
  console.Write("old text here");
  console.GoToXY(1, 1);
  console.WriteLine("new");
  EXPECT_EQ(RowText(screen, 1), "new text here");
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
}

// Names and descriptions may hold any byte: each takes its one cell with its glyph, so
// the box around them stays where it is.
TEST(ConsoleTest, EveryByteIsOneGlyphControlCodesIncluded) {
  static const struct {
    std::string in;
    int x;
  } kCases[] = {
      {"ab\rc", 5},
      {"ab\nc", 5},
      {"ab\bc", 5},
      {"\bx", 3},
      {"a\ab", 4},
      {std::string("\0\x1A\x1B\x0C\t\xFF", 6), 7},
      // The same bytes after a long run of glyphs, and as the whole text.
      {std::string(20, 'x') + "\r\n\b\a" + std::string(20, 'y'), 45},
      {"\r\n\b\a\r\n\b\a\r", 10},
  };
  for (const auto& c : kCases) {
    Screen screen(25);
    Console console(screen);
    console.GoToXY(1, 1);
    console.Write(c.in);
    EXPECT_EQ(RowText(screen, 1), c.in) << testing::PrintToString(c.in);
    EXPECT_EQ(RowText(screen, 2), "") << testing::PrintToString(c.in);
    EXPECT_EQ(console.WhereX(), c.x) << testing::PrintToString(c.in);
    EXPECT_EQ(console.WhereY(), 1) << testing::PrintToString(c.in);
  }
}

// Every byte value, wrapped after column 80 like any glyph, in one write and in writes
// of one byte each: no byte acts by where it stands.
TEST(ConsoleTest, AllTwoHundredFiftySixBytesTakeOneCellWhereverTheyStand) {
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  for (bool byteByByte : {false, true}) {
    Screen screen(25);
    Console console(screen);
    console.GoToXY(3, 1);
    if (byteByByte)
      for (char ch : all) console.Write(std::string_view(&ch, 1));
    else
      console.Write(all);
    const std::string shown =
        RowText(screen, 1).substr(2) + RowText(screen, 2) + RowText(screen, 3) + RowText(screen, 4);
    EXPECT_EQ(shown, all) << byteByByte;
    EXPECT_EQ(console.WhereX(), 3 + 256 - 240) << byteByByte;
    EXPECT_EQ(console.WhereY(), 4) << byteByByte;
  }
}

// A line feed in the middle of a boxed row keeps the rows below and the right border
// in place: only WriteLine goes to the next row.
TEST(ConsoleTest, ALineFeedInATextKeepsTheBoxInPlace) {
  Screen screen(25);
  Console console(screen);
  console.WriteLine("\xBA Processing Main\nBoard \xBA");
  console.WriteLine("\xC8\xCD\xBC");
  EXPECT_EQ(RowText(screen, 1), "\xBA Processing Main\nBoard \xBA");
  EXPECT_EQ(RowText(screen, 2), "\xC8\xCD\xBC");
  EXPECT_EQ(console.WhereY(), 3);
}

TEST(ConsoleTest, ColoursKeepTheOtherHalfOfTheAttribute) {
  Screen screen(25);
  Console console(screen);
  console.TextColor(14);
  EXPECT_EQ(console.TextAttr(), 0x0E);
  console.TextBackground(6);
  EXPECT_EQ(console.TextAttr(), 0x6E);
  console.TextColor(1);
  EXPECT_EQ(console.TextAttr(), 0x61);
  console.TextBackground(0);
  EXPECT_EQ(console.TextAttr(), 0x01);
  console.TextBackground(15);  // only 0 to 7 are backgrounds
  EXPECT_EQ(console.TextAttr(), 0x71);
  console.Write("z");
  EXPECT_EQ(AttrAt(screen, 1, 1), 0x71);
}

TEST(ConsoleTest, ClearScreenUsesTheCurrentColoursAndHomesTheCursor) {
  Screen screen(30);
  Console console(screen);
  console.Write("text");
  console.TextColor(15);
  console.TextBackground(4);
  console.ClearScreen();
  for (int row : {1, 15, 30}) {
    EXPECT_EQ(RowText(screen, row), "");
    EXPECT_EQ(AttrAt(screen, 1, row), 0x4F);
    EXPECT_EQ(AttrAt(screen, 80, row), 0x4F);
  }
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
}

TEST(ConsoleTest, GoToXYOutsideTheScreenIsIgnored) {
  Screen screen(25);
  Console console(screen);
  console.GoToXY(10, 5);
  for (auto [x, y] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, -3}, {100, 100}}) {
    console.GoToXY(x, y);
    EXPECT_EQ(console.WhereX(), 10) << x << "," << y;
    EXPECT_EQ(console.WhereY(), 5) << x << "," << y;
  }
  console.GoToXY(80, 25);
  EXPECT_EQ(console.WhereX(), 80);
  EXPECT_EQ(console.WhereY(), 25);
}

}  // namespace
