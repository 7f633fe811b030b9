// Boards for the fault tests, and the promise they check: after any run, however it
// ended, every listing's original content is complete on disk, and nothing but the
// listings, their ".old" backups and the main listing was created or changed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/testing/memory_host_files.h"
#include "tests/support/board_fixture.h"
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
// Everything under `root` in the in-memory host, as it holds it now.
Tree ReadTree(platform::MemoryHostFiles& files, const std::string& root);

// The boards are the shared model's, started from testsupport::FaultBoard().
using testsupport::Area;
using testsupport::Board;
using testsupport::BoardArguments;
using testsupport::FaultBoard;
using testsupport::WriteBoard;
using Layout = testsupport::BoardLayout;

// A small board that takes every path of both programs: an old header before the
// entries, a listing without any file entry, a stale backup of an earlier run, a line
// longer than a read block, AreaHdr.txt, MainHdr.txt and a file that is no listing.
Board SmallBoard();

// `count` file-entry lines of `size` bytes each (CR LF lines), each description with
// the entry's number.
inline std::string Entries(int count, long size, std::string_view prefix = "FILE") {
  return testsupport::Entries(count, size, prefix, true);
}

using testsupport::FromFirstEntry;

enum class Program { Rebuilder, Clearer };
// Both programs, for the tests that run each in turn.
inline constexpr Program kBoth[] = {Program::Rebuilder, Program::Clearer};
// The program's name, for messages.
const char* NameOf(Program program);
// True when `output` is exactly the report of run-time error `number`
// ("Runtime error 101 at 0000:0000." and CR LF).
bool IsReport(const std::string& output, int number);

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
// Every path other than the listings, their backups and the main listing is as before;
// with `newFilesAllowed` (after a kill) the programs' own new files beside them may be
// there too.
std::string NothingLost(Program program, const Layout& layout, const Tree& before,
                        const Tree& after, const Headers& headers = {},
                        bool newFilesAllowed = false);

// True when the last component of `path` is one of the programs' own new files
// (".<name>.<pid>-<n>.lstnew" or ".<name>.lstready").
bool IsProgramsNewFile(const std::string& path);
// Fails the test for each of the programs' own new files in `tree`.
void ExpectNoNewFiles(const Tree& tree);

// The names of the paths that differ between two trees, for messages.
std::string TreeChanges(const Tree& before, const Tree& after);

}  // namespace faulttest
