/*
 * Writes a small test board to disk and handles directory contents as maps, so that boards can be
 * compared as plain values. WriteBoard returns what it wrote, AfterClearing derives the expected
 * tree from that map, ReadTree loads the actual one, and TreeDifferences reports how two of them
 * differ. This rests on shared keys: paths relative to the root, with '/', such as PCB/DIR1.
 */
#include "tests/clearer/clearer_board.h"

#include <filesystem>

#include "tests/support/board_fixture.h"

namespace cleartest {

namespace {

std::string DosName(const std::string& file) {
  return "C:\\PCB\\" + file;
}

// The line, counted from 1, where two texts first differ (lines split at LF).
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::size_t line = 1, start = 0;
  const std::size_t limit = std::min(want.size(), got.size());
  for (std::size_t i = 0; i < limit; ++i) {
    if (want[i] != got[i]) break;
    if (want[i] == '\n') {
      ++line;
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

Tree WriteBoard(const testsupport::TempDir& dir, const Board& board) {
  Tree tree;
  auto put = [&](const std::string& relative, const std::string& bytes) {
    dir.WriteFile(relative, bytes);
    tree[relative] = bytes;
  };
  put("PCB/PCBoard.dat", testsupport::PcboardDat("C:\\PCB\\CNAMES", "The Test Board"));
  put("PCB/CNAMES", testsupport::ConferenceRecord(board.confName, DosName(board.upload.file),
                                                  "C:\\PCB\\MAINLIST", "C:\\PCB\\DIRLIST"));
  std::string records;
  for (const Area& area : board.areas)
    records += testsupport::DirRecord(DosName(area.file), area.description);
  put("PCB/DIRLIST", records);
  // An area without a listing still has its record in DIRLIST, so the board names a file that it
  // lacks.
  for (const Area& area : board.areas)
    if (area.listing) put("PCB/" + area.file, *area.listing);
  if (board.upload.listing) put("PCB/" + board.upload.file, *board.upload.listing);
  return tree;
}

Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    tree[relative] = testsupport::ReadWholeFile(entry.path().string());
  }
  return tree;
}

Tree AfterClearing(const Tree& written, const std::map<std::string, std::string>& cleared) {
  Tree tree = written;
  for (const auto& [file, bytes] : cleared) {
    const std::string relative = "PCB/" + file;
    // The backup takes the bytes from before the run. at() throws for a listing that was not
    // written, so a wrong name in cleared cannot go unnoticed.
    tree[relative + ".old"] = written.at(relative);
    tree[relative] = bytes;
  }
  return tree;
}

std::string TreeDifferences(const Tree& want, const Tree& got) {
  std::string message;
  for (const auto& [path, bytes] : want) {
    const auto found = got.find(path);
    if (found == got.end())
      message += "missing " + path + "\n";
    else if (found->second != bytes)
      message += "differs " + path + ", " + FirstDifference(bytes, found->second) + "\n";
  }
  for (const auto& [path, bytes] : got)
    if (want.find(path) == want.end()) message += "extra " + path + "\n";
  // An empty message means that the trees are equal.
  return message;
}

std::vector<std::string> BoardArguments() {
  return {"C:\\PCB", "0", "0"};
}

}  // namespace cleartest
