// sorvik on a real terminal (a private tmux server): the messages are on the screen even
// with standard output redirected to a file, and the file stays without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace {

using testsupport::Board;
using testsupport::TempDir;

struct TerminalRun {
  std::vector<std::string> rows;  // the 25 rows of the pane, trailing blanks removed
  std::string out, err, rc;
};

// Runs sorvik on the board in `dir` in a tmux pane, standard output and error redirected
// to files, and captures the pane once it is stable.
TerminalRun RunInTmux(const TempDir& dir) {
  testsupport::TmuxPane pane;
  TerminalRun run;
  if (!pane.Started() ||
      !pane.Run(dir.Path(), "unset OVCRT; DOSDRIVE_C=" + testsupport::ShellQuoted(dir.Path()) +
                                " " + testsupport::ShellQuoted(SORVIK_PROGRAM) +
                                " 'C:\\PCB' 0 0 >out 2>err")) {
    ADD_FAILURE() << "tmux did not start";
    return run;
  }
  if (!pane.WaitForEnd()) {
    ADD_FAILURE() << "sorvik did not end";
    return run;
  }
  run.rows = testsupport::PaneRows(pane.StableCapture());
  run.rows.resize(25);
  run.out = dir.ReadFile("out");
  run.err = dir.ReadFile("err");
  run.rc = dir.ReadFile("rc");
  return run;
}

Board AreasBoard(int count) {
  const std::string listing =
      testsupport::CrLfLines({"@X0F  Header", "", "GAME.ZIP         4096  01-02-93  A game"});
  Board board = testsupport::ClearerBoard();
  for (int i = 1; i <= count; ++i)
    board.areas.push_back({"DIR" + std::to_string(i), "Area " + std::to_string(i), listing});
  board.upload.content = listing;
  return board;
}

std::string Message(const std::string& file, const std::string& description) {
  return "Clearing header from C:\\PCB\\" + file + ", " + description;
}

TEST(SorvikTerminal, ShowsTheMessagesWithStandardOutputRedirected) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  testsupport::WriteBoard(dir, AreasBoard(4));
  const TerminalRun run = RunInTmux(dir);
  ASSERT_EQ(run.rc, "0\n");
  ASSERT_EQ(run.rows.size(), 25u);
  EXPECT_EQ(run.rows[0], Message("DIR1", "Area 1"));
  EXPECT_EQ(run.rows[3], Message("DIR4", "Area 4"));
  EXPECT_EQ(run.rows[4], Message("UPLOAD", "Main Board Conference Uploads"));
  for (int row = 5; row < 25; ++row) EXPECT_EQ(run.rows[row], "") << "row " << row + 1;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(SorvikTerminal, MoreThanTwentyFiveAreasScrollTheScreen) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  testsupport::WriteBoard(dir, AreasBoard(30));
  const TerminalRun run = RunInTmux(dir);
  ASSERT_EQ(run.rc, "0\n");
  ASSERT_EQ(run.rows.size(), 25u);
  // 31 messages and the cursor's blank row: messages 8 to 31 on rows 1 to 24.
  EXPECT_EQ(run.rows[0], Message("DIR8", "Area 8"));
  EXPECT_EQ(run.rows[22], Message("DIR30", "Area 30"));
  EXPECT_EQ(run.rows[23], Message("UPLOAD", "Main Board Conference Uploads"));
  EXPECT_EQ(run.rows[24], "");
  EXPECT_EQ(run.out, "");
}

}  // namespace
