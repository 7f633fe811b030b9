/*
 * Builds a small board in a folder that stands for drive C:, lets a test run a program body on it,
 * and compares the files left behind with the expected ones. LayOut turns a Board into file
 * contents and hands them to a writer callback, so a disk folder and a memory folder get the same
 * bytes. The BoardLayout it returns keeps those bytes under relative paths, the same kind of keys
 * that ReadFiles produces. A test can therefore derive its expectation from the layout, for
 * example with WithListingsReplaced, and give both maps to FileDifferences.
 */
#include "tests/support/board_fixture.h"

#include <cstdio>
#include <filesystem>

#include "boarddata/listing_line.h"

namespace testsupport {

std::string PcboardDat(std::string_view confNamesPath, std::string_view headerTitle) {
  std::string text;
  for (int line = 1; line <= 94; ++line) {
    if (line == 31)
      text.append(confNamesPath);
    else if (line == 94)
      text.append(headerTitle);
    else
      text.append("setting " + std::to_string(line));
    text.append("\r\n");
  }
  return text;
}

std::string ConferenceRecord(std::string_view confName, std::string_view uploadPath,
                             std::string_view mainListPath, std::string_view dirListPath) {
  std::string text;
  for (int line = 1; line <= 33; ++line) {
    switch (line) {
      case 1:
        text.append(confName);
        break;
      case 15:
        text.append(uploadPath);
        break;
      case 30:
        text.append(mainListPath);
        break;
      case 31:
        text.append(dirListPath);
        break;
      default:
        text.append("0");
        break;
    }
    text.append("\r\n");
  }
  return text;
}

std::string DirRecord(std::string_view name, std::string_view description) {
  // The record starts as 96 blanks and each replace puts in as many bytes as it takes out, so the
  // length never changes. Longer texts are cut to 30 and 35 bytes; a full description covers
  // offsets 60 to 94 and leaves offset 95 blank.
  std::string record(96, ' ');
  record.replace(0, std::min<std::size_t>(name.size(), 30), name.substr(0, 30));
  record.replace(60, std::min<std::size_t>(description.size(), 35), description.substr(0, 35));
  return record;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

Board ClearerBoard() {
  Board board;
  board.title = "The Test Board";
  board.confName = "Main Board";
  // With no content LayOut writes no file for this listing, but PCB/UPLOAD still appears in the
  // layout's listings.
  board.upload = {"UPLOAD", "", std::nullopt};
  board.mainListPath = "C:\\PCB\\MAINLIST";
  return board;
}

Board FaultBoard() {
  Board board;
  board.title = "Fault Test BBS";
  return board;
}

Board TwoAreas(std::string first) {
  Board board = FaultBoard();
  board.areas.push_back({"DIR1", "First", std::move(first)});
  board.areas.push_back({"DIR2", "Second", "Another banner\r\n" + Entries(2, 200, "FILE", true)});
  board.upload.content = Entries(1, 50, "UP", true);
  return board;
}

Board TwoAreas() {
  return TwoAreas("An old banner\r\n" + Entries(3, 100, "FILE", true));
}

std::string DosName(std::string_view name) {
  // A colon anywhere counts as a drive, so C:\PCB\L\DIR1 comes back unchanged while DIR1 becomes
  // C:\PCB\DIR1.
  return name.find(':') == std::string_view::npos ? "C:\\PCB\\" + std::string(name)
                                                  : std::string(name);
}

std::string HostRelative(std::string_view dosName) {
  // Three characters are dropped only if the last ":\" is at index 1: C:\PCB\DIR1 gives PCB\DIR1,
  // and the loop then turns the backslashes. A name without a drive keeps all its characters.
  std::string path(dosName.substr(dosName.rfind(":\\") == 1 ? 3 : 0));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

namespace {

// Lays the board out through `put` (a path relative to the drive's folder, the bytes).
template <typename Put>
BoardLayout LayOut(const Board& board, Put writeFile) {
  BoardLayout layout;
  auto put = [&](const std::string& relative, const std::string& bytes) {
    writeFile(relative, bytes);
    // Assigning by key keeps the last bytes written to a path, so the map matches the folder even
    // when a path is written twice.
    layout.files[relative] = bytes;
  };
  put("PCB/PCBOARD.DAT", PcboardDat("C:\\PCB\\CNAMES", board.title));
  // The upload name goes through DosName here and again in putListing, so the record and the file
  // on the drive agree on one path.
  put("PCB/CNAMES", ConferenceRecord(board.confName, DosName(board.upload.name), board.mainListPath,
                                     board.dirListPath));
  std::string list;
  // Records follow one another with no line ends, 96 bytes for each area. A board without areas
  // still gets a directory list file, an empty one.
  for (const Area& area : board.areas) list += DirRecord(DosName(area.name), area.description);
  put(HostRelative(board.dirListPath), list);
  auto putListing = [&](const Area& area) {
    const std::string listing = HostRelative(DosName(area.name));
    // Missing content and empty content differ: nullopt writes no file, while "" writes a file of
    // zero bytes. The path is recorded in both cases.
    if (area.content) put(listing, *area.content);
    layout.listings.push_back(listing);
  };
  for (const Area& area : board.areas) putListing(area);
  putListing(board.upload);
  // Extra files come last, so one that names a board file, PCB/CNAMES for instance, replaces the
  // generated bytes both in the folder and in the layout.
  for (const auto& [path, bytes] : board.extraFiles) put(path, bytes);
  // Only the path is recorded; no main listing is written unless extraFiles supplies one.
  layout.mainListing = HostRelative(board.mainListPath);
  return layout;
}

}  // namespace

BoardLayout WriteBoard(const std::string& root, const Board& board) {
  return LayOut(board, [&](const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    // The parent folders are made first, since opening a file for writing does not create them.
    std::filesystem::create_directories(path.parent_path());
    WriteWholeFile(path.string(), bytes);
  });
}

BoardLayout WriteBoard(const TempDir& dir, const Board& board) {
  return WriteBoard(dir.Path(), board);
}

BoardLayout WriteBoard(MemoryDir& dir, const Board& board) {
  return LayOut(board, [&](const std::string& relative, const std::string& bytes) {
    dir.WriteFile(relative, bytes);
  });
}

std::vector<std::string> BoardArguments() {
  return {"C:\\PCB", "0", "0"};
}

std::string EntryLine(std::string_view name, long size, std::string_view description) {
  char line[512];
  // The fixed part takes 33 characters, so the 512-byte buffer leaves room for 478 of description
  // before snprintf cuts it. Names are padded or cut to 12 characters, but a size of more than 7
  // digits widens its column and shifts the rest. The description needs an explicit length because
  // a string_view need not end in a zero byte.
  std::snprintf(line, sizeof line, "%-12.12s  %7ld  01-02-95  %.*s", std::string(name).c_str(),
                size, static_cast<int>(description.size()), description.data());
  return line;
}

std::string Entries(int count, long size, std::string_view namePrefix, bool numbered) {
  std::string text;
  // Numbering starts at 1, so Entries(2, 200, "FILE", true) gives FILE1.ZIP and FILE2.ZIP; a count
  // of zero gives an empty text.
  for (int n = 1; n <= count; ++n)
    text += EntryLine(std::string(namePrefix) + std::to_string(n) + ".ZIP", size,
                      numbered ? "A file of the area " + std::to_string(n)
                               : std::string("A file of the area")) +
            "\r\n";
  return text;
}

Files ReadFiles(const std::string& root) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The generic form uses '/' on every host, which keeps these keys comparable with those of
    // BoardLayout::files.
    const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    files[relative] = ReadWholeFile(entry.path().string());
  }
  return files;
}

Files ReadFiles(const TempDir& dir) {
  return ReadFiles(dir.Path());
}

Files ReadFiles(const MemoryDir& dir) {
  Files files;
  // Depth first, by path relative to the folder ("" for the folder itself).
  std::vector<std::string> pending{""};
  // Folders still to be visited wait on a stack instead of in recursive calls. The order of visits
  // does not affect the result, because the map sorts by path.
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    const std::string path = relative.empty() ? dir.Path() : dir.Join(relative);
    for (const std::string& name : dir.files.Names(path)) {
      // Children of the root get no leading '/', so a key reads PCB/CNAMES just as in the disk
      // variant.
      const std::string child = relative.empty() ? name : relative + "/" + name;
      if (dir.files.IsDirectory(dir.Join(child)))
        pending.push_back(child);
      else
        files[child] = dir.ReadFile(child);
    }
  }
  return files;
}

Files WithListingsReplaced(const Files& written,
                           const std::map<std::string, std::string>& replaced) {
  Files files = written;
  for (const auto& [name, bytes] : replaced) {
    const std::string listing = HostRelative(DosName(name));
    // The backup bytes come from the untouched `written` map. at() throws when that listing was
    // never written, so a test cannot expect a backup of a file that did not exist.
    files[listing + ".old"] = written.at(listing);
    files[listing] = bytes;
  }
  return files;
}

namespace {

// The line, counted from 1, where two texts first differ (lines split at LF).
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::size_t line = 1, start = 0;
  // Only the common length is compared. If one text is the beginning of the other, the loop runs
  // out and the difference is reported where the shorter one ends.
  const std::size_t limit = std::min(want.size(), got.size());
  for (std::size_t i = 0; i < limit; ++i) {
    if (want[i] != got[i]) break;
    if (want[i] == '\n') {
      ++line;
      // This never passes the shorter text's end, so the substr calls below stay in range for
      // both. For "a\r\nb" against "a\r\nc" it is 3 and the line is 2.
      start = i + 1;
    }
  }
  auto lineAt = [start](const std::string& text) {
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  return "line " + std::to_string(line) + ": want [" + lineAt(want) + "] got [" + lineAt(got) +
         "] (sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size()) + ")";
}

}  // namespace

std::string FileDifferences(const Files& want, const Files& got) {
  std::string message;
  // Two passes are needed: this one finds missing and differing paths, but a path present only in
  // `got` shows up only in the second.
  for (const auto& [path, bytes] : want) {
    const auto found = got.find(path);
    if (found == got.end())
      message += "missing " + path + "\n";
    else if (found->second != bytes)
      message += "differs " + path + ", " + FirstDifference(bytes, found->second) + "\n";
  }
  for (const auto& [path, bytes] : got)
    if (want.find(path) == want.end()) message += "extra " + path + "\n";
  return message;
}

TestPlatform::TestPlatform(const TempDir& dir, int rows, platform::BiosOptions biosOptions,
                           platform::HostFiles& host)
    : TestPlatform(dir.Path(), rows, biosOptions, host) {}

TestPlatform::TestPlatform(MemoryDir& dir, int rows, platform::BiosOptions biosOptions)
    : TestPlatform(dir.Path(), rows, biosOptions, dir.files) {}

TestPlatform::TestPlatform(const MemoryDir& dir, int rows, platform::BiosOptions biosOptions,
                           platform::HostFiles& host)
    : TestPlatform(dir.Path(), rows, biosOptions, host) {}

// The other constructors delegate here. Members are initialised in the order of their declaration,
// so screen must stay before bios, and both of them and output before platform, which is built
// from all three.
TestPlatform::TestPlatform(const std::string& root, int rows, platform::BiosOptions biosOptions,
                           platform::HostFiles& host)
    : screen(rows),
      bios(screen, biosOptions),
      platform(host, platform::Environment({{"DOSDRIVE_C", root}}), screen, bios, output, root) {}

int TestPlatform::Run(const platform::ProgramBody& body,
                      const std::vector<std::string>& arguments) {
  return platform::RunBody(body, platform::CommandLine(arguments), platform);
}

std::vector<std::string> ModelLines(std::string_view bytes) {
  // The cut comes before the splitting, so a 1Ah in the middle of a line still leaves the part in
  // front of it as a last line.
  if (std::size_t stop = bytes.find('\x1A'); stop != std::string_view::npos)
    bytes = bytes.substr(0, stop);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t cr = bytes.find('\r', at);
    // A last line without a CR is kept, but a text ending in CR or CR LF adds no empty line after
    // it.
    if (cr == std::string_view::npos) {
      lines.emplace_back(bytes.substr(at));
      break;
    }
    lines.emplace_back(bytes.substr(at, cr - at));
    at = cr + 1;
    // Only an LF directly behind a CR is skipped; a lone LF stays in its line. Thus "a\r\nb\rc\n"
    // gives "a", "b" and "c\n".
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

std::string FromFirstEntry(std::string_view listing) {
  std::string carried;
  bool found = false;
  for (const std::string& line : ModelLines(listing)) {
    // Once an entry is found, later lines are carried without a test, whatever they hold. The test
    // sees at most kListingLineCapacity characters, but the whole line is carried.
    if (!found)
      found = boarddata::StartsFileEntries(
          std::string_view(line).substr(0, boarddata::kListingLineCapacity));
    if (found) carried += line + "\r\n";
  }
  return carried;
}

}  // namespace testsupport
