// The built program on a real terminal (a tmux pane): colours are shown, and the text
// reads as the board shows it. Skipped when tmux is not installed (CI installs it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace {

TEST(ViewerTerminal, ShowsTheListingInColourOnATerminal) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  testsupport::TempDir dir;
  dir.WriteFile("DIR1",
                "@X0D\xD5\xCD\xCD\xB8\r\n"
                "@X0D\xB3 @X0FTitle @X0D\xB3\r\n"
                "plain <&> line\r\n");
  // The sixteen ANSI colours, whatever the pane's TERM and the environment tmux inherited.
  testsupport::TmuxPane pane;
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  ASSERT_TRUE(pane.Run(dir.Path(), "env -u COLORTERM -u NO_COLOR TERM=xterm " +
                                       testsupport::ShellQuoted(PCBVIEW_PROGRAM) + " DIR1 2>err"));
  ASSERT_TRUE(pane.WaitForEnd()) << "pcbview did not finish";
  const std::string text = pane.StableCapture();
  EXPECT_EQ(dir.ReadFile("rc"), "0\n") << dir.ReadFile("err");

  const std::vector<std::string> rows = testsupport::PaneRows(text);
  ASSERT_GE(rows.size(), 3u) << text;
  EXPECT_EQ(rows[0], "\xE2\x95\x92\xE2\x95\x90\xE2\x95\x90\xE2\x95\x95");
  EXPECT_EQ(rows[1], "\xE2\x94\x82 Title \xE2\x94\x82");
  EXPECT_EQ(rows[2], "plain <&> line");

  // tmux writes the colours of the cells it holds: bright white for the title, bright
  // magenta for the box, and none left on the uncoloured line.
  const std::vector<std::string> coloured = testsupport::PaneRows(pane.Capture(true));
  ASSERT_GE(coloured.size(), 3u);
  EXPECT_NE(coloured[1].find("\x1b[97mTitle"), std::string::npos) << coloured[1];
  EXPECT_NE(coloured[0].find("\x1b[95m"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[2].find("plain <&> line"), std::string::npos) << coloured[2];
  EXPECT_EQ(coloured[2].find("\x1b[9"), std::string::npos) << coloured[2];
}

}  // namespace
