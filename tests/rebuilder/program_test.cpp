// The built talven program, run as a process on copies of the sample board and of small
// fixture boards: its options, a whole run, and real failures (a file-size limit, a
// directory that may not be written).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string standardOutput;
};

struct Launch {
  std::vector<std::string> arguments;
  std::string directory;  // the current directory; DOSDRIVE_C too when set
  std::string program = TALVEN_PATH;
  long fileSizeLimit = -1;
  bool asNobody = false;
};

Launch In(std::string directory, std::vector<std::string> arguments) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.directory = std::move(directory);
  return launch;
}

// Runs the program with standard output in a pipe and no controlling terminal in reach
// of the screen (it stays in memory), and waits at most about ten seconds.
Outcome RunTalven(const Launch& launch) {
  testsupport::ChildOptions options;
  options.program = launch.program;
  options.arguments = launch.arguments;
  options.workingDirectory = launch.directory;
  options.environment = testsupport::InheritedEnvironment(launch.directory);
  options.fileSizeLimit = launch.fileSizeLimit;
  options.asNobody = launch.asNobody;
  const testsupport::ChildRun run = testsupport::RunChild(options, std::chrono::seconds(10));
  if (run.end.timedOut) ADD_FAILURE() << "talven did not end within ten seconds";
  return {run.end.timedOut ? -1 : run.end.Status(), run.output};
}

void CopyExampleBoard(const testsupport::TempDir& dir) {
  fs::copy(EXAMPLES_BOARD_DIR, dir.Path(), fs::copy_options::recursive);
}

const std::vector<std::string> kExampleArguments{"C:\\PCB", "0", "0"};

TEST(TalvenProgram, PrintsItsUsageAndVersionAndExitsZero) {
  static const struct {
    std::string argument;
    std::string starts;
  } kCases[] = {
      {"--help", "Usage: talven [OPTION]... DIR CONF UPLOAD\n"},
      {"-h", "Usage: talven [OPTION]... DIR CONF UPLOAD\n"},
      {"/?", "Usage: talven [OPTION]... DIR CONF UPLOAD\n"},
      {"--version", "TALVEN v1.10\n"},
  };
  for (const auto& c : kCases) {
    const Outcome outcome = RunTalven(In({}, {c.argument}));
    EXPECT_EQ(outcome.exitCode, 0) << c.argument;
    EXPECT_TRUE(outcome.standardOutput.starts_with(c.starts))
        << c.argument << ": " << outcome.standardOutput;
  }
  EXPECT_EQ(RunTalven(In({}, {"--version"})).standardOutput, "TALVEN v1.10\n");
  // The README's place is that of the install prefix the build was configured for.
  EXPECT_NE(
      RunTalven(In({}, {"--help"})).standardOutput.find("README.md is in " INSTALLED_DOC_DIR ".\n"),
      std::string::npos);
}

TEST(TalvenProgram, TakesAFirstArgumentWithoutTwoDashesAsTheBoardDirectory) {
  testsupport::TempDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-x"}, {"-1", "0", "0"}, {"--", "--help"}}) {
    const Outcome outcome = RunTalven(In(dir.Path(), arguments));
    EXPECT_EQ(outcome.exitCode, 2) << arguments[0];
    EXPECT_TRUE(outcome.standardOutput.starts_with("Runtime error 002 at "))
        << outcome.standardOutput;
  }
}

TEST(TalvenProgram, RebuildsTheSampleBoard) {
  testsupport::TempDir dir;
  CopyExampleBoard(dir);
  const std::string dir1 = dir.ReadFile("PCB/MAIN/DIR1");
  const std::string dir4 = dir.ReadFile("PCB/MAIN/DIR4");
  const Outcome outcome = RunTalven(In(dir.Path(), kExampleArguments));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
  EXPECT_EQ(outcome.standardOutput, "");

  const std::string topLine = "@X0D\xD5" + std::string(76, '\xCD') + "\xB8\r\n";
  for (const char* listing : {"PCB/MAIN/DIR1", "PCB/MAIN/DIR2", "PCB/MAIN/DIR3", "PCB/MAIN/DIR4",
                              "PCB/UPLOAD/UPLOADS.LST"})
    EXPECT_TRUE(dir.ReadFile(listing).starts_with(topLine)) << listing;
  // The old header is gone, the entries follow the header block, AreaHdr.txt is in it.
  const std::string rebuilt = dir.ReadFile("PCB/MAIN/DIR1");
  EXPECT_TRUE(rebuilt.ends_with(" \r\n" + dir1.substr(dir1.find("ZIPPER20.EXE"))));
  EXPECT_EQ(rebuilt.find("Utilities: archivers"), std::string::npos);
  EXPECT_NE(rebuilt.find("\r\n@X0B  Files marked with * are new since the last rebuild.\r\n"),
            std::string::npos);
  EXPECT_NE(rebuilt.find("@X03Total Files: 5 "), std::string::npos);
  EXPECT_NE(rebuilt.find("@X03Total Bytes: 454965 "), std::string::npos);
  // Backups go after a complete rebuild; the area without file entries keeps its own.
  EXPECT_FALSE(dir.Exists("PCB/MAIN/DIR1.old"));
  EXPECT_FALSE(dir.Exists("PCB/UPLOAD/UPLOADS.LST.old"));
  EXPECT_EQ(dir.ReadFile("PCB/MAIN/DIR4.old"), dir4);

  const std::string main = dir.ReadFile("PCB/MAIN/DIR");
  EXPECT_NE(main.find("@X0B  Type the area number to see its files.\r\n"), std::string::npos);
  EXPECT_NE(main.find("@X0E   5@X0C - @X0AMain Conference Uploads" + std::string(9, ' ') + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(main.ends_with("\r\n\r\n" + std::string(22, ' ') +
                             "@X06Totals: @X02906383@X06 Bytes in @X0213@X06 Files\r\n"));
}

TEST(TalvenProgram, StopsWithErrorOneHundredOneAtAFileSizeLimitAndKeepsTheBackup) {
  testsupport::TempDir dir;
  CopyExampleBoard(dir);
  const std::string dir1 = dir.ReadFile("PCB/MAIN/DIR1");
  // The backup of the first listing just fits; its new listing, with a longer header
  // than the old one, does not.
  Launch launch = In(dir.Path(), kExampleArguments);
  launch.fileSizeLimit = dir1.size();
  const Outcome outcome = RunTalven(launch);
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_TRUE(outcome.standardOutput.starts_with("Runtime error 101 at "))
      << outcome.standardOutput;
  EXPECT_TRUE(outcome.standardOutput.ends_with(".\r\n"));
  EXPECT_EQ(dir.ReadFile("PCB/MAIN/DIR1.old"), dir1);
  EXPECT_LE(dir.ReadFile("PCB/MAIN/DIR1").size(), dir1.size());
  EXPECT_FALSE(dir.Exists("PCB/MAIN/DIR2.old"));
  EXPECT_FALSE(dir.Exists("PCB/MAIN/DIR"));
}

TEST(TalvenProgram, StopsSilentlyAtAListingInADirectoryThatMayNotBeWritten) {
  testsupport::TempDir dir;
  testsupport::Board board;
  board.areas.push_back({"C:\\PCB\\OPEN\\DIR1", "Open", testsupport::Entries(2, 10)});
  board.areas.push_back({"C:\\PCB\\SHUT\\DIR2", "Shut", testsupport::Entries(3, 10)});
  board.upload.content = testsupport::Entries(1, 10);
  testsupport::WriteBoard(dir, board);
  // Root writes anywhere, so the run is made as nobody when the tests run as root; the
  // program is copied to where nobody can run it.
  Launch launch = In(dir.Path(), testsupport::BoardArguments());
  launch.asNobody = geteuid() == 0;
  if (launch.asNobody) {
    launch.program = dir.Join("talven");
    fs::copy_file(TALVEN_PATH, launch.program);
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666),
                      fs::perm_options::replace);
    fs::permissions(launch.program, fs::perms(0755), fs::perm_options::replace);
    fs::permissions(dir.Path(), fs::perms::all, fs::perm_options::replace);
  }
  fs::permissions(dir.Join("PCB/SHUT"), fs::perms(0555), fs::perm_options::replace);
  const Outcome outcome = RunTalven(launch);
  fs::permissions(dir.Join("PCB/SHUT"), fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(dir.ReadFile("PCB/SHUT/DIR2"), *board.areas[1].content);
  EXPECT_FALSE(dir.Exists("PCB/SHUT/DIR2.old"));
  EXPECT_EQ(dir.ReadFile("PCB/UPLOADS"), *board.upload.content);
  EXPECT_FALSE(dir.Exists("PCB/OPEN/DIR1.old"));
  const std::string main = dir.ReadFile("PCB/DIR");
  EXPECT_NE(main.find("@X0E   1@X0C - @X0AOpen" + std::string(27, ' ') + " \r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(main.find("@X0E   2"), std::string::npos);
}

}  // namespace
