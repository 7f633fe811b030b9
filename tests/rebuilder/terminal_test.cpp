// The status screen as a real terminal shows it: talven on the sample board in a tmux
// pane of 80 by 25, captured when it has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

std::string Repeat(const std::string& glyph, int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += glyph;
  return text;
}

// Colours of each character of a line captured with -e: SGR parameters are followed
// through the line, characters counted as UTF-8 code points.
struct CellColour {
  int foreground = 39;  // 30..37, 90..97, or 39 for the default
  bool bold = false;
  int background = 49;
};
std::vector<CellColour> Colours(const std::string& line, CellColour& state) {
  std::vector<CellColour> cells;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '\x1b' && at + 1 < line.size() && line[at + 1] == '[') {
      const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhlnsu", at + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') {
        std::string params = line.substr(at + 2, end - at - 2);
        if (params.empty()) params = "0";
        std::size_t from = 0;
        while (from <= params.size()) {
          std::size_t to = params.find(';', from);
          if (to == std::string::npos) to = params.size();
          const int p = std::atoi(params.substr(from, to - from).c_str());
          if (p == 0)
            state = CellColour{};
          else if (p == 1)
            state.bold = true;
          else if (p == 22)
            state.bold = false;
          else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97) || p == 39)
            state.foreground = p;
          else if ((p >= 40 && p <= 47) || p == 49)
            state.background = p;
          from = to + 1;
        }
      }
      at = end + 1;
      continue;
    }
    if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) cells.push_back(state);
    ++at;
  }
  return cells;
}

bool IsYellow(const CellColour& cell) {
  return cell.foreground == 93 || (cell.foreground == 33 && cell.bold);
}

TEST(TalvenTerminal, ShowsTheStatusBoxInYellowOnBrown) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  testsupport::TempDir dir;
  fs::copy(EXAMPLES_BOARD_DIR, dir.Path(), fs::copy_options::recursive);
  testsupport::TmuxPane pane;
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  ASSERT_TRUE(pane.Run(dir.Path(), "DOSDRIVE_C=" + testsupport::ShellQuoted(dir.Path()) + " " +
                                       testsupport::ShellQuoted(TALVEN_PATH) +
                                       " 'C:\\PCB' 0 0 >out 2>err"));
  ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
  const std::string text = pane.StableCapture();
  const std::string coloured = pane.Capture(true);

  EXPECT_EQ(dir.ReadFile("rc"), "0\n");
  EXPECT_EQ(dir.ReadFile("out"), "");
  const std::vector<std::string> rows = testsupport::PaneRows(text);
  ASSERT_GE(rows.size(), 14u) << text;
  const std::string bar = "\u2502";
  EXPECT_EQ(rows[0], "\u250c" + Repeat("\u2500", 75) + "\u2510");
  EXPECT_EQ(rows[1], bar + std::string(31, ' ') + "Orvendale" + std::string(35, ' ') + bar);
  EXPECT_EQ(rows[2], "\u251c" + Repeat("\u2500", 75) + "\u2524");
  EXPECT_EQ(rows[3], bar + std::string(18, ' ') + "Processing the Main Conference" +
                         std::string(27, ' ') + bar);
  EXPECT_EQ(rows[4], bar + std::string(75, ' ') + bar);
  EXPECT_EQ(rows[5], bar + "  Total Bytes = 906383" + std::string(53, ' ') + bar);
  EXPECT_EQ(rows[6], bar + std::string(75, ' ') + bar);
  EXPECT_EQ(rows[7], bar + "  Total Files = 13" + std::string(57, ' ') + bar);
  EXPECT_EQ(rows[8], "\u2514" + Repeat("\u2500", 75) + "\u2518");
  EXPECT_EQ(rows[9], "");
  EXPECT_EQ(rows[10], "");
  EXPECT_EQ(rows[11], "Remember to use SORVIK.EXE before using Shelvex!");

  CellColour state;
  const std::vector<std::string> colouredRows = testsupport::PaneRows(coloured);
  ASSERT_GE(colouredRows.size(), 12u);
  for (std::size_t row = 0; row < 12; ++row) {
    const std::vector<CellColour> cells = Colours(colouredRows[row], state);
    if (row < 9) {
      ASSERT_GE(cells.size(), 77u) << row;
      for (std::size_t column = 0; column < 77; ++column) {
        EXPECT_TRUE(IsYellow(cells[column])) << "row " << row + 1 << " column " << column + 1;
        EXPECT_EQ(cells[column].background, 43) << "row " << row + 1 << " column " << column + 1;
      }
    } else if (row == 11) {
      ASSERT_GE(cells.size(), 48u);
      EXPECT_EQ(cells[0].foreground, 31);
      EXPECT_NE(cells[0].background, 43);
    }
  }
  // The cursor was left at (1,14).
  EXPECT_EQ(pane.Display("#{cursor_x},#{cursor_y}"), "0,13\n");
}

}  // namespace
