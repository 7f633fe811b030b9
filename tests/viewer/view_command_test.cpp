#include "viewer/view_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string errors;
};

Outcome View(const std::vector<std::string>& arguments, bool terminal = false,
             platform::HostFiles& host = platform::PosixHostFiles()) {
  platform::DosFiles files(host, platform::Environment{});
  platform::CapturedOutput out;
  std::ostringstream errors;
  Outcome outcome;
  outcome.exitCode = RunViewer(arguments, files, out, terminal, errors);
  outcome.out = out.text;
  outcome.errors = errors.str();
  return outcome;
}

TEST(ViewCommand, UsageErrorsExitWithTwoAndAMessage) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } kCases[] = {
      {{}, "pcbview: no file given"},
      {{"--plain"}, "pcbview: no file given"},
      {{"--colour", "DIR1"}, "pcbview: unknown option --colour"},
      {{"-x", "DIR1"}, "pcbview: unknown option -x"},
      {{"--plain", "--html", "DIR1"}, "pcbview: --plain and --html cannot be used together"},
  };
  for (const auto& c : kCases) {
    const Outcome outcome = View(c.arguments);
    const std::string context = testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.exitCode, 2) << context;
    EXPECT_EQ(outcome.errors, std::string(c.message) + "\n" + kUsage + "\n") << context;
    EXPECT_EQ(outcome.out, "") << context;
  }
}

TEST(ViewCommand, HelpGoesToStandardOutput) {
  const Outcome outcome = View({"--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out.rfind(kUsage, 0), 0u) << outcome.out;
  EXPECT_EQ(outcome.errors, "");
}

TEST(ViewCommand, ColourOnlyOnATerminalAndNotWithPlain) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "@X0EYellow\r\n");
  EXPECT_NE(View({dir.Join("DIR1")}, true).out.find('\x1b'), std::string::npos);
  EXPECT_EQ(View({dir.Join("DIR1")}, false).out, "Yellow\n");
  EXPECT_EQ(View({"--plain", dir.Join("DIR1")}, true).out, "Yellow\n");
}

TEST(ViewCommand, ShowsTheFilesInTurnAndNamesTheOneThatCannotBeRead) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  dir.WriteFile("DIR3", "third\r\n");
  const std::string missing = dir.Join("DIR2");
  const Outcome outcome = View({dir.Join("DIR1"), missing, dir.Join("DIR3")});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "first\nthird\n");
  EXPECT_EQ(outcome.errors, "pcbview: cannot read " + missing + ": file not found\n");
}

TEST(ViewCommand, AReadFailureEndsThatFileOnlyAndLeavesNoColourOn) {
  testsupport::TempDir dir;
  // Larger than one block of the reader, so the failure comes in the middle of a line.
  const std::string failing = dir.Join("DIR1");
  dir.WriteFile("DIR1", "@X0C" + std::string(200000, 'r') + "\r\n");
  dir.WriteFile("DIR2", "second\r\n");
  // The real file system; the reads of DIR1 fail once one of them has succeeded.
  testsupport::FaultyHostFiles host;
  int readsLeft = 1;
  host.fault = [&](const testsupport::FileCall& call) {
    return call.op == testsupport::FileOp::Read && call.path == failing && readsLeft-- <= 0 ? EIO
                                                                                            : 0;
  };
  const Outcome outcome = View({failing, dir.Join("DIR2")}, true, host);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.errors, "pcbview: cannot read " + failing + ": read failed\n");
  // The part that was read is shown, its colour reset and its line ended.
  const std::string tail = "r\x1b[0m\nsecond\n";
  ASSERT_GE(outcome.out.size(), tail.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - tail.size()), tail);
}

TEST(ViewCommand, HtmlPageStaysCompleteWhenAFileIsMissing) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  const Outcome outcome = View({"--html", dir.Join("DIR1"), dir.Join("DIR2")});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.out.find("<pre class=\"listing\" data-file=\"DIR1\">\nfirst\n</pre>\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find("data-file=\"DIR2\""), std::string::npos);
  EXPECT_NE(outcome.out.find("<title>DIR1, DIR2</title>"), std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with("</body>\n</html>\n"));
}

TEST(ViewCommand, DoubleDashEndsTheOptions) {
  testsupport::TempDir dir;
  dir.WriteFile("-x", "dash\r\n");
  const Outcome outcome = View({"--plain", "--", dir.Join("-x")});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
  EXPECT_EQ(outcome.out, "dash\n");
}

// The built program, with standard output a pipe (no terminal) and standard error kept.
struct ProcessOutcome {
  int exitCode = -1;
  std::string out;
};

ProcessOutcome RunProgram(const std::vector<std::string>& arguments, const std::string& errorFile) {
  testsupport::ChildOptions options;
  options.program = PCBVIEW_PROGRAM;
  options.arguments = arguments;
  options.errorPath = errorFile;
  const testsupport::ChildRun run = testsupport::RunChild(options);
  return {run.end.exited ? run.end.exitCode : -1, run.output};
}

TEST(ViewCommand, ProgramWritesPlainTextWhenOutputIsNoTerminal) {
  testsupport::TempDir dir;
  dir.WriteFile("DIR1", "@X0D\xD5\xCD\xB8 @X0FTitle\r\n");
  const ProcessOutcome outcome = RunProgram({dir.Join("DIR1")}, dir.Join("err"));
  EXPECT_EQ(outcome.exitCode, 0) << dir.ReadFile("err");
  EXPECT_EQ(outcome.out, "\xE2\x95\x92\xE2\x95\x90\xE2\x95\x95 Title\n");
}

TEST(ViewCommand, ProgramExitCodesForUsageAndUnreadableFiles) {
  testsupport::TempDir dir;
  EXPECT_EQ(RunProgram({"--bogus"}, dir.Join("err")).exitCode, 2);
  EXPECT_NE(dir.ReadFile("err").find(kUsage), std::string::npos);
  EXPECT_EQ(RunProgram({dir.Join("none")}, dir.Join("err")).exitCode, 1);
  EXPECT_NE(dir.ReadFile("err").find("none: file not found"), std::string::npos);
}

}  // namespace
}  // namespace viewer
