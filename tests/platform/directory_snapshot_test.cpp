/*
 * Checks that a DirectorySnapshot remembers listings, statuses and resolved directories, and still
 * answers as the host beneath it would. The tests stack three layers: an in-memory or POSIX host
 * at the bottom, a counting wrapper above it and the snapshot on top, so a count shows which
 * questions got past the snapshot. Changes made through the snapshot must appear in its later
 * answers, for a kept listing without reading the directory again. A call made straight on the
 * bottom host bypasses both upper layers: it is not counted, and the snapshot learns nothing of
 * it.
 */
#include "platform/host/directory_snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs/dos_path.h"
#include "platform/host/environment.h"
#include "platform/host/testing/memory_host_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Counts the directory reads that reach the host.
class CountingHost : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    // Counted before the call is handed on, so a read that fails counts as well.
    ++reads;
    return HostFilesWrapper::ListDirectory(directory, names);
  }
  int reads = 0;
};

// Each name is resolved twice, through the snapshot and straight on the memory host. The second
// way does not pass the counter, so the reads counted are the snapshot's alone.
TEST(DirectorySnapshot, ReadsEachDirectoryOnceAndAnswersAsTheHostDid) {
  platform::MemoryHostFiles memory;
  memory.AddDirectory("/b");
  memory.AddDirectory("/b/main");
  // DIR1.OLD and DIR2.OLD have no match here, while DIR3.OLD matches dir3.OLD, so the loop below
  // covers both a new name and one found in another letter case.
  for (const char* name : {"DIR1", "DIR2", "dir3.OLD"})
    memory.AddFile(std::string("/b/main/") + name, "x");
  CountingHost counting(memory);
  platform::DirectorySnapshot snapshot(counting);
  // Drive C: is mapped to /b, so C:\MAIN\DIR3.OLD ends at /b/main/dir3.OLD.
  const platform::Environment environment(std::map<std::string, std::string>{{"DOSDRIVE_C", "/b"}});

  // Names missing in their own spelling are each looked for in the whole directory.
  for (const char* name : {"C:\\MAIN\\DIR1.OLD", "C:\\MAIN\\DIR2.OLD", "C:\\MAIN\\DIR3.OLD"}) {
    const platform::ResolvedName viaSnapshot =
        platform::ResolveForCreate(name, environment, "/", snapshot);
    const platform::ResolvedName viaHost =
        platform::ResolveForCreate(name, environment, "/", memory);
    EXPECT_EQ(viaSnapshot.error, viaHost.error) << name;
    EXPECT_EQ(viaSnapshot.hostPath, viaHost.hostPath) << name;
  }
  // The drive's root (where MAIN is main) and the listings' directory, once each.
  EXPECT_EQ(counting.reads, 2);
  // Agreement with the host would also hold if both were wrong in the same way; this pins the path
  // itself.
  EXPECT_EQ(platform::ResolveForCreate("C:\\MAIN\\DIR3.OLD", environment, "/", snapshot).hostPath,
            "/b/main/dir3.OLD");
}

TEST(DirectorySnapshot, AFailedReadIsRememberedToo) {
  platform::MemoryHostFiles memory;
  CountingHost counting(memory);
  platform::DirectorySnapshot snapshot(counting);
  // Starts with an entry, to show that a failed read empties the caller's list instead of leaving
  // old names in it.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(snapshot.ListDirectory("/none", &names), ENOENT);
  EXPECT_TRUE(names.empty());
  // The same error must now come from memory: the count below stays at 1.
  EXPECT_EQ(snapshot.ListDirectory("/none", &names), ENOENT);
  EXPECT_EQ(counting.reads, 1);
}

}  // namespace

namespace {

// The constructor fills the snapshot before a test body runs, so the count is 2 from the start. A
// test that still finds 2 at its end has caused no further directory read.
class KeptSnapshot : public ::testing::Test {
 protected:
  KeptSnapshot() {
    memory_.AddDirectory("/b");
    memory_.AddDirectory("/b/main");
    memory_.AddFile("/b/main/DIR1", "listing");
    memory_.AddFile("/b/main/dir2.Old", "backup");
    // Read once before the run changes anything: the drive (where MAIN is main) and
    // the listings' directory.
    EXPECT_EQ(Resolve("C:\\MAIN\\DIR1.OLD"), "/b/main/DIR1.OLD");
    EXPECT_EQ(counting_.reads, 2);
  }
  std::string Resolve(const char* dosName) {
    return platform::ResolveForCreate(dosName, environment_, "/", snapshot_).hostPath;
  }
  // The names in /b/main that equal the given one apart from letter case. A name without a match
  // is no error: the call still returns 0 and the list is empty.
  std::vector<std::string> Like(const std::string& name) {
    std::vector<std::string> names;
    EXPECT_EQ(snapshot_.ListNamesLike("/b/main", name, &names), 0);
    return names;
  }

  // Each layer is built on the member declared before it, so this order must stay: members are
  // constructed from the top down and destroyed from the bottom up.
  platform::MemoryHostFiles memory_;
  CountingHost counting_{memory_};
  platform::DirectorySnapshot snapshot_{counting_};
  const platform::Environment environment_{
      std::map<std::string, std::string>{{"DOSDRIVE_C", "/b"}}};
};

TEST_F(KeptSnapshot, ANameOnlyInAnotherLetterCaseIsFound) {
  // The answer carries the spelling in the directory, not the one asked for.
  EXPECT_EQ(Resolve("C:\\MAIN\\DIR2.OLD"), "/b/main/dir2.Old");
  EXPECT_EQ(Like("DIR2.OLD"), std::vector<std::string>{"dir2.Old"});
  EXPECT_TRUE(Like("DIR3").empty());
  EXPECT_EQ(counting_.reads, 2);
}

// The steps build on one another: each starts from the names the step before it left, and the full
// listing at the end adds them up.
TEST_F(KeptSnapshot, SeesTheRunsOwnCreatesLinksRenamesAndErases) {
  int fd = -1;
  ASSERT_EQ(snapshot_.CreateNew("/b/main/dir1.old", &fd), 0);
  ASSERT_EQ(snapshot_.Close(fd), 0);
  EXPECT_EQ(Resolve("C:\\MAIN\\DIR1.OLD"), "/b/main/dir1.old");

  // Only the letter case changes. The old spelling has to leave the kept listing as the new one
  // enters it, or Like would return two names.
  ASSERT_EQ(snapshot_.Rename("/b/main/dir1.old", "/b/main/Dir1.Old"), 0);
  EXPECT_EQ(Like("DIR1.OLD"), std::vector<std::string>{"Dir1.Old"});

  ASSERT_EQ(snapshot_.Link("/b/main/DIR1", "/b/main/dir3"), 0);
  EXPECT_EQ(Resolve("C:\\MAIN\\DIR3"), "/b/main/dir3");

  ASSERT_EQ(snapshot_.Erase("/b/main/dir2.Old"), 0);
  // With dir2.Old gone nothing matches any more, so the path comes back in the spelling asked for.
  EXPECT_EQ(Resolve("C:\\MAIN\\DIR2.OLD"), "/b/main/DIR2.OLD");

  std::vector<std::string> names;
  ASSERT_EQ(snapshot_.ListDirectory("/b/main", &names), 0);
  // The order of the listing is not part of the check, so it is sorted first. The listing began as
  // DIR1 and dir2.Old; the create and rename added Dir1.Old, the link added dir3 and the erase
  // took dir2.Old away.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DIR1", "Dir1.Old", "dir3"}));
  EXPECT_EQ(counting_.reads, 2);
}

// These calls name a file by a directory descriptor and a bare name, with no path. The changes
// must still reach the listing kept for /b/main, which Like asks by path.
TEST_F(KeptSnapshot, SeesTheChangesMadeInAHeldDirectory) {
  int directory = -1;
  ASSERT_EQ(snapshot_.OpenDirectory("/b/main", &directory), 0);
  int fd = -1;
  ASSERT_EQ(snapshot_.CreateNewAt(directory, ".dir1.new", &fd), 0);
  ASSERT_EQ(snapshot_.Close(fd), 0);
  ASSERT_EQ(snapshot_.RenameAt(directory, ".dir1.new", directory, "dir1.bak"), 0);
  EXPECT_EQ(Like("DIR1.BAK"), std::vector<std::string>{"dir1.bak"});
  EXPECT_TRUE(Like(".DIR1.NEW").empty());
  ASSERT_EQ(snapshot_.LinkAt(directory, "DIR1", directory, "dir1.two"), 0);
  EXPECT_EQ(Like("DIR1.TWO"), std::vector<std::string>{"dir1.two"});
  ASSERT_EQ(snapshot_.EraseAt(directory, "dir1.bak"), 0);
  EXPECT_TRUE(Like("DIR1.BAK").empty());
  ASSERT_EQ(snapshot_.CloseDirectory(directory), 0);
  EXPECT_EQ(counting_.reads, 2);
}

TEST_F(KeptSnapshot, TwinsAreAllFoundInByteOrder) {
  memory_.AddFile("/b/main/dIR1", "a twin made behind the run's back");
  // Not seen: the run knows the directory as it read it.
  EXPECT_EQ(Like("DIR1"), std::vector<std::string>{"DIR1"});
  int fd = -1;
  ASSERT_EQ(snapshot_.CreateNew("/b/main/dir1", &fd), 0);
  ASSERT_EQ(snapshot_.Close(fd), 0);
  // dir1 was created through the snapshot and is known, while dIR1 stays unseen. Capitals come
  // first in byte order: D is 0x44 and d is 0x64.
  EXPECT_EQ(Like("dir1"), (std::vector<std::string>{"DIR1", "dir1"}));
}

// Counts the looks at names that reach the host.
class CountingLooks : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int Status(const std::string& path, platform::HostFileStatus* status) override {
    // Status and LinkStatus add to the same entry for a path, so a test can tell when one look
    // served both.
    ++looks[path];
    return HostFilesWrapper::Status(path, status);
  }
  int LinkStatus(const std::string& path, platform::HostFileStatus* status) override {
    ++looks[path];
    return HostFilesWrapper::LinkStatus(path, status);
  }
  int StatusAt(int directory, const std::string& name, platform::HostFileStatus* status) override {
    // The prefix keeps looks through a held directory apart from looks by path.
    ++looks["at:" + name];
    return HostFilesWrapper::StatusAt(directory, name, status);
  }
  std::map<std::string, int> looks;
};

class RememberedStatus : public ::testing::Test {
 protected:
  RememberedStatus() {
    memory_.AddDirectory("/b");
    memory_.AddFile("/b/DIR1", "listing");
  }
  // Looks at `path` both ways through the snapshot, twice; the status with links
  // followed, or the error.
  int LookTwice(const std::string& path, platform::HostFileStatus* status = nullptr) {
    platform::HostFileStatus followed;
    platform::HostFileStatus own;
    const int err = snapshot_.Status(path, &followed);
    EXPECT_EQ(snapshot_.LinkStatus(path, &own), err);
    EXPECT_EQ(snapshot_.Status(path, &followed), err);
    EXPECT_EQ(snapshot_.LinkStatus(path, &own), err);
    // The third look filled this status last, so the caller checks the repeated answer and not
    // just the first one.
    if (status != nullptr) *status = followed;
    return err;
  }
  // A path that was never looked at gives 0, because the map's index operator inserts a zero
  // entry.
  int Looks(const std::string& path) { return counting_.looks[path]; }

  platform::MemoryHostFiles memory_;
  CountingLooks counting_{memory_};
  platform::DirectorySnapshot snapshot_{counting_};
};

TEST_F(RememberedStatus, ANameIsLookedAtOnceAndAMissingOneIsRememberedMissing) {
  platform::HostFileStatus status;
  EXPECT_EQ(LookTwice("/b/DIR1", &status), 0);
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(Looks("/b/DIR1"), 1);  // a name that is no link: one look does for both
  EXPECT_EQ(LookTwice("/b/DIR1.OLD"), ENOENT);
  EXPECT_EQ(Looks("/b/DIR1.OLD"), 1);
}

TEST_F(RememberedStatus, TheRunsOwnChangesAreLookedAtAnew) {
  // One change made through the snapshot, and the path whose remembered status it makes out of
  // date.
  struct Change {
    const char* what;
    std::function<void(platform::DirectorySnapshot&, int directory)> make;
    const char* lookedAgain;
  };
  const std::vector<Change> changes = {
      {"a create",
       [](platform::DirectorySnapshot& s, int) {
         int fd = -1;
         ASSERT_EQ(s.CreateNew("/b/DIR1.OLD", &fd), 0);
         ASSERT_EQ(s.Close(fd), 0);
       },
       "/b/DIR1.OLD"},
      {"a link in a held directory",
       [](platform::DirectorySnapshot& s, int directory) {
         ASSERT_EQ(s.LinkAt(directory, "DIR1", directory, "DIR1.OLD"), 0);
       },
       "/b/DIR1.OLD"},
      {"a rename",
       [](platform::DirectorySnapshot& s, int) {
         // A rename touches two names; the one checked here is the source, which goes from present
         // to missing.
         ASSERT_EQ(s.Rename("/b/DIR1", "/b/DIR1.OLD"), 0);
       },
       "/b/DIR1"},
      {"an erase in a held directory",
       [](platform::DirectorySnapshot& s, int directory) {
         ASSERT_EQ(s.EraseAt(directory, "DIR1"), 0);
       },
       "/b/DIR1"},
      {"a write through a descriptor",
       [](platform::DirectorySnapshot& s, int) {
         int fd = -1;
         ASSERT_EQ(s.Open("/b/DIR1", platform::OpenAccess::ReadWrite, &fd), 0);
         std::size_t put = 0;
         // Write gets a descriptor and no path, yet the status remembered for /b/DIR1 must be
         // dropped.
         ASSERT_EQ(s.Write(fd, "x", 1, &put), 0);
         ASSERT_EQ(s.Close(fd), 0);
       },
       "/b/DIR1"},
  };
  for (const Change& change : changes) {
    // Every change gets a fresh host and snapshot, since a rename or an erase would take DIR1 away
    // from the cases after it.
    platform::MemoryHostFiles memory;
    memory.AddDirectory("/b");
    memory.AddFile("/b/DIR1", "listing");
    CountingLooks counting(memory);
    platform::DirectorySnapshot snapshot(counting);
    platform::HostFileStatus status;
    // Two looks, one of them reaching the host, prove that the status is remembered before the
    // change. The result is ignored because DIR1.OLD is still missing at this point.
    static_cast<void>(snapshot.Status(change.lookedAgain, &status));
    static_cast<void>(snapshot.Status(change.lookedAgain, &status));
    ASSERT_EQ(counting.looks[change.lookedAgain], 1) << change.what;
    int directory = -1;
    ASSERT_EQ(snapshot.OpenDirectory("/b", &directory), 0);
    // A failed ASSERT inside the function leaves only that function, so the checks below run all
    // the same.
    change.make(snapshot, directory);
    ASSERT_EQ(snapshot.CloseDirectory(directory), 0);
    const int after = snapshot.Status(change.lookedAgain, &status);
    // The expected result is asked of the memory host directly, which adds nothing to the count: 0
    // where the name exists after the change, ENOENT where it was renamed or erased.
    EXPECT_EQ(after, memory.Status(change.lookedAgain, &status) == 0 ? 0 : ENOENT) << change.what;
    // One look before the change and one after it.
    EXPECT_EQ(counting.looks[change.lookedAgain], 2) << change.what;
  }
}

TEST_F(RememberedStatus, AFileOpenedForWritingButNotWrittenIsStillKnownAndHeldLooksAreReal) {
  EXPECT_EQ(LookTwice("/b/DIR1"), 0);
  int fd = -1;
  ASSERT_EQ(snapshot_.Open("/b/DIR1", platform::OpenAccess::ReadWrite, &fd), 0);
  ASSERT_EQ(snapshot_.Close(fd), 0);
  EXPECT_EQ(LookTwice("/b/DIR1"), 0);
  // Eight looks, four on each side of the open and close, cost the host one: only a write makes
  // the status stale, not opening for writing.
  EXPECT_EQ(Looks("/b/DIR1"), 1);
  int directory = -1;
  ASSERT_EQ(snapshot_.OpenDirectory("/b", &directory), 0);
  platform::HostFileStatus status;
  // A look through a held directory is not answered from memory, so both of these reach the host.
  for (int n = 0; n < 2; ++n) ASSERT_EQ(snapshot_.StatusAt(directory, "DIR1", &status), 0);
  EXPECT_EQ(Looks("at:DIR1"), 2);
  ASSERT_EQ(snapshot_.CloseDirectory(directory), 0);
}

// A host with threads of its own, as the real one: an eraser that erases when it is
// waited for, and syncs that are counted where they reach it.
class ThreadedHost : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  // Start only queues a path and Wait does the erasing, so a test decides exactly when a file
  // goes. It keeps a reference to its host, which must outlive it.
  class Eraser : public platform::BackgroundEraser {
   public:
    explicit Eraser(ThreadedHost& host) : host_(host) {}
    void Start(std::string path) override { started_.push_back(std::move(path)); }
    std::vector<Erased> Wait() override {
      std::vector<Erased> erased;
      // This erases on the host below the snapshot, so the snapshot can learn of it only from the
      // results that Wait returns.
      for (std::string& path : started_) erased.push_back({path, host_.Erase(path)});
      // Without this a second Wait would try to erase the same paths again.
      started_.clear();
      return erased;
    }

   private:
    ThreadedHost& host_;
    std::vector<std::string> started_;
  };
  std::unique_ptr<platform::BackgroundEraser> NewBackgroundEraser() override {
    return std::make_unique<Eraser>(*this);
  }
  std::vector<int> SyncEach(const std::vector<int>& fds) override {
    // Counts descriptors, not calls: one call with three of them adds 3.
    syncedTogether += static_cast<int>(fds.size());
    return HostFilesWrapper::SyncEach(fds);
  }
  int syncedTogether = 0;
};

TEST_F(KeptSnapshot, KeepsTheHostsEraserAndSyncsAndNotesWhatWasErased) {
  ThreadedHost threaded(memory_);
  // A snapshot of its own over the threaded host; the fixture's snapshot_ does not lead there,
  // though both share memory_.
  platform::DirectorySnapshot snapshot(threaded);
  std::vector<std::string> names;
  // The listing has to be kept before the erase starts. Otherwise the look-up at the end could
  // simply read the directory afresh and would prove nothing.
  ASSERT_EQ(snapshot.ListNamesLike("/b/main", "DIR2.OLD", &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"dir2.Old"});

  std::unique_ptr<platform::BackgroundEraser> eraser = snapshot.NewBackgroundEraser();
  ASSERT_NE(eraser, nullptr);
  eraser->Start("/b/main/dir2.Old");
  // Not erased yet: still found until the erase is waited for.
  ASSERT_EQ(snapshot.ListNamesLike("/b/main", "DIR2.OLD", &names), 0);
  EXPECT_EQ(names.size(), 1U);
  const std::vector<platform::BackgroundEraser::Erased> erased = eraser->Wait();
  ASSERT_EQ(erased.size(), 1U);
  EXPECT_EQ(erased[0].err, 0);
  ASSERT_EQ(snapshot.ListNamesLike("/b/main", "DIR2.OLD", &names), 0);
  EXPECT_TRUE(names.empty());

  int fd = -1;
  ASSERT_EQ(snapshot.Open("/b/main/DIR1", platform::OpenAccess::Read, &fd), 0);
  EXPECT_EQ(snapshot.SyncEach({fd}), std::vector<int>{0});
  // Shows that the descriptor went to the host's own SyncEach and was not synced one by one on the
  // way.
  EXPECT_EQ(threaded.syncedTogether, 1);
  ASSERT_EQ(snapshot.Close(fd), 0);
}

// Counts the host's own resolutions of a path.
class CountingRealPaths : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int RealPath(const std::string& path, std::string* real) override {
    ++resolved;
    return HostFilesWrapper::RealPath(path, real);
  }
  int resolved = 0;
};

// Runs on real files, since the names are resolved through symbolic links made in a temporary
// directory.
TEST(DirectorySnapshotRealPath, ResolvesADirectoryOnceAndFollowsOnlyTheLinksThereAre) {
  testsupport::TempDir dir;
  dir.MakeDirectory("real");
  dir.WriteFile("real/DIR1", "listing");
  // Both link targets are relative: via leads to the directory real beside it, and real/link to
  // DIR1 in its own directory.
  ASSERT_EQ(::symlink("real", dir.Join("via").c_str()), 0);
  ASSERT_EQ(::symlink("DIR1", dir.Join("real/link").c_str()), 0);
  CountingRealPaths counting(platform::PosixHostFiles());
  platform::DirectorySnapshot snapshot(counting);
  std::string want;
  // The expected directory is resolved too and not just joined, because the temporary directory's
  // own path may contain links.
  ASSERT_EQ(platform::PosixHostFiles().RealPath(dir.Join("real"), &want), 0);

  // Each as the host itself resolves it.
  for (const char* name : {"via/DIR1", "real/DIR1", "via/link", "via/missing", "via"}) {
    std::string got;
    std::string host;
    const int err = snapshot.RealPath(dir.Join(name), &got);
    EXPECT_EQ(err, platform::PosixHostFiles().RealPath(dir.Join(name), &host)) << name;
    // The paths are compared only on success; for a failure the equal error is enough.
    if (err == 0) {
      EXPECT_EQ(got, host) << name;
    }
  }
  std::string got;
  ASSERT_EQ(snapshot.RealPath(dir.Join("via/DIR1"), &got), 0);
  EXPECT_EQ(got, want + "/DIR1");
  // Each directory on the way is resolved once: a name in one is then resolved without
  // the host, and a link at a name by the host alone.
  const int once = counting.resolved;
  for (const char* name : {"via/DIR1", "real/DIR1", "via/missing", "real"})
    static_cast<void>(snapshot.RealPath(dir.Join(name), &got));
  EXPECT_EQ(counting.resolved, once);
  ASSERT_EQ(snapshot.RealPath(dir.Join("via/link"), &got), 0);
  EXPECT_EQ(got, want + "/DIR1");
  // The last name in via/link is itself a link, so it costs one host resolution even though its
  // directory is known.
  EXPECT_EQ(counting.resolved, once + 1);
}

}  // namespace
