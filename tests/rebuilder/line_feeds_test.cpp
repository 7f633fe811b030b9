// Files saved with Linux line ends, on the built programs: a listing, the directory list
// and the header texts that hold line feeds without a carriage return are told on
// standard error, once per file, and counted by --verbose, while every file is read and
// written as before. The golden files are what the programs left on this board before
// they told anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

Outcome RunProgram(const std::string& program, const TempDir& dir,
                   const std::vector<std::string>& options) {
  testsupport::ChildOptions child;
  child.program = program;
  child.arguments = options;
  for (const std::string& parameter : testsupport::BoardArguments())
    child.arguments.push_back(parameter);
  child.workingDirectory = dir.Path();
  child.environment = testsupport::InheritedEnvironment(dir.Path());
  const TempDir logs;
  child.errorPath = logs.Join("stderr");
  const testsupport::ChildRun run = testsupport::RunChild(child, std::chrono::seconds(20));
  return {run.end.Status(), run.output, testsupport::ReadWholeFile(child.errorPath)};
}

std::string LfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Three entries with Linux line ends: one line to the board, which starts with the first
// entry, so the board counts one file of 1000 bytes.
const std::string kLinuxListing = LfLines({testsupport::EntryLine("A.ZIP", 1000, "First"),
                                           testsupport::EntryLine("B.ZIP", 2000, "Second"),
                                           testsupport::EntryLine("C.ZIP", 3000, "Third")});

// DIR1 has CR LF ends; DIR2 has Linux ones and is named twice, so it is read twice; the
// header texts have Linux ends, and the area header text is read for every area; each
// directory record ends in a line feed where its unused column 96 is.
testsupport::Board LinuxLineEndsBoard() {
  testsupport::Board board;
  board.areas = {
      {"DIR1", "CR LF ends",
       testsupport::CrLfLines({"Header of the area", testsupport::EntryLine("ONE.ZIP", 100, "One"),
                               testsupport::EntryLine("TWO.ZIP", 200, "Two")})},
      {"DIR2", "Linux ends", kLinuxListing},
      {"DIR2", "Named twice", kLinuxListing}};
  std::string list;
  for (const testsupport::Area& area : board.areas) {
    std::string record = testsupport::DirRecord(testsupport::DosName(area.name), area.description);
    record.back() = '\n';
    list += record;
  }
  board.extraFiles = {{"PCB/DIRLIST", list},
                      {"AreaHdr.txt", LfLines({"Area header", "its second line"})},
                      {"MainHdr.txt", LfLines({"Main header", "second", "third"})}};
  return board;
}

testsupport::Files Golden(const std::string& name) {
  return testsupport::ReadFiles(std::string(REBUILDER_GOLDEN_DIR) + "/" + name);
}

std::string Note(const TempDir& dir, const std::string& program, const std::string& file,
                 int lineFeeds) {
  return program + ": " + dir.Join(file) + ": " + std::to_string(lineFeeds) +
         " line feeds without a carriage return: the board reads this file as 1 line; convert "
         "it with unix2dos\n";
}

std::string DirectoryListNote(const TempDir& dir, const std::string& program) {
  return program + ": " + dir.Join("PCB/DIRLIST") +
         ": 3 line feeds: the board reads this file as fixed records of 96 bytes without line "
         "ends (3 records here), each line feed a byte of a record; write it without line ends\n";
}

TEST(LineFeedsWithoutCr, TalvenTellsEachFileOnceAndWritesWhatItAlwaysWrote) {
  TempDir dir;
  testsupport::WriteBoard(dir, LinuxLineEndsBoard());
  const Outcome outcome = RunProgram(TALVEN_PATH, dir, {});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "");
  // In the order the files are read: the directory list at the start, the area header
  // text with the first area, DIR2 with the second (not again with the third), the main
  // header text with the main listing.
  EXPECT_EQ(outcome.errors,
            DirectoryListNote(dir, "talven") + Note(dir, "talven", "AreaHdr.txt", 2) +
                Note(dir, "talven", "PCB/DIR2", 3) + Note(dir, "talven", "MainHdr.txt", 3));
  EXPECT_EQ(testsupport::FileDifferences(Golden("line_feeds_talven"), testsupport::ReadFiles(dir)),
            "");
}

TEST(LineFeedsWithoutCr, SorvikTellsEachFileOnceAndWritesWhatItAlwaysWrote) {
  TempDir dir;
  testsupport::WriteBoard(dir, LinuxLineEndsBoard());
  const Outcome outcome = RunProgram(SORVIK_PATH, dir, {});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, DirectoryListNote(dir, "sorvik") + Note(dir, "sorvik", "PCB/DIR2", 3));
  EXPECT_EQ(testsupport::FileDifferences(Golden("line_feeds_sorvik"), testsupport::ReadFiles(dir)),
            "");
}

TEST(LineFeedsWithoutCr, VerboseCountsThemPerListingAndInTheSummary) {
  const std::string dir1 =
      "area 1, C:\\PCB\\DIR1: 2 entries, 300 bytes, 1 line dropped before the "
      "first entry, backup C:\\PCB\\DIR1.old ";
  const std::string dir2 =
      "area 2, C:\\PCB\\DIR2: 1 entry, 1000 bytes, 0 lines dropped before the "
      "first entry, backup C:\\PCB\\DIR2.old ";
  const std::string uploads =
      "area 4, C:\\PCB\\UPLOADS: 0 entries, 0 bytes, 0 lines dropped before "
      "the first entry, backup C:\\PCB\\UPLOADS.old kept\n";
  // The second pass over DIR2 reads what the first one wrote: TALVEN's header block, in
  // which the area header text's line feeds stand, then the carried entry line.
  const struct {
    std::string program;
    std::string name;
    std::vector<std::string> lines;  // after the notes, each behind "<name>: "
    std::string golden;
  } programs[] = {
      {TALVEN_PATH,
       "talven",
       {dir1 + "removed", dir2 + "removed, 3 line feeds without a carriage return",
        "area 3, C:\\PCB\\DIR2: 1 entry, 1000 bytes, 11 lines dropped before the first entry, "
        "backup C:\\PCB\\DIR2.old removed, 5 line feeds without a carriage return",
        uploads,
        "summary: 4 areas rebuilt, 4 entries, 2300 bytes; 4 files hold line feeds without a "
        "carriage return"},
       "line_feeds_talven"},
      {SORVIK_PATH,
       "sorvik",
       {dir1 + "kept", dir2 + "kept, 3 line feeds without a carriage return",
        "area 3, C:\\PCB\\DIR2: 1 entry, 1000 bytes, 0 lines dropped before the first entry, "
        "backup C:\\PCB\\DIR2.old kept, 3 line feeds without a carriage return",
        uploads,
        "summary: 4 listings cleared, 4 entries, 2300 bytes; 2 files hold line feeds without a "
        "carriage return"},
       "line_feeds_sorvik"},
  };
  for (const auto& p : programs) {
    TempDir dir;
    testsupport::WriteBoard(dir, LinuxLineEndsBoard());
    const Outcome outcome = RunProgram(p.program, dir, {"--verbose"});
    EXPECT_EQ(outcome.exitCode, 0) << p.name;
    std::string errors = outcome.errors;
    // The notes themselves are as without --verbose; what is left are the listing lines.
    for (const std::string& note :
         {DirectoryListNote(dir, p.name), Note(dir, p.name, "AreaHdr.txt", 2),
          Note(dir, p.name, "PCB/DIR2", 3), Note(dir, p.name, "MainHdr.txt", 3)}) {
      const std::size_t at = errors.find(note);
      if (at != std::string::npos) errors.erase(at, note.size());
    }
    std::string want;
    for (std::string line : p.lines) {
      if (!line.ends_with('\n')) line += '\n';
      want += p.name + ": " + line;
    }
    EXPECT_EQ(errors, want) << p.name;
    EXPECT_EQ(testsupport::FileDifferences(Golden(p.golden), testsupport::ReadFiles(dir)), "")
        << p.name;
  }
}

}  // namespace
