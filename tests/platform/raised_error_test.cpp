// The run-time error raised from a failed host call carries that call: what it was, the
// host path(s) it was on, the host's errno and the DOS name of the file, set where the
// call failed, whatever the file layer's context says afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/pinned_name.h"
#include "platform/dosfs/text_file.h"
#include "platform/host/testing/memory_host_files.h"
#include "platform/process/program.h"
#include "platform/replace/commit_batch.h"
#include "platform/replace/replacement_file.h"
#include "tests/support/faulty_host_files.h"

namespace {

using platform::DosError;
using platform::DosFile;
using platform::DosFiles;
using platform::HostFailure;
using platform::RunTimeError;
using testsupport::FileOp;

// One place serves every raise in these tests. The assertions look only at the error's number, its
// host failure and the explanation's text, so its value decides nothing.
constexpr platform::ErrorPlace kPlace{0x0042, 0x0010};

// A board folder /b in memory, drive C: on it, seen through the fault host.
struct Folder {
  // The backup's name is part lower case on purpose: the erase case asks for C:\LIST.OLD and must
  // be told of /b/LIST.old, the name as the host has it.
  Folder() {
    memory.AddFile("/b/LIST", "line one\r\nline two\r\n");
    memory.AddFile("/b/LIST.old", "old\r\n");
  }
  platform::MemoryHostFiles memory;
  // The order of the members matters: the fault host refers to memory and the DOS files work
  // through the fault host, so each is built after what it stands on and destroyed before it.
  testsupport::FaultyHostFiles host{memory};
  DosFiles files{
      host, platform::Environment(std::map<std::string, std::string>{{"DOSDRIVE_C", "/b"}}), "/b"};
};

// What the error carries, as "call|path|from|DOS name|errno".
std::string Carried(const RunTimeError& error) {
  // An error without a host call gives "none". Fields the call doesn't have stay empty, so their
  // bars stand together: a failed open of LIST reads "open|/b/LIST|||" and then the errno.
  const HostFailure* failure = error.Failure();
  if (failure == nullptr) return "none";
  return failure->call + "|" + failure->path + "|" + failure->fromPath + "|" + failure->dosName +
         "|" + std::to_string(failure->err);
}

// The kind only labels the trace and may say more than the carried call does: "sync of the
// directory" expects the call "sync".
struct Case {
  const char* kind;
  FileOp op;
  int err;
  // Works on the folder until the failed call raises the run-time error.
  std::function<void(Folder&)> run;
  // The number depends on the operation as well as on the errno: EIO gives AccessDenied when
  // opening for writing but DiskReadError when reading.
  DosError number;
  std::string carried;
};

TEST(RaisedError, CarriesTheFailedCallWithItsFile) {
  const std::string eio = std::to_string(EIO);
  const std::vector<Case> cases = {
      {"open", FileOp::Open, EACCES,
       [](Folder& f) {
         platform::TextReader reader(f.files);
         platform::CheckDos(reader.Open("C:\\LIST"), kPlace);
       },
       DosError::AccessDenied, "open|/b/LIST|||" + std::to_string(EACCES)},
      {"open for writing", FileOp::Open, EIO,
       [](Folder& f) {
         // Opening for ReadWrite is told as a call of its own, "open for writing", where the
         // reader's open above is told as "open".
         DosFile file;
         platform::CheckDos(f.files.Open("C:\\LIST", platform::OpenAccess::ReadWrite, &file),
                            kPlace);
       },
       DosError::AccessDenied, "open for writing|/b/LIST|||" + eio},
      {"create", FileOp::Create, EROFS,
       [](Folder& f) {
         platform::TextWriter writer(f.files);
         platform::CheckDos(writer.Create("C:\\MAIN"), kPlace);
       },
       DosError::AccessDenied, "create|/b/MAIN|||" + std::to_string(EROFS)},
      {"read", FileOp::Read, EIO,
       [](Folder& f) {
         platform::TextReader reader(f.files);
         platform::CheckDos(reader.Open("c:\\list"), kPlace);
         // Asking for the end makes the reader read, and the failed read raises from inside the
         // call. There is no result to pass to CheckDos, so the answer is dropped.
         static_cast<void>(reader.AtEnd());
       },
       // The DOS name as the file was opened by; the path as it is on the host.
       DosError::DiskReadError, "read|/b/LIST||c:\\list|" + eio},
      {"write", FileOp::Write, ENOSPC,
       [](Folder& f) {
         platform::TextWriter writer(f.files);
         platform::CheckDos(writer.Create("C:\\MAIN"), kPlace);
         // A short line can stay in the writer until Close, so the failed write may surface in
         // either of these two calls. The error must name the write in both.
         writer.WriteLine("a line");
         writer.Close();
       },
       DosError::DiskWriteError, "write|/b/MAIN||C:\\MAIN|" + std::to_string(ENOSPC)},
      {"close", FileOp::Close, EIO,
       [](Folder& f) {
         platform::TextWriter writer(f.files);
         platform::CheckDos(writer.Create("C:\\MAIN"), kPlace);
         writer.Close();
       },
       DosError::DiskWriteError, "close|/b/MAIN||C:\\MAIN|" + eio},
      {"sync", FileOp::Sync, EIO,
       [](Folder& f) {
         platform::TextWriter writer(f.files);
         platform::CheckDos(writer.Create("C:\\MAIN"), kPlace);
         // Commit syncs the file itself, so the error has the file's host path and the DOS name it
         // was created by.
         writer.Commit();
       },
       DosError::DiskWriteError, "sync|/b/MAIN||C:\\MAIN|" + eio},
      {"sync of the directory", FileOp::SyncDirectory, EIO,
       [](Folder& f) {
         platform::TextWriter writer(f.files);
         platform::CheckDos(writer.Create("C:\\MAIN"), kPlace);
         // The same Commit also syncs the directory that holds the file. With the fault there, the
         // path is the folder /b and there is no DOS name.
         writer.Commit();
       },
       DosError::DiskWriteError, "sync|/b|||" + eio},
      {"rename", FileOp::Rename, EIO,
       [](Folder& f) { platform::CheckDos(f.files.Rename("/b/LIST", "/b/LIST.new"), kPlace); },
       DosError::DiskWriteError, "rename|/b/LIST.new|/b/LIST||" + eio},
      {"erase", FileOp::Erase, EACCES,
       [](Folder& f) { platform::CheckDos(f.files.Erase("C:\\LIST.OLD"), kPlace); },
       DosError::AccessDenied, "erase|/b/LIST.old|||" + std::to_string(EACCES)},
      {"link", FileOp::Link, EIO,
       [](Folder& f) {
         // Link answers with a HostResult, zero for success, and not with a DosError, so the case
         // converts and raises it without CheckDos. The new name is expected as the path and the
         // existing file as the path it came from.
         const platform::HostResult linked = f.files.Link("/b/LIST", "/b/LIST.bak");
         if (linked != 0)
           platform::RaiseRunTimeError(linked.AsDosError(DosError::AccessDenied), kPlace);
       },
       DosError::AccessDenied, "link|/b/LIST.bak|/b/LIST||" + eio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A fresh folder for each case keeps one case's fault and changed files out of the next.
    Folder folder;
    folder.host.FailEvery(c.op, c.err);
    try {
      c.run(folder);
      // ADD_FAILURE lets the remaining cases run, where FAIL would leave the whole test.
      ADD_FAILURE() << "no run-time error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.number);
      EXPECT_EQ(Carried(error), c.carried);
    }
  }
}

// The calls by a pinned directory's descriptor name the file by the directory's path.
TEST(RaisedError, ACallInAPinnedDirectoryCarriesThePathsOfItsNames) {
  // No errno or DOS number here: every case fails with EIO, and only the carried text is compared.
  struct AtCase {
    const char* kind;
    FileOp op;
    std::function<void(Folder&, const platform::PinnedName&)> run;
    std::string carried;
  };
  const std::string eio = std::to_string(EIO);
  const std::vector<AtCase> cases = {
      {"rename", FileOp::Rename,
       [](Folder& f, const platform::PinnedName& list) {
         platform::CheckDos(f.files.RenameAt(list, "LIST.old", "LIST"), kPlace);
       },
       "rename|/b/LIST|/b/LIST.old||" + eio},
      {"erase", FileOp::Erase,
       [](Folder& f, const platform::PinnedName& list) {
         platform::CheckDos(f.files.EraseAt(list, "LIST.old"), kPlace);
       },
       "erase|/b/LIST.old|||" + eio},
      {"sync", FileOp::SyncDirectory,
       [](Folder& f, const platform::PinnedName& list) {
         platform::CheckDos(f.files.SyncDirectoryAt(list), kPlace);
       },
       "sync|/b|||" + eio},
      {"link", FileOp::Link,
       [](Folder& f, const platform::PinnedName& list) {
         // The pinned name is passed twice, first as the file to link and then for the directory
         // in which LIST.bak is to be made.
         const platform::HostResult linked = f.files.LinkAt(list, list, "LIST.bak");
         if (linked != 0)
           platform::RaiseRunTimeError(linked.AsDosError(DosError::AccessDenied), kPlace);
       },
       "link|/b/LIST.bak|/b/LIST||" + eio},
      {"create", FileOp::Create,
       [](Folder& f, const platform::PinnedName& list) {
         DosFile file;
         // The DOS name is handed over with the call, yet the expected text has none: the create
         // failed, so no file was opened under that name.
         const platform::HostResult made =
             f.files.CreateNewAt(list, ".LIST.new", &file, "C:\\LIST");
         if (made != 0)
           platform::RaiseRunTimeError(made.AsDosError(DosError::AccessDenied), kPlace);
       },
       "create|/b/.LIST.new|||" + eio},
  };
  for (const AtCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Folder folder;
    platform::PinnedName list;
    // Pinned before the fault is set, so that only the call under test can fail. Without the pin
    // the case would mean nothing, hence the ASSERT.
    ASSERT_EQ(platform::PinName(folder.host, "/b/LIST", &list), 0);
    folder.host.FailEvery(c.op, EIO);
    try {
      c.run(folder, list);
      ADD_FAILURE() << "no run-time error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(Carried(error), c.carried);
    }
  }
}

// A write that stores nothing without an error is a full disk: the error carries the
// write with no errno, as the explanation tells it.
TEST(RaisedError, AWriteThatStoresNothingCarriesTheWriteWithoutAnErrno) {
  Folder folder;
  platform::TextWriter writer(folder.files);
  ASSERT_EQ(writer.Create("C:\\MAIN"), DosError::None);
  writer.WriteLine("a line");
  // Calls() is the number of host calls so far, so one more is the next call: after 3 calls, the
  // 4th stores nothing. This must come after WriteLine, and it relies on the line still being
  // held, so that Close's first host call is the write.
  folder.host.ShortWriteAt(folder.host.Calls() + 1);
  try {
    writer.Close();
    FAIL() << "no run-time error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), DosError::DiskWriteError);
    EXPECT_EQ(Carried(error), "write|/b/MAIN||C:\\MAIN|0");
  }
}

// A commit whose sync fails and whose close then fails too raises the sync's error: the
// error keeps its own call, not the last one the file layer noted.
TEST(RaisedError, KeepsItsOwnCallWhenALaterCallFailsToo) {
  Folder folder;
  platform::CommitBatch batch(folder.files);
  platform::Replacement replacement;
  ASSERT_EQ(platform::CreateReplacement(folder.files, "/b/LIST", &replacement), DosError::None);
  // Copied before the move below, since the moved-from replacement can't be relied on to keep its
  // path, and the name is made anew for each replacement.
  const std::string newPath = replacement.newPath;
  batch.Add(std::move(replacement), 0, "/b/LIST.old");
  folder.host.FailEvery(FileOp::Sync, EIO);
  // A different errno from the sync's, so that the two failures can't be mistaken for each other.
  folder.host.FailEvery(FileOp::Close, EBADF);
  try {
    batch.Commit();
    FAIL() << "no run-time error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(Carried(error), "sync|" + newPath + "|||" + std::to_string(EIO));
    // Shows that the close really was tried and failed after the sync. Without this check the test
    // would also pass if no later failure had happened.
    const HostFailure* last = folder.files.Failure().LastHostFailure();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->call, "close");
  }
}

// The explanation on standard error tells the call the error carries.
TEST(RaisedError, TheExplanationTellsTheCallTheErrorCarries) {
  Folder folder;
  platform::Screen screen;
  platform::BiosVideo bios(screen);
  platform::CapturedOutput output;
  // The platform has DOS files of its own over the same fault host, so faults set through the
  // folder reach the body's calls.
  platform::Platform run(
      folder.host, platform::Environment(std::map<std::string, std::string>{{"DOSDRIVE_C", "/b"}}),
      screen, bios, output, "/b");
  // RunBody turns the body's run-time error into an exit code and an explanation, so nothing is
  // caught here.
  const int code = platform::RunBody(
      [&folder](const platform::CommandLine&, platform::Platform& p) -> int {
        platform::CommitBatch batch(p.files);
        platform::Replacement replacement;
        // CheckDos and not ASSERT_EQ, because the gtest ASSERT macros return without a value and
        // this lambda returns an int.
        platform::CheckDos(platform::CreateReplacement(p.files, "/b/LIST", &replacement), kPlace);
        batch.Add(std::move(replacement), 0, "/b/LIST.old");
        // Set only once the replacement exists, so that the commit is what fails.
        folder.host.FailEvery(FileOp::Sync, EIO);
        folder.host.FailEvery(FileOp::Close, EBADF);
        batch.Commit();
        // Reached only if the commit raises nothing; the 0 then fails the check of the code below.
        return 0;
      },
      platform::CommandLine(), run);
  EXPECT_EQ(code, 101);
  const std::string& said = run.diagnostics.Captured();
  // "Input/output error" is the C library's text for EIO. The output is printed on a mismatch.
  EXPECT_NE(said.find("sync failed: Input/output error"), std::string::npos) << said;
  EXPECT_EQ(said.find("close failed"), std::string::npos) << said;
}

// An error DOS raises by its own rules, with no host call failing, carries none.
TEST(RaisedError, ARefusalByTheDosRulesCarriesNoHostCall) {
  Folder folder;
  // Changed in the memory files directly, with no fault set, so the refusal has only the file's
  // read-only state to come from.
  folder.memory.SetWritable("/b/LIST", false);
  DosFile file;
  try {
    platform::CheckDos(folder.files.Open("C:\\LIST", platform::OpenAccess::ReadWrite, &file),
                       kPlace);
    FAIL() << "no run-time error";
  } catch (const RunTimeError& error) {
    // The same number as an open the host fails with EACCES, so only the missing host failure
    // tells the two apart.
    EXPECT_EQ(error.Number(), DosError::AccessDenied);
    EXPECT_EQ(error.Failure(), nullptr);
  }
}

}  // namespace
