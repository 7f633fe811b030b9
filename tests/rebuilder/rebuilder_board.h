// Small boards for the rebuilder's tests, laid out the DOS way under a temporary folder
// that stands for drive C:. The tests watch and fail file operations through the shared
// testsupport::FaultyHostFiles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace rebuildertest {

struct Area {
  std::string dosName;  // e.g. C:\PCB\DIR1
  std::string description;
  std::string content;  // the listing's bytes
  bool present = true;  // false: the listing file is not made
};

struct Board {
  std::string title = "Sample BBS";
  std::string confName = "Main";
  std::vector<Area> areas;  // the directory list's records, in order
  Area upload{"C:\\PCB\\UPLOADS", "", ""};
  std::string mainListPath = "C:\\PCB\\DIR";
  std::string dirListPath = "C:\\PCB\\DIRLIST";
};

// Writes PCB\PCBOARD.DAT (naming C:\PCB\CNAMES), the conference records file with
// record 0, the directory list and the listings.
void WriteBoard(const testsupport::TempDir& dir, const Board& board);

// The path under the drive's folder of a DOS name on drive C: (C:\PCB\DIR1 -> PCB/DIR1).
std::string HostRelative(std::string_view dosName);

// The three parameters for conference 0 with the standard upload wording.
std::vector<std::string> Arguments();

// `count` file entries in the listing format: name in columns 1 to 12, the size right
// aligned in columns 15 to 21, a date and a description; the sizes are `size`.
std::string Entries(int count, long size, std::string_view namePrefix = "FILE");
std::string EntryLine(std::string_view name, long size, std::string_view description);

bool EndsWith(std::string_view text, std::string_view end);

}  // namespace rebuildertest
