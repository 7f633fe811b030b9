// The status screen as a real terminal shows it: talven on the sample board in a tmux
// pane, captured when it has ended, at the common terminal sizes and colour depths, on a
// dumb terminal, and while it runs through a resize and a Ctrl-Z stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/strings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Repeat;
using testsupport::ShellQuoted;

// Colours of each character of a line captured with -e: SGR parameters are followed
// through the line, characters counted as UTF-8 code points. A colour is kept as its
// parameters ("93", "38;5;227", "38;2;255;255;85"); empty: the terminal's default.
struct CellColour {
  std::string foreground;
  bool bold = false;
  std::string background;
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
        std::vector<std::string> p;
        for (std::size_t from = 0; from <= params.size();) {
          std::size_t to = params.find(';', from);
          if (to == std::string::npos) to = params.size();
          p.push_back(params.substr(from, to - from));
          from = to + 1;
        }
        for (std::size_t i = 0; i < p.size(); ++i) {
          const int n = std::atoi(p[i].c_str());
          if (n == 0) {
            state = CellColour{};
          } else if (n == 1) {
            state.bold = true;
          } else if (n == 22) {
            state.bold = false;
          } else if (n == 38 || n == 48) {
            // 38;5;N or 38;2;R;G;B
            const std::size_t count = i + 1 < p.size() && p[i + 1] == "5" ? 2 : 4;
            std::string colour = p[i];
            for (std::size_t k = 1; k <= count && i + k < p.size(); ++k) colour += ";" + p[i + k];
            (n == 38 ? state.foreground : state.background) = colour;
            i += count;
          } else if (n == 39) {
            state.foreground.clear();
          } else if (n == 49) {
            state.background.clear();
          } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
            state.foreground = p[i];
          } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
            state.background = p[i];
          }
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

// The first `columns` characters (code points) of a row, trailing blanks removed.
std::string Cut(const std::string& row, int columns) {
  std::size_t at = 0;
  for (int seen = 0; at < row.size(); ++at)
    if ((static_cast<unsigned char>(row[at]) & 0xC0) != 0x80 && seen++ == columns) break;
  std::string cut = row.substr(0, at);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut;
}

int Width(const std::string& row) {
  int count = 0;
  for (unsigned char c : row) count += (c & 0xC0) != 0x80;
  return count;
}

// The rows of the status box and the closing message at the end of a run on the sample
// board, as an 80-column terminal shows them.
std::vector<std::string> FinalRows() {
  const std::string bar = "\u2502";
  return {
      "\u250c" + Repeat("\u2500", 75) + "\u2510",
      bar + std::string(31, ' ') + "Orvendale" + std::string(35, ' ') + bar,
      "\u251c" + Repeat("\u2500", 75) + "\u2524",
      bar + std::string(18, ' ') + "Processing the Main Conference" + std::string(27, ' ') + bar,
      bar + std::string(75, ' ') + bar,
      bar + "  Total Bytes = 906383" + std::string(53, ' ') + bar,
      bar + std::string(75, ' ') + bar,
      bar + "  Total Files = 13" + std::string(57, ' ') + bar,
      "\u2514" + Repeat("\u2500", 75) + "\u2518",
      "",
      "",
      "Remember to use SORVIK.EXE before using Shelvex!",
  };
}

// A copy of the sample board and the shell command that runs talven on it with
// `environment` in front, standard output and error to files; after it "PROMPT" is
// printed where the terminal's cursor was left, as a shell's prompt would be.
struct SampleRun {
  testsupport::TempDir dir;
  SampleRun() { fs::copy(EXAMPLES_BOARD_DIR, dir.Path(), fs::copy_options::recursive); }
  std::string Command(const std::string& environment, const std::string& redirect = " >out 2>err") {
    return "env -u COLORTERM -u NO_COLOR " + environment +
           " DOSDRIVE_C=" + ShellQuoted(dir.Path()) + " " + ShellQuoted(TALVEN_PATH) +
           " 'C:\\PCB' 0 0" + redirect + "; echo $? >status; printf PROMPT";
  }
};

TEST(TalvenTerminal, ShowsTheStatusBoxInThePcColoursAtEachDepth) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    std::string environment;
    std::string yellow, brown, red, black;  // empty: no colour
    std::string notice;                     // on standard error
  };
  const Case cases[] = {
      {"TERM=xterm", "93", "43", "31", "40", ""},
      {"TERM=xterm-256color", "38;5;227", "48;5;130", "38;5;124", "48;5;16", ""},
      {"TERM=xterm COLORTERM=truecolor", "38;2;255;255;85", "48;2;170;85;0", "38;2;170;0;0",
       "48;2;0;0;0", ""},
      {"TERM=xterm-256color COLORTERM=24bit NO_COLOR=1", "", "", "", "", ""},
      // The box without colours where the terminal database knows of none.
      {"TERM=vt100", "", "", "", "", ""},
      {"TERM=nosuchterm COLORTERM=truecolor", "", "", "", "",
       "talven: unknown terminal type \"nosuchterm\" (TERM, no entry in the terminal "
       "database): the screen is drawn without colours\n"},
      {"-u TERM", "", "", "", "", "talven: TERM is not set: the screen is drawn without colours\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    SampleRun run;
    testsupport::TmuxPane pane;
    ASSERT_TRUE(pane.Started()) << "tmux did not start";
    ASSERT_TRUE(pane.Run(run.dir.Path(), run.Command(c.environment)));
    ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
    const std::string text = pane.StableCapture();
    const std::string coloured = pane.Capture(true);

    EXPECT_EQ(run.dir.ReadFile("status"), "0\n");
    EXPECT_EQ(run.dir.ReadFile("out"), "");
    EXPECT_EQ(run.dir.ReadFile("err"), c.notice);
    const std::vector<std::string> rows = testsupport::PaneRows(text);
    const std::vector<std::string> want = FinalRows();
    ASSERT_GE(rows.size(), 14u) << text;
    for (std::size_t row = 0; row < want.size(); ++row) EXPECT_EQ(rows[row], want[row]) << row;
    // The cursor was left at (1,14), on a blank line below the text: the prompt is there.
    EXPECT_EQ(rows[12], "");
    EXPECT_EQ(rows[13], "PROMPT");

    CellColour state;
    const std::vector<std::string> colouredRows = testsupport::PaneRows(coloured);
    ASSERT_GE(colouredRows.size(), 14u);
    for (std::size_t row = 0; row < 14; ++row) {
      const std::vector<CellColour> cells = Colours(colouredRows[row], state);
      if (row < 9) {
        ASSERT_GE(cells.size(), 77u) << row;
        for (std::size_t column = 0; column < 77; ++column) {
          ASSERT_EQ(cells[column].foreground, c.yellow)
              << "row " << row + 1 << " col " << column + 1;
          ASSERT_EQ(cells[column].background, c.brown)
              << "row " << row + 1 << " col " << column + 1;
          ASSERT_FALSE(cells[column].bold);
        }
      } else if (row == 11) {
        ASSERT_GE(cells.size(), 48u);
        EXPECT_EQ(cells[0].foreground, c.red);
        EXPECT_EQ(cells[0].background, c.black);
      } else if (row == 13) {
        // The shell gets its own colours back.
        ASSERT_GE(cells.size(), 6u);
        EXPECT_EQ(cells[0].foreground, "");
        EXPECT_EQ(cells[0].background, "");
      }
    }
    // And so does the rest of the terminal: the prompt's line after the prompt and every
    // row below carry no PC colour, not even the black the screen's blanks had.
    for (std::size_t row = 13; row < colouredRows.size(); ++row) {
      std::string line = colouredRows[row];
      for (const std::string_view reset : {"\x1b[0m", "\x1b[m", "\x1b[39m", "\x1b[49m"})
        for (std::size_t at; (at = line.find(reset)) != std::string::npos;)
          line.erase(at, reset.size());
      EXPECT_EQ(line.find('\x1b'), std::string::npos)
          << "row " << row + 1 << ": " << testing::PrintToString(colouredRows[row]);
    }
  }
}

TEST(TalvenTerminal, FitsAnyTerminalSizeWithThePromptBelowTheText) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  for (const auto& [columns, rows] : {std::pair{80, 24}, {60, 20}, {132, 50}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    SampleRun run;
    testsupport::TmuxPane pane(columns, rows);
    ASSERT_TRUE(pane.Started()) << "tmux did not start";
    ASSERT_TRUE(pane.Run(run.dir.Path(), run.Command("TERM=xterm")));
    ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
    const std::vector<std::string> shown = testsupport::PaneRows(pane.StableCapture());
    EXPECT_EQ(run.dir.ReadFile("status"), "0\n");
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(rows));
    // Each row cut at the terminal's last column, nothing wrapped onto the next.
    const std::vector<std::string> want = FinalRows();
    for (std::size_t row = 0; row < want.size(); ++row)
      EXPECT_EQ(shown[row], Cut(want[row], columns)) << "row " << row + 1;
    EXPECT_EQ(shown[12], "");
    EXPECT_EQ(shown[13], "PROMPT");
    for (std::size_t row = 14; row < shown.size(); ++row)
      EXPECT_EQ(shown[row], "") << "row " << row + 1;
    for (const std::string& row : shown) EXPECT_LE(Width(row), columns);
  }
}

TEST(TalvenTerminal, DumbTerminalGetsTheFinalScreenAsText) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  SampleRun run;
  testsupport::TmuxPane pane;
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  // The pane has a line of the shell's own above, which no drawing clears away.
  ASSERT_TRUE(pane.Run(run.dir.Path(), "echo before; " + run.Command("TERM=dumb")));
  ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
  const std::vector<std::string> shown = testsupport::PaneRows(pane.StableCapture());
  const std::string coloured = pane.Capture(true);
  EXPECT_EQ(run.dir.ReadFile("status"), "0\n");
  EXPECT_EQ(run.dir.ReadFile("out"), "");
  ASSERT_GE(shown.size(), 14u);
  EXPECT_EQ(shown[0], "before");
  const std::vector<std::string> want = FinalRows();
  for (std::size_t row = 0; row < want.size(); ++row)
    EXPECT_EQ(shown[row + 1], want[row]) << "row " << row + 2;
  EXPECT_EQ(shown[13], "PROMPT");
  EXPECT_EQ(coloured.find("\x1b["), std::string::npos) << "colours on a dumb terminal";
}

TEST(TalvenTerminal, RunTimeErrorReportStandsBelowTheStatusBox) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  SampleRun run;
  testsupport::TmuxPane pane(80, 24);
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  // A file size limit of 512 bytes stops the run with error 101 on the main listing,
  // with the report on standard output, the terminal.
  ASSERT_TRUE(pane.Run(run.dir.Path(),
                       "(trap '' XFSZ; ulimit -f 1; " + run.Command("TERM=xterm", "") + ")"));
  ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
  const std::vector<std::string> shown = testsupport::PaneRows(pane.StableCapture());
  EXPECT_EQ(run.dir.ReadFile("status"), "101\n");
  ASSERT_GE(shown.size(), 12u);
  const std::vector<std::string> want = FinalRows();
  EXPECT_EQ(shown[0], want[0]);
  EXPECT_EQ(shown[8], want[8]);  // the box's bottom border is whole
  EXPECT_TRUE(shown[9].starts_with("Runtime error 101 at ")) << shown[9];
  // The plain-words explanation on standard error follows the report, then the prompt.
  EXPECT_TRUE(shown[10].starts_with("talven: ")) << shown[10];
  EXPECT_NE(std::find(shown.begin() + 11, shown.end(), "PROMPT"), shown.end());
}

TEST(TalvenTerminal, StandardErrorOnTheTerminalComesBelowTheFinalScreen) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  SampleRun run;
  testsupport::TmuxPane pane(80, 40);
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  // --verbose writes a line per listing while the box is drawn; on the same terminal the
  // view would draw over them, so they wait for the final screen.
  std::string command = run.Command("TERM=xterm", " >out");
  const std::string parameter = "'C:\\PCB'";
  command.replace(command.find(parameter), parameter.size(), "--verbose " + parameter);
  ASSERT_TRUE(pane.Run(run.dir.Path(), command));
  ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
  const std::vector<std::string> shown = testsupport::PaneRows(pane.StableCapture());
  EXPECT_EQ(run.dir.ReadFile("status"), "0\n");
  const std::vector<std::string> want = FinalRows();
  ASSERT_GE(shown.size(), want.size() + 3);
  for (std::size_t row = 0; row < want.size(); ++row) EXPECT_EQ(shown[row], want[row]) << row;
  std::size_t verboseLines = 0;
  for (std::size_t row = want.size(); row < shown.size(); ++row)
    verboseLines += shown[row].starts_with("talven: ");
  // The five listings and the summary.
  EXPECT_GE(verboseLines, 6u);
  EXPECT_NE(std::find(shown.begin() + static_cast<long>(want.size()), shown.end(), "PROMPT"),
            shown.end());
}

TEST(TalvenTerminal, ADryRunShowsTheRunsBoxAndItsPlanBelowIt) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  SampleRun run;
  testsupport::TmuxPane pane(80, 50);
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  // Standard output is the terminal: the plan waits for the final screen, like the report.
  std::string command = run.Command("TERM=xterm", " 2>err");
  const std::string parameter = "'C:\\PCB'";
  command.replace(command.find(parameter), parameter.size(), "--dry-run " + parameter);
  ASSERT_TRUE(pane.Run(run.dir.Path(), command));
  ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
  const std::vector<std::string> shown = testsupport::PaneRows(pane.StableCapture());
  EXPECT_EQ(run.dir.ReadFile("status"), "0\n");
  // The box a run shows, with the totals the run would reach.
  const std::vector<std::string> want = FinalRows();
  ASSERT_GE(shown.size(), want.size() + 3);
  for (std::size_t row = 0; row < want.size(); ++row) EXPECT_EQ(shown[row], want[row]) << row;
  const auto plan = std::find(shown.begin() + static_cast<long>(want.size()), shown.end(),
                              "dry run: nothing is written, renamed or removed; a run would do "
                              "this:");
  ASSERT_NE(plan, shown.end()) << pane.Capture();
  EXPECT_TRUE(plan[1].starts_with("area 1, C:\\PCB\\MAIN\\DIR1: 5 entries, ")) << plan[1];
  EXPECT_NE(std::find(plan, shown.end(), "PROMPT"), shown.end());
  // Nothing was backed up.
  EXPECT_FALSE(fs::exists(run.dir.Join("PCB/MAIN/DIR1.old")));
}

TEST(TalvenTerminal, RedrawsAfterAResizeAndAfterCtrlZAndFg) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  SampleRun run;
  // The walk is held where it opens the third listing to back it up (its first open),
  // with its box drawn, for as long as the test needs it.
  const std::string release = run.dir.Path() + "/release";
  testsupport::TmuxPane pane(80, 25);
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  ASSERT_TRUE(pane.StartShell(run.dir.Path())) << "no shell in the pane";
  ASSERT_TRUE(pane.SendKeys(
      {"env -u COLORTERM -u NO_COLOR TERM=xterm LD_PRELOAD=" + ShellQuoted(OPEN_GATE_LIBRARY) +
           " OPEN_GATE_SUFFIX=/DIR3 OPEN_GATE_COUNT=1 OPEN_GATE_RELEASE=" + ShellQuoted(release) +
           " ASAN_OPTIONS=verify_asan_link_order=0 DOSDRIVE_C=" + ShellQuoted(run.dir.Path()) +
           " " + ShellQuoted(TALVEN_PATH) + " 'C:\\PCB' 0 0",
       "Enter"}));
  const auto waiting = [](const std::string& screen) {
    return screen.find("Working on C:\\PCB\\MAIN\\DIR2") != std::string::npos &&
           screen.find("$ ") == std::string::npos;
  };
  ASSERT_TRUE(waiting(pane.WaitForScreen(waiting))) << pane.Capture();
  const std::vector<std::string> box = testsupport::PaneRows(pane.StableCapture());
  ASSERT_EQ(box.size(), 25u);
  EXPECT_EQ(box[0], FinalRows()[0]);
  EXPECT_EQ(box[8], FinalRows()[8]);

  // Ctrl-Z: the shell's job notice and prompt come below the box, not over it, in the
  // terminal's own colours.
  ASSERT_TRUE(pane.SendKeys({"C-z"}));
  const std::string stopped = pane.WaitForScreen(
      [](const std::string& screen) { return screen.find("Stopped") != std::string::npos; });
  std::vector<std::string> rows = testsupport::PaneRows(stopped);
  ASSERT_NE(stopped.find("Stopped"), std::string::npos) << stopped;
  // The terminal's own echo of the key, "^Z", lands where the cursor stood before the
  // program could take it away: the box's last row.
  for (std::size_t row = 0; row < 8; ++row) EXPECT_EQ(rows[row], box[row]) << "row " << row + 1;
  EXPECT_TRUE(rows[8] == box[8] || rows[8] == "^Z" + box[8].substr(6)) << rows[8];
  for (std::size_t row = 9; row < rows.size(); ++row) {
    if (rows[row].find("Stopped") != std::string::npos) {
      EXPECT_EQ(row, 10u) << stopped;
    }
  }
  CellColour state;
  for (const std::string& line : testsupport::PaneRows(pane.Capture(true))) {
    if (line.find("Stopped") == std::string::npos) continue;
    for (const CellColour& cell : Colours(line, state)) ASSERT_EQ(cell.background, "") << line;
  }

  // fg: everything is drawn again, the shell's lines are gone.
  ASSERT_TRUE(pane.SendKeys({"fg", "Enter"}));
  const auto shows = [](const std::vector<std::string>& want) {
    return [want](const std::string& screen) { return testsupport::PaneRows(screen) == want; };
  };
  EXPECT_EQ(testsupport::PaneRows(pane.WaitForScreen(shows(box))), box);

  // Smaller: the box cut at the last column, nothing wrapped; larger again: all of it.
  ASSERT_TRUE(pane.Resize(60, 20));
  std::vector<std::string> cut;
  for (std::size_t row = 0; row < 20; ++row) cut.push_back(Cut(box[row], 60));
  EXPECT_EQ(testsupport::PaneRows(pane.WaitForScreen(shows(cut))), cut);
  ASSERT_TRUE(pane.Resize(80, 25));
  EXPECT_EQ(testsupport::PaneRows(pane.WaitForScreen(shows(box))), box);
}

// While the view owns the terminal, standard error on it is held back until the end, but
// the line that says the run waits for a lock must be seen while it waits.
TEST(TalvenTerminal, SaysAtOnceThatItWaitsForALockOnTheBoard) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  SampleRun run;
  const std::string pcboardDat = run.dir.Join("PCB/PCBOARD.DAT");
  const int lock = ::open(pcboardDat.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // Wide enough that the line is not wrapped.
  testsupport::TmuxPane pane(240, 25);
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  ASSERT_TRUE(pane.Run(run.dir.Path(), run.Command("TERM=xterm", " >out")));
  const std::string want =
      "talven: Waiting for another run on this board to end: another "
      "process holds a lock on " +
      pcboardDat + " (perhaps another run of talven or sorvik)";
  const std::string waiting = pane.WaitForScreen(
      [&](const std::string& capture) { return capture.find(want) != std::string::npos; },
      std::chrono::seconds(5));
  EXPECT_NE(waiting.find(want), std::string::npos) << waiting;
  EXPECT_FALSE(run.dir.Exists("status")) << "talven did not wait";
  ::close(lock);
  ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end in the pane";
  EXPECT_EQ(run.dir.ReadFile("status"), "0\n");
}

}  // namespace

namespace {

// The processor time `pid` has used so far, in clock ticks; -1 when it cannot be read.
long ProcessorTicks(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The fields after the name in parentheses: state is the third field, utime and
  // stime the fourteenth and fifteenth.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number)
    if (number >= 14) ticks += std::atol(field.c_str());
  return ticks;
}

TEST(TalvenTerminal, OutputHeldWithCtrlSCostsNoProcessorTime) {
  if (!testsupport::TmuxPane::Installed()) GTEST_SKIP() << "tmux is not installed";
  testsupport::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Join("gate").c_str(), 0600), 0);
  testsupport::TmuxPane pane;
  ASSERT_TRUE(pane.Started()) << "tmux did not start";
  // talven's message goes to the terminal as a stream; it waits at the gate until the
  // output is held.
  ASSERT_TRUE(pane.Run(dir.Path(),
                       "stty ixon && sh -c 'echo $$ >pid.new && mv pid.new pid && "
                       "read go <gate && exec env -u COLORTERM -u NO_COLOR "
                       "TERM=xterm " +
                           ShellQuoted(TALVEN_PATH) + " '\\''C:\\NOPE'\\'' 0 0 >out'"));
  for (int i = 0; i < 100 && !dir.Exists("pid"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(dir.Exists("pid"));
  std::string pid = dir.ReadFile("pid");
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();

  ASSERT_TRUE(pane.SendKeys({"C-s"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::ofstream gate(dir.Join("gate"));
    gate << "go\n";
  }
  // Held in its write, with the drawing thread ticking on beside it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = ProcessorTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = ProcessorTicks(pid);
  ASSERT_GE(before, 0) << "talven ended while its output was held";
  ASSERT_GE(after, 0) << "talven ended while its output was held";
  // A spinning thread costs a whole second; sleeping ones next to nothing.
  EXPECT_LE(after - before, ::sysconf(_SC_CLK_TCK) / 10) << "processor ticks in one second";

  ASSERT_TRUE(pane.SendKeys({"C-q"}));
  ASSERT_TRUE(pane.WaitForEnd()) << "talven did not end once the output went on";
  EXPECT_EQ(dir.ReadFile("rc"), "2\n");
  EXPECT_NE(pane.StableCapture().find("C:\\NOPEPCBoard.dat file not found!"), std::string::npos)
      << pane.Capture();
}

}  // namespace
