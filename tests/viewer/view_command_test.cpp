/*
 * Checks the viewer's command line from arguments to exit code, output bytes and error text, on
 * two levels. View calls RunViewer in this process, mostly on files in memory and with a small
 * fixed terminal table, so the machine's own terminal has no say in the result. RunProgram and
 * RunShell start the built program instead, for what needs a real process: pipes, standard input
 * and an inherited environment. Exit code 0 stands for success, 1 for a file that could not be
 * read and 64 for wrong usage.
 */
#include "viewer/view_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace viewer {
namespace {

struct Outcome {
  // The tests here expect 0, 1 or 64, so an outcome that was never filled in matches none of them.
  int exitCode = -1;
  std::string out;
  std::string errors;
};

// A terminal database of a few entries, as the real one answers for them.
std::optional<platform::TerminalCapabilities> SmallDatabase(const std::string& term) {
  // The entries lead to different results in the colour test: xterm to the 16-colour sequences,
  // xterm-256color to palette numbers, xterm-direct to 24-bit values, vt100 and dumb to plain
  // text.
  static const std::map<std::string, platform::TerminalCapabilities> kEntries = {
      {"xterm", {true, 8, false}},
      {"xterm-256color", {true, 256, false}},
      {"xterm-direct", {true, 0x1000000, true}},
      {"vt100", {true, 0, false}},
      {"dumb", {false, 0, false}},
  };
  const auto entry = kEntries.find(term);
  // An unknown terminal gives no entry at all, which is not the same as an entry with 0 colours.
  // Both end in plain text by default, and the colour test has a row for each.
  if (entry == kEntries.end()) return std::nullopt;
  return entry->second;
}

// Runs the viewer in-process on the files of `host`.
Outcome View(const std::vector<std::string>& arguments, platform::HostFiles& host,
             bool terminal = false, const platform::Environment& environment = {}) {
  // The file layer gets an environment of its own, so the variables of a case reach RunViewer
  // alone.
  platform::DosFiles files(host, platform::Environment{});
  platform::CapturedOutput out;
  std::ostringstream errors;
  Outcome outcome;
  // Output and errors go to separate sinks, so a test can also show that nothing was written to
  // the wrong one.
  outcome.exitCode = RunViewer(arguments, environment, files, out, terminal, errors, SmallDatabase);
  outcome.out = out.text;
  outcome.errors = errors.str();
  return outcome;
}

TEST(ViewCommand, UsageErrorsExitWithSixtyFourAndAMessage) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } kCases[] = {
      {{}, "pcbview: no file given"},
      {{"--plain"}, "pcbview: no file given"},
      {{"--colour", "DIR1"}, "pcbview: unknown option --colour"},
      {{"-x", "DIR1"}, "pcbview: unknown option -x"},
      {{"--plain", "--html", "DIR1"}, "pcbview: --plain and --html cannot be used together"},
      {{"--color=sometimes", "DIR1"},
       "pcbview: --color takes auto, always or never, not \"sometimes\""},
      {{"--color=", "DIR1"}, "pcbview: --color takes auto, always or never, not \"\""},
      {{"--plain", "--color=always", "DIR1"},
       "pcbview: --plain and --color=always cannot be used together"},
      // What the terminal would take as a command is shown escaped.
      {{"--\x1b[2J", "DIR1"}, "pcbview: unknown option --\\x1b[2J"},
      {{"--color=\x1b]0;x\x07", "DIR1"},
       "pcbview: --color takes auto, always or never, not \"\\x1b]0;x\\x07\""},
  };
  // The set holds no DIR1. If a bad option were let through, the run would end with 1 and "file
  // not found" instead of 64.
  platform::MemoryHostFiles noFiles;
  for (const auto& c : kCases) {
    const Outcome outcome = View(c.arguments, noFiles);
    // Names the failing row. PrintToString writes strings as quoted literals, so the control bytes
    // in the last rows do not act on the terminal that runs the tests.
    const std::string context = testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.exitCode, 64) << context;
    // The whole text is compared: the message, then the usage, each ended by a line feed. A second
    // message would fail the test.
    EXPECT_EQ(outcome.errors, std::string(c.message) + "\n" + kUsage + "\n") << context;
    EXPECT_EQ(outcome.out, "") << context;
  }
}

TEST(ViewCommand, HelpGoesToStandardOutput) {
  platform::MemoryHostFiles noFiles;
  const Outcome outcome = View({"--help"}, noFiles);
  EXPECT_EQ(outcome.exitCode, 0);
  // rfind with position 0 can only match at the very start, so this asks whether the text begins
  // with the usage; more help may follow it.
  EXPECT_EQ(outcome.out.rfind(kUsage, 0), 0u) << outcome.out;
  EXPECT_EQ(outcome.errors, "");
}

TEST(ViewCommand, VersionGoesToStandardOutput) {
  platform::MemoryHostFiles noFiles;
  const Outcome outcome = View({"--version"}, noFiles);
  EXPECT_EQ(outcome.exitCode, 0);
  // The version is spelled out here, while the test of the built program compares with
  // kVersionText. A new version number has to be entered here too.
  EXPECT_EQ(outcome.out, "pcbview v1.10\n");
  EXPECT_EQ(outcome.errors, "");
}

TEST(ViewCommand, ColoursAsTheOptionsTheOutputAndTheEnvironmentSay) {
  testsupport::MemoryDir dir;
  // The code gives background 6 and foreground 14. PC colours count blue as 1 and red as 4, ANSI
  // the other way round, so 6 (red and green) becomes 3: 43 for the background and, being bright,
  // 93 for the text. In the 256-colour cube 255,255,85 is nearest to 16 + 36*5 + 6*5 + 1 = 227,
  // and 170,85,0 to 16 + 36*3 + 6*1 + 0 = 130.
  dir.WriteFile("DIR1", "@X6EYellow\r\n");
  const std::string kPlain = "Yellow\n";
  const std::string kAnsi16 = "\x1b[0;93;43mYellow\x1b[0m\n";
  const std::string k256 = "\x1b[0;38;5;227;48;5;130mYellow\x1b[0m\n";
  const std::string k24 = "\x1b[0;38;2;255;255;85;48;2;170;85;0mYellow\x1b[0m\n";
  using Variables = std::map<std::string, std::string>;
  // The rows fix who wins. Without an option, colour needs a terminal with known colours, and a
  // NO_COLOR that is not empty turns it off. COLORTERM=truecolor raises the depth of a terminal
  // that has colours but gives none to vt100. --color=always beats the pipe and NO_COLOR, takes
  // its depth from TERM and falls back to 16 colours when TERM yields none. Of two --color options
  // the last one counts.
  const struct {
    std::vector<std::string> options;
    bool terminal;
    Variables environment;
    // A reference to one of the four strings above, which therefore have to be declared before the
    // table and outlive it.
    const std::string& want;
  } kCases[] = {
      {{}, true, {{"TERM", "xterm"}}, kAnsi16},
      {{}, true, {}, kPlain},  // no TERM: no colours known
      {{}, true, {{"TERM", "nosuchterm"}}, kPlain},
      {{}, true, {{"TERM", "vt100"}}, kPlain},
      {{}, true, {{"TERM", "vt100"}, {"COLORTERM", "truecolor"}}, kPlain},
      {{}, false, {{"TERM", "xterm"}}, kPlain},
      {{"--plain"}, true, {{"TERM", "xterm"}}, kPlain},
      {{}, true, {{"TERM", "xterm-256color"}}, k256},
      {{}, true, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, k24},
      {{}, true, {{"TERM", "xterm-direct"}}, k24},
      {{}, true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, kPlain},
      {{}, true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, kAnsi16},
      {{}, true, {{"TERM", "dumb"}}, kPlain},
      {{"--color=auto"}, false, {{"TERM", "xterm-256color"}}, kPlain},
      {{"--color=always"}, false, {}, kAnsi16},
      {{"--color"}, false, {}, kAnsi16},
      {{"--color=always"}, false, {{"NO_COLOR", "1"}, {"TERM", "xterm-256color"}}, k256},
      {{"--color=always"}, false, {{"TERM", "dumb"}}, kAnsi16},
      {{"--color=always"}, false, {{"TERM", "nosuchterm"}}, kAnsi16},
      {{"--color=never"}, true, {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, kPlain},
      {{"--color=always", "--color=never"}, true, {{"TERM", "xterm"}}, kPlain},
      {{"--plain", "--color=never"}, true, {{"TERM", "xterm"}}, kPlain},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(dir.Join("DIR1"));
    const Outcome outcome =
        View(arguments, dir.files, c.terminal, platform::Environment(c.environment));
    const std::string context = testing::PrintToString(c.options) +
                                (c.terminal ? " on a terminal " : " into a pipe ") +
                                testing::PrintToString(c.environment);
    EXPECT_EQ(outcome.exitCode, 0) << context << outcome.errors;
    EXPECT_EQ(outcome.out, c.want) << context;
  }
}

TEST(ViewCommand, ShowsTheFilesInTurnAndNamesTheOneThatCannotBeRead) {
  testsupport::MemoryDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  dir.WriteFile("DIR3", "third\r\n");
  const std::string missing = dir.Join("DIR2");
  // The missing file stands between the two others, which shows that the run goes on after a
  // failure and that the skipped file adds no second blank line.
  const Outcome outcome = View({dir.Join("DIR1"), missing, dir.Join("DIR3")}, dir.files);
  EXPECT_EQ(outcome.exitCode, 1);
  // Each file shown has its name above it; the missing one shows nothing.
  EXPECT_EQ(outcome.out,
            "==> " + dir.Join("DIR1") + " <==\nfirst\n\n==> " + dir.Join("DIR3") + " <==\nthird\n");
  EXPECT_EQ(outcome.errors, "pcbview: cannot read " + missing + ": file not found\n");
}

// In the second run no blank line comes before the caption, although a file was named ahead of it:
// the separator depends on what has been shown, not on what was named.
TEST(ViewCommand, OneFileHasNoCaption) {
  testsupport::MemoryDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  dir.WriteFile("DIR2", "second\r\n");
  EXPECT_EQ(View({dir.Join("DIR1")}, dir.files).out, "first\n");
  // Only the first could be opened, but several were named: the caption says which.
  EXPECT_EQ(View({dir.Join("none"), dir.Join("DIR2")}, dir.files).out,
            "==> " + dir.Join("DIR2") + " <==\nsecond\n");
}

TEST(ViewCommand, SaysADirectoryIsADirectory) {
  testsupport::MemoryDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  const std::string directory = dir.Join("sub");
  dir.MakeDirectory("sub");
  // The directory is named first, so the listing of DIR1 can only appear if the refusal did not
  // end the run.
  const Outcome outcome = View({directory, dir.Join("DIR1")}, dir.files);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.errors, "pcbview: cannot read " + directory + ": is a directory\n");
  EXPECT_EQ(outcome.out, "==> " + dir.Join("DIR1") + " <==\nfirst\n");
}

// The host's own refusal of a FIFO, on the real file system.
TEST(ViewCommand, SaysAFifoIsNoRegularFile) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  const std::string fifo = dir.Join("fifo");
  // Without the FIFO the rest would test a missing file, so the test stops here if it cannot be
  // made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Nobody writes to this FIFO. An ordinary blocking open for reading would wait for a writer for
  // ever, so the refusal must come without such a wait, or the test hangs.
  const Outcome outcome = View({fifo, dir.Join("DIR1")}, platform::PosixHostFiles());
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.errors, "pcbview: cannot read " + fifo + ": not a regular file\n");
  EXPECT_EQ(outcome.out, "==> " + dir.Join("DIR1") + " <==\nfirst\n");
}

TEST(ViewCommand, AReadFailureEndsThatFileOnlyAndLeavesNoColourOn) {
  testsupport::MemoryDir dir;
  // Larger than one block of the reader, so the failure comes in the middle of a line.
  const std::string failing = dir.Join("DIR1");
  dir.WriteFile("DIR1", "@X0C" + std::string(200000, 'r') + "\r\n");
  dir.WriteFile("DIR2", "second\r\n");
  // The reads of DIR1 fail once one of them has succeeded.
  testsupport::FaultyHostFiles host{dir.files};
  // Counts down at each read of DIR1. The first read compares 1 with 0, passes and leaves 0; the
  // second compares 0 with 0 and fails, as do those after it. The tests of operation and path come
  // first in the condition, so other calls do not use up the count.
  int readsLeft = 1;
  host.fault = [&](const testsupport::FileCall& call) {
    return call.op == testsupport::FileOp::Read && call.path == failing && readsLeft-- <= 0 ? EIO
                                                                                            : 0;
  };
  // Run as on a colour terminal, so that the red of "@X0C" is still in force when the read fails;
  // in plain output there would be no colour to reset.
  const Outcome outcome =
      View({failing, dir.Join("DIR2")}, host, true,
           platform::Environment(std::map<std::string, std::string>{{"TERM", "xterm"}}));
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.errors, "pcbview: cannot read " + failing + ": read failed\n");
  // The part that was read is shown, its colour reset and its line ended.
  const std::string tail = "r\x1b[0m\n\n==> " + dir.Join("DIR2") + " <==\nsecond\n";
  // Sizes are unsigned: with a shorter output the subtraction below would wrap round and substr
  // would throw.
  ASSERT_GE(outcome.out.size(), tail.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - tail.size()), tail);
}

TEST(ViewCommand, HtmlPageStaysCompleteWhenAFileIsMissing) {
  testsupport::MemoryDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  const Outcome outcome = View({"--html", dir.Join("DIR1"), dir.Join("DIR2")}, dir.files);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.out.find("<pre class=\"listing\" data-file=\"DIR1\">\nfirst\n</pre>\n"),
            std::string::npos)
      << outcome.out;
  // No block is opened for the missing file, yet the title still lists it, because BeginPage
  // builds the title from the names it is given.
  EXPECT_EQ(outcome.out.find("data-file=\"DIR2\""), std::string::npos);
  EXPECT_NE(outcome.out.find("<title>DIR1, DIR2</title>"), std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with("</body>\n</html>\n"));
}

TEST(ViewCommand, DoubleDashEndsTheOptions) {
  testsupport::MemoryDir dir;
  dir.WriteFile("-x", "dash\r\n");
  // Had "--" been taken for a file, it would count as a second name: DIR's file would get a
  // caption and the exit code would be 1.
  const Outcome outcome = View({"--plain", "--", dir.Join("-x")}, dir.files);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
  EXPECT_EQ(outcome.out, "dash\n");
}

// The built program, with standard output a pipe (no terminal) and standard error kept.
struct ProcessOutcome {
  int exitCode = -1;
  std::string out;
};

// `environment`: the child's whole environment (NAME=value); nothing: this process's.
ProcessOutcome RunProgram(const std::vector<std::string>& arguments, const std::string& errorFile,
                          std::optional<std::vector<std::string>> environment = std::nullopt) {
  testsupport::ChildOptions options;
  options.program = PCBVIEW_PROGRAM;
  options.arguments = arguments;
  // Standard error goes to a file of its own, so the captured output holds standard output alone
  // and can be compared byte for byte.
  options.errorPath = errorFile;
  options.environment = std::move(environment);
  const testsupport::ChildRun run = testsupport::RunChild(options);
  // A child that did not exit by itself, for instance one ended by a signal, gives -1, which no
  // test here expects.
  return {run.end.exited ? run.end.exitCode : -1, run.output};
}

// This process's environment without the colour variables, plus `extra`.
std::vector<std::string> ColourEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (const std::string& variable : testsupport::InheritedEnvironment()) {
    // The "=" is part of each comparison, so TERM is dropped while longer names such as TERMINFO
    // stay.
    if (variable.starts_with("COLORTERM=") || variable.starts_with("NO_COLOR=") ||
        variable.starts_with("TERM="))
      continue;
    environment.push_back(variable);
  }
  // Added after the old values are gone, so that a variable is not there twice, when it would be
  // unclear which value the child sees.
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

TEST(ViewCommand, ProgramWritesPlainTextWhenOutputIsNoTerminal) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "@X0D\xD5\xCD\xB8 @X0FTitle\r\n");
  // The child inherits whatever TERM the tests run under; the pipe alone must keep the colours
  // out.
  const ProcessOutcome outcome = RunProgram({dir.Join("DIR1")}, dir.Join("err"));
  EXPECT_EQ(outcome.exitCode, 0) << dir.ReadFile("err");
  // Each of the three code page 437 bytes becomes a box-drawing character of three UTF-8 bytes,
  // and the two colour codes leave no trace.
  EXPECT_EQ(outcome.out, "\xE2\x95\x92\xE2\x95\x90\xE2\x95\x95 Title\n");
}

TEST(ViewCommand, ProgramColoursIntoAPipeWhenAskedAtTheEnvironmentsDepth) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "@X6EYellow\r\n");
  const std::string file = dir.Join("DIR1");
  EXPECT_EQ(RunProgram({"--color=always", file}, dir.Join("err"),
                       ColourEnvironment({"TERM=xterm-256color"}))
                .out,
            "\x1b[0;38;5;227;48;5;130mYellow\x1b[0m\n");
  // Without TERM the depth is unknown, and the forced colours fall back to the 16-colour
  // sequences.
  EXPECT_EQ(RunProgram({"--color=always", file}, dir.Join("err"), ColourEnvironment({})).out,
            "\x1b[0;93;43mYellow\x1b[0m\n");
  EXPECT_EQ(RunProgram({file}, dir.Join("err"), ColourEnvironment({"COLORTERM=truecolor"})).out,
            "Yellow\n");
}

// Runs the shell command line `command`, in which "pcbview" is the program.
ProcessOutcome RunShell(const std::string& command, const std::string& errorFile) {
  testsupport::ChildOptions options;
  // The shell defines a function pcbview around the quoted program path. "$@" hands the arguments
  // on word by word, so a command can quote paths with spaces. In a pipeline the exit code is that
  // of the last command, here the viewer's and not that of cat.
  options.program = "sh";
  options.arguments = {
      "-c", "pcbview() { " + testsupport::ShellQuoted(PCBVIEW_PROGRAM) + " \"$@\"; }; " + command};
  options.errorPath = errorFile;
  const testsupport::ChildRun run = testsupport::RunChild(options);
  return {run.end.exited ? run.end.exitCode : -1, run.output};
}

TEST(ViewCommand, ProgramReadsStandardInputForADash) {
  testsupport::TempDir dir;
  // Longer than a block of the reader, through a pipe that hands it on in pieces.
  const std::string longLine(200000, 'r');
  // The last line has no line end in the file; LineEnd still writes one, hence "last\n" in the
  // text expected.
  dir.WriteFile("piped", "@X0EYellow\r\n" + longLine + "\r\nlast");
  dir.WriteFile("DIR1", "first\r\n");
  const std::string piped = testsupport::ShellQuoted(dir.Join("piped"));
  const std::string dir1 = testsupport::ShellQuoted(dir.Join("DIR1"));
  const std::string err = dir.Join("err");
  const std::string shown = "Yellow\n" + longLine + "\nlast\n";

  ProcessOutcome outcome = RunShell("cat " + piped + " | pcbview -", err);
  EXPECT_EQ(outcome.exitCode, 0) << dir.ReadFile("err");
  EXPECT_EQ(outcome.out, shown);

  // Among other files, after "--" too, named as standard input.
  outcome = RunShell("pcbview " + dir1 + " -- - < " + piped, err);
  EXPECT_EQ(outcome.exitCode, 0) << dir.ReadFile("err");
  EXPECT_EQ(outcome.out,
            "==> " + dir.Join("DIR1") + " <==\nfirst\n\n==> standard input <==\n" + shown);

  outcome = RunShell("pcbview --html - < " + piped, err);
  EXPECT_EQ(outcome.exitCode, 0) << dir.ReadFile("err");
  EXPECT_NE(outcome.out.find("<title>standard input</title>"), std::string::npos);
  // "@X0E" is foreground 14 on background 0. Black is the page's own background, so the span gets
  // the class f14 and no b class.
  EXPECT_NE(outcome.out.find("<pre class=\"listing\" data-file=\"standard input\">\n"
                             "<span class=\"f14\">Yellow</span>\n"),
            std::string::npos)
      << outcome.out.substr(0, 2000);

  // A closed standard input is a file that cannot be read; the others are still shown.
  outcome = RunShell("pcbview - " + dir1 + " <&-", err);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(dir.ReadFile("err"), "pcbview: cannot read standard input: not open\n");
  EXPECT_EQ(outcome.out, "==> " + dir.Join("DIR1") + " <==\nfirst\n");
}

TEST(ViewCommand, ProgramPrintsItsVersion) {
  testsupport::TempDir dir;
  const ProcessOutcome outcome = RunProgram({"--version"}, dir.Join("err"));
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, std::string(kVersionText) + "\n");
}

TEST(ViewCommand, ProgramExitCodesForUsageAndUnreadableFiles) {
  testsupport::TempDir dir;
  EXPECT_EQ(RunProgram({"--bogus"}, dir.Join("err")).exitCode, 64);
  // Both runs write to the same error file, so it is read before the second run starts.
  EXPECT_NE(dir.ReadFile("err").find(kUsage), std::string::npos);
  EXPECT_EQ(RunProgram({dir.Join("none")}, dir.Join("err")).exitCode, 1);
  EXPECT_NE(dir.ReadFile("err").find("none: file not found"), std::string::npos);
}

// A file name that holds a terminal's commands (set the title, clear the screen) reaches
// standard error escaped, byte for byte as written here.
TEST(ViewCommand, ProgramShowsAFileNameWithControlBytesEscaped) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "shown\r\n");
  // The file is never created: the name only has to come back in the error message. It holds no
  // slash, so it is a single legal file name.
  const std::string missing = dir.Join("\x1b]0;pwned\x07\x1b[2J\x7f");
  const ProcessOutcome outcome =
      RunProgram({"--plain", dir.Join("DIR1"), missing}, dir.Join("err"));
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "==> " + dir.Join("DIR1") + " <==\nshown\n");
  // Control bytes, 0x7f included, each become a backslash, an x and two lower-case hexadecimal
  // digits, while printable characters such as "]0;" and "[2J" stay as they are.
  EXPECT_EQ(dir.ReadFile("err"), "pcbview: cannot read " + dir.Path() +
                                     "/\\x1b]0;pwned\\x07\\x1b[2J\\x7f: file not found\n");
}

}  // namespace
}  // namespace viewer
