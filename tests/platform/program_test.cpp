/*
 * Checks what surrounds a program's body when it ends, at two levels. The ProgramTest cases call
 * RunBody on a platform whose output is kept in memory and whose finishScreen hook records what
 * had been written when it ran, which pins the order of last frame, dry-run plan and error report.
 * The RunProcessTest cases go through RunProcess with a real argv and with file descriptors 1 and
 * 2 sent to files, so option parsing, exit code and the split between the two streams are seen as
 * a shell would see them. DiagnosticsTest checks the escaping of control bytes directly.
 */
#include "platform/process/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/process/diagnostics.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DosError;
using testsupport::TempDir;

class ProgramTest : public testing::Test {
 protected:
  // The hook copies the output as it stands at the moment of the call. Comparing that copy with
  // the final text tells what was written before the screen was finished and what after.
  ProgramTest()
      : bios_(screen_), platform_(platform::PosixHostFiles(), {}, screen_, bios_, output_) {
    platform_.finishScreen = [this] {
      ++finishCalls_;
      outputAtFinish_ = output_.text;
    };
  }

  // Members are built in the order declared, and platform_ is constructed from the three above it,
  // so it has to stay below them.
  platform::Screen screen_;
  platform::BiosVideo bios_;
  platform::CapturedOutput output_;
  platform::Platform platform_;
  int finishCalls_ = 0;
  // Starts as a text no run writes, so that an empty string here proves the hook ran before any
  // output, not that it never ran.
  std::string outputAtFinish_ = "not called";
};

TEST_F(ProgramTest, NormalEndFinishesTheScreenAndGivesZero) {
  std::string seen;
  int code = platform::RunBody(
      [&](const platform::CommandLine& line, platform::Platform&) {
        // Parameters count from 1, so number 2 of "a", "b" is "b".
        seen = line.Parameter(2);
        return 0;
      },
      platform::CommandLine(std::vector<std::string>{"a", "b"}), platform_);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, "b");
  EXPECT_EQ(finishCalls_, 1);
  EXPECT_EQ(output_.text, "");
}

TEST_F(ProgramTest, RunTimeErrorFinishesTheScreenThenWritesTheReport) {
  int code = platform::RunBody(
      [](const platform::CommandLine&, platform::Platform&) -> int {
        // The error's number becomes the exit code, 5 here, and appears in the report padded to
        // three digits. The two words of the address print as four hex digits each: 0004:01A0.
        platform::RaiseRunTimeError(DosError::AccessDenied, {0x0004, 0x01A0});
      },
      platform::CommandLine(), platform_);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(finishCalls_, 1);
  EXPECT_EQ(outputAtFinish_, "");  // the final frame comes before the report
  EXPECT_EQ(output_.text, "Runtime error 005 at 0004:01A0.\r\n");
}

TEST_F(ProgramTest, OtherExceptionsStillFinishTheScreenOnce) {
  // The exception must come out of RunBody unchanged. A count of exactly one also rules out
  // finishing the screen a second time while it passes through.
  EXPECT_THROW(platform::RunBody([](const platform::CommandLine&,
                                    platform::Platform&) -> int { throw std::logic_error("bug"); },
                                 platform::CommandLine(), platform_),
               std::logic_error);
  EXPECT_EQ(finishCalls_, 1);
}

TEST_F(ProgramTest, ADryRunsPlanFollowsTheFinishedScreenAndPrecedesTheReport) {
  platform_.diagnostics.dryRun = true;
  const int normal = platform::RunBody(
      [](const platform::CommandLine&, platform::Platform& p) {
        p.diagnostics.Plan("area 1");
        return 0;
      },
      platform::CommandLine(), platform_);
  EXPECT_EQ(normal, 0);
  EXPECT_EQ(outputAtFinish_, "");  // held until the view has drawn its last frame
  EXPECT_EQ(output_.text, "area 1\n");

  // A fresh platform without the finishScreen hook, so finishCalls_ and outputAtFinish_ say
  // nothing about this second run. It shares output_ with the first, whose plan has to be cleared
  // before the texts are compared.
  platform::Platform failing(platform::PosixHostFiles(), {}, screen_, bios_, output_);
  failing.diagnostics.dryRun = true;
  output_.text.clear();
  const int code = platform::RunBody(
      [](const platform::CommandLine&, platform::Platform& p) -> int {
        p.diagnostics.Plan("area 1");
        platform::RaiseRunTimeError(DosError::DiskReadError, {0x0002, 0x0020});
      },
      platform::CommandLine(), failing);
  EXPECT_EQ(code, 100);
  // The plan is still written when the body fails, and ahead of the report. Its line ends in a
  // bare line feed, the report's in carriage return and line feed.
  EXPECT_EQ(output_.text, "area 1\nRuntime error 100 at 0002:0020.\r\n");
}

struct Captured {
  int code = -1;
  std::string out;  // file descriptor 1
  std::string err;  // file descriptor 2
};

// Runs RunProcess with file descriptors 1 and 2 sent to files; gives the exit code and
// what was written there.
Captured RunCaptured(std::vector<std::string> arguments, const platform::ProgramBody& body) {
  // The directory lives until the function returns, after both files have been read into the
  // result.
  TempDir dir;
  const std::string outPath = dir.Join("stdout");
  const std::string errPath = dir.Join("stderr");
  // Text still buffered in stderr would otherwise be flushed into the capture file once descriptor
  // 2 points there.
  std::fflush(stderr);
  // Copies of the real descriptors, kept at index fd - 1, to be put back after the run.
  int saved[2] = {::dup(1), ::dup(2)};
  for (int fd : {1, 2}) {
    int file = ::open((fd == 1 ? outPath : errPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, fd);
    ::close(file);
  }
  // The pointers lead into the strings of arguments, a by-value copy, so the vector must not
  // change before RunProcess is done. The closing null is not counted in argc, as for main.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  platform::ProgramInfo info{"TALVEN v1.10", "Usage: talven DIR CONF UPLOAD", "talven"};
  int code = platform::RunProcess(static_cast<int>(arguments.size()), argv.data(), info, body);
  // Restored before returning, so that the caller's failed expectations are printed to the real
  // output and not into the files.
  for (int fd : {1, 2}) {
    ::dup2(saved[fd - 1], fd);
    ::close(saved[fd - 1]);
  }
  return {code, testsupport::ReadWholeFile(outPath), testsupport::ReadWholeFile(errPath)};
}

TEST(RunProcessTest, HelpAndVersionAreOptionsInFrontOfTheParameters) {
  int bodyRuns = 0;
  // The comma expression counts the call and then returns 0; the count must still be 0 at the end,
  // since help and version finish without running the body.
  auto body = [&](const platform::CommandLine&, platform::Platform&) { return ++bodyRuns, 0; };
  static const struct {
    std::vector<std::string> arguments;
    const char* want;
  } kCases[] = {
      {{"talven", "--version"}, "TALVEN v1.10\n"},
      {{"talven", "--help"}, "Usage: talven DIR CONF UPLOAD\n"},
      {{"talven", "-h"}, "Usage: talven DIR CONF UPLOAD\n"},
      {{"talven", "/?"}, "Usage: talven DIR CONF UPLOAD\n"},
      {{"talven", "--verbose", "--help", "C:\\PCB", "0", "0"}, "Usage: talven DIR CONF UPLOAD\n"},
      {{"talven", "--version", "3"}, "TALVEN v1.10\n"},
  };
  for (const auto& c : kCases) {
    const Captured run = RunCaptured(c.arguments, body);
    EXPECT_EQ(run.code, 0) << c.arguments[1];
    EXPECT_EQ(run.out, c.want) << c.arguments[1];
    EXPECT_EQ(run.err, "") << c.arguments[1];
  }
  EXPECT_EQ(bodyRuns, 0);
}

TEST(RunProcessTest, OptionsEndAtTheFirstParameter) {
  static const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> parameters;
    bool verbose;
    bool strict;
  } kCases[] = {
      {{"talven", "--verbose", "--strict", "C:\\PCB", "0", "-1"},
       {"C:\\PCB", "0", "-1"},
       true,
       true},
      {{"talven", "C:\\PCB", "--verbose", "0"}, {"C:\\PCB", "--verbose", "0"}, false, false},
      {{"talven", "--", "--odd", "0", "0"}, {"--odd", "0", "0"}, false, false},
      // The program's name is no parameter; an argument holding a blank is two.
      {{"talven", "dir x"}, {"dir", "x"}, false, false},
      {{"talven", "-1", "--help"}, {"-1", "--help"}, false, false},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> got;
    bool verbose = false, strict = false;
    const Captured run =
        RunCaptured(c.arguments, [&](const platform::CommandLine& line, platform::Platform& p) {
          for (int n = 1; n <= line.Count(); ++n) got.push_back(line.Parameter(n));
          verbose = p.diagnostics.verbose;
          strict = p.diagnostics.strict;
          // Holds although standard output is a file here and has no size to ask for.
          EXPECT_GE(p.screen.Rows(), 25);
          return 0;
        });
    EXPECT_EQ(run.code, 0) << c.arguments[1];
    EXPECT_EQ(got, c.parameters) << c.arguments[1];
    EXPECT_EQ(verbose, c.verbose) << c.arguments[1];
    EXPECT_EQ(strict, c.strict) << c.arguments[1];
    EXPECT_EQ(run.out + run.err, "") << c.arguments[1];
  }
}

TEST(RunProcessTest, DryRunIsAnOptionInFrontOfTheParameters) {
  static const struct {
    std::vector<std::string> arguments;
    bool dryRun;
    std::size_t parameters;
  } kCases[] = {
      {{"sorvik", "--dry-run", "C:\\PCB", "0", "0"}, true, 3},
      {{"sorvik", "--verbose", "-n", "--strict", "C:\\PCB", "0", "0"}, true, 3},
      {{"sorvik", "C:\\PCB", "-n", "0"}, false, 3},
      {{"sorvik", "--", "-n", "0", "0"}, false, 3},
  };
  for (const auto& c : kCases) {
    // Starts as the opposite of what is wanted, so a body that never ran fails the comparison
    // below.
    bool dryRun = !c.dryRun;
    std::size_t parameters = 0;
    const Captured run =
        RunCaptured(c.arguments, [&](const platform::CommandLine& line, platform::Platform& p) {
          dryRun = p.diagnostics.dryRun;
          parameters = static_cast<std::size_t>(line.Count());
          return 0;
        });
    EXPECT_EQ(run.code, 0) << c.arguments[1];
    EXPECT_EQ(dryRun, c.dryRun) << c.arguments[1];
    // In the last case "--" is dropped and the "-n" behind it is an ordinary parameter, which with
    // the two zeros makes 3.
    EXPECT_EQ(parameters, c.parameters) << c.arguments[1];
    EXPECT_EQ(run.out + run.err, "") << c.arguments[1];
  }
}

TEST(RunProcessTest, AnUnknownOptionIsAUsageErrorOnStandardError) {
  int bodyRuns = 0;
  // The first begins with a known option, which shows that names are matched whole and not by
  // their beginning.
  for (const char* option : {"--helpme", "--verbse", "--color=always"}) {
    const Captured run = RunCaptured(
        {"talven", "--verbose", option, "C:\\PCB", "0", "0"},
        [&](const platform::CommandLine&, platform::Platform&) { return ++bodyRuns, 0; });
    // 64 is EX_USAGE in sysexits.h. The valid --verbose in front does not let the body run.
    EXPECT_EQ(run.code, 64) << option;
    EXPECT_EQ(run.out, "") << option;
    EXPECT_EQ(run.err, "talven: unknown option " + std::string(option) +
                           "\ntalven: Try 'talven --help' for the options and the parameters.\n");
  }
  EXPECT_EQ(bodyRuns, 0);
}

// Standard error is a terminal's as often as not: a byte below 20h or 7Fh in a name or a
// text from the board's files would move its cursor, clear it or set its title.
TEST(DiagnosticsTest, EveryControlByteIsEscapedAndEveryOtherByteKept) {
  // The explicit length 3 keeps the zero byte, at which a plain literal would end. The literal
  // with C2 9B is split because a hex escape takes in every hex digit that follows, here the 2 of
  // "2J". C2 A0 stays as it is, since C1 controls end at 9F, and so does a C2 with nothing after
  // it.
  static const struct {
    std::string line;
    std::string want;
  } kCases[] = {
      {"C:\\PCB\\DIR1", "C:\\PCB\\DIR1"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x09\x0a\x0d\x1f\x7f", "\\x01\\x09\\x0a\\x0d\\x1f\\x7f"},
      // A title set and a screen cleared.
      {"\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
      // Blank, tilde and the code page 437 bytes above 7Fh are printable text.
      {" ~\x80\xb3\xff", " ~\x80\xb3\xff"},
      // But not where two of them are a C1 control in UTF-8: C2 9B is CSI.
      {"\xc2\x9b"
       "2J\xc2\xa0\xc2",
       "\\xc2\\x9b"
       "2J\xc2\xa0\xc2"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    // A new object for each case, so that Captured holds this line alone. The program's name and
    // the final line feed are added around the text, and that line feed is not escaped.
    platform::Diagnostics diagnostics;
    diagnostics.SetProgramName("talven");
    diagnostics.Write(c.line);
    EXPECT_EQ(diagnostics.Captured(), "talven: " + c.want + "\n") << testing::PrintToString(c.line);
  }
}

TEST(RunProcessTest, AnUnknownOptionWithControlBytesIsShownEscaped) {
  const Captured run =
      RunCaptured({"talven", "--\x1b[2J\x1b]0;x\x07", "C:\\PCB", "0", "0"},
                  [](const platform::CommandLine&, platform::Platform&) { return 0; });
  EXPECT_EQ(run.code, 64);
  EXPECT_EQ(run.err,
            "talven: unknown option --\\x1b[2J\\x1b]0;x\\x07\n"
            "talven: Try 'talven --help' for the options and the parameters.\n");
}

TEST(RunProcessTest, TheBodysExitStatusIsTheProcesss) {
  for (const int status : {0, 1, 3}) {
    const Captured run =
        RunCaptured({"talven", "--strict", "dir"},
                    [&](const platform::CommandLine&, platform::Platform&) { return status; });
    EXPECT_EQ(run.code, status);
    EXPECT_EQ(run.out + run.err, "") << status;
  }
}

TEST(RunProcessTest, RunTimeErrorReportGoesToStandardOutput) {
  const Captured run =
      RunCaptured({"sorvik", "dir"}, [](const platform::CommandLine&, platform::Platform&) -> int {
        platform::RaiseRunTimeError(DosError::FileNotFound, {0x0001, 0x0042});
      });
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "Runtime error 002 at 0001:0042.\r\n");
  // A place of no module's: the error is still explained in words.
  EXPECT_EQ(run.err, "talven: working (run-time error 2 at 0001:0042: file not found)\n");
}

}  // namespace
