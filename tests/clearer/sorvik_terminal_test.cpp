// sorvik on a real terminal (a private tmux server): the messages are on the screen even
// with standard output redirected to a file, and the file stays without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace {

using testsupport::Board;
using testsupport::TempDir;

struct TerminalRun {
  std::vector<std::string> rows;  // the rows of the pane, trailing blanks removed
  std::string coloured;           // the pane with its colours
  std::string out, err, rc;
};

// Runs sorvik on the board in `dir` in a tmux pane, standard output and error redirected
// to files, and captures the pane once it is stable.
// After it "PROMPT" is printed where the terminal's cursor was left, as a shell's prompt.
TerminalRun RunInTmux(const TempDir& dir, int columns = 80, int rows = 25,
                      const std::string& environment = "") {
  // A run before in the same directory left its exit status.
  for (const char* name : {"rc", "status"}) std::filesystem::remove(dir.Path() + "/" + name);
  testsupport::TmuxPane pane(columns, rows);
  TerminalRun run;
  if (!pane.Started() ||
      !pane.Run(dir.Path(), "unset OVCRT; " + environment +
                                " DOSDRIVE_C=" + testsupport::ShellQuoted(dir.Path()) + " " +
                                testsupport::ShellQuoted(SORVIK_PROGRAM) +
                                " 'C:\\PCB' 0 0 >out 2>err; echo $? >status; printf PROMPT")) {
    ADD_FAILURE() << "tmux did not start";
    return run;
  }
  if (!pane.WaitForEnd()) {
    ADD_FAILURE() << "sorvik did not end";
    return run;
  }
  run.rows = testsupport::PaneRows(pane.StableCapture());
  run.coloured = pane.Capture(true);
  run.rows.resize(static_cast<std::size_t>(rows));
  run.out = dir.ReadFile("out");
  run.err = dir.ReadFile("err");
  run.rc = dir.ReadFile("status");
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
  EXPECT_EQ(run.rows[5], "PROMPT");
  for (int row = 6; row < 25; ++row) EXPECT_EQ(run.rows[row], "") << "row " << row + 1;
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
  EXPECT_EQ(run.rows[24], "PROMPT");
  EXPECT_EQ(run.out, "");
}

TEST(SorvikTerminal, SmallerTerminalsShowTheLastMessagesAboveThePrompt) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  testsupport::WriteBoard(dir, AreasBoard(30));
  for (const auto& [columns, rows] : {std::pair{80, 24}, {60, 20}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    const TerminalRun run = RunInTmux(dir, columns, rows);
    ASSERT_EQ(run.rc, "0\n");
    // The screen's last rows, cut at the last column, the prompt on the cursor's row.
    const std::string last = Message("UPLOAD", "Main Board Conference Uploads");
    const std::size_t bottom = static_cast<std::size_t>(rows) - 1;
    EXPECT_EQ(run.rows[bottom - 1], last.substr(0, static_cast<std::size_t>(columns)));
    EXPECT_EQ(run.rows[bottom - 2],
              Message("DIR30", "Area 30").substr(0, static_cast<std::size_t>(columns)));
    EXPECT_EQ(run.rows[0], Message("DIR" + std::to_string(30 - rows + 3),
                                   "Area " + std::to_string(30 - rows + 3))
                               .substr(0, static_cast<std::size_t>(columns)));
    EXPECT_EQ(run.rows[bottom], "PROMPT");
  }
}

TEST(SorvikTerminal, NoColorAndDumbTerminalsGetNoColour) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  testsupport::WriteBoard(dir, AreasBoard(2));
  for (const std::string environment : {"NO_COLOR=1 TERM=xterm-256color", "TERM=dumb"}) {
    SCOPED_TRACE(environment);
    const TerminalRun run = RunInTmux(dir, 80, 25, environment);
    ASSERT_EQ(run.rc, "0\n");
    EXPECT_EQ(run.rows[0], Message("DIR1", "Area 1"));
    EXPECT_EQ(run.rows[2], Message("UPLOAD", "Main Board Conference Uploads"));
    EXPECT_EQ(run.rows[3], "PROMPT");
    EXPECT_EQ(run.coloured.find("\x1b["), std::string::npos) << run.coloured;
  }
}

}  // namespace
