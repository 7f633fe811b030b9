// The in-memory host: the errno values the file layer relies on, data that outlives its
// entry while open, what Sync and SyncDirectory bring to disk, what a power cut leaves,
// what a killed process leaves, and second names, renames and locks as Linux has them.
#include "platform/host/testing/memory_host_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::MemoryHostFiles;
using platform::OpenAccess;

using Names = std::vector<std::string>;

class MemoryHostFilesTest : public testing::Test {
 protected:
  MemoryHostFilesTest() {
    host_.AddFile("/pcb/DIR1", "listing");
    host_.AddFile("/pcb/READONLY", "kept", /*writable=*/false);
    host_.AddDirectory("/pcb/SUB");
  }

  std::string ReadWhole(int fd) {
    std::string bytes;
    char block[3];
    for (;;) {
      std::size_t got = 0;
      EXPECT_EQ(host_.Read(fd, block, sizeof block, &got), 0);
      if (got == 0) return bytes;
      bytes.append(block, got);
    }
  }

  MemoryHostFiles host_;
};

TEST_F(MemoryHostFilesTest, FailuresGiveTheErrnoOfLinux) {
  int fd = 0;
  static const struct {
    const char* path;
    OpenAccess access;
    int want;
  } kOpens[] = {
      {"/pcb/MISSING", OpenAccess::Read, ENOENT},       {"/none/DIR1", OpenAccess::Read, ENOENT},
      {"/pcb/DIR1/x", OpenAccess::Read, ENOTDIR},       {"/pcb/SUB", OpenAccess::Read, EISDIR},
      {"/pcb/READONLY", OpenAccess::ReadWrite, EACCES},
  };
  for (const auto& c : kOpens) {
    EXPECT_EQ(host_.Open(c.path, c.access, &fd), c.want) << c.path;
    EXPECT_EQ(fd, -1) << c.path;
  }
  EXPECT_EQ(host_.Create("/none/NEW", &fd), ENOENT);
  EXPECT_EQ(host_.Create("/pcb/DIR1/NEW", &fd), ENOTDIR);
  EXPECT_EQ(host_.Create("/pcb/SUB", &fd), EISDIR);
  EXPECT_EQ(host_.Create("/pcb/READONLY", &fd), EACCES);
  EXPECT_EQ(host_.Erase("/pcb/MISSING"), ENOENT);
  EXPECT_EQ(host_.Erase("/pcb/SUB"), EISDIR);
  EXPECT_EQ(host_.SyncDirectory("/pcb/DIR1"), ENOTDIR);
  Names names;
  EXPECT_EQ(host_.ListDirectory("/pcb/DIR1", &names), ENOTDIR);
  EXPECT_EQ(host_.Close(99), EBADF);
  std::size_t got = 0;
  char byte;
  EXPECT_EQ(host_.Read(99, &byte, 1, &got), EBADF);
  // A file made by Create is for writing only, one opened to read for reading only.
  ASSERT_EQ(host_.Create("/pcb/NEW", &fd), 0);
  EXPECT_EQ(host_.Read(fd, &byte, 1, &got), EBADF);
  EXPECT_EQ(host_.Close(fd), 0);
  EXPECT_EQ(host_.Close(fd), EBADF);
  ASSERT_EQ(host_.Open("/pcb/DIR1", OpenAccess::Read, &fd), 0);
  std::size_t put = 0;
  EXPECT_EQ(host_.Write(fd, "x", 1, &put), EBADF);
  EXPECT_EQ(host_.Close(fd), 0);
  // Nothing failed changed the files.
  EXPECT_EQ(host_.Names("/pcb"), (Names{"DIR1", "NEW", "READONLY", "SUB"}));
  EXPECT_EQ(host_.FileBytes("/pcb/READONLY"), "kept");
  EXPECT_EQ(host_.OpenDescriptors(), 0u);
}

TEST_F(MemoryHostFilesTest, PathsFromTheRootAlike) {
  platform::HostFileStatus status;
  for (const char* path : {"/pcb/DIR1", "pcb/DIR1", "./pcb//DIR1", "/pcb/SUB/../DIR1"}) {
    ASSERT_EQ(host_.Status(path, &status), 0) << path;
    EXPECT_FALSE(status.isDirectory) << path;
  }
  Names names;
  ASSERT_EQ(host_.ListDirectory(".", &names), 0);
  EXPECT_EQ(names, (Names{"pcb"}));
  ASSERT_EQ(host_.Status("/pcb/READONLY", &status), 0);
  EXPECT_FALSE(status.anyWriteBit);
}

TEST_F(MemoryHostFilesTest, WritesReadsAndReplaces) {
  int fd = 0;
  ASSERT_EQ(host_.Create("/pcb/DIR1", &fd), 0);  // emptied, the same file
  std::size_t put = 0;
  ASSERT_EQ(host_.Write(fd, "new ", 4, &put), 0);
  ASSERT_EQ(host_.Write(fd, "bytes", 5, &put), 0);
  EXPECT_EQ(put, 5u);
  ASSERT_EQ(host_.Close(fd), 0);
  ASSERT_EQ(host_.Open("/pcb/DIR1", OpenAccess::Read, &fd), 0);
  EXPECT_EQ(ReadWhole(fd), "new bytes");
  ASSERT_EQ(host_.Close(fd), 0);
}

TEST_F(MemoryHostFilesTest, AnErasedFileStaysReadableWhileOpen) {
  int fd = 0;
  ASSERT_EQ(host_.Open("/pcb/DIR1", OpenAccess::Read, &fd), 0);
  ASSERT_EQ(host_.Erase("/pcb/DIR1"), 0);
  EXPECT_FALSE(host_.Exists("/pcb/DIR1"));
  EXPECT_EQ(ReadWhole(fd), "listing");
  EXPECT_EQ(host_.Close(fd), 0);
}

TEST_F(MemoryHostFilesTest, OnlySyncAndSyncDirectoryBringChangesToDisk) {
  // What the setup made is on disk.
  EXPECT_EQ(host_.BytesOnDisk("/pcb/DIR1"), "listing");
  EXPECT_EQ(host_.NamesOnDisk("/pcb"), (Names{"DIR1", "READONLY", "SUB"}));

  int fd = 0;
  std::size_t put = 0;
  ASSERT_EQ(host_.Create("/pcb/DIR1.old", &fd), 0);
  ASSERT_EQ(host_.Write(fd, "backup", 6, &put), 0);
  EXPECT_EQ(host_.BytesOnDisk("/pcb/DIR1.old"), std::nullopt);
  ASSERT_EQ(host_.Sync(fd), 0);
  EXPECT_EQ(host_.BytesOnDisk("/pcb/DIR1.old"), "backup");
  // The data is on disk, its directory entry not yet.
  EXPECT_EQ(host_.NamesOnDisk("/pcb"), (Names{"DIR1", "READONLY", "SUB"}));
  ASSERT_EQ(host_.Write(fd, " more", 5, &put), 0);
  EXPECT_EQ(host_.BytesOnDisk("/pcb/DIR1.old"), "backup");
  ASSERT_EQ(host_.Close(fd), 0);
  ASSERT_EQ(host_.Erase("/pcb/DIR1"), 0);
  ASSERT_EQ(host_.SyncDirectory("/pcb"), 0);
  EXPECT_EQ(host_.NamesOnDisk("/pcb"), (Names{"DIR1.old", "READONLY", "SUB"}));
  EXPECT_EQ(host_.FileBytes("/pcb/DIR1.old"), "backup more");
}

TEST_F(MemoryHostFilesTest, APowerCutForgetsWhatNeverReachedTheDisk) {
  int fd = 0;
  std::size_t put = 0;
  // A new file written and synced, but its directory entry not: gone after the cut.
  ASSERT_EQ(host_.CreateNew("/pcb/.DIR1.1-1.lstnew", &fd), 0);
  ASSERT_EQ(host_.Write(fd, "new", 3, &put), 0);
  ASSERT_EQ(host_.Sync(fd), 0);
  // A rewrite in place that never synced: the old data comes back.
  int other = 0;
  ASSERT_EQ(host_.Create("/pcb/DIR1", &other), 0);
  ASSERT_EQ(host_.Write(other, "half", 4, &put), 0);
  // An erase whose directory never synced: the file comes back.
  ASSERT_EQ(host_.Erase("/pcb/READONLY"), 0);
  host_.PowerCut();
  EXPECT_EQ(host_.FileBytes("/pcb/DIR1"), "listing");
  EXPECT_EQ(host_.FileBytes("/pcb/READONLY"), "kept");
  EXPECT_FALSE(host_.Exists("/pcb/.DIR1.1-1.lstnew"));
  EXPECT_EQ(host_.OpenDescriptors(), 0u);

  // A rename brought to disk by its directory's sync stays, with the data synced before.
  ASSERT_EQ(host_.CreateNew("/pcb/NEW", &fd), 0);
  ASSERT_EQ(host_.Write(fd, "complete", 8, &put), 0);
  ASSERT_EQ(host_.Sync(fd), 0);
  ASSERT_EQ(host_.Close(fd), 0);
  ASSERT_EQ(host_.Rename("/pcb/NEW", "/pcb/DIR1"), 0);
  ASSERT_EQ(host_.SyncDirectory("/pcb"), 0);
  host_.PowerCut();
  EXPECT_EQ(host_.FileBytes("/pcb/DIR1"), "complete");
  EXPECT_FALSE(host_.Exists("/pcb/NEW"));
}

// A board after a cut with `seed`: DIR1 ("listing" on disk) overwritten from its start
// by `write` and never synced, and NEW written and synced, its entry brought to disk.
struct CutBoard {
  explicit CutBoard(std::uint64_t seed, std::string_view write = "OVERWRITE") {
    host.AddFile("/pcb/DIR1", "listing");
    int fd = 0;
    std::size_t put = 0;
    EXPECT_EQ(host.CreateNew("/pcb/NEW", &fd), 0);
    EXPECT_EQ(host.Write(fd, "synced ", 7, &put), 0);
    EXPECT_EQ(host.Write(fd, "bytes", 5, &put), 0);
    EXPECT_EQ(host.Sync(fd), 0);
    EXPECT_EQ(host.SyncDirectory("/pcb"), 0);
    int listing = 0;
    EXPECT_EQ(host.Open("/pcb/DIR1", OpenAccess::ReadWrite, &listing), 0);
    EXPECT_EQ(host.Write(listing, write.data(), write.size(), &put), 0);
    unsynced = host.UnsyncedChanges();
    host.PowerCut(seed);
  }
  std::string Bytes(const char* path) const { return host.FileBytes(path).value_or("<gone>"); }

  MemoryHostFiles host;
  std::size_t unsynced = 0;
};

TEST(MemoryHostFilesPowerCut, WhatASyncBroughtToDiskSurvivesEverySeed) {
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    const CutBoard board(seed);
    EXPECT_EQ(board.Bytes("/pcb/NEW"), "synced bytes") << "seed " << seed;
    EXPECT_EQ(board.host.BytesOnDisk("/pcb/NEW"), "synced bytes") << "seed " << seed;
    EXPECT_EQ(board.host.UnsyncedChanges(), 0u);
  }
  // Only the write to DIR1 was left to chance.
  EXPECT_EQ(CutBoard(0).unsynced, 1u);
}

TEST(MemoryHostFilesPowerCut, AnUnsyncedWriteReachesTheDiskWholeNotAtAllOrTorn) {
  // "OVERWRITE" over "listing", from its start: longer, so the whole write covers it all.
  const std::string write = "OVERWRITE", old = "listing";
  int wholes = 0, lost = 0, cut = 0, garbled = 0;
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    const std::string bytes = CutBoard(seed, write).Bytes("/pcb/DIR1");
    std::size_t same = 0;
    while (same < bytes.size() && same < write.size() && bytes[same] == write[same]) ++same;
    if (bytes == write) {
      ++wholes;
    } else if (bytes == old) {
      ++lost;
    } else if (bytes == write.substr(0, same) + (same < old.size() ? old.substr(same) : "")) {
      // Torn: a part of it whole, the rest never written.
      ++cut;
    } else {
      // Torn: a part of it whole, then as long as it, nothing of what it wrote.
      ++garbled;
      ASSERT_EQ(bytes.size(), write.size()) << "seed " << seed << ": " << bytes;
      for (std::size_t at = same; at < write.size(); ++at)
        EXPECT_NE(bytes[at], write[at]) << "seed " << seed << " at " << at;
    }
  }
  EXPECT_GT(wholes, 0);
  EXPECT_GT(lost, 0);
  EXPECT_GT(cut, 0);
  EXPECT_GT(garbled, 0);
}

TEST(MemoryHostFilesPowerCut, EachChangeIsDecidedOnItsOwn) {
  // A listing emptied by Create and written anew in two writes, never synced: each of
  // the three changes reaches the disk or not, whatever the others did.
  std::set<std::string> seen;
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    MemoryHostFiles host;
    host.AddFile("/pcb/DIR1", "old listing");
    int fd = 0;
    std::size_t put = 0;
    ASSERT_EQ(host.Create("/pcb/DIR1", &fd), 0);
    ASSERT_EQ(host.Write(fd, "new ", 4, &put), 0);
    ASSERT_EQ(host.Write(fd, "one", 3, &put), 0);
    ASSERT_EQ(host.UnsyncedChanges(), 3u);
    host.PowerCut(seed);
    seen.insert(host.FileBytes("/pcb/DIR1").value_or("<gone>"));
  }
  using namespace std::string_literals;
  for (const std::string& want : {"old listing"s, ""s, "new "s, "new one"s, "\0\0\0\0one"s,
                                  "new listing"s, "old oneting"s, "new oneting"s})
    EXPECT_EQ(seen.count(want), 1u) << want;
}

TEST(MemoryHostFilesPowerCut, TheSameSeedGivesTheSameDisk) {
  const std::string write(4096, 'w');
  std::set<std::string> outcomes;
  for (std::uint64_t seed : {1u, 2u, 3u, 77u, 1000u}) {
    const std::string first = CutBoard(seed, write).Bytes("/pcb/DIR1");
    EXPECT_EQ(CutBoard(seed, write).Bytes("/pcb/DIR1"), first) << "seed " << seed;
    outcomes.insert(first);
  }
  // The seed does decide.
  EXPECT_GT(outcomes.size(), 1u);
}

TEST_F(MemoryHostFilesTest, AKilledProcessLeavesWhatItWroteAndNoLock) {
  int fd = 0;
  std::size_t put = 0;
  ASSERT_EQ(host_.Create("/pcb/DIR1", &fd), 0);
  ASSERT_EQ(host_.Write(fd, "half", 4, &put), 0);
  ASSERT_EQ(host_.Lock(fd, platform::LockWait::No), 0);
  host_.ProcessKilled();
  EXPECT_EQ(host_.FileBytes("/pcb/DIR1"), "half");
  EXPECT_EQ(host_.OpenDescriptors(), 0u);
  int next = 0;
  ASSERT_EQ(host_.Open("/pcb/DIR1", OpenAccess::Read, &next), 0);
  EXPECT_EQ(host_.Lock(next, platform::LockWait::No), 0);
}

TEST_F(MemoryHostFilesTest, LinksRenamesAndLocksAsOnLinux) {
  ASSERT_EQ(host_.Link("/pcb/DIR1", "/pcb/DIR1.old"), 0);
  EXPECT_EQ(host_.Link("/pcb/DIR1", "/pcb/DIR1.old"), EEXIST);
  platform::HostFileStatus status;
  ASSERT_EQ(host_.Status("/pcb/DIR1", &status), 0);
  EXPECT_EQ(status.links, 2u);
  // A rename of one name of a file over another does nothing.
  ASSERT_EQ(host_.Rename("/pcb/DIR1", "/pcb/DIR1.old"), 0);
  EXPECT_TRUE(host_.Exists("/pcb/DIR1"));
  EXPECT_EQ(host_.Rename("/pcb/DIR1", "/pcb/SUB"), EISDIR);
  int fd = 0;
  EXPECT_EQ(host_.CreateNew("/pcb/DIR1", &fd), EEXIST);

  int first = 0, second = 0;
  ASSERT_EQ(host_.Open("/pcb/DIR1", OpenAccess::Read, &first), 0);
  ASSERT_EQ(host_.Open("/pcb/DIR1.old", OpenAccess::Read, &second), 0);
  ASSERT_EQ(host_.Lock(first, platform::LockWait::No), 0);
  // The same file under its other name.
  EXPECT_EQ(host_.Lock(second, platform::LockWait::No), EWOULDBLOCK);
  ASSERT_EQ(host_.Close(first), 0);
  EXPECT_EQ(host_.Lock(second, platform::LockWait::No), 0);
}

}  // namespace

// The calls on names in an open directory: as their path calls, the directory held by
// its descriptor, and what reaches the disk only with SyncDirectoryAt.
class MemoryHostFilesAtTest : public MemoryHostFilesTest {};

TEST_F(MemoryHostFilesAtTest, NamesInAnOpenDirectoryAsOnLinux) {
  int pcb = -1;
  ASSERT_EQ(host_.OpenDirectory("/pcb", &pcb), 0);
  int sub = -1;
  ASSERT_EQ(host_.OpenDirectory("/pcb/SUB", &sub), 0);
  int none = -1;
  EXPECT_EQ(host_.OpenDirectory("/pcb/DIR1", &none), ENOTDIR);
  EXPECT_EQ(host_.OpenDirectories(), 2u);
  EXPECT_EQ(host_.OpenDescriptors(), 0u);

  platform::HostFileStatus status;
  ASSERT_EQ(host_.StatusAt(pcb, ".", &status), 0);
  EXPECT_TRUE(status.isDirectory);
  ASSERT_EQ(host_.StatusAt(pcb, "DIR1", &status), 0);
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(host_.StatusAt(pcb, "GONE", &status), ENOENT);

  int fd = -1;
  EXPECT_EQ(host_.OpenAt(pcb, "SUB", OpenAccess::Read, &fd), EACCES) << "a directory";
  EXPECT_EQ(host_.OpenAt(pcb, "READONLY", OpenAccess::ReadWrite, &fd), EACCES);
  ASSERT_EQ(host_.OpenAt(pcb, "DIR1", OpenAccess::Read, &fd), 0);
  EXPECT_EQ(ReadWhole(fd), "listing");
  ASSERT_EQ(host_.Close(fd), 0);

  EXPECT_EQ(host_.CreateNewAt(pcb, "DIR1", &fd), EEXIST);
  ASSERT_EQ(host_.CreateNewAt(sub, "NEW", &fd), 0);
  ASSERT_EQ(host_.Close(fd), 0);
  EXPECT_EQ(host_.LinkAt(pcb, "DIR1", sub, "NEW"), EEXIST);
  ASSERT_EQ(host_.LinkAt(pcb, "DIR1", sub, "DIR1.old"), 0);
  EXPECT_EQ(host_.FileBytes("/pcb/SUB/DIR1.old"), "listing");
  ASSERT_EQ(host_.RenameAt(sub, "NEW", pcb, "DIR1"), 0);
  EXPECT_EQ(host_.FileBytes("/pcb/DIR1"), "");
  EXPECT_EQ(host_.FileBytes("/pcb/SUB/DIR1.old"), "listing");
  EXPECT_EQ(host_.EraseAt(pcb, "SUB"), EISDIR);
  ASSERT_EQ(host_.EraseAt(sub, "DIR1.old"), 0);
  EXPECT_EQ(host_.EraseAt(sub, "DIR1.old"), ENOENT);

  // The directory is its descriptor's, wherever it has gone since.
  host_.RemoveAll("/pcb/SUB");
  ASSERT_EQ(host_.CreateNewAt(sub, "LATE", &fd), 0);
  ASSERT_EQ(host_.Close(fd), 0);
  EXPECT_FALSE(host_.Exists("/pcb/SUB/LATE"));

  ASSERT_EQ(host_.CloseDirectory(pcb), 0);
  ASSERT_EQ(host_.CloseDirectory(sub), 0);
  EXPECT_EQ(host_.OpenDirectories(), 0u);
  EXPECT_EQ(host_.StatusAt(pcb, "DIR1", &status), EBADF);
}

TEST_F(MemoryHostFilesAtTest, OnlySyncDirectoryAtBringsTheNamesToDisk) {
  int pcb = -1;
  ASSERT_EQ(host_.OpenDirectory("/pcb", &pcb), 0);
  int fd = -1;
  ASSERT_EQ(host_.CreateNewAt(pcb, "KEPT", &fd), 0);
  ASSERT_EQ(host_.Sync(fd), 0);
  ASSERT_EQ(host_.Close(fd), 0);
  ASSERT_EQ(host_.SyncDirectoryAt(pcb), 0);
  ASSERT_EQ(host_.CreateNewAt(pcb, "LOST", &fd), 0);
  ASSERT_EQ(host_.Close(fd), 0);
  ASSERT_EQ(host_.RenameAt(pcb, "KEPT", pcb, "MOVED"), 0);
  host_.PowerCut();
  EXPECT_EQ(host_.Names("/pcb"), (Names{"DIR1", "KEPT", "READONLY", "SUB"}));
  EXPECT_EQ(host_.OpenDirectories(), 0u) << "a power cut closes every descriptor";
}

TEST_F(MemoryHostFilesTest, ACopiedRangeIsAWriteThatOnlyASyncBringsToDisk) {
  int in = 0;
  int out = 0;
  ASSERT_EQ(host_.Open("/pcb/DIR1", OpenAccess::Read, &in), 0);
  ASSERT_EQ(host_.CreateNew("/pcb/COPY", &out), 0);
  ASSERT_EQ(host_.SyncDirectory("/pcb"), 0);
  std::size_t copied = 0;
  ASSERT_EQ(host_.CopyRange(in, 2, out, 3, &copied), 0);
  EXPECT_EQ(copied, 3u);
  // Up to the end of the source only, then nothing; the copy lands at out's position.
  ASSERT_EQ(host_.CopyRange(in, 5, out, 100, &copied), 0);
  EXPECT_EQ(copied, 2u);
  ASSERT_EQ(host_.CopyRange(in, 7, out, 100, &copied), 0);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(host_.FileBytes("/pcb/COPY"), "sting");
  // The source's own position stays at its start.
  EXPECT_EQ(ReadWhole(in), "listing");
  // Within one file the kernel refuses it.
  int same = 0;
  ASSERT_EQ(host_.Open("/pcb/COPY", OpenAccess::Read, &same), 0);
  EXPECT_EQ(host_.CopyRange(same, 0, out, 1, &copied), EINVAL);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(host_.BytesOnDisk("/pcb/COPY"), std::nullopt);
  host_.PowerCut();
  EXPECT_EQ(host_.FileBytes("/pcb/COPY"), "");

  ASSERT_EQ(host_.Open("/pcb/DIR1", OpenAccess::Read, &in), 0);
  ASSERT_EQ(host_.Create("/pcb/COPY", &out), 0);
  ASSERT_EQ(host_.CopyRange(in, 0, out, 4, &copied), 0);
  ASSERT_EQ(host_.Sync(out), 0);
  host_.PowerCut();
  EXPECT_EQ(host_.FileBytes("/pcb/COPY"), "list");
}
