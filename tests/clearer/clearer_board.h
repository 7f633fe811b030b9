// Small boards for the clearer's tests: drive C: holds \PCB\PCBoard.dat, the conference
// records file \PCB\CNAMES (one record), the directory list \PCB\DIRLIST and the listings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace cleartest {

struct Area {
  std::string file;  // the name under C:\PCB\ (e.g. "DIR1")
  std::string description;
  std::optional<std::string> listing;  // nothing: the listing does not exist
};

struct Board {
  std::vector<Area> areas;                  // one directory record each, in order
  Area upload{"UPLOAD", "", std::nullopt};  // its description comes from the conference name
  std::string confName = "Main Board";
};

// The files of a tree, by path relative to its root (with '/'), and their bytes.
using Tree = std::map<std::string, std::string>;

// Writes the board under `dir` (the root of drive C:) and returns every file written.
Tree WriteBoard(const testsupport::TempDir& dir, const Board& board);
// Every regular file under `root`.
Tree ReadTree(const std::string& root);
// The tree a SORVIK run leaves: the listings of `cleared` (by file name) replaced by
// the given bytes, each with a ".old" backup of its old content; the rest as written.
Tree AfterClearing(const Tree& written, const std::map<std::string, std::string>& cleared);

// Compares two trees file by file; the message names missing, extra and differing
// files and the first differing line of each.
std::string TreeDifferences(const Tree& want, const Tree& got);

// The three parameters for the board: C:\PCB, conference 0, upload selector 0.
std::vector<std::string> BoardArguments();

}  // namespace cleartest
