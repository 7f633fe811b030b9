// Boards for the fault tests, and the promise they check: after any run, however it
// ended, every listing's original content is complete on disk, and nothing but the
// listings, their ".old" backups and the main listing was created or changed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace faulttest {

// One entry of a file tree, by path relative to its root ('/' separators).
struct TreeEntry {
  enum class Kind { File, Directory, Link, Other };
  Kind kind = Kind::File;
  std::string bytes;  // a file's content, a link's target
  unsigned mode = 0;  // the permission bits
  bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;

// Everything under `root`, symbolic links not followed. A file that cannot be read
// (no read permission) is taken with its bytes read as root can read them, or as
// "<unreadable>".
Tree ReadTree(const std::string& root);

struct Area {
  std::string name;  // under C:\PCB\, e.g. "DIR1"
  std::string description;
  std::string content;
};

struct Board {
  std::string title = "Fault Test BBS";
  std::string confName = "Main";
  std::vector<Area> areas;                                      // one directory record each
  Area upload{"UPLOADS", "", ""};                               // the last entry of the table
  std::string mainListPath = "C:\\PCB\\DIR";                    // a DOS name
  std::vector<std::pair<std::string, std::string>> extraFiles;  // relative path, bytes
};

// The listings of a board as host paths relative to the drive's folder, in table
// order (the upload listing last), and the main listing's.
struct Layout {
  std::vector<std::string> listings;
  std::string mainListing;
};

// Writes PCB/PCBOARD.DAT, PCB/CNAMES (record 0), PCB/DIRLIST, the listings and the
// extra files under `root` (the folder of drive C:).
Layout WriteBoard(const std::string& root, const Board& board);

// A small board that takes every path of both programs: an old header before the
// entries, a listing without any file entry, a stale backup of an earlier run, a line
// longer than a read block, AreaHdr.txt, MainHdr.txt and a file that is no listing.
Board SmallBoard();

// `count` file-entry lines of `size` bytes each (CR LF lines).
std::string Entries(int count, long size, std::string_view prefix = "FILE");

// The three parameters for conference 0 with the standard upload wording.
std::vector<std::string> Arguments();

// The lines of `listing` from its first file entry on, each ended by CR LF, up to the
// first 1Ah: what both programs carry over.
std::string FromFirstEntry(std::string_view listing);

enum class Program { Rebuilder, Clearer };

// The complete forms a fault-free run gives the listings, for recognising a listing
// that a rebuild finished (TALVEN): listing path -> its header block.
using Headers = std::map<std::string, std::string>;
Headers HeadersOf(const Layout& layout, const Tree& before, const Tree& afterCleanRun);

// "" when nothing is lost; otherwise what went wrong, one line each. For every listing
// whose original is in `before`, one of these holds:
// - the listing is untouched;
// - its ".old" holds the original byte for byte;
// - (TALVEN only) the listing is a complete rebuild: a header block that starts and
//   ends as the clean run's does, then FromFirstEntry(original), which is not empty.
// Every path other than the listings, their backups and the main listing is as before.
std::string NothingLost(Program program, const Layout& layout, const Tree& before,
                        const Tree& after, const Headers& headers = {});

// The names of the paths that differ between two trees, for messages.
std::string TreeChanges(const Tree& before, const Tree& after);

}  // namespace faulttest
