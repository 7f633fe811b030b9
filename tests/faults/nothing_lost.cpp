/*
 * Snapshots a board's file tree, from disk or from an in-memory host, and compares two snapshots
 * to judge what a run did to it. Both readers fill the same path-keyed map, so the checks work
 * alike on either source. A rebuilt listing is accepted only against a header block that HeadersOf
 * took earlier from a clean run; without one, an altered listing passes only through its backup.
 * NothingLost and TreeChanges return their findings as text for the caller to assert on, while
 * ExpectNoNewFiles reports to the test framework itself.
 */
#include "tests/faults/nothing_lost.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>

#include "boarddata/listing_line.h"

namespace faulttest {

namespace {

// An empty file and a failed open both return no bytes, so only `ok` tells them apart. After a
// failed read the bytes gathered so far are still returned, with `ok` false.
std::string ReadBytes(const std::string& path, bool* ok) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *ok = fd >= 0;
  if (fd < 0) return bytes;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      *ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Adds what lies below `relative` to `tree`, calling itself for each subdirectory. The root itself
// gets no entry, and a root that cannot be opened leaves the tree empty.
void ReadInto(const std::string& root, const std::string& relative, Tree* tree) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  // The names are collected and the directory closed before any descent, so nested levels do not
  // each hold a descriptor open.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + rel;
    struct stat info;
    if (::lstat(full.c_str(), &info) != 0) continue;
    TreeEntry entry;
    entry.mode = info.st_mode & 07777;
    if (S_ISLNK(info.st_mode)) {
      entry.kind = TreeEntry::Kind::Link;
      char target[4096];
      // readlink writes no terminating zero, so the target is taken by the returned length.
      const ssize_t length = ::readlink(full.c_str(), target, sizeof target);
      if (length > 0) entry.bytes.assign(target, static_cast<std::size_t>(length));
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = TreeEntry::Kind::Directory;
    } else if (S_ISREG(info.st_mode)) {
      bool ok = false;
      entry.bytes = ReadBytes(full, &ok);
      // The marker replaces a partial read, which could otherwise pass for the file's real
      // content.
      if (!ok) entry.bytes = "<unreadable>";
    } else {
      // FIFOs, sockets and devices are recorded by kind and mode but never opened: opening a FIFO
      // for reading would wait for a writer.
      entry.kind = TreeEntry::Kind::Other;
    }
    (*tree)[rel] = entry;
    if (entry.kind == TreeEntry::Kind::Directory) ReadInto(root, rel, tree);
  }
}

// The lines of `bytes` by the line model: CR ends a line and takes an LF right after
// it, an LF elsewhere is ordinary, the text ends at its first 1Ah.
std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, text.find("\r\n") + 2));
}

// The last two lines of `text`, each with its CR LF.
std::string LastTwoLines(std::string_view text) {
  const std::vector<std::string> lines = testsupport::ModelLines(text);
  std::string tail;
  // Starting at 0 for fewer than two lines keeps the unsigned subtraction from wrapping: one line
  // gives that line, none gives "".
  for (std::size_t n = lines.size() >= 2 ? lines.size() - 2 : 0; n < lines.size(); ++n)
    tail += lines[n] + "\r\n";
  return tail;
}

// The pointer refers into `tree`, so it must not outlive it.
const TreeEntry* Find(const Tree& tree, const std::string& path) {
  auto found = tree.find(path);
  return found == tree.end() ? nullptr : &found->second;
}

bool HoldsFile(const Tree& tree, const std::string& path, std::string_view bytes) {
  const TreeEntry* entry = Find(tree, path);
  return entry != nullptr && entry->kind == TreeEntry::Kind::File && entry->bytes == bytes;
}

void ReadInto(platform::MemoryHostFiles& files, const std::string& root,
              const std::string& relative, Tree* tree) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  for (const std::string& name : files.Names(path)) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    TreeEntry entry;
    platform::HostFileStatus status;
    // When the status cannot be had, the mode stays 0 and the entry is still recorded.
    if (files.Status(root + "/" + rel, &status) == 0) entry.mode = status.mode & 07777;
    if (files.IsDirectory(root + "/" + rel)) {
      entry.kind = TreeEntry::Kind::Directory;
    } else {
      entry.bytes = files.FileBytes(root + "/" + rel).value_or(std::string());
    }
    (*tree)[rel] = entry;
    if (entry.kind == TreeEntry::Kind::Directory) ReadInto(files, root, rel, tree);
  }
}

}  // namespace

Tree ReadTree(const std::string& root) {
  Tree tree;
  ReadInto(root, "", &tree);
  return tree;
}

Tree ReadTree(platform::MemoryHostFiles& files, const std::string& root) {
  Tree tree;
  ReadInto(files, root, "", &tree);
  return tree;
}

Board SmallBoard() {
  Board board = FaultBoard();
  board.areas.push_back({"DIR1", "Utilities",
                         "Old banner line\r\n@X0E an old header\r\n\r\n" + Entries(4, 1200) +
                             "             continued description\r\n"});
  board.areas.push_back({"DIR2", "Header only", "Just a banner\r\nand no entries\r\n"});
  board.areas.push_back({"DIR3", "Games", Entries(3, 5000, "GAME")});
  // A line longer than a read block, so the copy and the carried line cross blocks.
  board.upload.content = Entries(1, 77, "UP") + "UP2.ZIP         88  01-02-95  " +
                         std::string(70000, 'x') + "\r\n" + Entries(1, 99, "UPLAST");
  board.extraFiles = {{"PCB/DIR3.old", "stale backup of an earlier run\r\n"},
                      {"AreaHdr.txt", "@X0CArea text\r\n"},
                      {"MainHdr.txt", "@X0BMain text\r\n"},
                      {"PCB/NOTES.TXT", "not a listing\r\n"}};
  return board;
}

// Cuts the original's entries off the end of the rebuilt listing and keeps what precedes them: 500
// rebuilt bytes ending in 420 bytes of entries leave an 80-byte header.
Headers HeadersOf(const Layout& layout, const Tree& before, const Tree& afterCleanRun) {
  Headers headers;
  for (const std::string& listing : layout.listings) {
    const TreeEntry* original = Find(before, listing);
    const TreeEntry* rebuilt = Find(afterCleanRun, listing);
    if (original == nullptr || rebuilt == nullptr) continue;
    const std::string entries = FromFirstEntry(original->bytes);
    // Every string ends with an empty one, so without the first test a listing with no entries
    // would have its whole content taken for a header.
    if (entries.empty() || !rebuilt->bytes.ends_with(entries)) continue;
    headers[listing] = rebuilt->bytes.substr(0, rebuilt->bytes.size() - entries.size());
  }
  return headers;
}

const char* NameOf(Program program) {
  return program == Program::Rebuilder ? "TALVEN" : "SORVIK";
}

bool IsReport(const std::string& output, int number) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", number);
  // regex_match must cover the whole output, so text before or after the report makes it false.
  // Number 5 is padded to "005".
  return std::regex_match(output,
                          std::regex(std::string(head) + R"([0-9A-F]{4}:[0-9A-F]{4}\.\r\n)"));
}

bool IsProgramsNewFile(const std::string& path) {
  // For a path without '/', npos + 1 wraps to 0 and the whole path is the name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.starts_with(".") && (name.ends_with(".lstnew") || name.ends_with(".lstready"));
}

void ExpectNoNewFiles(const Tree& tree) {
  for (const auto& [path, entry] : tree) EXPECT_FALSE(IsProgramsNewFile(path)) << path;
}

std::string NothingLost(Program program, const Layout& layout, const Tree& before,
                        const Tree& after, const Headers& headers, bool newFilesAllowed) {
  std::string problems;
  // These paths are exempt from the comparison of all other paths further down; listings and
  // backups are judged by content instead.
  std::set<std::string> allowed{layout.mainListing};
  for (const std::string& listing : layout.listings) {
    allowed.insert(listing);
    allowed.insert(listing + ".old");
    const TreeEntry* original = Find(before, listing);
    if (original == nullptr || original->kind != TreeEntry::Kind::File) continue;
    if (HoldsFile(after, listing, original->bytes)) continue;
    if (HoldsFile(after, listing + ".old", original->bytes)) continue;
    if (program == Program::Rebuilder) {
      const std::string entries = FromFirstEntry(original->bytes);
      const TreeEntry* now = Find(after, listing);
      auto header = headers.find(listing);
      // The size test demands at least one byte of header before the entries, so bare entries do
      // not count as a complete rebuild.
      if (!entries.empty() && now != nullptr && header != headers.end() &&
          now->bytes.size() > entries.size() && now->bytes.ends_with(entries)) {
        const std::string_view head =
            std::string_view(now->bytes).substr(0, now->bytes.size() - entries.size());
        // Only the first line and the last two are compared, so lines between them may differ from
        // the clean run's.
        if (head.starts_with(FirstLine(header->second)) &&
            head.ends_with(LastTwoLines(header->second)))
          continue;
      }
    }
    problems += listing + ": the original is neither in the listing nor in its backup\n";
  }
  // The union of both trees' paths is walked, so removals show up as well as creations.
  std::set<std::string> paths;
  for (const auto& [path, entry] : before) paths.insert(path);
  for (const auto& [path, entry] : after) paths.insert(path);
  for (const std::string& path : paths) {
    if (allowed.count(path) != 0) continue;
    // Only a name that was not there before is excused; one already present must stay unchanged
    // like any other path.
    if (newFilesAllowed && IsProgramsNewFile(path) && Find(before, path) == nullptr) continue;
    const TreeEntry* was = Find(before, path);
    const TreeEntry* is = Find(after, path);
    if (was == nullptr)
      problems += path + ": created\n";
    else if (is == nullptr)
      problems += path + ": removed\n";
    else if (!(*was == *is))
      problems += path + ": changed\n";
  }
  return problems;
}

// Makes no exemptions: a difference in kind, bytes or mode counts. The result lists paths in
// sorted order, such as " +PCB/A ~PCB/B", and is empty for equal trees.
std::string TreeChanges(const Tree& before, const Tree& after) {
  std::string changes;
  std::set<std::string> paths;
  for (const auto& [path, entry] : before) paths.insert(path);
  for (const auto& [path, entry] : after) paths.insert(path);
  for (const std::string& path : paths) {
    const TreeEntry* was = Find(before, path);
    const TreeEntry* is = Find(after, path);
    if (was == nullptr)
      changes += " +" + path;
    else if (is == nullptr)
      changes += " -" + path;
    else if (!(*was == *is))
      changes += " ~" + path;
  }
  return changes;
}

}  // namespace faulttest
