/*
 * Writes text to a buffered stream and checks what arrives on an in-memory screen: cells, colours,
 * cursor and the BIOS calls made on the way. The stream starts bound to the console library;
 * installing the writer replaces its write routine, so a full buffer or the end of a statement
 * sends the characters through the BIOS port. The writer keeps no position of its own between
 * calls but starts from the BIOS cursor, which it shares with the console through the screen.
 * Bells take another way, to standard output. The last tests cover the stream's own rules for
 * opening, closing and reporting errors.
 */
#include "clearer/bios_console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/host/environment.h"
#include "platform/pcscreen/bios_video.h"
#include "platform/pcscreen/console.h"
#include "platform/pcscreen/screen.h"
#include "platform/process/standard_output.h"
#include "tests/support/screen_text.h"

namespace {

using testsupport::AttrAt;
using testsupport::RawRow;
using testsupport::RowText;

// Passes every call on to the BIOS and keeps the registers each one was made with.
class RecordingPort : public clearer::BiosPort {
 public:
  using BiosPort::BiosPort;
  void Interrupt10(platform::Registers& registers) override {
    // The copy is taken before the BIOS runs, because services return results in the same
    // registers. Taken afterwards, DL of the font call on a 50-row screen would be the 49 it
    // reported and not the 24 it was preset to.
    calls.push_back(registers);
    BiosPort::Interrupt10(registers);
  }
  // Compares AH alone, whatever the subfunction in AL. The writer reads the cursor (service 03h)
  // once for each buffer it shows, so Count(0x03) tells how many non-empty buffers were shown.
  int Count(std::uint8_t ah) const {
    int n = 0;
    for (const auto& r : calls) n += r.ah() == ah ? 1 : 0;
    return n;
  }
  std::vector<platform::Registers> calls;
};

class FailingOutput : public platform::StandardOutput {
 public:
  // Fails on each write, so the error has to come back through the writer and the stream as a
  // run-time error.
  platform::DosError Write(std::string_view) override { return platform::DosError::DiskWriteError; }
  bool IsCharacterDevice() const override { return false; }
};

// A screen, its BIOS and console, and the writer over a standard output stream that
// starts bound to the console library, as in the program.
struct Rig {
  explicit Rig(int rows = 25, platform::BiosOptions options = {},
               std::optional<std::string> ovcrt = std::nullopt,
               platform::StandardOutput* standardOutput = nullptr)
      : screen(rows),
        video(screen, options),
        port(video),
        console(screen),
        writer(port, environment, standardOutput ? *standardOutput : output, stream) {
    // The variable is set after the writer is constructed but before it is installed; this works
    // because OVCRT is read at installation. Setting it after Install would not change the bottom
    // row.
    if (ovcrt) environment.Set("OVCRT", *ovcrt);
    clearer::BindToConsole(stream, console);
  }
  void Install() {
    writer.InstallBiosConsole();
    // Installing may itself call the font service. Dropping that call lets a test count from zero
    // and index calls from its first write.
    port.calls.clear();
  }
  // Puts the BIOS cursor at a 1-based (column, row).
  void At(int column, int row) {
    // The BIOS counts from 0 and takes the row before the column: At(3, 5) sets row 4, column 2 on
    // page 0.
    video.SetCursor(0, static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1));
  }
  int Column() const { return screen.CursorColumn(); }
  int Row() const { return screen.CursorRow(); }

  // Members are constructed in this order, and the later ones are built on the earlier ones: the
  // video on the screen, the port on the video, and the writer on port, environment, output and
  // stream. Moving the writer up would hand it objects that do not exist yet.
  platform::Screen screen;
  platform::BiosVideo video;
  RecordingPort port;
  platform::Console console;
  platform::Environment environment;
  platform::CapturedOutput output;
  clearer::TextStream stream;
  clearer::BiosConsole writer;
};

// Fills the rows from `first` on with their own numbers and a marker attribute, so that
// moved rows show.
void NumberRows(platform::Screen& screen, std::uint8_t attr, int first = 1) {
  for (int row = first; row <= screen.Rows(); ++row) {
    const std::string text = "row " + std::to_string(row);
    for (int column = 1; column <= platform::Screen::kColumns; ++column) {
      // Dots fill the row to column 80, so a blank row that scrolled in cannot be mistaken for a
      // numbered one. Row 5 is "row 5" and 75 dots.
      const char ch = column <= static_cast<int>(text.size()) ? text[column - 1] : '.';
      screen.Put(column, row, {static_cast<std::uint8_t>(ch), attr});
    }
  }
}

TEST(QueryRowsWanted, OnlyANonEmptyValueTurnsTheQueryOff) {
  EXPECT_TRUE(clearer::QueryRowsWanted(std::nullopt));
  EXPECT_TRUE(clearer::QueryRowsWanted(std::string()));
  EXPECT_FALSE(clearer::QueryRowsWanted(std::string("1")));
  // The value is not interpreted: "0" and a single blank turn the query off just as "1" does.
  EXPECT_FALSE(clearer::QueryRowsWanted(std::string("0")));
  EXPECT_FALSE(clearer::QueryRowsWanted(std::string(" ")));
}

TEST(InstallBiosConsole, BottomRowFromOvcrtTheEgaByteAndTheFontService) {
  // The bottom row is DL + 1 after the font call. DL is preset to 24, so a BIOS without the font
  // service leaves it alone and the result is 25; with 50 rows the service returns 49 and the
  // result is 50. The call is skipped, leaving 25, when OVCRT has a value or bit 3 (0x08) of the
  // EGA byte is set; 0xF7 has every bit but that one, and the query is still made.
  static constexpr struct {
    const char* name;
    int rows;
    bool fontService;
    std::uint8_t egaInfo;
    const char* ovcrt;  // nullptr: not set
    int wantBottom;
    bool wantQuery;
  } kCases[] = {
      {"25 rows, no OVCRT", 25, true, 0x00, nullptr, 25, true},
      {"50 rows, no OVCRT", 50, true, 0x00, nullptr, 50, true},
      {"50 rows, OVCRT empty", 50, true, 0x00, "", 50, true},
      {"50 rows, OVCRT set", 50, true, 0x00, "yes", 25, false},
      {"50 rows, no font service", 50, false, 0x00, nullptr, 25, true},
      {"50 rows, EGA not active", 50, true, 0x08, nullptr, 25, false},
      {"50 rows, other EGA bits set", 50, true, 0xF7, nullptr, 50, true},
      {"43 rows", 43, true, 0x00, nullptr, 43, true},
  };
  for (const auto& c : kCases) {
    Rig rig(c.rows, {c.fontService, c.egaInfo},
            c.ovcrt ? std::optional<std::string>(c.ovcrt) : std::nullopt);
    // Called directly and not through Rig::Install, which would clear the recorded calls that are
    // checked below.
    rig.writer.InstallBiosConsole();
    EXPECT_EQ(rig.writer.ConsoleBottomRow, c.wantBottom) << c.name;
    // The flag follows OVCRT alone: it stays true in the row with EGA not active, although no
    // query is made there.
    EXPECT_EQ(rig.writer.QueryScreenRows, c.ovcrt == nullptr || *c.ovcrt == '\0') << c.name;
    // The font service is the only BIOS call start-up makes, with BH=0 and DL preset.
    if (c.wantQuery) {
      ASSERT_EQ(rig.port.calls.size(), 1u) << c.name;
      EXPECT_EQ(rig.port.calls[0].ax, 0x1130) << c.name;
      EXPECT_EQ(rig.port.calls[0].bh(), 0) << c.name;
      EXPECT_EQ(rig.port.calls[0].dl(), 24) << c.name;
    } else {
      EXPECT_TRUE(rig.port.calls.empty()) << c.name;
    }
    EXPECT_TRUE(rig.writer.BellOutput.IsOpen()) << c.name;
  }
}

// A font service that reports row 255 as the last one.
class TallFontPort : public RecordingPort {
 public:
  using RecordingPort::RecordingPort;
  void Interrupt10(platform::Registers& registers) override {
    // Answers the font call itself, so neither the recorder nor the BIOS sees it; other calls pass
    // through.
    if (registers.ax == 0x1130) {
      registers.set_dl(0xFF);
      return;
    }
    RecordingPort::Interrupt10(registers);
  }
};

TEST(InstallBiosConsole, BottomRowIsTakenInEightBitArithmetic) {
  platform::Screen screen(25);
  platform::BiosVideo video(screen);
  TallFontPort port(video);
  platform::Environment environment;
  platform::CapturedOutput output;
  clearer::TextStream stream;
  clearer::BiosConsole writer(port, environment, output, stream);
  writer.InstallBiosConsole();
  // 255 + 1 is 256, which in a byte is 0.
  EXPECT_EQ(writer.ConsoleBottomRow, 0);
}

TEST(BiosConsoleWrite, TwoLettersAndALineEnd) {
  Rig rig;
  rig.Install();
  rig.stream.Write("AB\r\n");
  EXPECT_EQ(RowText(rig.screen, 1), "AB");
  EXPECT_EQ(AttrAt(rig.screen, 1, 1), 0x07);
  EXPECT_EQ(rig.Column(), 1);
  EXPECT_EQ(rig.Row(), 2);
}

TEST(BiosConsoleWrite, WritesOneGreyCellAtTheBiosCursorAndMovesItOn) {
  Rig rig;
  rig.Install();
  NumberRows(rig.screen, 0x1E);
  rig.At(3, 5);
  rig.stream.Write("A");
  // Column 3 held the "w" of "row 5", and only that character is replaced.
  EXPECT_EQ(RawRow(rig.screen, 5), "roA 5" + std::string(75, '.'));
  EXPECT_EQ(AttrAt(rig.screen, 3, 5), 0x07);
  // One cell only: its neighbours keep their colours.
  EXPECT_EQ(AttrAt(rig.screen, 2, 5), 0x1E);
  EXPECT_EQ(AttrAt(rig.screen, 4, 5), 0x1E);
  EXPECT_EQ(rig.Column(), 4);
  EXPECT_EQ(rig.Row(), 5);
}

TEST(BiosConsoleWrite, EachCallStartsAtTheBiosCursorAndLeavesItBehindItsLastCharacter) {
  Rig rig;
  rig.Install();
  rig.stream.Write("ab\a\r\n\t\bc");
  EXPECT_EQ(RowText(rig.screen, 1), "ab");
  // The tab stops at column 8, the backspace takes it back to 7.
  EXPECT_EQ(RowText(rig.screen, 2), std::string(6, ' ') + "c");
  EXPECT_EQ(rig.Column(), 8);
  EXPECT_EQ(rig.Row(), 2);
  // The cursor moved between two calls is where the next one writes.
  rig.At(20, 10);
  rig.stream.Write("d");
  EXPECT_EQ(RowText(rig.screen, 10), std::string(19, ' ') + "d");
  EXPECT_EQ(rig.Column(), 21);
  EXPECT_EQ(rig.Row(), 10);
}

// A line feed alone keeps the column: the cursor stays in column 5 while the rows above move up by
// one with their colours. Only the row that comes in gets attribute 07h.
TEST(BiosConsoleWrite, LineFeedOnTheBottomRowScrollsInABlankGreyRow) {
  Rig rig;
  rig.Install();
  NumberRows(rig.screen, 0x1E);
  rig.At(5, 25);
  rig.stream.Write("\n");
  EXPECT_EQ(RowText(rig.screen, 1), "row 2" + std::string(75, '.'));
  EXPECT_EQ(RowText(rig.screen, 24), "row 25" + std::string(74, '.'));
  EXPECT_EQ(RawRow(rig.screen, 25), std::string(80, ' '));
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(AttrAt(rig.screen, column, 25), 0x07);
  EXPECT_EQ(AttrAt(rig.screen, 1, 24), 0x1E);
  EXPECT_EQ(rig.Column(), 5);
  EXPECT_EQ(rig.Row(), 25);

  // Call 0 reads the cursor, call 1 scrolls. AX 0601h is scroll up by one row, BH 07h the colour
  // of the new row, CX 0000h the top left corner, and DX 184Fh the bottom right one: row 18h = 24
  // and column 4Fh = 79, both counted from 0.
  const auto scroll = rig.port.calls[1];
  EXPECT_EQ(scroll.ax, 0x0601);
  EXPECT_EQ(scroll.bx, 0x0700);
  EXPECT_EQ(scroll.cx, 0x0000);
  EXPECT_EQ(scroll.dx, 0x184F);
}

TEST(BiosConsoleWrite, MessageOfEightyEightCharactersTakesARowAndEightMore) {
  Rig rig;
  rig.Install();
  const std::string name(30, 'N');
  const std::string description(35, 'D');
  rig.stream.WriteLine({"Clearing header from ", name, ", ", description});
  const std::string message = "Clearing header from " + name + ", " + description;
  // 21 + 30 + 2 + 35 = 88, so 8 characters go past column 80 onto the second row.
  ASSERT_EQ(message.size(), 88u);
  EXPECT_EQ(RowText(rig.screen, 1), message.substr(0, 80));
  EXPECT_EQ(RowText(rig.screen, 2), message.substr(80));
  EXPECT_EQ(RowText(rig.screen, 3), "");
  EXPECT_EQ(rig.Column(), 1);
  EXPECT_EQ(rig.Row(), 3);
  // 90 characters fit the buffer: the whole line is one call.
  EXPECT_EQ(rig.port.Count(0x03), 1);
}

// The wrap comes right after the character in column 80, so a line end that follows
// moves on from the row the wrap already reached.
TEST(BiosConsoleWrite, KeepsTheEmptyRowAfterALineOfExactlyEightyCharacters) {
  Rig rig;
  rig.Install();
  rig.stream.WriteLine({std::string(80, 'x')});
  EXPECT_EQ(RowText(rig.screen, 1), std::string(80, 'x'));
  EXPECT_EQ(rig.Column(), 1);
  EXPECT_EQ(rig.Row(), 3);
}

TEST(BiosConsoleWrite, WrapOnTheBottomRowScrolls) {
  Rig rig;
  rig.Install();
  // The wrap moves on from row 25, so the screen scrolls at once and the Z just written ends up on
  // row 24.
  rig.At(80, 25);
  rig.stream.Write("Z");
  EXPECT_EQ(RowText(rig.screen, 24), std::string(79, ' ') + "Z");
  EXPECT_EQ(RawRow(rig.screen, 25), std::string(80, ' '));
  EXPECT_EQ(rig.Column(), 1);
  EXPECT_EQ(rig.Row(), 25);
}

// The BIOS arithmetic (column + 8) AND F8h applied to 1-based columns.
TEST(BiosConsoleWrite, KeepsTabStopsAtMultiplesOfEight) {
  // Worked through: 7 + 8 = 15 is masked to 8, 8 + 8 = 16 stays 16, and 9 + 8 = 17 is masked to
  // 16. A tab from column 8 therefore moves a full eight columns, and the stops are 8, 16, 24 and
  // not 9, 17, 25.
  static constexpr struct {
    int from;
    int wantColumn;
    int wantRow;
  } kCases[] = {
      {1, 8, 3},
      {7, 8, 3},
      {8, 16, 3},
      {9, 16, 3},
      {15, 16, 3},
      {16, 24, 3},
      {72, 80, 3},
      {79, 80, 3},
      // Column 88 does not exist: the tab wraps like a character in column 80.
      {80, 1, 4},
  };
  for (const auto& c : kCases) {
    Rig rig;
    rig.Install();
    rig.At(c.from, 3);
    rig.stream.Write("\t");
    EXPECT_EQ(rig.Column(), c.wantColumn) << "from " << c.from;
    EXPECT_EQ(rig.Row(), c.wantRow) << "from " << c.from;
    EXPECT_EQ(RowText(rig.screen, 3), "") << "a tab writes nothing, from " << c.from;
  }
}

TEST(BiosConsoleWrite, TabInColumnEightyOnTheBottomRowScrolls) {
  Rig rig;
  rig.Install();
  rig.stream.Write("top");
  rig.At(80, 25);
  // The tab wraps to column 1 below row 25, which scrolls the screen; the A is then written in
  // column 1 and the cursor ends in column 2.
  rig.stream.Write("\tA");
  EXPECT_EQ(RowText(rig.screen, 25), "A");
  EXPECT_EQ(RowText(rig.screen, 1), "");  // "top" scrolled away
  EXPECT_EQ(rig.Row(), 25);
  EXPECT_EQ(rig.Column(), 2);
}

TEST(BiosConsoleWrite, BackspaceMovesLeftWithoutErasing) {
  Rig rig;
  rig.Install();
  // In column 1 there is nothing to the left: the cursor stays and does not go back to the row
  // above.
  rig.stream.Write("\b");
  EXPECT_EQ(rig.Column(), 1);
  rig.stream.Write("ABCD\b");
  EXPECT_EQ(rig.Column(), 4);
  EXPECT_EQ(RowText(rig.screen, 1), "ABCD");
  // The cursor stood in column 4 after the first backspace; this one takes it to 3, where the X
  // replaces the C.
  rig.stream.Write("\bX");
  EXPECT_EQ(RowText(rig.screen, 1), "ABXD");
}

// Only 7, 8, 9, 10 and 13 act; every other code is a glyph.
TEST(BiosConsoleWrite, ShowsOtherControlCodesAsGlyphs) {
  Rig rig;
  rig.Install();
  // The length is given because the first code is NUL, which would otherwise end the text. The row
  // is compared raw, byte for byte, since these codes must arrive in the cells unchanged.
  const std::string codes("\x00\x0C\x1A\x1B\x0B\x01\xFF", 7);
  rig.stream.Write(codes);
  EXPECT_EQ(RawRow(rig.screen, 1).substr(0, 7), codes);
  for (int column = 1; column <= 7; ++column) EXPECT_EQ(AttrAt(rig.screen, column, 1), 0x07);
  EXPECT_EQ(rig.Column(), 8);
  EXPECT_EQ(rig.Row(), 1);
}

TEST(BiosConsoleWrite, BellGoesToStandardOutputAndLeavesTheScreen) {
  Rig rig;
  rig.Install();
  rig.stream.Write("A\aB");
  EXPECT_EQ(RowText(rig.screen, 1), "AB");
  // Column 3 after two letters: the bell takes up no cell and does not move the cursor.
  EXPECT_EQ(rig.Column(), 3);
  EXPECT_EQ(rig.output.text, "\a");
}

TEST(BiosConsoleWrite, BellThatCannotBeWrittenStopsTheProgram) {
  // Declared before the rig so that it outlives the writer that refers to it.
  FailingOutput failing;
  Rig rig(25, {}, std::nullopt, &failing);
  rig.Install();
  try {
    rig.stream.Write("\a");
    FAIL() << "no run-time error";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.Number(), platform::DosError::DiskWriteError);
  }
}

TEST(BiosConsoleWrite, NothingButBellsReachesStandardOutput) {
  Rig rig;
  rig.Install();
  rig.stream.WriteLine({"Clearing header from ", "C:\\PCB\\DIR1", ", ", "Games"});
  EXPECT_EQ(rig.output.text, "");
  EXPECT_EQ(RowText(rig.screen, 1), "Clearing header from C:\\PCB\\DIR1, Games");
}

TEST(BiosConsoleWrite, EmptyBufferMakesNoBiosCall) {
  Rig rig;
  rig.Install();
  rig.stream.Write("");
  // Close runs the write routine as well, so the empty buffer is tried here a second time, and a
  // third time by the direct call below, which must still report status 0.
  rig.stream.Close();
  EXPECT_TRUE(rig.port.calls.empty());
  EXPECT_EQ(rig.writer.BiosConsoleWrite(rig.stream), 0);
  EXPECT_TRUE(rig.port.calls.empty());
}

TEST(BiosConsoleWrite, FullBufferIsShownInTheMiddleOfAStatement) {
  Rig rig;
  rig.Install();
  rig.stream.Write(std::string(200, 'q'));
  // At 128 characters, then the remaining 72 at the end of the statement.
  EXPECT_EQ(rig.port.Count(0x03), 2);
  EXPECT_EQ(RowText(rig.screen, 1), std::string(80, 'q'));
  EXPECT_EQ(RowText(rig.screen, 2), std::string(80, 'q'));
  EXPECT_EQ(RowText(rig.screen, 3), std::string(40, 'q'));
  EXPECT_EQ(rig.stream.bufferPosition, 0);

  // The count starts again for the case where the text fills the buffer exactly.
  rig.port.calls.clear();
  rig.stream.Write(std::string(128, 'r'));
  // The flush at the end finds the buffer empty and calls nothing.
  EXPECT_EQ(rig.port.Count(0x03), 1);
}

TEST(BiosConsoleWrite, UsesAttributeSevenOnAScreenClearedInOtherColours) {
  Rig rig;
  rig.console.TextBackground(1);
  rig.console.TextColor(14);
  rig.console.ClearScreen();
  rig.Install();
  // The 25th and 26th line end each scroll the 25-row screen once, so row 1 now holds the third
  // line. Its four letters are grey, while column 5 still has the colours of the clear: background
  // 1 and text 14 make 1Eh. Row 25 came in by scrolling and is grey throughout.
  for (int i = 0; i < 26; ++i) rig.stream.WriteLine({"line"});
  EXPECT_EQ(AttrAt(rig.screen, 1, 1), 0x07);
  EXPECT_EQ(AttrAt(rig.screen, 5, 1), 0x1E);  // never written, never scrolled in
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(AttrAt(rig.screen, column, 25), 0x07);
}

TEST(BiosConsoleWrite, FiftyRowScreenScrollsWhole) {
  Rig rig(50);
  rig.Install();
  // The count of rows must have come from the font service; with the default of 25 the scroll
  // checks below would mean nothing.
  ASSERT_EQ(rig.writer.ConsoleBottomRow, 50);
  for (int i = 1; i <= 60; ++i) rig.stream.WriteLine({"message ", std::to_string(i)});
  // 60 lines and the cursor's blank row: lines 12 to 60 stand on rows 1 to 49.
  EXPECT_EQ(RowText(rig.screen, 1), "message 12");
  EXPECT_EQ(RowText(rig.screen, 49), "message 60");
  EXPECT_EQ(RowText(rig.screen, 50), "");
  EXPECT_EQ(rig.Row(), 50);
}

TEST(BiosConsoleWrite, WithOvcrtSetATallScreenScrollsOnlyTheTopTwentyFiveRows) {
  Rig rig(50, {}, std::string("1"));
  rig.Install();
  // Only rows 26 to 50 are numbered, as a mark that the scrolling must leave them alone.
  NumberRows(rig.screen, 0x07, 26);
  // 30 lines and the cursor's row need 31 rows; with 25 of them, 6 lines scroll away and message 7
  // is the first one left.
  for (int i = 1; i <= 30; ++i) rig.stream.WriteLine({"message ", std::to_string(i)});
  EXPECT_EQ(RowText(rig.screen, 1), "message 7");
  EXPECT_EQ(RowText(rig.screen, 24), "message 30");
  EXPECT_EQ(RowText(rig.screen, 25), "");
  EXPECT_EQ(RowText(rig.screen, 26), "row 26" + std::string(74, '.'));
  EXPECT_EQ(RowText(rig.screen, 50), "row 50" + std::string(74, '.'));
  EXPECT_EQ(rig.Row(), 25);
}

TEST(BiosConsoleWrite, WithoutFontServiceAFiftyRowScreenUsesTwentyFiveRows) {
  // Nothing answers the font call, so DL keeps its preset 24 and the bottom row is 25, although
  // OVCRT is not set and the screen is taller.
  Rig rig(50, {false, 0x00});
  rig.Install();
  for (int i = 1; i <= 30; ++i) rig.stream.WriteLine({"message ", std::to_string(i)});
  EXPECT_EQ(RowText(rig.screen, 24), "message 30");
  EXPECT_EQ(RowText(rig.screen, 26), "");
  EXPECT_EQ(rig.Row(), 25);
}

TEST(BiosConsoleWrite, StartsWhereTheConsoleLeftTheCursor) {
  Rig rig;
  rig.console.Write("before");
  // The clear also puts the cursor back to column 1, row 1; without it the writer would go on
  // behind "before", in column 7.
  rig.console.ClearScreen();
  rig.Install();
  rig.stream.Write("after");
  EXPECT_EQ(RowText(rig.screen, 1), "after");
}

TEST(TextStream, BeforeInstallingStandardOutputGoesThroughTheConsole) {
  // Install is deliberately not called. The text then has the console's colour 14 and not the
  // writer's 7, and the BIOS port sees no call.
  Rig rig;
  rig.console.TextColor(14);
  rig.stream.WriteLine({"console"});
  EXPECT_EQ(RowText(rig.screen, 1), "console");
  EXPECT_EQ(AttrAt(rig.screen, 1, 1), 0x0E);
  EXPECT_TRUE(rig.port.calls.empty());
  EXPECT_EQ(rig.output.text, "");
}

TEST(TextStream, InstallKeepsTheConsoleCloseRoutine) {
  Rig rig;
  // A leftover position, to show that installing empties the buffer. Otherwise the first write
  // would show nine characters that nobody wrote.
  rig.stream.bufferPosition = 9;
  rig.Install();
  EXPECT_EQ(rig.stream.bufferPosition, 0);
  // Copy some characters into the buffer by hand and call the close routine alone: the
  // console's close does nothing with them.
  rig.stream.buffer[0] = 'k';
  rig.stream.bufferPosition = 1;
  // Installing replaces the write routine but not the close routine, so characters still in the
  // buffer are shown only if the write routine runs before the close.
  EXPECT_EQ(rig.stream.closeRoutine(rig.stream), 0);
  EXPECT_TRUE(rig.port.calls.empty());
  EXPECT_EQ(RowText(rig.screen, 1), "");
  // Closing the stream calls the write routine first, which shows them.
  rig.stream.Close();
  EXPECT_EQ(RowText(rig.screen, 1), "k");
}

TEST(TextStream, OpeningAgainMakesTheWriterTheCloseRoutineToo) {
  Rig rig;
  rig.Install();
  rig.stream.buffer[0] = 'z';
  rig.stream.bufferPosition = 1;
  // Opening drops what is in the buffer: the z is never shown and no BIOS call is made. It also
  // sets the close routine to the writer, which is why calling that routine alone shows the c
  // below, unlike after a mere install.
  rig.stream.Open();
  EXPECT_EQ(rig.stream.bufferPosition, 0);
  EXPECT_TRUE(rig.port.calls.empty());
  rig.stream.buffer[0] = 'c';
  rig.stream.bufferPosition = 1;
  EXPECT_EQ(rig.stream.closeRoutine(rig.stream), 0);
  EXPECT_EQ(RowText(rig.screen, 1), "c");
}

TEST(TextStream, NonZeroStatusStopsTheProgramAtTheEndOfTheStatement) {
  clearer::TextStream stream;
  int flushes = 0;
  stream.writeRoutine = [](clearer::TextStream& s) -> std::uint16_t {
    // The routine empties the buffer itself, so the stream can go on with the two characters left
    // of the 130.
    s.bufferPosition = 0;
    return 5;
  };
  stream.flushRoutine = [&flushes](clearer::TextStream&) -> std::uint16_t {
    ++flushes;
    return 0;
  };
  try {
    // The buffer fills at 128 characters and the write routine returns 5. That status is kept to
    // the end of the statement, where it is raised as error 5, access denied, and the flush
    // routine is not called.
    stream.Write(std::string(130, 'x'));
    FAIL() << "no run-time error";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.Number(), platform::DosError::AccessDenied);
  }
  EXPECT_EQ(flushes, 0);
  // The error is reported once; the next statement starts clean.
  stream.Write("y");
  EXPECT_EQ(flushes, 1);
}

}  // namespace
