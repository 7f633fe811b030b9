// What the built talven program says on standard error: each likely mistake explained in
// words beside the unchanged run-time error report, the walk that stops early, --verbose
// and --strict, and nothing at all for a clean run. The clearer's are with its tests.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/system_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The two streams are kept apart because they are judged differently: standard output must equal
// the run-time error report exactly, while standard error is often only searched for certain
// phrases.
struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `program` in the sample board's copy at `root` with the given environment.
Outcome RunProgram(const std::string& program, const testsupport::TempDir& root,
                   const std::vector<std::string>& arguments, std::vector<std::string> environment,
                   long fileSizeLimit = -1, bool asNobody = false) {
  testsupport::ChildOptions options;
  options.program = program;
  options.arguments = arguments;
  // The current directory is the board's root, where the sample board has its header texts. The
  // cases on header texts work by moving the files away from here.
  options.workingDirectory = root.Path();
  options.environment = std::move(environment);
  // A value below 0 sets no limit; 0 is a real limit, under which a file cannot grow at all.
  options.fileSizeLimit = fileSizeLimit;
  options.asNobody = asNobody;
  // A folder of its own, so that the log does not turn up among the board's files. It has to live
  // until the log has been read below.
  const testsupport::TempDir logs;
  // The file-size limit holds for a file that takes standard error too: it then joins
  // standard output in the pipe, and its lines are told by the program's name in front.
  if (fileSizeLimit >= 0)
    options.errorsWithOutput = true;
  else
    options.errorPath = logs.Join("stderr");
  const testsupport::ChildRun run = testsupport::RunChild(options, std::chrono::seconds(10));
  // An EXPECT, as the function returns a value. The limit also catches a program that hangs on a
  // FIFO.
  EXPECT_FALSE(run.end.timedOut) << program;
  if (!options.errorsWithOutput)
    return {run.end.Status(), run.output, testsupport::ReadWholeFile(options.errorPath)};
  Outcome outcome{run.end.Status(), "", ""};
  // Taken from the path's last part, so the copy of the program in a scratch folder is recognised
  // as well: /tmp/x/talven gives "talven: ".
  const std::string name = fs::path(program).filename().string() + ": ";
  // Sorts the joined stream line by line. From "talven: a\nRuntime error 101 at 0002:0050.\r\n"
  // the first line goes to errors and the second to output. A line of a message that did not begin
  // with the name would count as output.
  for (std::size_t at = 0; at < run.output.size();) {
    std::size_t end = run.output.find('\n', at);
    // A last line without a line feed reaches to the end of the text; otherwise the line feed
    // stays with its line, so that joining the lines gives back the exact bytes.
    end = end == std::string::npos ? run.output.size() : end + 1;
    const std::string line = run.output.substr(at, end - at);
    (line.starts_with(name) ? outcome.errors : outcome.output) += line;
    at = end;
  }
  return outcome;
}

// Copies the board into the folder itself, not below it, so that dir.Path() can serve both as the
// drive's root and as the current directory.
void CopyExampleBoard(const testsupport::TempDir& dir) {
  fs::copy(EXAMPLES_BOARD_DIR, dir.Path(), fs::copy_options::recursive);
}

// One mistake and what talven or sorvik must make of it. The members with defaults stand last, so
// that a case can leave them out.
struct Case {
  const char* name;
  // May hold {root}, since the scratch folder's path is known only when the case runs.
  std::vector<std::string> arguments;
  // Changes the board copy or the drive mapping (given the board's root) before the run.
  std::function<std::string(const testsupport::TempDir&)> prepare;  // DOSDRIVE_C; "-": none
  int exitCode;
  // Compared whole, so an empty text demands that nothing is printed.
  const char* report;                 // standard output
  // Each is searched for on its own and in no set order. Where a message holds something that
  // changes from run to run, such as the middle of a temporary file's name, two mentions cover the
  // parts before and after it.
  std::vector<std::string> mentions;  // what standard error says, {root} for the board's root
  // Setting it to 0 or more also makes RunProgram join the two streams and sort them again by
  // line.
  long fileSizeLimit = -1;            // RLIMIT_FSIZE in bytes
  const char* program = TALVEN_PATH;
};

// Puts the path in for each {root}, starting the search again after every replacement: with
// /tmp/x, "{root}/PCB" becomes "/tmp/x/PCB". The 6 is the length of the mark. The path must not
// hold the mark itself, or the loop would not end.
std::string Expand(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

// A std::string and not a plain literal, so that a case can append to it with +.
const std::string kRoot = "{root}";
// For the cases whose mistake lies in the arguments or the file-size limit: the board stays as
// copied and drive C: is its root.
auto DriveAtRoot() {
  return [](const testsupport::TempDir& dir) { return dir.Path(); };
}

// Exit codes show which mistakes are fatal: a name that cannot be opened at the start ends with
// its run-time error, while a listing that fails during the walk, a missing header text or an odd
// number leaves the status at 0 unless --strict is given.
TEST(TalvenDiagnostics, ExplainEachLikelyMistakeOnStandardError) {
  const std::vector<Case> cases = {
      {"unmapped drive",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir&) { return std::string("-"); },
       2,
       "Runtime error 002 at 0008:0010.\r\n",
       {"talven: opening PCBoard.dat in DIR: C:\\PCB\\PCBoard.dat: drive C: is not mapped: set "
        "DOSDRIVE_C to the directory that holds the drive's root (run-time error 2 at "
        "0008:0010: file not found)\n",
        "talven: hint: DIR is the DOS name of the directory that holds PCBoard.dat"}},
      {"drive mapped one level too deep",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) { return dir.Join("PCB"); },
       2,
       "Runtime error 002 at 0008:0010.\r\n",
       {"C:\\PCB\\PCBoard.dat: {root}/PCB holds no PCB (letter case ignored); DOSDRIVE_C may be "
        "one level too deep"}},
      {"missing board directory",
       {"C:\\BOARD", "0", "0"},
       DriveAtRoot(),
       2,
       "Runtime error 002 at 0008:0010.\r\n",
       {"C:\\BOARD\\PCBoard.dat: {root} holds no BOARD (letter case ignored)"}},
      {"a board directory above the drive's root",
       {"C:\\PCB\\..\\..\\PCB", "0", "0"},
       DriveAtRoot(),
       2,
       "Runtime error 002 at 0008:0010.\r\n",
       {"C:\\PCB\\..\\..\\PCB\\PCBoard.dat: its .. climbs above the root of drive C: "
        "({root}); a name on a drive cannot leave the drive"}},
      {"a host path where the records file is on an unmapped drive",
       {kRoot + "/PCB", "0", "0"},
       [](const testsupport::TempDir&) { return std::string("-"); },
       3,
       "Runtime error 003 at 0008:0020.\r\n",
       {"opening the conference records file named on line 31 of PCBoard.dat: C:\\PCB\\CNAMES: "
        "drive C: is not mapped"}},
      {"unknown conference",
       {"C:\\PCB", "1", "0"},
       DriveAtRoot(),
       100,
       "Runtime error 100 at 0008:0030.\r\n",
       {"C:\\PCB\\CNAMES ({root}/PCB/CNAMES)",
        "talven: hint: conference 1 is not in C:\\PCB\\CNAMES, which holds conference 0 only\n"}},
      {"negative conference",
       {"C:\\PCB", "-1", "0"},
       DriveAtRoot(),
       2,
       "Runtime error 002 at 0009:0010.\r\n",
       {"talven: CONF \"-1\" is below 0: no conference record is read",
        "opening the conference's directory list (line 31 of its record): the name is empty"}},
      {"a conference that is no number",
       {"C:\\PCB", "1O", "0"},
       DriveAtRoot(),
       0,
       "",
       {"talven: CONF \"1O\" is not a number; it is read as 0\n"}},
      {"deleted listing",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         // Areas 1 and 2 come before the gap, hence the "2 areas were rebuilt" in the expected
         // words.
         fs::remove(dir.Join("PCB/MAIN/DIR3"));
         return dir.Path();
       },
       0,
       "",
       {"talven: the walk stopped early at area 3, C:\\PCB\\MAIN\\DIR3: {root}/PCB/MAIN holds no "
        "DIR3 (letter case ignored); 2 areas were rebuilt"}},
      {"a FIFO as a listing",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         // The regular file has to go first, as mkfifo fails on a name that exists.
         fs::remove(dir.Join("PCB/MAIN/DIR2"));
         // Opening a FIFO that nobody has at its other end can block for ever, so the program must
         // notice what it is before it opens it in that way. An EXPECT, because this lambda
         // returns a value.
         EXPECT_EQ(::mkfifo(dir.Join("PCB/MAIN/DIR2").c_str(), 0666), 0);
         return dir.Path();
       },
       0,
       "",
       {"talven: the walk stopped early at area 2, C:\\PCB\\MAIN\\DIR2 ({root}/PCB/MAIN/DIR2, "
        "not a regular file: a FIFO, a device or a socket); 1 area was rebuilt and listed in the "
        "main listing, the listings from this one on were left as they were\n"}},
      {"a FIFO as the main listing",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         fs::remove(dir.Join("PCB/MAIN/DIR"));
         // The same kind of file as in the case before, but in the place of the main listing. That
         // one the program has to create, so the run ends with error 5 instead of merely stopping
         // the walk.
         EXPECT_EQ(::mkfifo(dir.Join("PCB/MAIN/DIR").c_str(), 0666), 0);
         return dir.Path();
       },
       5,
       "Runtime error 005 at 0014:0010.\r\n",
       {"talven: creating the main directory listing (line 30 of the conference record): "
        "C:\\PCB\\MAIN\\DIR ({root}/PCB/MAIN/DIR, not a regular file: a FIFO, a device or a "
        "socket) (run-time error 5 at 0014:0010: access denied)\n"
        "talven: hint: only a regular file can be written: name another file, or remove what "
        "stands under that name\n"}},
      {"strict with a deleted listing",
       {"--strict", "C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         // The same damage as in "deleted listing" above: only --strict turns the status from 0
         // into 1.
         fs::remove(dir.Join("PCB/MAIN/DIR3"));
         return dir.Path();
       },
       1,
       "",
       {"the walk stopped early at area 3"}},
      {"a header text beside PCBoard.dat, not in the current directory",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         // Moves only AreaHdr.txt, so MainHdr.txt is still found in the current directory. The
         // message must point to the place where the file now lies.
         fs::rename(dir.Join("AreaHdr.txt"), dir.Join("PCB/AreaHdr.txt"));
         return dir.Path();
       },
       0,
       "",
       {"talven: AreaHdr.txt: {root} holds no AreaHdr.txt (letter case ignored): it is left out "
        "(the header texts are taken from the current directory only; C:\\PCB\\AreaHdr.txt "
        "({root}/PCB/AreaHdr.txt) lies in the board's directory (DIR), where the program does "
        "not look: run it in that directory to use the file)\n"}},
      {"a header text in another case beside the listings",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         // The expected words quote the name as it stands on the disk, areahdr.TXT, which shows
         // that the search ignores letter case but reports the true spelling.
         fs::rename(dir.Join("AreaHdr.txt"), dir.Join("PCB/MAIN/areahdr.TXT"));
         return dir.Path();
       },
       0,
       "",
       {"talven: AreaHdr.txt: {root} holds no AreaHdr.txt (letter case ignored): it is left out "
        "(the header texts are taken from the current directory only; C:\\PCB\\MAIN\\areahdr.TXT "
        "({root}/PCB/MAIN/areahdr.TXT) lies in the listings' directory, where the program does "
        "not look: run it in that directory to use the file)\n"}},
      {"header texts in the drive's root, run elsewhere",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         // Separates two places that are the same in the other cases: the program still runs in
         // {root}, while drive C: becomes {root}/drive.
         fs::create_directory(dir.Join("drive"));
         // The header texts move along with the board, so both are missing from the current
         // directory and each gets its own message.
         for (const char* name : {"PCB", "AreaHdr.txt", "MainHdr.txt"})
           fs::rename(dir.Join(name), dir.Join(std::string("drive/") + name));
         return dir.Join("drive");
       },
       0,
       "",
       {"talven: AreaHdr.txt: {root} holds no AreaHdr.txt (letter case ignored): it is left out "
        "(the header texts are taken from the current directory only; C:\\AreaHdr.txt "
        "({root}/drive/AreaHdr.txt) lies in the drive's root, where the program does not look: "
        "run it in that directory to use the file)\n",
        "talven: MainHdr.txt: {root} holds no MainHdr.txt"}},

      {"a write beyond the file-size limit",
       {"C:\\PCB", "0", "0"},
       DriveAtRoot(),
       101,
       "Runtime error 101 at 0002:0050.\r\n",
       {"talven: writing a listing: C:\\PCB\\MAIN\\DIR1 ({root}/PCB/MAIN/.DIR1.",
        ".lstnew): write failed: File too large (run-time error 101 at 0002:0050: disk write "
        "error)\n"},
       1024},
      {"sorvik: a write beyond the file-size limit",
       {"C:\\PCB", "0", "0"},
       DriveAtRoot(),
       101,
       "Runtime error 101 at 0002:0050.\r\n",
       {"sorvik: writing a listing: C:\\PCB\\MAIN\\DIR1 ({root}/PCB/MAIN/.DIR1.",
        ".lstnew): write failed: File too large (run-time error 101 at 0002:0050: disk write "
        "error)\n"},
       0,
       SORVIK_PATH},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    CopyExampleBoard(dir);
    // Must follow the copy, since it changes the copied files. Its result names the host directory
    // for drive C:, and "-" stands for a drive that is not mapped.
    const std::string drive = c.prepare(dir);
    std::vector<std::string> arguments;
    // The marks are filled in only now, when the folder of this case exists.
    for (const std::string& argument : c.arguments)
      arguments.push_back(Expand(argument, dir.Path()));
    const Outcome outcome =
        RunProgram(c.program, dir, arguments,
                   testsupport::InheritedEnvironment(drive == "-" ? "" : drive), c.fileSizeLimit);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name << "\n" << outcome.errors;
    EXPECT_EQ(outcome.output, c.report) << c.name;
    // The mentions go through Expand too, as the messages quote host paths.
    for (const std::string& mention : c.mentions)
      EXPECT_NE(outcome.errors.find(Expand(mention, dir.Path())), std::string::npos)
          << c.name << ": " << outcome.errors;
  }
}

// A name in the directory list that holds a terminal's commands (set the window's title,
// clear the screen) reaches standard error escaped, byte for byte; standard output and
// the listings before it are as for any early stop.
TEST(TalvenDiagnostics, ControlBytesOfANameInTheDirectoryListAreEscaped) {
  testsupport::TempDir dir;
  CopyExampleBoard(dir);
  // The directory list names the listing of each area, so a changed name here reaches the message
  // about the walk.
  const std::string list = dir.Join("PCB/MAIN/DIR.LST");
  std::string records = testsupport::ReadWholeFile(list);
  // A hex escape in C++ takes in all hex digits that follow it, so each one here is followed by a
  // character that is none, such as ] or [. The name comes to 27 bytes.
  const std::string name = "C:\\PCB\\MAIN\\\x1b]0;pwned\x07\x1b[2J\x7f";
  // Makes sure that offset 96 is still where area 2's name begins. If the sample board changed,
  // the replacement below would otherwise damage some other part of the list.
  ASSERT_EQ(records.substr(96, 16), "C:\\PCB\\MAIN\\DIR2");
  // Puts 30 bytes in the place of 30, here the 27 of the name and 3 blanks, so that everything
  // after them keeps its position. The name must not be longer than 30: the subtraction is
  // unsigned and would wrap round to a huge count.
  records.replace(96, 30, name + std::string(30 - name.size(), ' '));
  testsupport::WriteWholeFile(list, records);
  const Outcome outcome = RunProgram(TALVEN_PATH, dir, {"C:\\PCB", "0", "0"},
                                     testsupport::InheritedEnvironment(dir.Path()));
  // An early stop of the walk is no failure without --strict, whatever the name holds.
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "");
  // The doubled backslashes make visible characters: the single byte 0x1b must come out as the
  // four characters \x1b.
  const std::string escaped = "\\x1b]0;pwned\\x07\\x1b[2J\\x7f";
  // Compared whole, because the name occurs twice in the message and a raw byte in either place
  // would reach the terminal. The blanks that fill up the field are not part of the name.
  EXPECT_EQ(outcome.errors, "talven: the walk stopped early at area 2, C:\\PCB\\MAIN\\" + escaped +
                                ": " + dir.Join("PCB/MAIN") + " holds no " + escaped +
                                " (letter case ignored); 1 area was rebuilt and listed in the "
                                "main listing, the listings from this one on were left as they "
                                "were\n");
}

// Mistakes whose words are their own, with the whole of standard error: a FIFO where a
// header text is looked for (the program runs where it lies, so it is no matter of where
// to run it), a listing that is a symbolic link to nothing (the name is there, its
// target is not), and a conference number below 0 (no record line to fix).
TEST(TalvenDiagnostics, NamesThatAreNotWhatTheySeemGetWordsOfTheirOwn) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    // Returns nothing, as drive C: is the board's root in each of these cases. That also allows an
    // ASSERT inside the lambda.
    std::function<void(const testsupport::TempDir&)> prepare;
    int exitCode;
    const char* report;
    // The whole text and not a phrase from it, so a superfluous hint fails the test. The FIFO
    // case, for example, must not get the advice to run the program in another directory.
    const char* errors;  // {root} for the board's root
  } kCases[] = {
      {"a FIFO as AreaHdr.txt",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         fs::remove(dir.Join("AreaHdr.txt"));
         // A failure here leaves only the lambda; the case still runs and is reported with it.
         ASSERT_EQ(::mkfifo(dir.Join("AreaHdr.txt").c_str(), 0666), 0);
       },
       0,
       "",
       "talven: AreaHdr.txt (AreaHdr.txt, not a regular file: a FIFO, a device or a socket): it "
       "is left out\n"
       "talven: hint: it is a FIFO, not a file: replace it with a regular file, or remove it\n"},
      {"a listing that is a link to nothing",
       {"C:\\PCB", "0", "0"},
       [](const testsupport::TempDir& dir) {
         fs::remove(dir.Join("PCB/MAIN/DIR2"));
         // The target counts from the link's own folder, so it means PCB/GONE/DIR2, which is not
         // there; a link can be made without its target. The link is called dir2 while the list
         // says DIR2, so it also has to be found without regard to letter case.
         fs::create_symlink("../GONE/DIR2", dir.Join("PCB/MAIN/dir2"));
       },
       0,
       "",
       "talven: the walk stopped early at area 2, C:\\PCB\\MAIN\\DIR2 ({root}/PCB/MAIN/dir2, a "
       "symbolic link to ../GONE/DIR2, which does not exist: the link leads to no file); 1 area "
       "was rebuilt and listed in the main listing, the listings from this one on were left as "
       "they were\n"},
      {"a conference below 0",
       {"C:\\PCB", "-1", "0"},
       [](const testsupport::TempDir&) {},
       2,
       "Runtime error 002 at 0009:0010.\r\n",
       "talven: CONF \"-1\" is below 0: no conference record is read, so the conference's "
       "directory list and main listing have no names\n"
       "talven: opening the conference's directory list (line 31 of its record): the name is "
       "empty, so it names no file (run-time error 2 at 0009:0010: file not found)\n"
       "talven: hint: CONF \"-1\" is conference -1, and conferences are numbered from 0: give "
       "the number of one of the board's conferences (0 is the main one)\n"},
  };
  for (const auto& c : kCases) {
    testsupport::TempDir dir;
    CopyExampleBoard(dir);
    c.prepare(dir);
    const Outcome outcome =
        RunProgram(TALVEN_PATH, dir, c.arguments, testsupport::InheritedEnvironment(dir.Path()));
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(outcome.output, c.report) << c.name;
    // Equality, where the table of likely mistakes above only searches for phrases.
    EXPECT_EQ(outcome.errors, Expand(c.errors, dir.Path())) << c.name;
  }
}

// The base for the other tests: the sample board gives no cause for a message, so what they find
// on standard error comes from the change they made.
TEST(TalvenDiagnostics, ACleanRunWritesNothingToStandardError) {
  testsupport::TempDir dir;
  CopyExampleBoard(dir);
  const Outcome outcome = RunProgram(TALVEN_PATH, dir, {"C:\\PCB", "0", "0"},
                                     testsupport::InheritedEnvironment(dir.Path()));
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, "");
}

// Fixes the figures for the sample board, so a change to its files has to be carried over into
// these lines.
TEST(TalvenDiagnostics, VerboseSaysWhatEachListingCameTo) {
  testsupport::TempDir dir;
  CopyExampleBoard(dir);
  const Outcome outcome = RunProgram(TALVEN_PATH, dir, {"--verbose", "C:\\PCB", "0", "0"},
                                     testsupport::InheritedEnvironment(dir.Path()));
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "");
  // The summary must agree with the lines above it: 5 + 3 + 3 + 0 + 2 = 13 entries and 454965 +
  // 306318 + 66089 + 0 + 79011 = 906383 bytes. Area 4 has no entries and is the one whose backup
  // is kept.
  EXPECT_EQ(outcome.errors,
            "talven: area 1, C:\\PCB\\MAIN\\DIR1: 5 entries, 454965 bytes, 4 lines dropped before "
            "the first entry, backup C:\\PCB\\MAIN\\DIR1.old removed\n"
            "talven: area 2, C:\\PCB\\MAIN\\DIR2: 3 entries, 306318 bytes, 0 lines dropped before "
            "the first entry, backup C:\\PCB\\MAIN\\DIR2.old removed\n"
            "talven: area 3, C:\\PCB\\MAIN\\DIR3: 3 entries, 66089 bytes, 2 lines dropped before "
            "the first entry, backup C:\\PCB\\MAIN\\DIR3.old removed\n"
            "talven: area 4, C:\\PCB\\MAIN\\DIR4: 0 entries, 0 bytes, 2 lines dropped before the "
            "first entry, backup C:\\PCB\\MAIN\\DIR4.old kept\n"
            "talven: area 5, C:\\PCB\\UPLOAD\\UPLOADS.LST: 2 entries, 79011 bytes, 0 lines "
            "dropped before the first entry, backup C:\\PCB\\UPLOAD\\UPLOADS.LST.old removed\n"
            "talven: summary: 5 areas rebuilt, 13 entries, 906383 bytes\n");
}

// Root writes anywhere, so the run is made as nobody, on a copy of the board whose files
// nobody may write, in a directory of listings it may not write: neither a backup nor the
// main listing can be made there, and standard error says why.
TEST(TalvenDiagnostics, ADirectoryTheRunMayNotWriteIsSaidWithItsReasonAndHint) {
  // Only root can start a program as another user.
  if (::geteuid() != 0) GTEST_SKIP() << "a run as another user needs root";
  testsupport::TempDir dir;
  CopyExampleBoard(dir);
  const std::string program = dir.Join("talven");
  // The other user must be able to reach and run the program, which a build folder closed to
  // others would prevent.
  fs::copy_file(TALVEN_PATH, program);
  // Opens all files and folders to everybody first, so that the one folder closed below is the
  // only obstacle. The iterator does not visit the top folder itself, which therefore gets its own
  // call.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666),
                    fs::perm_options::replace);
  // After the loop, which has just taken the right to execute away from the copied program.
  fs::permissions(program, fs::perms(0755), fs::perm_options::replace);
  fs::permissions(dir.Path(), fs::perms::all, fs::perm_options::replace);
  // After the loop as well, since it would open the folder again. 0555 still lets the run read and
  // search it, so the listings are found and only the making of new names fails.
  fs::permissions(dir.Join("PCB/MAIN"), fs::perms(0555), fs::perm_options::replace);
  // The -1 sets no file-size limit; true makes the run as nobody.
  const Outcome outcome = RunProgram(program, dir, {"C:\\PCB", "0", "0"},
                                     testsupport::InheritedEnvironment(dir.Path()), -1, true);
  fs::permissions(dir.Join("PCB/MAIN"), fs::perms::all, fs::perm_options::replace);
  // The 5 comes from creating the main listing. The walk that stopped before it would have left
  // the status at 0.
  EXPECT_EQ(outcome.exitCode, 5) << outcome.errors;
  EXPECT_EQ(outcome.output, "Runtime error 005 at 0014:0010.\r\n");
  // Ends at the bracket, because the description of the user that follows depends on the system.
  const std::string notWritable = "hint: the directory " + dir.Join("PCB/MAIN") +
                                  " is not writable by the user running the program (";
  // DIR1 itself may be written, so the first thing to fail is its backup, a new name in the closed
  // folder. The last mention joins the message and the hint, which shows that the hint follows
  // directly.
  for (const std::string& mention : {
           "talven: the walk stopped early at area 1, C:\\PCB\\MAIN\\DIR1: its backup "
           "C:\\PCB\\MAIN\\DIR1.old (" +
               dir.Join("PCB/MAIN/DIR1.old") +
               "): link failed: Permission denied; 0 areas were rebuilt",
           "\ntalven: " + notWritable,
           "talven: creating the main directory listing (line 30 of the conference record): "
           "C:\\PCB\\MAIN\\DIR (" +
               dir.Join("PCB/MAIN/DIR") +
               "): Permission denied (run-time error 5 at 0014:0010: access denied)\ntalven: " +
               notWritable,
       })
    EXPECT_NE(outcome.errors.find(mention), std::string::npos) << mention << "\n" << outcome.errors;
  EXPECT_EQ(outcome.errors.find("fix line 30"), std::string::npos) << outcome.errors;
}

// In a directory with the sticky bit, which anyone may write, only a file's owner, the
// directory's owner and root may remove a file: what another user's interrupted run left
// beside a listing cannot be cleaned up by this one. The directory is writable, so the
// hint names the sticky bit and the owners instead.
TEST(TalvenDiagnostics, AFileTheStickyBitKeepsIsSaidWithTheOwners) {
  if (const std::optional<std::string> reason = testsupport::SystemUser::SkipReason())
    GTEST_SKIP() << *reason;
  // Made once and used for both passes; the boards are made anew in each.
  testsupport::SystemUser sysop;
  ASSERT_TRUE(sysop.Made());
  // The listings' directory is root's and sticky; anyone may write it, or (where the
  // sticky bit is not what refuses) only root.
  for (const bool othersWrite : {true, false}) {
    SCOPED_TRACE(othersWrite ? "others may write" : "only root may write");
    testsupport::TempDir dir;
    CopyExampleBoard(dir);
    const std::string program = dir.Join("talven");
    fs::copy_file(TALVEN_PATH, program);
    // Has the form of the temporary names the programs use beside DIR1: a dot, the listing's name,
    // a middle part and .lstnew.
    const std::string left = dir.Join("PCB/MAIN/.DIR1.4242-1.lstnew");
    testsupport::WriteWholeFile(left, "half a listing");
    // First gives everything to the user who runs the program; the calls below then make the
    // exceptions. lchown changes a symbolic link itself and not what it points to.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
      ASSERT_EQ(::lchown(entry.path().c_str(), sysop.Uid(), sysop.Gid()), 0) << entry.path();
    // The iterator leaves out the top folder, so it is handed over separately.
    ASSERT_EQ(::chown(dir.Path().c_str(), sysop.Uid(), sysop.Gid()), 0);
    fs::permissions(dir.Path(), fs::perms(0755), fs::perm_options::replace);
    const std::string directory = dir.Join("PCB/MAIN");
    // The folder must not belong to the user running the program, as a folder's owner may remove
    // files in it in spite of the sticky bit.
    ASSERT_EQ(::chown(directory.c_str(), 0, 0), 0);
    // Both modes have the sticky bit. With 01777 it alone refuses the removal, and the system says
    // "Operation not permitted"; with 01755 the user has no right to write there at all, which
    // gives "Permission denied".
    fs::permissions(directory, fs::perms(othersWrite ? 01777 : 01755), fs::perm_options::replace);
    // What an interrupted run of another user left beside that user's listing, which
    // this user may write: nobody's. The clean-up removes such a file, since it has the
    // listing's owner, but the sticky bit keeps it.
    ASSERT_EQ(::chown(left.c_str(), 65534, 65534), 0);
    const std::string listing = dir.Join("PCB/MAIN/DIR1");
    // The same owner as the leftover file, which is what makes the clean-up try to remove it.
    ASSERT_EQ(::chown(listing.c_str(), 65534, 65534), 0);
    // The user running the program may write the listing itself, so the run gets as far as the
    // clean-up.
    fs::permissions(listing, fs::perms(0666), fs::perm_options::replace);

    // Filled in here because RunProgram can change only to nobody, and this run needs a user who
    // owns neither the folder nor the leftover.
    testsupport::ChildOptions options;
    options.program = program;
    options.arguments = {"C:\\PCB", "0", "0"};
    options.workingDirectory = dir.Path();
    options.environment = testsupport::InheritedEnvironment(dir.Path());
    options.runAsUid = static_cast<int>(sysop.Uid());
    options.runAsGid = static_cast<int>(sysop.Gid());
    const testsupport::TempDir logs;
    options.errorPath = logs.Join("stderr");
    const testsupport::ChildRun run = testsupport::RunChild(options, std::chrono::seconds(10));
    const std::string errors = testsupport::ReadWholeFile(options.errorPath);
    // Here the error ends the run at once, at 000C:0060, whereas a backup that cannot be made only
    // stops the walk.
    EXPECT_EQ(run.end.Status(), 5) << errors;
    EXPECT_EQ(run.output, "Runtime error 005 at 000C:0060.\r\n");
    EXPECT_TRUE(fs::exists(left));
    // Left open after the uid, since the texts go on differently in the two passes.
    const std::string running =
        "the user running the program (" + sysop.Name() + ", uid " + std::to_string(sysop.Uid());
    // The sticky bit's hint is split in two around the name of the file's owner, because the name
    // that belongs to uid 65534 differs between systems.
    const std::vector<std::string> mentions =
        othersWrite
            ? std::vector<
                  std::string>{"talven: removing what an interrupted run left beside a listing: " +
                                   left +
                                   ": erase failed: Operation not permitted (run-time error 5 at "
                                   "000C:0060: "
                                   "access denied)\n",
                               "talven: hint: the directory " + directory +
                                   " has the sticky bit (as /tmp has): only the owner of a file, "
                                   "the "
                                   "directory's owner (root, uid 0) and root may rename or erase a "
                                   "file in "
                                   "it, and " +
                                   left + " belongs to another user (",
                               "uid 65534), not to " + running +
                                   "): run the program as the file's owner, or have the "
                                   "directory's owner "
                                   "remove the sticky bit (chmod -t)\n"}
            : std::vector<std::string>{
                  ": erase failed: Permission denied (run-time error 5 at 000C:0060: access "
                  "denied)\n",
                  "talven: hint: the directory " + directory + " is not writable by " + running +
                      "): make it writable"};
    for (const std::string& mention : mentions)
      EXPECT_NE(errors.find(mention), std::string::npos) << mention << "\n" << errors;
    // Each pass must also be free of the other's explanation: a hint that named both causes would
    // satisfy the mentions but not this line.
    EXPECT_EQ(errors.find(othersWrite ? "is not writable" : "sticky"), std::string::npos) << errors;
  }
}

// A tmpfs mounted over a folder and made read-only once the board is copied onto it;
// unmounted when the object goes.
class ReadOnlyDisk {
 public:
  // A failure is kept and not raised, since mounting needs rights that a test run may lack; the
  // test then skips itself and gives the reason.
  explicit ReadOnlyDisk(const std::string& path) : path_(path) {
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=4m") == 0;
    // Turned into text at once, as later calls may change errno.
    if (!mounted_) error_ = std::strerror(errno);
  }
  // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree even if
  // something still uses it.
  ~ReadOnlyDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  // MS_REMOUNT changes the mount that is there and keeps its files. It has to come after the
  // copying, which needs a disk that can be written.
  bool MakeReadOnly() {
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

TEST(TalvenDiagnostics, AReadOnlyFileSystemIsSaidWithItsReasonAndHint) {
  testsupport::TempDir dir;
  // Declared after dir and so destroyed before it: the disk is unmounted first, and the folder can
  // then be removed. The other way round, the removal would meet a read-only file system.
  ReadOnlyDisk disk(dir.Path());
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Error();
  // After mounting, because a mount hides what the folder held before.
  CopyExampleBoard(dir);
  ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
  const Outcome outcome = RunProgram(TALVEN_PATH, dir, {"C:\\PCB", "0", "0"},
                                     testsupport::InheritedEnvironment(dir.Path()));
  EXPECT_EQ(outcome.exitCode, 5) << outcome.errors;
  EXPECT_EQ(outcome.output, "Runtime error 005 at 0014:0010.\r\n");
  // The walk fails one step earlier than in the folder without write permission: there DIR1 could
  // be opened and its backup failed, here opening DIR1 for writing is refused already. The two
  // hints name different paths, the listing for the walk and the folder for the main listing that
  // was to be created.
  for (const std::string& mention : {
           "talven: the walk stopped early at area 1, C:\\PCB\\MAIN\\DIR1 (" +
               dir.Join("PCB/MAIN/DIR1") +
               "): open for writing failed: Read-only file system; 0 areas were rebuilt",
           "talven: hint: the file system that holds " + dir.Join("PCB/MAIN/DIR1") +
               " is mounted read-only",
           "talven: creating the main directory listing (line 30 of the conference record): "
           "C:\\PCB\\MAIN\\DIR (" +
               dir.Join("PCB/MAIN/DIR") +
               "): Read-only file system (run-time error 5 at 0014:0010: access denied)\n"
               "talven: hint: the file system that holds " +
               dir.Join("PCB/MAIN") + " is mounted read-only",
       })
    EXPECT_NE(outcome.errors.find(mention), std::string::npos) << mention << "\n" << outcome.errors;
}

}  // namespace
