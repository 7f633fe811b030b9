// --dry-run on the built programs: on a board that a real run then works on, the dry
// run's plan on standard output says what the real run did (each listing's entries,
// bytes, dropped lines and kept backup, where the walk stopped, the clean-up, TALVEN's
// main listing), its exit code is the real run's, and the board is left byte for byte
// and modification time for time as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

testsupport::ChildOptions Options(const std::string& program, const TempDir& dir,
                                  const std::vector<std::string>& options,
                                  const std::string& errorPath) {
  testsupport::ChildOptions child;
  child.program = program;
  child.arguments = options;
  for (const std::string& parameter : testsupport::BoardArguments())
    child.arguments.push_back(parameter);
  child.workingDirectory = dir.Path();
  child.environment = testsupport::InheritedEnvironment(dir.Path());
  child.errorPath = errorPath;
  return child;
}

Outcome RunProgram(const std::string& program, const TempDir& dir,
                   const std::vector<std::string>& options) {
  const TempDir logs;
  const testsupport::ChildOptions child = Options(program, dir, options, logs.Join("stderr"));
  const testsupport::ChildRun run = testsupport::RunChild(child, std::chrono::seconds(20));
  return {run.end.Status(), run.output, testsupport::ReadWholeFile(child.errorPath)};
}

// Every file and directory under `root`: its bytes (directories: their names) and its
// modification time to the nanosecond.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> seen;
  auto note = [&](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    std::string what = std::to_string(status.st_mtim.tv_sec) + "." +
                       std::to_string(status.st_mtim.tv_nsec) + " mode " +
                       std::to_string(status.st_mode) + " links " + std::to_string(status.st_nlink);
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::directory_iterator(path))
        what += " " + entry.path().filename().string();
    } else {
      what += " " + testsupport::ReadWholeFile(path.string());
    }
    seen[fs::relative(path, root).generic_string()] = what;
  };
  note(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
  return seen;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Replaced(std::string text, const std::string& part, const std::string& by) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.replace(at, part.size(), by);
  return text;
}

std::string Without(const std::string& text, const std::string& part) {
  return Replaced(text, part, "");
}

// Header lines before the entries, a listing without entries whose backup is there
// already, one with bytes behind an end-of-file mark, and what a killed run left beside
// the first listing.
testsupport::Board DryRunBoard() {
  testsupport::Board board;
  board.areas = {
      {"DIR1", "Headed",
       testsupport::CrLfLines({"Old header", "", "  Name      Size"}) +
           testsupport::Entries(3, 1500)},
      {"DIR2", "No entries yet", testsupport::CrLfLines({"Nothing here yet"})},
      {"DIR3", "End mark", testsupport::Entries(2, 700) + "\x1A" + "behind the mark\r\n"}};
  board.upload.content = testsupport::Entries(1, 42, "UP");
  board.extraFiles = {{"PCB/DIR2.old", "what an earlier run dropped\r\n"},
                      {"PCB/.DIR1.4242-1.lstnew", "half a listing"}};
  return board;
}

struct Program {
  std::string path;
  std::string name;
  bool rebuilder;
};

const Program kPrograms[] = {{TALVEN_PATH, "talven", true}, {SORVIK_PATH, "sorvik", false}};

// The plan's lines that say what became of each listing, as the real run's --verbose
// says it: the same words without "would be".
std::vector<std::string> ListingLines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text))
    if (line.starts_with(prefix + "area ") || line.starts_with(prefix + "summary: "))
      lines.push_back(Replaced(Without(line.substr(prefix.size()), " would be"),
                               "the walk would stop early", "the walk stopped early"));
  return lines;
}

TEST(DryRun, SaysWhatTheRealRunThenDoesAndChangesNothing) {
  for (const Program& program : kPrograms) {
    TempDir dir;
    testsupport::WriteBoard(dir, DryRunBoard());
    const auto before = Snapshot(dir.Path());
    const Outcome dry = RunProgram(program.path, dir, {"--dry-run", "--verbose"});
    EXPECT_EQ(dry.exitCode, 0) << program.name;
    EXPECT_EQ(Snapshot(dir.Path()), before) << program.name;
    // What --verbose says goes into the plan; standard error keeps only the notes.
    EXPECT_EQ(dry.errors.find("area "), std::string::npos) << dry.errors;

    const Outcome real = RunProgram(program.path, dir, {"--verbose"});
    ASSERT_EQ(real.exitCode, 0) << program.name << real.output;
    EXPECT_EQ(real.output, "") << program.name;

    const std::vector<std::string> plan = Lines(dry.output);
    ASSERT_GE(plan.size(), 3u) << dry.output;
    EXPECT_EQ(plan[0], "dry run: nothing is written, renamed or removed; a run would do this:");
    EXPECT_EQ(plan[1], "clean-up: would remove " + dir.Join("PCB/.DIR1.4242-1.lstnew") +
                           ", a new file an interrupted run left");
    EXPECT_FALSE(fs::exists(dir.Join("PCB/.DIR1.4242-1.lstnew"))) << program.name;
    EXPECT_EQ(ListingLines(dry.output, ""), ListingLines(real.errors, program.name + ": "))
        << program.name;
    EXPECT_NE(std::find(plan.begin(), plan.end(),
                        "the walk would end at area 5, a blank name behind the upload entry"),
              plan.end())
        << dry.output;
    // A backup told as kept is there after the real run; one told as removed is not.
    for (const std::string& line : Lines(dry.output)) {
      const std::size_t backup = line.find(", backup C:\\PCB\\");
      if (backup == std::string::npos) continue;
      const std::size_t end = line.find(".old", backup);
      const std::string name = line.substr(backup + 16, end + 4 - backup - 16);
      const bool kept = line.find(".old would be kept", backup) != std::string::npos;
      EXPECT_EQ(fs::exists(dir.Join("PCB/" + name)), kept) << program.name << ": " << line;
    }
    if (program.rebuilder) {
      // The main listing's totals are the real run's summary, and its size that of the file.
      const std::string summary =
          real.errors.substr(real.errors.rfind("summary: 4 areas rebuilt, "));
      const std::string totals = summary.substr(26, summary.find('\n') - 26);
      EXPECT_NE(std::find(plan.begin(), plan.end(),
                          "main listing C:\\PCB\\DIR would be written anew: 4 areas listed, " +
                              totals + " in all; a file of " +
                              std::to_string(fs::file_size(dir.Join("PCB/DIR"))) + " bytes"),
                plan.end())
          << dry.output << "\n"
          << real.errors;
    }
  }
}

TEST(DryRun, AWalkThatStopsEarlyStopsAtTheSameListingWithTheSameExitCode) {
  const struct {
    const char* what;
    void (*prepare)(const TempDir&);
  } stops[] = {
      {"missing", [](const TempDir& dir) { fs::remove(dir.Join("PCB/DIR2")); }},
      {"read-only",
       [](const TempDir& dir) {
         fs::permissions(dir.Join("PCB/DIR2"), fs::perms::owner_read | fs::perms::group_read);
       }},
  };
  for (const Program& program : kPrograms) {
    for (const auto& stop : stops) {
      TempDir dir;
      testsupport::WriteBoard(dir, DryRunBoard());
      stop.prepare(dir);
      const auto before = Snapshot(dir.Path());
      const Outcome dry = RunProgram(program.path, dir, {"-n", "--strict"});
      EXPECT_EQ(Snapshot(dir.Path()), before) << program.name << ", " << stop.what;
      const Outcome real = RunProgram(program.path, dir, {"--strict", "--verbose"});
      EXPECT_EQ(real.exitCode, 1) << program.name << ", " << stop.what << real.errors;
      EXPECT_EQ(dry.exitCode, real.exitCode) << program.name << ", " << stop.what;

      // Where and why: the real run's line, told as what would happen.
      const std::string why = "area 2, C:\\PCB\\DIR2";
      const std::size_t at = real.errors.find("the walk stopped early at " + why);
      ASSERT_NE(at, std::string::npos) << real.errors;
      const std::string reason = real.errors.substr(
          at + 26 + why.size(), real.errors.find("; ", at) - at - 26 - why.size());
      EXPECT_NE(dry.output.find("\nthe walk would stop early at " + why + reason + "; 1 " +
                                (program.rebuilder ? "area would be rebuilt and listed in the main "
                                                     "listing"
                                                   : "listing would be cleared") +
                                ", the listings from this one on left as they are\n"),
                std::string::npos)
          << program.name << ", " << stop.what << ":\n"
          << dry.output << real.errors;
      EXPECT_EQ(ListingLines(dry.output, ""), ListingLines(real.errors, program.name + ": "))
          << program.name << ", " << stop.what;
      // No early stop on standard error: the plan tells it.
      EXPECT_EQ(dry.errors.find("stopped early"), std::string::npos) << dry.errors;
    }
  }
}

TEST(DryRun, WaitsForTheBoardsLockLikeARun) {
  TempDir dir;
  testsupport::WriteBoard(dir, DryRunBoard());
  // Not inherited by the child: the lock goes with the last descriptor of its open file.
  const int held = ::open(dir.Join("PCB/PCBOARD.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const TempDir logs;
  const testsupport::ChildOptions child =
      Options(TALVEN_PATH, dir, {"--dry-run"}, logs.Join("stderr"));
  testsupport::ChildOptions quiet = child;
  quiet.outputPath = logs.Join("stdout");
  const pid_t pid = testsupport::StartChild(quiet);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the dry run did not wait";
  ::close(held);
  // Bounded, so that a run that never ends fails the test instead of hanging it.
  bool ended = false;
  for (int tries = 0; tries < 400 && !ended; ++tries) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the dry run did not end after the lock was released";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(testsupport::ReadWholeFile(logs.Join("stderr")).find("Waiting for another run"),
            std::string::npos);
  EXPECT_TRUE(testsupport::ReadWholeFile(logs.Join("stdout")).starts_with("dry run: "));
}

}  // namespace
