/*
 * Drives the video services on an in-memory screen and checks the cells, attributes and cursor
 * they leave behind. Calls go in either as register sets through Interrupt10 or straight to
 * SetCursor, WriteCharAttr and ScrollUp, and results are read back from the Screen the BiosVideo
 * was built on. The two sides count differently: the services take rows before columns, both from
 * 0, while Screen, RowText and AttrAt count from 1, and AttrAt takes the column first.
 */
#include "platform/pcscreen/bios_video.h"

#include <gtest/gtest.h>

#include "tests/support/screen_text.h"

namespace {

using platform::BiosVideo;
using platform::Registers;
using platform::Screen;
using testsupport::AttrAt;
using testsupport::RowText;

Registers Regs(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  return r;
}

// Gives each row its own letter, so a scrolled row shows where it came from: row 1 is A and row 25
// is Y. After 26 rows the letters repeat.
void Fill(Screen& screen) {
  for (int row = 1; row <= screen.Rows(); ++row)
    for (int column = 1; column <= 80; ++column)
      screen.Put(column, row, {static_cast<std::uint8_t>('A' + (row - 1) % 26), 0x07});
}

TEST(BiosVideoTest, SetsAndReadsTheCursorCountedFromZero) {
  Screen screen(25);
  BiosVideo bios(screen);
  Registers set = Regs(0x0200, 0x0000, 0, 0x0409);  // row 4, column 9
  bios.Interrupt10(set);
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorColumn(), 10);
  // DX starts as FFFFh, so the 4 and 9 below can only come from the call.
  Registers read = Regs(0x0300, 0x0000, 0, 0xFFFF);
  bios.Interrupt10(read);
  EXPECT_EQ(read.dh(), 4);
  EXPECT_EQ(read.dl(), 9);
  // Past the screen the cursor stops at its edge.
  bios.SetCursor(0, 200, 200);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 80);
}

TEST(BiosVideoTest, OtherPagesDoNotTouchTheScreen) {
  Screen screen(25);
  BiosVideo bios(screen);
  bios.SetCursor(0, 2, 3);
  bios.SetCursor(1, 10, 10);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 4);
  bios.WriteCharAttr(1, 'x', 0x4F, 5);
  // Row 3 is where page 0's cursor stands, so a write that ignored the page would show here.
  EXPECT_EQ(RowText(screen, 3), "");
}

TEST(BiosVideoTest, WritesCharacterAndAttributeWithoutMovingTheCursor) {
  Screen screen(25);
  BiosVideo bios(screen);
  bios.SetCursor(0, 0, 78);
  // AL is the character, BL the attribute and CX the count. From column 78, four copies fill the
  // last two cells of row 1 and the first two of row 2.
  Registers r = Regs(0x0900 | 'Q', 0x001E, 4, 0);
  bios.Interrupt10(r);
  // The copies run on into the next row.
  EXPECT_EQ(RowText(screen, 1).substr(78), "QQ");
  EXPECT_EQ(RowText(screen, 2), "QQ");
  EXPECT_EQ(AttrAt(screen, 79, 1), 0x1E);
  EXPECT_EQ(AttrAt(screen, 2, 2), 0x1E);
  EXPECT_EQ(AttrAt(screen, 3, 2), 0x07);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 79);
  // ... and stop at the end of the screen.
  bios.SetCursor(0, 24, 79);
  // Only one cell is left for 300 copies. Had the other 299 wrapped to the top, they would have
  // filled rows 1 to 3.
  bios.WriteCharAttr(0, 'E', 0x07, 300);
  EXPECT_EQ(screen.At(80, 25).ch, 'E');
  EXPECT_EQ(RowText(screen, 3), "");
}

TEST(BiosVideoTest, ScrollsAWindowUpWithCornersClampedToTheScreen) {
  Screen screen(25);
  Fill(screen);
  BiosVideo bios(screen);
  // The console writer's scroll: rows 0..24, columns 0..79, one line, attribute 7.
  Registers whole = Regs(0x0601, 0x0700, 0x0000, 0x184F);
  bios.Interrupt10(whole);
  EXPECT_EQ(RowText(screen, 1), std::string(80, 'B'));
  EXPECT_EQ(RowText(screen, 24), std::string(80, 'Y'));
  EXPECT_EQ(RowText(screen, 25), "");
  EXPECT_EQ(AttrAt(screen, 1, 25), 0x07);

  // Corners past the screen are its edge: DH=FFh, DL=FFh is the whole screen.
  Fill(screen);
  Registers clamped = Regs(0x0602, 0x1F00, 0x0000, 0xFFFF);
  bios.Interrupt10(clamped);
  EXPECT_EQ(RowText(screen, 1), std::string(80, 'C'));
  EXPECT_EQ(RowText(screen, 23), std::string(80, 'Y'));
  EXPECT_EQ(RowText(screen, 24), "");
  EXPECT_EQ(AttrAt(screen, 80, 25), 0x1F);

  // A window: only it moves.
  Fill(screen);
  // Rows 1 to 3 and columns 10 to 19 from 0 are screen rows 2 to 4, columns 11 to 20. Row 2 takes
  // its C from row 3, and row 4 is blanked inside the window.
  bios.ScrollUp(1, 0x07, 1, 10, 3, 19);
  EXPECT_EQ(RowText(screen, 1), std::string(80, 'A'));
  EXPECT_EQ(RowText(screen, 2), std::string(10, 'B') + std::string(10, 'C') + std::string(60, 'B'));
  EXPECT_EQ(RowText(screen, 4), std::string(10, 'D') + std::string(10, ' ') + std::string(60, 'D'));
  EXPECT_EQ(RowText(screen, 5), std::string(80, 'E'));

  // AL=0 blanks the window.
  Fill(screen);
  bios.ScrollUp(0, 0x70, 0, 0, 1, 79);
  EXPECT_EQ(RowText(screen, 1), "");
  EXPECT_EQ(RowText(screen, 2), "");
  EXPECT_EQ(AttrAt(screen, 5, 2), 0x70);
  EXPECT_EQ(RowText(screen, 3), std::string(80, 'C'));
}

TEST(BiosVideoTest, FontInformationGivesTheLastRow) {
  for (int rows : {25, 43, 50}) {
    Screen screen(rows);
    BiosVideo bios(screen);
    Registers r = Regs(0x1130, 0x0000, 0, 0x0018);
    bios.Interrupt10(r);
    // DL goes in as 18h, which is already 24, so only the 43 and 50 row screens prove that it is
    // set.
    EXPECT_EQ(r.dl(), rows - 1);
    EXPECT_EQ(r.ah(), 0x11);
  }
  // Without the service the registers stay.
  Screen screen(50);
  BiosVideo bios(screen, {.fontService = false});
  Registers r = Regs(0x1130, 0x0000, 0x1234, 0x0018);
  bios.Interrupt10(r);
  EXPECT_EQ(r.dx, 0x0018);
  EXPECT_EQ(r.cx, 0x1234);
  EXPECT_EQ(r.ax, 0x1130);
}

TEST(BiosVideoTest, OtherServicesChangeNothing) {
  Screen screen(25);
  Fill(screen);
  BiosVideo bios(screen);
  // 1100h shares its AH with the font information call 1130h, so AL has to be checked as well.
  for (std::uint16_t ax : {0x1100, 0x0700, 0x0E41, 0x1000}) {
    Registers r = Regs(ax, 0x0102, 0x0304, 0x0506);
    bios.Interrupt10(r);
    EXPECT_EQ(r.ax, ax);
    EXPECT_EQ(r.dx, 0x0506);
  }
  EXPECT_EQ(RowText(screen, 25), std::string(80, 'Y'));
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(BiosVideoTest, EgaInfoByteComesFromTheOptions) {
  Screen screen(25);
  // Only bit 3 of the default is checked; the other bits may change without failing this.
  EXPECT_EQ(BiosVideo(screen).EgaInfoByte() & 0x08, 0);
  EXPECT_EQ(BiosVideo(screen, {.fontService = false, .egaInfo = 0x08}).EgaInfoByte(), 0x08);
}

}  // namespace
