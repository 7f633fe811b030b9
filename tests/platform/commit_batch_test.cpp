// The batch of new files: when it is due, the order in which a commit brings it to disk
// and puts it in place, what a failure at each step leaves, and that a power cut at any
// operation of a commit leaves every file complete, old or new; the same with the backups
// erased on a thread of the host, and that thread's eraser on the real files.
#include "platform/replace/commit_batch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/failure_context.h"
#include "platform/host/testing/memory_host_files.h"
#include "platform/replace/replacement_file.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/like_the_real_host.h"
#include "tests/support/temp_dir.h"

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

enum class Erasing { InTheCommit, Later };

// Three files in /b in memory, a backup beside each, seen through the fault host (and,
// erasing later, through a host that erases later).
struct Folder {
  explicit Folder(Erasing erasing = Erasing::InTheCommit)
      : files{erasing == Erasing::Later ? static_cast<platform::HostFiles&>(later) : host,
              platform::Environment(), "/b"} {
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
  testsupport::LikeTheRealHost later{host};
  platform::DosFiles files;
};

// The steps of the calls in `log` from `from` on, in short.
std::vector<std::string> Steps(const std::vector<FileCall>& log, std::size_t from) {
  std::vector<std::string> steps;
  for (std::size_t n = from; n < log.size(); ++n) {
    const FileCall& call = log[n];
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
  return steps;
}

std::string PlaceOf(const platform::RunTimeError& error) {
  char place[16];
  std::snprintf(place, sizeof place, "%04X:%04X", error.Place().segment, error.Place().offset);
  return place;
}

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

  const std::vector<std::string> steps = Steps(folder.host.log, from);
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
// With the backups erased later, the operations of the wait for the erases count too.
TEST(CommitBatch, APowerCutAtAnyStepLeavesEachFileOldOrNew) {
  for (const Erasing erasing : {Erasing::InTheCommit, Erasing::Later}) {
    int operations = 0;
    {
      Folder folder(erasing);
      CommitBatch batch(folder.files);
      folder.AddAll(batch);
      const int before = folder.host.Calls();
      batch.Commit();
      batch.WaitForErases();
      operations = folder.host.Calls() - before;
    }
    ASSERT_GT(operations, 10);
    for (int n = 1; n <= operations; ++n) {
      SCOPED_TRACE("power cut before operation " + std::to_string(n) + " of the commit" +
                   (erasing == Erasing::Later ? " erasing later" : ""));
      Folder folder(erasing);
      platform::MemoryHostFiles& memory = folder.memory;
      try {
        CommitBatch batch(folder.files);
        folder.AddAll(batch);
        folder.host.PowerCutAt(folder.host.Calls() + n, [&memory] { memory.PowerCut(); });
        batch.Commit();
        batch.WaitForErases();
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
}

// Erasing later: the commit returns with every new file in place and the backups still
// there; the next commit or the wait erases them first, in order, and syncs their
// directory; the end is as with the erases made in the commit.
TEST(CommitBatch, ErasingLaterTheBackupsGoAtTheNextCommitOrTheWait) {
  Folder folder(Erasing::Later);
  CommitBatch batch(folder.files);
  folder.Add(batch, "A");
  folder.Add(batch, "B");
  std::size_t from = folder.host.log.size();
  batch.Commit();
  EXPECT_EQ(Steps(folder.host.log, from),
            (std::vector<std::string>{"sync A", "sync B", "rename A", "rename B", "sync /b"}));
  EXPECT_TRUE(folder.memory.Exists(Path("A") + ".old"));
  EXPECT_TRUE(batch.ErasingBackupOf(Path("A")));
  EXPECT_TRUE(batch.ErasingBackupOf("/B/a"));  // one name whatever its case
  EXPECT_FALSE(batch.ErasingBackupOf(Path("C")));

  folder.Add(batch, "C");
  from = folder.host.log.size();
  batch.Commit();
  EXPECT_EQ(Steps(folder.host.log, from),
            (std::vector<std::string>{"erase A.old", "erase B.old", "sync /b", "sync C", "rename C",
                                      "sync /b"}));
  EXPECT_FALSE(batch.ErasingBackupOf(Path("A")));
  EXPECT_TRUE(batch.ErasingBackupOf(Path("C")));
  from = folder.host.log.size();
  batch.WaitForErases();
  EXPECT_EQ(Steps(folder.host.log, from), (std::vector<std::string>{"erase C.old", "sync /b"}));
  EXPECT_FALSE(batch.Erasing());
  for (const char* name : kNames) {
    EXPECT_EQ(folder.memory.BytesOnDisk(Path(name)), New(name)) << name;
    EXPECT_FALSE(folder.memory.Exists(Path(name) + ".old")) << name;
  }
  EXPECT_EQ(folder.NewFilesLeft(), std::vector<std::string>{});
}

// An erase that fails later is told at the next commit with the number and place of an
// erase made in the commit, and the failed call noted for the explanation; that commit
// then puts nothing in place: its files keep their old content and their backups. The
// erases after the failed one are not tried.
TEST(CommitBatch, ErasingLaterAFailedEraseStopsTheNextCommitWithItsNumberAndPlace) {
  static constexpr struct {
    int err;
    DosError error;
  } kCases[] = {{EIO, DosError::DiskWriteError}, {EACCES, DosError::AccessDenied}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    // Each failing at once in the commit, for the number an erase there is told with.
    DosError inTheCommit = DosError::None;
    {
      Folder folder;
      CommitBatch batch(folder.files);
      folder.AddAll(batch);
      folder.host.FailAt(FileOp::Erase, folder.host.Calls(FileOp::Erase) + 1, c.err);
      try {
        batch.Commit();
      } catch (const platform::RunTimeError& error) {
        inTheCommit = error.Number();
      }
    }
    EXPECT_EQ(inTheCommit, c.error);

    Folder folder(Erasing::Later);
    {
      CommitBatch batch(folder.files);
      folder.Add(batch, "A");
      folder.Add(batch, "B");
      folder.host.FailAt(FileOp::Erase, folder.host.Calls(FileOp::Erase) + 1, c.err);
      batch.Commit();
      folder.Add(batch, "C");
      try {
        batch.Commit();
        ADD_FAILURE() << "the commit did not fail";
      } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(error.Number(), c.error);
        EXPECT_EQ(PlaceOf(error), "000B:0050");
        const platform::HostFailure* failure = error.Failure();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->call, "erase");
        EXPECT_EQ(failure->path, Path("A") + ".old");
        EXPECT_EQ(failure->err, c.err);
      }
      EXPECT_TRUE(batch.Empty());
    }
    for (const char* name : {"A", "B"}) {
      EXPECT_EQ(folder.memory.FileBytes(Path(name)), New(name)) << name;
      EXPECT_TRUE(folder.memory.Exists(Path(name) + ".old")) << name;
    }
    EXPECT_EQ(folder.memory.FileBytes(Path("C")), Old("C"));
    EXPECT_EQ(folder.memory.FileBytes(Path("C") + ".old"), Old("C"));
    EXPECT_EQ(folder.NewFilesLeft(), std::vector<std::string>{});
    EXPECT_EQ(folder.memory.OpenDescriptors(), 0u);
  }
}

// Synced all at once, a failed sync is told for the first file in the batch's order that
// failed, with its number, place and the file's own path, however many others failed
// after it; the files before it are put in place, it and those after keep their content.
TEST(CommitBatch, SyncedAllAtOnceTheFirstFailedSyncIsToldForItsOwnFile) {
  Folder folder(Erasing::Later);
  {
    CommitBatch batch(folder.files);
    folder.AddAll(batch);
    folder.host.fault = [](const FileCall& call) {
      if (call.op != FileOp::Sync) return 0;
      const std::string name = platform::HostFileNameOf(call.path);
      return name.starts_with(".B.") ? EIO : name.starts_with(".C.") ? ENOSPC : 0;
    };
    try {
      batch.Commit();
      ADD_FAILURE() << "the commit did not fail";
    } catch (const platform::RunTimeError& error) {
      EXPECT_EQ(error.Number(), DosError::DiskWriteError);
      EXPECT_EQ(PlaceOf(error), "000B:0010");
      const platform::HostFailure* failure = error.Failure();
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->call, "sync");
      EXPECT_TRUE(platform::HostFileNameOf(failure->path).starts_with(".B.")) << failure->path;
      EXPECT_EQ(failure->err, EIO);
    }
  }
  EXPECT_EQ(folder.memory.BytesOnDisk(Path("A")), New("A"));
  EXPECT_FALSE(folder.memory.Exists(Path("A") + ".old"));  // erased before the batch went
  for (const char* name : {"B", "C"}) {
    EXPECT_EQ(folder.memory.FileBytes(Path(name)), Old(name)) << name;
    EXPECT_EQ(folder.memory.FileBytes(Path(name) + ".old"), Old(name)) << name;
  }
  EXPECT_EQ(folder.NewFilesLeft(), std::vector<std::string>{});
  EXPECT_EQ(folder.memory.OpenDescriptors(), 0u);
}

// The real host's syncs on its threads: each file's result is its own, in order.
TEST(PosixSyncEach, GivesEachFileItsOwnResult) {
  testsupport::TempDir dir;
  std::vector<int> fds;
  for (int n = 0; n < 20; ++n) {
    int fd = -1;
    ASSERT_EQ(platform::PosixHostFiles().Create(dir.Join(std::to_string(n)), &fd), 0);
    fds.push_back(fd);
  }
  const int closed = fds[13];
  ASSERT_EQ(platform::PosixHostFiles().Close(closed), 0);  // its sync fails: EBADF
  const std::vector<int> results = platform::PosixHostFiles().SyncEach(fds);
  ASSERT_EQ(results.size(), fds.size());
  for (std::size_t n = 0; n < fds.size(); ++n)
    EXPECT_EQ(results[n], n == 13 ? EBADF : 0) << "file " << n;
  for (std::size_t n = 0; n < fds.size(); ++n)
    if (n != 13) {
      EXPECT_EQ(platform::PosixHostFiles().Close(fds[n]), 0);
    }
  EXPECT_TRUE(platform::PosixHostFiles().SyncEach({}).empty());
}

// The threads stay for the next batch, and a forked child (which has none of them)
// syncs with threads of its own.
TEST(PosixSyncEach, SyncsBatchAfterBatchAndInAForkedChild) {
  testsupport::TempDir dir;
  std::vector<int> fds;
  for (int n = 0; n < 9; ++n) {
    int fd = -1;
    ASSERT_EQ(platform::PosixHostFiles().Create(dir.Join(std::to_string(n)), &fd), 0);
    fds.push_back(fd);
  }
  for (int round = 0; round < 3; ++round)
    EXPECT_EQ(platform::PosixHostFiles().SyncEach(fds), std::vector<int>(fds.size(), 0));
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer starts no thread in the child of a process with threads.
  for (int fd : fds) EXPECT_EQ(platform::PosixHostFiles().Close(fd), 0);
  GTEST_SKIP() << "a forked child cannot start threads under the thread sanitizer";
#endif
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::alarm(20);  // a child that hangs is killed, and the test fails
    const bool synced = platform::PosixHostFiles().SyncEach(fds) == std::vector<int>(9, 0);
    ::_exit(synced ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  for (int fd : fds) EXPECT_EQ(platform::PosixHostFiles().Close(fd), 0);
}

// The real host's eraser, on the real files: the erases in their order, a failure given
// with its path and errno, none tried after it; and the eraser that goes waits for the
// erases started.
TEST(PosixBackgroundEraser, ErasesInOrderStopsAtAFailureAndFinishesBeforeItGoes) {
  testsupport::TempDir dir;
  for (const char* name : {"a", "b", "c", "d"}) dir.WriteFile(name, name);
  {
    std::unique_ptr<platform::BackgroundEraser> eraser =
        platform::PosixHostFiles().NewBackgroundEraser();
    ASSERT_NE(eraser, nullptr);
    EXPECT_TRUE(eraser->Wait().empty());
    eraser->Start(dir.Join("a"));
    eraser->Start(dir.Join("b"));
    std::vector<platform::BackgroundEraser::Erased> tried = eraser->Wait();
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[0].path, dir.Join("a"));
    EXPECT_EQ(tried[1].path, dir.Join("b"));
    EXPECT_EQ(tried[0].err + tried[1].err, 0);
    EXPECT_FALSE(dir.Exists("a"));
    EXPECT_FALSE(dir.Exists("b"));

    eraser->Start(dir.Join("missing"));
    eraser->Start(dir.Join("c"));
    tried = eraser->Wait();
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried[0].path, dir.Join("missing"));
    EXPECT_EQ(tried[0].err, ENOENT);
    EXPECT_TRUE(dir.Exists("c"));
  }
  {
    std::unique_ptr<platform::BackgroundEraser> eraser =
        platform::PosixHostFiles().NewBackgroundEraser();
    for (int n = 0; n < 50; ++n) dir.WriteFile("many/" + std::to_string(n), "x");
    for (int n = 0; n < 50; ++n) eraser->Start(dir.Join("many/" + std::to_string(n)));
  }
  for (int n = 0; n < 50; ++n) EXPECT_FALSE(dir.Exists("many/" + std::to_string(n))) << n;
}

}  // namespace
