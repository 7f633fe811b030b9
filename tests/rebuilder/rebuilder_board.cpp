/*
 * Lays out a small board on disk as DOS-named files and builds listing text for it. WriteBoard
 * writes a chain in which PCBOARD.DAT names the conference record, and that record names the
 * directory list and upload listing. HostRelative turns the DOS names into the paths written.
 */
#include "tests/rebuilder/rebuilder_board.h"

#include <cstdio>

#include "tests/support/board_fixture.h"

namespace rebuildertest {

std::string HostRelative(std::string_view dosName) {
  // Only a drive prefix at the very start is cut: C:\PCB\DIR1 gives PCB\DIR1, while a name without
  // one stays whole.
  std::string path(dosName.substr(dosName.rfind(":\\") == 1 ? 3 : 0));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void WriteBoard(const testsupport::TempDir& dir, const Board& board) {
  dir.WriteFile("PCB/PCBOARD.DAT", testsupport::PcboardDat("C:\\PCB\\CNAMES", board.title));
  dir.WriteFile("PCB/CNAMES", testsupport::ConferenceRecord(board.confName, board.upload.dosName,
                                                            board.mainListPath, board.dirListPath));
  std::string list;
  for (const Area& area : board.areas)
    list += testsupport::DirRecord(area.dosName, area.description);
  dir.WriteFile(HostRelative(board.dirListPath), list);
  // An absent area keeps its record in the list, which then names a file that does not exist.
  for (const Area& area : board.areas)
    if (area.present) dir.WriteFile(HostRelative(area.dosName), area.content);
  if (board.upload.present) dir.WriteFile(HostRelative(board.upload.dosName), board.upload.content);
}

std::vector<std::string> Arguments() {
  return {"C:\\PCB", "0", "0"};
}

std::string EntryLine(std::string_view name, long size, std::string_view description) {
  char line[512];
  // The name is padded or cut to 12 characters: FILE10000.ZIP becomes FILE10000.ZI. The precision
  // bounds the description, which need not end in a NUL.
  std::snprintf(line, sizeof line, "%-12.12s  %7ld  01-02-95  %.*s", std::string(name).c_str(),
                size, static_cast<int>(description.size()), description.data());
  return line;
}

std::string Entries(int count, long size, std::string_view namePrefix) {
  std::string text;
  for (int n = 1; n <= count; ++n)
    text += EntryLine(std::string(namePrefix) + std::to_string(n) + ".ZIP", size,
                      "A file of the area") +
            "\r\n";
  return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The size test comes first so the subtraction cannot wrap.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace rebuildertest
