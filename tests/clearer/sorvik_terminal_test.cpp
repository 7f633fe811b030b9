// sorvik on a real terminal (a private tmux server): the messages are on the screen even
// with standard output redirected to a file, and the file stays without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/clearer/clearer_board.h"
#include "tests/support/board_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using cleartest::Board;
using testsupport::TempDir;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

// A private tmux server with one 80x25 pane, ended and its socket removed at the end.
class Tmux {
 public:
  Tmux() {
    static int counter = 0;
    name_ = "sorvik-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }
  ~Tmux() {
    // Only this server, by its socket name; then its socket file.
    Run("kill-server");
    const char* tmpdir = std::getenv("TMUX_TMPDIR");
    const std::string directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    std::remove((directory + "/tmux-" + std::to_string(getuid()) + "/" + name_).c_str());
  }
  int Run(const std::string& arguments) {
    return std::system(
        ("tmux -L " + name_ + " -f /dev/null " + arguments + " >/dev/null 2>&1").c_str());
  }
  std::string CapturePane() { return Capture("tmux -L " + name_ + " capture-pane -p -t t"); }

 private:
  std::string name_;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::vector<std::string> Rows(const std::string& capture) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < capture.size()) {
    std::size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    std::string row = capture.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    start = end + 1;
  }
  rows.resize(25);
  return rows;
}

struct TerminalRun {
  std::vector<std::string> rows;  // the 25 rows of the pane, trailing blanks removed
  std::string out, err, rc;
};

// Runs sorvik on the board in `dir` in a tmux pane, standard output and error redirected
// to files, and captures the pane once it is stable.
TerminalRun RunInTmux(const TempDir& dir) {
  // The program starts only once the status line is off, so it sees all 25 rows.
  dir.WriteFile("run.sh",
                "while [ ! -f go ]; do sleep 0.05; done\n"
                "unset OVCRT\n"
                "DOSDRIVE_C=" +
                    Quoted(dir.Path()) + " " + Quoted(SORVIK_PROGRAM) +
                    " 'C:\\PCB' 0 0 >out 2>err\n"
                    "echo $? >rc\n"
                    "exec sleep 60\n");
  Tmux tmux;
  TerminalRun run;
  if (tmux.Run("new-session -d -x 80 -y 25 -s t " +
               Quoted("cd " + Quoted(dir.Path()) + " && sh run.sh")) != 0) {
    ADD_FAILURE() << "tmux did not start";
    return run;
  }
  tmux.Run("set -g status off");
  dir.WriteFile("go", "");
  if (!WaitFor([&] { return dir.Exists("rc"); }, std::chrono::seconds(10))) {
    ADD_FAILURE() << "sorvik did not end";
    return run;
  }
  std::string last = tmux.CapturePane();
  WaitFor(
      [&] {
        const std::string now = tmux.CapturePane();
        const bool stable = now == last;
        last = now;
        return stable;
      },
      std::chrono::seconds(5));
  run.rows = Rows(last);
  run.out = dir.ReadFile("out");
  run.err = dir.ReadFile("err");
  run.rc = dir.ReadFile("rc");
  return run;
}

bool HaveTmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

Board AreasBoard(int count) {
  const std::string listing =
      testsupport::CrLfLines({"@X0F  Header", "", "GAME.ZIP         4096  01-02-93  A game"});
  Board board;
  for (int i = 1; i <= count; ++i)
    board.areas.push_back({"DIR" + std::to_string(i), "Area " + std::to_string(i), listing});
  board.upload.listing = listing;
  return board;
}

std::string Message(const std::string& file, const std::string& description) {
  return "Clearing header from C:\\PCB\\" + file + ", " + description;
}

TEST(SorvikTerminal, ShowsTheMessagesWithStandardOutputRedirected) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  cleartest::WriteBoard(dir, AreasBoard(4));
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
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  cleartest::WriteBoard(dir, AreasBoard(30));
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
