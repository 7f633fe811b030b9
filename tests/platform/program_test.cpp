#include "platform/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

using platform::DosError;
using testsupport::TempDir;

class ProgramTest : public testing::Test {
 protected:
  ProgramTest()
      : bios_(screen_), platform_(platform::PosixHostFiles(), {}, screen_, bios_, output_) {
    platform_.finishScreen = [this] {
      ++finishCalls_;
      outputAtFinish_ = output_.text;
    };
  }

  platform::Screen screen_;
  platform::BiosVideo bios_;
  platform::CapturedOutput output_;
  platform::Platform platform_;
  int finishCalls_ = 0;
  std::string outputAtFinish_ = "not called";
};

TEST_F(ProgramTest, NormalEndFinishesTheScreenAndGivesZero) {
  std::string seen;
  int code = platform::RunBody(
      [&](const platform::CommandLine& line, platform::Platform&) { seen = line.Parameter(2); },
      platform::CommandLine(std::vector<std::string>{"a", "b"}), platform_);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, "b");
  EXPECT_EQ(finishCalls_, 1);
  EXPECT_EQ(output_.text, "");
}

TEST_F(ProgramTest, RunTimeErrorFinishesTheScreenThenWritesTheReport) {
  int code = platform::RunBody(
      [](const platform::CommandLine&, platform::Platform&) {
        platform::RaiseRunTimeError(DosError::AccessDenied, {0x0004, 0x01A0});
      },
      platform::CommandLine(), platform_);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(finishCalls_, 1);
  EXPECT_EQ(outputAtFinish_, "");  // the final frame comes before the report
  EXPECT_EQ(output_.text, "Runtime error 005 at 0004:01A0.\r\n");
}

TEST_F(ProgramTest, OtherExceptionsStillFinishTheScreenOnce) {
  EXPECT_THROW(platform::RunBody([](const platform::CommandLine&,
                                    platform::Platform&) { throw std::logic_error("bug"); },
                                 platform::CommandLine(), platform_),
               std::logic_error);
  EXPECT_EQ(finishCalls_, 1);
}

// Runs RunProcess with file descriptor 1 sent to a file; gives the exit code and what
// was written there.
std::pair<int, std::string> RunCaptured(std::vector<std::string> arguments,
                                        const platform::ProgramBody& body) {
  TempDir dir;
  std::string path = dir.Join("stdout");
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int saved = ::dup(1);
  ::dup2(file, 1);
  ::close(file);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  platform::ProgramInfo info{"TALVEN v1.10", "Usage: talven DIR CONF UPLOAD"};
  int code = platform::RunProcess(static_cast<int>(arguments.size()), argv.data(), info, body);
  ::dup2(saved, 1);
  ::close(saved);
  return {code, testsupport::ReadWholeFile(path)};
}

TEST(RunProcessTest, HelpAndVersionOnlyAsTheOnlyArgument) {
  int bodyRuns = 0;
  auto body = [&](const platform::CommandLine&, platform::Platform&) { ++bodyRuns; };
  static const struct {
    std::vector<std::string> arguments;
    const char* want;
  } kCases[] = {
      {{"talven", "--version"}, "TALVEN v1.10\n"},
      {{"talven", "--help"}, "Usage: talven DIR CONF UPLOAD\n"},
      {{"talven", "-h"}, "Usage: talven DIR CONF UPLOAD\n"},
      {{"talven", "/?"}, "Usage: talven DIR CONF UPLOAD\n"},
  };
  for (const auto& c : kCases) {
    auto [code, out] = RunCaptured(c.arguments, body);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, c.want);
  }
  EXPECT_EQ(bodyRuns, 0);
  // With other arguments they are ordinary parameters.
  std::string first;
  auto [code, out] =
      RunCaptured({"talven", "--version", "3"},
                  [&](const platform::CommandLine& line, platform::Platform& platform) {
                    first = line.Parameter(1);
                    EXPECT_GE(platform.screen.Rows(), 25);
                  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(first, "--version");
  EXPECT_EQ(out, "");
}

TEST(RunProcessTest, RunTimeErrorReportGoesToStandardOutput) {
  auto [code, out] =
      RunCaptured({"sorvik", "dir"}, [](const platform::CommandLine&, platform::Platform&) {
        platform::RaiseRunTimeError(DosError::FileNotFound, {0x0001, 0x0042});
      });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(out, "Runtime error 002 at 0001:0042.\r\n");
}

}  // namespace
