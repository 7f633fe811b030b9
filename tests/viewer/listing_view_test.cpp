#include "viewer/listing_view.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pcscreen/pc_colours.h"
#include "tests/support/memory_dir.h"

namespace viewer {
namespace {

using platform::ColourDepth;

// Shows `bytes` as a listing file through the terminal renderer at colour depth `depth`.
std::string Render(std::string_view bytes, ColourDepth depth) {
  testsupport::MemoryDir dir;
  dir.WriteFile("listing", bytes);
  platform::DosFiles files(dir.files, platform::Environment{});
  platform::TextReader reader(files);
  EXPECT_EQ(reader.OpenHostPath(dir.Join("listing")), platform::DosError::None);
  platform::CapturedOutput out;
  OutputBuffer buffer(out);
  TerminalRenderer renderer(buffer, depth);
  ViewListing(reader, renderer);
  buffer.Flush();
  reader.Close();
  return out.text;
}

std::string Sgr(int fg, int bg) {
  return platform::SgrForColours(fg, bg);
}
const std::string kReset = "\x1b[0m";

TEST(ListingView, FollowsTheLineModel) {
  constexpr struct {
    const char* name;
    std::string_view in;
    const char* want;
  } kCases[] = {
      {"empty file", "", ""},
      {"Ctrl-Z first",
       "\x1a"
       "text\r\n",
       ""},
      {"CR LF", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"CR alone", "one\rtwo\r", "one\ntwo\n"},
      {"last line without line end", "one\r\ntwo", "one\ntwo\n"},
      {"CR, CR LF: an empty line between", "a\r\r\nb", "a\n\nb\n"},
      {"LF alone is a byte of the line", "a\nb\r\n",
       "a\xE2\x97\x99"
       "b\n"},
      {"Ctrl-Z ends the file mid-line",
       "one\r\ntw\x1a"
       "o\r\nthree\r\n",
       "one\ntw\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Render(c.in, ColourDepth::None), c.want) << c.name;
  }
}

TEST(ListingView, DrawsBytesAsCodePage437Glyphs) {
  // 00h blank, 01h smiley, 09h (a tab) its glyph, 7Fh house, B3h and CDh box lines.
  EXPECT_EQ(Render(std::string_view("\x00\x01\x09\x7f\xb3\xcd", 6), ColourDepth::None),
            " \xE2\x98\xBA\xE2\x97\x8B\xE2\x8C\x82\xE2\x94\x82\xE2\x95\x90\n");
}

TEST(ListingView, PlainModeRemovesCodesAndWritesNoEscape) {
  const std::string shown = Render("@X0DBox @X0Ftitle@X\r\n@X1E@X0\r\n", ColourDepth::None);
  EXPECT_EQ(shown, "Box title@X\n@X0\n");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

TEST(ListingView, ColoursEachRunAndResetsAtEveryLineEnd) {
  EXPECT_EQ(Render("@X0EYellow @X0Cred\r\nplain\r\n", ColourDepth::Ansi16),
            Sgr(14, 0) + "Yellow " + Sgr(12, 0) + "red" + kReset + "\nplain\n");
}

TEST(ListingView, CodeRightBeforeTheLineEndTakesNoRoomAndDoesNotCarry) {
  EXPECT_EQ(Render("A@X0C\r\nB\r\n", ColourDepth::Ansi16), "A\nB\n");
}

TEST(ListingView, WritesNoSequenceForACodeThatChangesNothing) {
  EXPECT_EQ(Render("@X0C@X0EA@X0EB\r\n", ColourDepth::Ansi16), Sgr(14, 0) + "AB" + kReset + "\n");
}

TEST(ListingView, ShowsBlinkBackgroundsAsTheirLowColours) {
  // Background 8 to 15 is the PC's blink bit: ignored, as in the terminal view.
  EXPECT_EQ(Render("@XCEA@X1FB\r\n", ColourDepth::Ansi16),
            Sgr(14, 4) + "A" + Sgr(15, 1) + "B" + kReset + "\n");
}

TEST(ListingView, ColoursAtTheDepthItIsGiven) {
  // Yellow on brown; at 256 colours and 24 bits the background is the PC's brown.
  constexpr struct {
    ColourDepth depth;
    const char* want;
  } kCases[] = {
      {ColourDepth::Ansi16, "\x1b[0;93;43mA\x1b[0m\n"},
      {ColourDepth::Palette256, "\x1b[0;38;5;227;48;5;130mA\x1b[0m\n"},
      {ColourDepth::TrueColour, "\x1b[0;38;2;255;255;85;48;2;170;85;0mA\x1b[0m\n"},
      {ColourDepth::None, "A\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Render("@X6EA\r\n", c.depth), c.want) << static_cast<int>(c.depth);
  }
}

// A line longer than the reader's head, with a code across the head's end and another
// across the reader's block boundary: the whole line is shown, both codes taken.
TEST(ListingView, ShowsLongLinesWholeWithCodesAcrossPieceBoundaries) {
  const std::size_t head = platform::TextReader::kMaxCapacity;
  const std::size_t block = platform::TextReader::kBlockSize;
  std::string line(head - 2, 'a');
  line += "@X0E";
  line += std::string(block - 2 - line.size(), 'b');
  line += "@X0C";
  line += std::string(1000, 'c');
  const std::string shown = Render(line + "\r\nnext\r\n", ColourDepth::Ansi16);
  const std::string want = std::string(head - 2, 'a') + Sgr(14, 0) +
                           std::string(block - 2 - (head + 2), 'b') + Sgr(12, 0) +
                           std::string(1000, 'c') + kReset + "\nnext\n";
  ASSERT_EQ(shown.size(), want.size());
  EXPECT_TRUE(shown == want);
}

}  // namespace
}  // namespace viewer
