// The batch of new files: when it is due, the order in which a commit brings it to disk
// and puts it in place, what a failure at each step leaves, and that a power cut at any
// operation of a commit leaves every file complete, old or new.
#include "platform/replace/commit_batch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/dosfs/dos_file.h"
#include "platform/host/testing/memory_host_files.h"
#include "platform/replace/replacement_file.h"
#include "tests/support/faulty_host_files.h"

namespace {

using platform::BatchBounds;
using platform::CommitBatch;
using platform::DosError;
using testsupport::FaultyHostFiles;
using testsupport::FileCall;
using testsupport::FileOp;

constexpr const char* kNames[] = {"A", "B", "C"};

std::string Path(const std::string& name) {
  return "/b/" + name;
}
std::string Old(const std::string& name) {
  return "old content of " + name + "\r\n";
}
std::string New(const std::string& name) {
  return "the new, longer content of " + name + "\r\n";
}

// Three files in /b in memory, a backup beside each, seen through the fault host.
struct Folder {
  Folder() {
    for (const char* name : kNames) {
      memory.AddFile(Path(name), Old(name));
      memory.AddFile(Path(name) + ".old", Old(name));
    }
  }

  // Writes the new content of `name` into a new file beside it and adds it, with its
  // backup to erase.
  void Add(CommitBatch& batch, const std::string& name) {
    platform::Replacement replacement;
    ASSERT_EQ(platform::CreateReplacement(files, Path(name), &replacement), DosError::None);
    const std::string bytes = New(name);
    ASSERT_EQ(files.Write(replacement.file, bytes.data(), bytes.size()).error, DosError::None);
    batch.Add(std::move(replacement), bytes.size(), Path(name) + ".old");
  }
  void AddAll(CommitBatch& batch) {
    for (const char* name : kNames) Add(batch, name);
  }

  // The names of the programs' pattern left in /b.
  std::vector<std::string> NewFilesLeft() const {
    std::vector<std::string> left;
    for (const std::string& name : memory.Names("/b"))
      if (name.starts_with(".")) left.push_back(name);
    return left;
  }

  platform::MemoryHostFiles memory;
  FaultyHostFiles host{memory};
  platform::DosFiles files{host, platform::Environment(), "/b"};
};

TEST(CommitBatch, IsDueAtEitherBound) {
  Folder folder;
  static constexpr struct {
    BatchBounds bounds;
    int files;  // added, of 30 bytes each
    bool due;
  } kCases[] = {
      {{1000, 3}, 2, false}, {{1000, 3}, 3, true},  // the file bound
      {{50, 64}, 1, false},  {{50, 64}, 2, true},   // the byte bound: two files pass 50
      {{1000, 0}, 1, true},                         // no bound below one file
  };
  for (const auto& c : kCases) {
    CommitBatch batch(folder.files, c.bounds);
    for (int n = 0; n < c.files; ++n) folder.Add(batch, kNames[n]);
    EXPECT_EQ(batch.Due(), c.due) << c.bounds.bytes << " bytes, " << c.bounds.files << " files, "
                                  << c.files << " added";
  }
}

TEST(CommitBatch, SyncsAllThenRenamesInOrderThenSyncsThenErasesTheBackups) {
  Folder folder;
  CommitBatch batch(folder.files);
  folder.AddAll(batch);
  EXPECT_TRUE(batch.Replaces(Path("B")));
  EXPECT_FALSE(batch.Replaces(Path("B.old")));
  const std::size_t from = folder.host.log.size();
  batch.Commit();
  EXPECT_TRUE(batch.Empty());

  std::vector<std::string> steps;
  for (std::size_t n = from; n < folder.host.log.size(); ++n) {
    const FileCall& call = folder.host.log[n];
    const std::string name = platform::HostFileNameOf(call.path);
    switch (call.op) {
      case FileOp::Sync:
        steps.push_back("sync " + name.substr(1, 1));  // ".A.<pid>-<n>.lstnew"
        break;
      case FileOp::Close:
        break;
      case FileOp::Rename:
        steps.push_back("rename " + name);
        break;
      case FileOp::SyncDirectory:
        steps.push_back("sync " + call.path);
        break;
      case FileOp::Erase:
        steps.push_back("erase " + name);
        break;
      default:
        steps.push_back(std::string(testsupport::FileOpName(call.op)) + " " + name);
    }
  }
  // No rename before every new file is on disk; no backup erased before the renames are.
  const std::vector<std::string> want = {"sync A",      "sync B",      "sync C",  "rename A",
                                         "rename B",    "rename C",    "sync /b", "erase A.old",
                                         "erase B.old", "erase C.old", "sync /b"};
  EXPECT_EQ(steps, want);
  for (const char* name : kNames) {
    EXPECT_EQ(folder.memory.BytesOnDisk(Path(name)), New(name)) << name;
    EXPECT_FALSE(folder.memory.Exists(Path(name) + ".old")) << name;
  }
  EXPECT_EQ(folder.NewFilesLeft(), std::vector<std::string>{});
  // A second commit of the empty batch does nothing.
  const std::size_t calls = folder.host.log.size();
  batch.Commit();
  EXPECT_EQ(folder.host.log.size(), calls);
}

// A host that counts the files whose write-back was started.
struct WriteBackHost : platform::HostFilesWrapper {
  using HostFilesWrapper::HostFilesWrapper;
  void StartWriteBack(int fd) override {
    ++started;
    HostFilesWrapper::StartWriteBack(fd);
  }
  int started = 0;
};

// Each new file's write-back starts as it joins the batch, while the walk goes on to the
// next listing, not at the commit; the commit still brings every one to disk.
TEST(CommitBatch, StartsEachFilesWriteBackAsItIsAddedAndStillSyncsAtTheCommit) {
  platform::MemoryHostFiles memory;
  for (const char* name : kNames) memory.AddFile(Path(name), Old(name));
  WriteBackHost host{memory};
  platform::DosFiles files{host, platform::Environment(), "/b"};
  CommitBatch batch(files);
  int added = 0;
  for (const char* name : kNames) {
    platform::Replacement replacement;
    ASSERT_EQ(platform::CreateReplacement(files, Path(name), &replacement), DosError::None);
    const std::string bytes = New(name);
    ASSERT_EQ(files.Write(replacement.file, bytes.data(), bytes.size()).error, DosError::None);
    EXPECT_EQ(host.started, added) << name << ": started before it was complete";
    batch.Add(std::move(replacement), bytes.size());
    EXPECT_EQ(host.started, ++added) << name;
  }
  batch.Commit();
  EXPECT_EQ(host.started, 3);
  for (const char* name : kNames) EXPECT_EQ(memory.BytesOnDisk(Path(name)), New(name)) << name;
}

// A failing step: the files before it are still put in place, the failing one and those
// after it keep their old content, their new files go, and no backup goes unless its
// file's new content is in place on disk.
TEST(CommitBatch, AFailureLeavesTheOldContentOfTheRestIntact) {
  struct Case {
    const char* what;
    FileOp op;
    int nth;  // the nth call of `op` in the commit fails
    const char* place;
    std::vector<bool> renewed;     // A, B, C hold their new content
    std::vector<bool> backupKept;  // A.old, B.old, C.old are still there
  };
  const Case cases[] = {
      {"the first new file's sync",
       FileOp::Sync,
       1,
       "000B:0010",
       {false, false, false},
       {true, true, true}},
      {"the second new file's sync",
       FileOp::Sync,
       2,
       "000B:0010",
       {true, false, false},
       {false, true, true}},
      {"the second new file's close",
       FileOp::Close,
       2,
       "000B:0020",
       {true, false, false},
       {false, true, true}},
      {"the third rename",
       FileOp::Rename,
       3,
       "000B:0040",
       {true, true, false},
       {false, false, true}},
      // The renames are made, but whether they are on disk is not known: every backup
      // stays.
      {"the directory sync",
       FileOp::SyncDirectory,
       1,
       "000B:0030",
       {true, true, true},
       {true, true, true}},
      {"the second erase", FileOp::Erase, 2, "000B:0050", {true, true, true}, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    {
      CommitBatch batch(folder.files);
      folder.AddAll(batch);
      folder.host.FailAt(c.op, folder.host.Calls(c.op) + c.nth, EIO);
      try {
        batch.Commit();
        ADD_FAILURE() << "the commit did not fail";
      } catch (const platform::RunTimeError& error) {
        char place[16];
        std::snprintf(place, sizeof place, "%04X:%04X", error.Place().segment,
                      error.Place().offset);
        EXPECT_EQ(std::string(place), c.place);
      }
      EXPECT_TRUE(batch.Empty());
    }
    for (std::size_t n = 0; n < 3; ++n) {
      const std::string name = kNames[n];
      EXPECT_EQ(folder.memory.FileBytes(Path(name)), c.renewed[n] ? New(name) : Old(name)) << name;
      EXPECT_EQ(folder.memory.FileBytes(Path(name) + ".old"),
                c.backupKept[n] ? std::optional<std::string>(Old(name)) : std::nullopt)
          << name << ".old";
    }
    EXPECT_EQ(folder.NewFilesLeft(), std::vector<std::string>{});
    EXPECT_EQ(folder.memory.OpenDescriptors(), 0u);
  }
}

// A power cut before any operation of a commit: each file is whole, old or new; a
// backup is gone only where its file's new content is on disk.
TEST(CommitBatch, APowerCutAtAnyStepLeavesEachFileOldOrNew) {
  int operations = 0;
  {
    Folder folder;
    CommitBatch batch(folder.files);
    folder.AddAll(batch);
    const int before = folder.host.Calls();
    batch.Commit();
    operations = folder.host.Calls() - before;
  }
  ASSERT_GT(operations, 10);
  for (int n = 1; n <= operations; ++n) {
    SCOPED_TRACE("power cut before operation " + std::to_string(n) + " of the commit");
    Folder folder;
    platform::MemoryHostFiles& memory = folder.memory;
    try {
      CommitBatch batch(folder.files);
      folder.AddAll(batch);
      folder.host.PowerCutAt(folder.host.Calls() + n, [&memory] { memory.PowerCut(); });
      batch.Commit();
      ADD_FAILURE() << "the power was not cut";
    } catch (const testsupport::PowerFailure&) {
    }
    for (const char* name : kNames) {
      const std::optional<std::string> bytes = memory.FileBytes(Path(name));
      ASSERT_TRUE(bytes.has_value()) << name << " is gone";
      EXPECT_TRUE(*bytes == Old(name) || *bytes == New(name)) << name << ": \"" << *bytes << "\"";
      if (!memory.Exists(Path(name) + ".old")) {
        EXPECT_EQ(*bytes, New(name)) << name << ": its backup went before its new content";
      }
    }
  }
}

}  // namespace
