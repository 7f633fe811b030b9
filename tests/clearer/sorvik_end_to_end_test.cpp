// The built sorvik program on fixture boards: every file of the board after the run is
// compared with what it should be, the cleared listings with golden files; and what it
// says on standard error on the sample board.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Area;
using testsupport::Board;
using Tree = testsupport::Files;
using testsupport::TempDir;

// What one run of a program left behind, apart from its files. Standard output and standard error
// are kept apart because the tests expect different things of them: the walk's notes belong to
// standard error, run-time errors and the help text to standard output.
struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `program` in `directory` with drive C: mapped to it, with no controlling terminal
// so that it draws nothing.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory) {
  testsupport::ChildOptions options;
  options.program = program;
  options.arguments = arguments;
  options.workingDirectory = directory;
  options.environment = testsupport::InheritedEnvironment(directory);
  // Standard error goes to a file in a directory of its own. Inside the board's directory it would
  // turn up as an extra file when the board is compared after the run. The directory must outlive
  // the return expression, which reads the file.
  const testsupport::TempDir logs;
  options.errorPath = logs.Join("stderr");
  const testsupport::ChildRun run = testsupport::RunChild(options);
  return {run.end.Status(), run.output, testsupport::ReadWholeFile(options.errorPath)};
}

Outcome RunSorvik(const TempDir& dir,
                  const std::vector<std::string>& arguments = testsupport::BoardArguments()) {
  return RunProgram(SORVIK_PROGRAM, arguments, dir.Path());
}

// The cleared listings of a case, by file name.
std::map<std::string, std::string> Golden(const std::string& name) {
  // The keys are bare file names such as DIR1, without the PCB/ that the board's own keys carry;
  // users of the map add it. A case without a golden folder makes directory_iterator throw, so it
  // fails instead of passing with nothing to compare.
  std::map<std::string, std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(CLEARER_GOLDEN_DIR) + "/" + name))
    files[entry.path().filename().string()] = testsupport::ReadWholeFile(entry.path().string());
  return files;
}

// A listing of one area with a three-line header.
std::string Headed(const std::string& tag) {
  // The tag appears in the header and in the first entry, so that listings written to the wrong
  // area would differ from their golden files. Clearing drops three lines and keeps the two
  // entries.
  return testsupport::CrLfLines({
      "@X0F  Header of " + tag,
      "",
      "  Name      Size",
      "FILE" + tag + ".ZIP        1000  01-01-93  File of area " + tag,
      "NOTES.TXT          10  01-01-93  Notes",
  });
}

// Four directory records, one of them a name with an extension, and the upload entry.
Board FourRecords() {
  // Several tests run this board, and they share the golden folder four_records. A change to the
  // records or to Headed needs new golden files there.
  Board board = testsupport::ClearerBoard();
  board.areas = {{"DIR1", "One", Headed("1")},
                 {"DIR2", "Two", Headed("2")},
                 {"DIR3.LST", "Three", Headed("3")},
                 {"DIR4", "Four", Headed("4")}};
  board.upload.content = Headed("U");
  return board;
}

// The name also selects the extra checks in the test below, which looks for some cases by their
// names; renaming a case means changing it there too.
struct Case {
  const char* name;  // also the folder of its golden files
  Board board;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;

  Board line12 = testsupport::ClearerBoard();
  line12.areas.push_back(
      {"DIR1", "Games",
       testsupport::CrLfLines({
           "@X0E                         The Test Board",
           "",
           std::string(100, '='),
           "Files in this area",
           "Filename       Size  Date      Description",  // "Size" in the size field
           std::string(80, '-'),
           "Uploads:      12 345 in total",  // "12 345": not a number
           "Short line",
           "@X07",
           "Mixed\nline",  // a line feed alone ends no line
           std::string(21, ' '),
           // Line 12, the first file entry, longer than 80 characters: it goes whole.
           "GAME.ZIP         4096  01-02-93  A game whose description runs on past the "
           "eightieth column of its line",
           "                    | the game's second line",
           "LONG.TXT          512  01-03-93  " + std::string(87, 'x'),  // 120 characters
           "",
           "TOOL.ARC        20000  01-04-93  A tool",
       })});
  // A listing that starts with an entry has no header to drop, so its text should come through
  // unchanged.
  line12.upload.content = "UP.ZIP            100  01-05-93  Fresh upload\r\n";
  cases.push_back({"first_entry_on_line_12", line12});

  // Three ways to have no entry: header lines alone, an empty file, and a 1Ah as the first byte,
  // which ends the text before the entry behind it is reached.
  Board none = testsupport::ClearerBoard();
  none.areas.push_back(
      {"DIR1", "Header only", testsupport::CrLfLines({"@X0F  Header only", "", "  No files yet"})});
  none.areas.push_back({"DIR2", "Empty", ""});
  none.areas.push_back({"DIR3", "Ends at once",
                        "\x1A"
                        "GAME.ZIP         4096  01-02-93  A game\r\n"});
  cases.push_back({"no_entries", none});  // no upload listing: the walk ends there

  // A size of zero is tried on both sides of a plain entry: ahead of REAL.ZIP, where it matters
  // for the choice of the first entry, and behind it, where the line is just part of the remaining
  // text.
  Board zero = testsupport::ClearerBoard();
  zero.areas.push_back({"DIR1", "Zero first",
                        testsupport::CrLfLines({
                            "Header",
                            "ZERO.TXT            0  01-01-93  Empty file",
                            "REAL.ZIP          777  01-01-93  Real",
                            "AFTER.TXT           0  01-01-93  Zero after",
                        })});
  cases.push_back({"zero_size_first", zero});

  // A negative size stands ahead of an ordinary one, so the golden file shows which of the two
  // lines the cleared listing starts with.
  Board negative = testsupport::ClearerBoard();
  negative.areas.push_back({"DIR1", "Negative",
                            testsupport::CrLfLines({
                                "Header",
                                "NEG.DAT            -5  01-01-93  Odd size",
                                "NEXT.ZIP          300  01-01-93  Next",
                            })});
  cases.push_back({"negative_start", negative});

  // Here the 1Ah comes after the first entry and in the middle of a line, with a whole line behind
  // it. The case no_entries has it at the very start instead.
  Board ctrlZ = testsupport::ClearerBoard();
  ctrlZ.areas.push_back({"DIR1", "Ctrl-Z",
                         "Header\r\n"
                         "A.ZIP             100  01-01-93  One\r\n"
                         "B.ZIP             200  01-01-93  Tw\x1Ao\r\n"
                         "C.ZIP             300  01-01-93  Three\r\n"});
  cases.push_back({"ctrl_z", ctrlZ});

  Board lineEnds = testsupport::ClearerBoard();
  lineEnds.areas.push_back({"DIR1", "Line ends",
                            "Header\nGAME.ZIP         4096  01-02-93  LF is no line end\r\n"
                            "A.ZIP             100  01-01-93  One\r\r\n"
                            "B.ZIP             200  01-01-93  Two\nstill two\r\n"
                            "C.ZIP             300  01-01-93  Three"});
  cases.push_back({"line_ends", lineEnds});

  // DIR3 has a directory record but no file. DIR4 and the upload listing do exist, so the case
  // shows that the walk stops at the gap and does not skip over it.
  Board missing = testsupport::ClearerBoard();
  missing.areas = {{"DIR1", "One", Headed("1")},
                   {"DIR2", "Two", Headed("2")},
                   {"DIR3", "Three", std::nullopt},
                   {"DIR4", "Four", Headed("4")}};
  missing.upload.content = Headed("U");
  cases.push_back({"entry_3_missing", missing});

  cases.push_back({"four_records", FourRecords()});
  return cases;
}

TEST(Sorvik, ClearsEveryFixtureBoardAsExpected) {
  for (const Case& c : Cases()) {
    // A fresh directory for each case, so that no listing or backup of an earlier board is left in
    // the comparison.
    TempDir dir;
    const Tree written = testsupport::WriteBoard(dir, c.board).files;
    // Not const: the line feed note is cut from errors below before the rest is checked.
    Outcome outcome = RunSorvik(dir);
    EXPECT_EQ(outcome.exitCode, 0) << c.name << ": " << outcome.output;
    // The messages go to the screen only. Standard error says where the walk stopped when
    // a listing is missing (these boards' upload listing is not made, unless given).
    EXPECT_EQ(outcome.output, "") << c.name;
    const std::string stop = "sorvik: the walk stopped early at area ";
    // A line feed without a carriage return is told, and the listing cleared as it always
    // was: its golden file is the output of a run from before the note.
    const std::map<std::string_view, std::string> lineFeedNotes = {
        {"first_entry_on_line_12",
         "sorvik: " + dir.Join("PCB/DIR1") +
             ": 1 line feed without a carriage return: the board reads this file as 16 lines; "
             "convert it with unix2dos\n"},
        {"line_ends", "sorvik: " + dir.Join("PCB/DIR1") +
                          ": 2 line feeds without a carriage return: the board reads this file as "
                          "5 lines; convert it with unix2dos\n"},
    };
    // The note comes ahead of any stop message. Once it is matched and removed, the check that
    // follows can be the same for all cases. The lookup compares the text of the names, as the
    // keys are string views.
    if (const auto note = lineFeedNotes.find(c.name); note != lineFeedNotes.end()) {
      EXPECT_EQ(outcome.errors.substr(0, note->second.size()), note->second) << c.name;
      outcome.errors.erase(0, note->second.size());
    }
    // The rest is either empty or exactly one line: the first line feed must also be the last
    // character. A second message of any kind fails here.
    EXPECT_TRUE(outcome.errors.empty() || (outcome.errors.starts_with(stop) &&
                                           outcome.errors.find('\n') == outcome.errors.size() - 1))
        << c.name << ": " << outcome.errors;
    // string_view makes this a comparison of text; two plain char pointers would be compared by
    // address. The 2 in the message stands for DIR1 and DIR2, the areas ahead of the gap.
    if (std::string_view(c.name) == "entry_3_missing") {
      EXPECT_EQ(outcome.errors, stop + "3, C:\\PCB\\DIR3: " + dir.Path() +
                                    "/PCB holds no DIR3 (letter case ignored); 2 listings were "
                                    "cleared, the listings from this one on were left as they "
                                    "were\n");
    }
    // The golden folder decides which listings are expected to change. A listing without a golden
    // file must still have the bytes that WriteBoard gave it.
    const Tree want = testsupport::WithListingsReplaced(written, Golden(c.name));
    EXPECT_EQ(testsupport::FileDifferences(want, testsupport::ReadFiles(dir.Path())), "") << c.name;
  }
}

TEST(Sorvik, SecondRunKeepsTheListingsAndBacksUpTheClearedOnes) {
  TempDir dir;
  const Tree written = testsupport::WriteBoard(dir, FourRecords()).files;
  ASSERT_EQ(RunSorvik(dir).exitCode, 0);
  ASSERT_EQ(RunSorvik(dir).exitCode, 0);
  // The second run backs up listings that are already cleared, so the listing and its .old file
  // hold the same bytes and the text with the header is in neither. This holds for listings that
  // still have entries; one that the first run emptied keeps its earlier backup.
  Tree want = written;
  for (const auto& [file, bytes] : Golden("four_records")) {
    want["PCB/" + file] = bytes;
    want["PCB/" + file + ".old"] = bytes;
  }
  EXPECT_EQ(testsupport::FileDifferences(want, testsupport::ReadFiles(dir.Path())), "");
}

#ifdef TALVEN_PROGRAM
TEST(Sorvik, ClearsWhatTalvenRebuiltBackToTheClearedListings) {
  TempDir dir;
  testsupport::WriteBoard(dir, FourRecords());
  // The first run brings the listings to the golden state, so that what TALVEN adds can be told
  // from the headers of the fixture.
  ASSERT_EQ(RunSorvik(dir).exitCode, 0);
  const auto golden = Golden("four_records");

  const Outcome rebuilt = RunProgram(TALVEN_PROGRAM, testsupport::BoardArguments(), dir.Path());
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.output;
  // TALVEN put a header in front of every listing again.
  for (const auto& [file, bytes] : golden) {
    const std::string now = testsupport::ReadWholeFile(dir.Join("PCB/" + file));
    // The two checks belong together: the listing has changed, and it still ends with the cleared
    // text. So something was put in front and no entry was altered or lost.
    EXPECT_NE(now, bytes) << file;
    EXPECT_TRUE(now.ends_with(bytes)) << file;
  }

  // Clearing must undo exactly what TALVEN added, whatever its headers look like, provided that
  // none of their lines passes for a file entry.
  ASSERT_EQ(RunSorvik(dir).exitCode, 0);
  for (const auto& [file, bytes] : golden)
    EXPECT_EQ(testsupport::ReadWholeFile(dir.Join("PCB/" + file)), bytes) << file;
}
#endif

TEST(Sorvik, HelpAndVersionTouchNothing) {
  TempDir dir;
  // A complete board is written although these options need none: a run that went on to clear it
  // would change listings and leave backups, and the comparison at the end would show them.
  const Tree written = testsupport::WriteBoard(dir, FourRecords()).files;
  for (const char* option : {"--help", "-h", "/?"}) {
    const Outcome outcome = RunSorvik(dir, {option});
    EXPECT_EQ(outcome.exitCode, 0) << option;
    EXPECT_TRUE(outcome.output.starts_with("Usage: sorvik [OPTION]... DIR CONF UPLOAD\n"))
        << option;
    // The README's place is that of the install prefix the build was configured for.
    EXPECT_NE(outcome.output.find("README.md is in " INSTALLED_DOC_DIR ".\n"), std::string::npos)
        << outcome.output;
  }
  const Outcome version = RunSorvik(dir, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "SORVIK v1.10\n");
  // One comparison covers the three help runs and the version run, since a change made by any of
  // them would still be there.
  EXPECT_EQ(testsupport::FileDifferences(written, testsupport::ReadFiles(dir.Path())), "");
}

TEST(Sorvik, MissingPcboardDatEndsWithTheRunTimeErrorAndTouchesNothing) {
  TempDir dir;
  const Tree written = testsupport::WriteBoard(dir, FourRecords()).files;
  // The directory does not exist on drive C:, while the real board lies beside it under PCB and
  // must stay as it was. The exit code is the number of the run-time error, 2 for 002; the address
  // behind "at" is left open.
  const Outcome outcome = RunSorvik(dir, {"C:\\ELSEWHERE", "0", "0"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_TRUE(outcome.output.starts_with("Runtime error 002 at ")) << outcome.output;
  EXPECT_EQ(testsupport::FileDifferences(written, testsupport::ReadFiles(dir.Path())), "");
}

// What sorvik says on standard error, on a copy of the sample board.
void CopyExampleBoard(const TempDir& dir) {
  // The tests delete and clear files, so they work on a copy. The recursive option is needed
  // because the listings lie in subdirectories such as PCB/MAIN.
  std::filesystem::copy(EXAMPLES_BOARD_DIR, dir.Path(), std::filesystem::copy_options::recursive);
}

TEST(SorvikDiagnostics, SaysWhereTheWalkStoppedAndWhatEachListingCameTo) {
  TempDir dir;
  CopyExampleBoard(dir);
  std::filesystem::remove(dir.Join("PCB/MAIN/DIR3"));
  // --strict is what turns the early stop into exit code 1; without it a missing listing still
  // ends with 0, as the case entry_3_missing shows. --verbose asks for the line per area and the
  // summary.
  const Outcome outcome = RunSorvik(dir, {"--verbose", "--strict", "C:\\PCB", "0", "0"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.output, "");
  // The whole text is compared, so the order of the messages counts too. The summary adds up the
  // two cleared areas: 5 + 3 = 8 entries and 454965 + 306318 = 761283 bytes.
  EXPECT_EQ(outcome.errors,
            "sorvik: area 1, C:\\PCB\\MAIN\\DIR1: 5 entries, 454965 bytes, 4 lines dropped before "
            "the first entry, backup C:\\PCB\\MAIN\\DIR1.old kept\n"
            "sorvik: area 2, C:\\PCB\\MAIN\\DIR2: 3 entries, 306318 bytes, 0 lines dropped before "
            "the first entry, backup C:\\PCB\\MAIN\\DIR2.old kept\n"
            "sorvik: the walk stopped early at area 3, C:\\PCB\\MAIN\\DIR3: " +
                dir.Path() +
                "/PCB/MAIN holds no DIR3 (letter case ignored); 2 listings were cleared, the "
                "listings from this one on were left as they were\n"
                "sorvik: summary: 2 listings cleared, 8 entries, 761283 bytes; the walk stopped "
                "early\n");
}

TEST(SorvikDiagnostics, AnUnknownOptionIsAUsageError) {
  TempDir dir;
  CopyExampleBoard(dir);
  // The option is one letter short of --verbose, so this also shows that shortened names are not
  // accepted. The parameters behind it are valid, which leaves the option as the sole reason to
  // refuse.
  const Outcome outcome = RunSorvik(dir, {"--verbos", "C:\\PCB", "0", "0"});
  EXPECT_EQ(outcome.exitCode, 64);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors,
            "sorvik: unknown option --verbos\n"
            "sorvik: Try 'sorvik --help' for the options and the parameters.\n");
  EXPECT_TRUE(std::filesystem::exists(dir.Join("PCB/MAIN/DIR1")));
  // A run that reached this area would have left a backup, so its absence shows that the option
  // was refused before the walk began.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("PCB/MAIN/DIR1.old")));
}

}  // namespace
