// The built program on a real terminal (a tmux pane): colours are shown, and the text
// reads as the board shows it. Skipped when tmux is not installed (CI installs it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// A private tmux server with one 80x25 pane, ended with its socket when the test ends.
class TmuxPane {
 public:
  TmuxPane() : socket_("pcbview-" + std::to_string(getpid())) {}
  ~TmuxPane() {
    std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str());
    const std::string path = "/tmp/tmux-" + std::to_string(getuid()) + "/" + socket_;
    std::remove(path.c_str());
  }
  bool Start(const std::string& shellCommand) {
    const std::string tmux = "tmux -L " + socket_ + " -f /dev/null ";
    return std::system(
               (tmux + "new-session -d -x 80 -y 25 -s t " + Quoted(shellCommand)).c_str()) == 0 &&
           std::system((tmux + "set -g status off >/dev/null").c_str()) == 0;
  }
  std::string CapturePane(bool colours) const {
    return Capture("tmux -L " + socket_ + " capture-pane -p " + (colours ? "-e " : "") + "-t t");
  }

 private:
  std::string socket_;
};

TEST(ViewerTerminal, ShowsTheListingInColourOnATerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testsupport::TempDir dir;
  dir.WriteFile("DIR1",
                "@X0D\xD5\xCD\xCD\xB8\r\n"
                "@X0D\xB3 @X0FTitle @X0D\xB3\r\n"
                "plain <&> line\r\n");
  TmuxPane pane;
  // The sixteen ANSI colours, whatever the pane's TERM and the environment tmux inherited.
  ASSERT_TRUE(pane.Start("cd " + Quoted(dir.Path()) +
                         " && env -u COLORTERM -u NO_COLOR TERM=xterm " + Quoted(PCBVIEW_PROGRAM) +
                         " DIR1 2>err; echo $? >rc; exec sleep 60"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!dir.Exists("rc") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(dir.Exists("rc")) << "pcbview did not finish";
  std::string text = pane.CapturePane(false);
  for (std::string again; (again = pane.CapturePane(false)) != text;) text = again;
  EXPECT_EQ(dir.ReadFile("rc"), "0\n") << dir.ReadFile("err");

  const std::vector<std::string> rows = Rows(text);
  ASSERT_GE(rows.size(), 3u) << text;
  EXPECT_EQ(rows[0], "\xE2\x95\x92\xE2\x95\x90\xE2\x95\x90\xE2\x95\x95");
  EXPECT_EQ(rows[1], "\xE2\x94\x82 Title \xE2\x94\x82");
  EXPECT_EQ(rows[2], "plain <&> line");

  // tmux writes the colours of the cells it holds: bright white for the title, bright
  // magenta for the box, and none left on the uncoloured line.
  const std::vector<std::string> coloured = Rows(pane.CapturePane(true));
  ASSERT_GE(coloured.size(), 3u);
  EXPECT_NE(coloured[1].find("\x1b[97mTitle"), std::string::npos) << coloured[1];
  EXPECT_NE(coloured[0].find("\x1b[95m"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[2].find("plain <&> line"), std::string::npos) << coloured[2];
  EXPECT_EQ(coloured[2].find("\x1b[9"), std::string::npos) << coloured[2];
}

}  // namespace
