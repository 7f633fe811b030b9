// Small boards in a folder that stands for drive C:, laid out the DOS way, and a platform
// that runs a program's whole run in-process on an in-memory screen. The folder is a real
// temporary one (TempDir) or one in memory (MemoryDir); a test that needs no real file
// system behaviour (permission bits, links, a real full disk) takes the one in memory.
//
// A board is PCB\PCBOARD.DAT (naming the conference records file C:\PCB\CNAMES),
// CNAMES with conference 0's record, the directory list and the listings. Each test
// starts from one of the boards below and changes what it needs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/pcscreen/bios_video.h"
#include "platform/pcscreen/screen.h"
#include "platform/process/program.h"
#include "platform/process/standard_output.h"
#include "tests/support/memory_dir.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// PCBoard.dat: 94 lines of CR LF; line 31 and line 94 as given, the others filler.
std::string PcboardDat(std::string_view confNamesPath, std::string_view headerTitle);
// One 33-line record of the conference records file (CR LF lines).
std::string ConferenceRecord(std::string_view confName, std::string_view uploadPath,
                             std::string_view mainListPath, std::string_view dirListPath);
// One 96-byte record of a directory list file: the name in columns 1 to 30, the
// description in columns 61 to 95, blanks elsewhere.
std::string DirRecord(std::string_view name, std::string_view description);
// Lines joined, each followed by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

// One directory listing of a board.
struct Area {
  std::string name;  // a DOS name (C:\PCB\L\DIR1); one without a drive is under C:\PCB\.
  std::string description;
  std::optional<std::string> content;  // the listing's bytes; nothing: no listing file
};

struct Board {
  std::string title = "Sample BBS";  // PCBoard.dat's line 94
  std::string confName = "Main";
  std::vector<Area> areas;         // the directory list's records, in order
  Area upload{"UPLOADS", "", ""};  // the upload listing; its description is never written
  std::string mainListPath = "C:\\PCB\\DIR";
  std::string dirListPath = "C:\\PCB\\DIRLIST";
  std::vector<std::pair<std::string, std::string>> extraFiles;  // host path, bytes
};

// The boards the clearer's tests start from: conference "Main Board", the upload
// listing C:\PCB\UPLOAD (not made), the main listing C:\PCB\MAINLIST.
Board ClearerBoard();
// The boards the fault tests start from: "Fault Test BBS".
Board FaultBoard();
// FaultBoard with two areas and an upload listing of one entry: DIR1 "First" holding
// `first` (by default an old banner and three file entries) and DIR2 "Second" with a
// banner and two entries.
Board TwoAreas(std::string first);
Board TwoAreas();

// The files of a tree, by path relative to its root ('/' separators), and their bytes.
using Files = std::map<std::string, std::string>;

// Where a written board's files are, as paths relative to the drive's folder.
struct BoardLayout {
  std::vector<std::string> listings;  // in table order, the upload listing last
  std::string mainListing;
  Files files;  // every file written, with its bytes
};

// Writes the board under `root`, the folder of drive C:.
BoardLayout WriteBoard(const std::string& root, const Board& board);
BoardLayout WriteBoard(const TempDir& dir, const Board& board);
// Writes the board into the folder in memory.
BoardLayout WriteBoard(MemoryDir& dir, const Board& board);

// The DOS name of an area's listing: C:\PCB\ in front of a name without a drive.
std::string DosName(std::string_view name);
// The path under the drive's folder of a DOS name on drive C: (C:\PCB\DIR1 -> PCB/DIR1).
std::string HostRelative(std::string_view dosName);

// The three parameters for conference 0 with the standard upload wording.
std::vector<std::string> BoardArguments();

// A file entry line: the name in columns 1 to 12, the size right aligned in columns 15
// to 21, a date and the description.
std::string EntryLine(std::string_view name, long size, std::string_view description);
// `count` file entries (CR LF lines) named <prefix><n>.ZIP, all of `size` bytes, each
// described "A file of the area", with " <n>" behind it when `numbered`.
std::string Entries(int count, long size, std::string_view namePrefix = "FILE",
                    bool numbered = false);

// The lines of `bytes` by the programs' line model: a CR ends a line, CR LF is one end,
// a 1Ah ends the text; each without its end.
std::vector<std::string> ModelLines(std::string_view bytes);
// The lines of `listing` from its first file entry on, each ended by CR LF, up to the
// first 1Ah: what both programs carry over.
std::string FromFirstEntry(std::string_view listing);

// Every regular file under `root`.
Files ReadFiles(const std::string& root);
Files ReadFiles(const TempDir& dir);
// Every file under the folder in memory.
Files ReadFiles(const MemoryDir& dir);
// The files a run leaves that rewrote the listings of `replaced` (by area name, as in
// Area::name, with the new bytes) after backing each up to its ".old"; the rest as written.
Files WithListingsReplaced(const Files& written,
                           const std::map<std::string, std::string>& replaced);
// Compares two trees file by file: "" when they agree, else a line for each missing,
// extra and differing file, with the first differing line of each.
std::string FileDifferences(const Files& want, const Files& got);

// A platform on an in-memory screen with standard output and standard error captured; drive C: and
// the current directory are the given folder.
class TestPlatform {
 public:
  explicit TestPlatform(const TempDir& dir, int rows = 25, platform::BiosOptions bios = {},
                        platform::HostFiles& host = platform::PosixHostFiles());
  // On the folder in memory, through its files.
  explicit TestPlatform(MemoryDir& dir, int rows = 25, platform::BiosOptions bios = {});
  // On the folder in memory through `host`, a layer over its files (a FaultyHostFiles
  // over dir.files, say).
  TestPlatform(const MemoryDir& dir, int rows, platform::BiosOptions bios,
               platform::HostFiles& host);

  // Runs `body` with the arguments (as the process would get them) through RunBody.
  int Run(const platform::ProgramBody& body, const std::vector<std::string>& arguments);

  platform::Screen screen;
  platform::BiosVideo bios;
  platform::CapturedOutput output;
  platform::Platform platform;

 private:
  TestPlatform(const std::string& root, int rows, platform::BiosOptions bios,
               platform::HostFiles& host);
};

}  // namespace testsupport
