// What the failure context notes of the host's failures (each call, its host path and the
// DOS name of the open file it was on), and the lines and hints a run-time error is
// explained with.
#include "platform/dosfs/failure_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dosfs/dos_file.h"
#include "platform/process/diagnostics.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DosError;
using platform::DosFile;
using platform::FailureContext;
using platform::HostFailure;
using platform::NameCall;
using testsupport::FileOp;

// The file layer notes each failed host call in its failure context, for the failures
// that are dealt with rather than raised.
class NotedFailureTest : public testing::Test {
 protected:
  NotedFailureTest()
      : files_(host_, platform::Environment({{"DOSDRIVE_C", dir_.Path()}}), dir_.Path()) {}

  // The failure noted last, as "call|path|DOS name|errno".
  std::string Noted() const {
    const HostFailure* failure = files_.Failure().LastHostFailure();
    if (failure == nullptr) return "none";
    return failure->call + "|" + failure->path + "|" + failure->dosName + "|" +
           std::to_string(failure->err);
  }

  testsupport::TempDir dir_;
  testsupport::FaultyHostFiles host_;
  platform::DosFiles files_;
};

TEST_F(NotedFailureTest, ACallOnAnOpenFileNamesItsDosNameAndHostPath) {
  DosFile file;
  ASSERT_EQ(files_.Create("C:\\out.txt", &file), DosError::None);
  host_.FailAt(FileOp::Write, 1, EFBIG);
  const platform::WriteOutcome written = files_.Write(file, "abc", 3);
  EXPECT_TRUE(written.diskFull);
  EXPECT_EQ(Noted(), "write|" + dir_.Join("out.txt") + "|C:\\out.txt|" + std::to_string(EFBIG));
  host_.FailAt(FileOp::Close, 1, EIO);
  EXPECT_EQ(files_.Close(file), DosError::DiskWriteError);
  EXPECT_EQ(Noted(), "close|" + dir_.Join("out.txt") + "|C:\\out.txt|" + std::to_string(EIO));

  // A new file beside a listing stands for the listing.
  dir_.WriteFile("LIST", "x");
  ASSERT_EQ(files_.CreateNewHostPath(dir_.Join(".LIST.1-1.lstnew"), &file, "C:\\LIST"), 0);
  host_.FailAt(FileOp::Sync, 1, EIO);
  EXPECT_EQ(files_.Sync(file), DosError::DiskWriteError);
  EXPECT_EQ(Noted(), "sync|" + dir_.Join(".LIST.1-1.lstnew") + "|C:\\LIST|" + std::to_string(EIO));
  EXPECT_EQ(files_.Close(file), DosError::None);

  // A descriptor used again after a close does not keep the old file's name.
  ASSERT_EQ(files_.OpenHostPath(dir_.Join("LIST"), &file), DosError::None);
  host_.FailAt(FileOp::Read, 1, EIO);
  char byte;
  std::size_t got = 0;
  EXPECT_EQ(files_.Read(file, &byte, 1, &got), DosError::DiskReadError);
  EXPECT_EQ(Noted(), "read|" + dir_.Join("LIST") + "||" + std::to_string(EIO));
  EXPECT_EQ(files_.Close(file), DosError::None);
}

TEST_F(NotedFailureTest, EveryCallOnAPathThatCanFailIsNoted) {
  dir_.WriteFile("LIST", "x");
  const std::string list = dir_.Join("LIST");
  const std::string fresh = dir_.Join(".LIST.1-1.lstnew");
  DosFile file;
  host_.FailAt(FileOp::Create, 1, EACCES);
  EXPECT_EQ(files_.CreateNewHostPath(fresh, &file, "C:\\LIST"), EACCES);
  EXPECT_EQ(Noted(), "create|" + fresh + "||" + std::to_string(EACCES));
  host_.FailAt(FileOp::Link, 1, EACCES);
  EXPECT_EQ(files_.Link(list, fresh), EACCES);
  EXPECT_EQ(Noted(), "link|" + fresh + "||" + std::to_string(EACCES));
  host_.FailAt(FileOp::Rename, 1, EROFS);
  EXPECT_EQ(files_.Rename(fresh, list), DosError::AccessDenied);
  EXPECT_EQ(Noted(), "rename|" + list + "||" + std::to_string(EROFS));
  host_.FailAt(FileOp::Open, 1, EACCES);
  EXPECT_EQ(files_.Open("C:\\LIST", platform::OpenAccess::ReadWrite, &file),
            DosError::AccessDenied);
  EXPECT_EQ(Noted(), "open for writing|" + list + "||" + std::to_string(EACCES));
  // The next call on a name starts afresh.
  EXPECT_EQ(files_.Open("C:\\LIST", platform::OpenAccess::Read, &file), DosError::None);
  EXPECT_EQ(Noted(), "none");
  EXPECT_EQ(files_.Close(file), DosError::None);
}

// The host refuses what is no regular file as access denied; the reason noted says what
// the name is, so that no hint about permissions follows.
TEST_F(NotedFailureTest, ANameThatIsNoRegularFileIsNotedAsSuch) {
  ASSERT_EQ(::mkfifo(dir_.Join("FIFO").c_str(), 0666), 0);
  DosFile file;
  EXPECT_EQ(files_.Open("C:\\FIFO", platform::OpenAccess::ReadWrite, &file),
            DosError::AccessDenied);
  EXPECT_EQ(Noted(), "open for writing|" + dir_.Join("FIFO") + "||" +
                         std::to_string(platform::kNotRegularFile));
  EXPECT_EQ(platform::SystemReason(platform::kNotRegularFile), "not a regular file");
  EXPECT_FALSE(platform::CauseHint(*files_.Failure().LastHostFailure()));
  EXPECT_EQ(files_.Create("C:\\FIFO", &file), DosError::AccessDenied);
  EXPECT_EQ(Noted(),
            "create|" + dir_.Join("FIFO") + "||" + std::to_string(platform::kNotRegularFile));
}

// Places as the programs describe them: the write of a listing, whose fix is about making
// room, and the create of a file on a DOS name.
constexpr platform::ErrorPlaceInfo kWriteListing{
    .place = {0x0002, 0x0050},
    .doing = "writing a listing",
    .fix =
        "make room on the disk or raise the file-size limit and run again: the listing is "
        "untouched",
    .fixMakesRoom = true};
constexpr platform::ErrorPlaceInfo kCreateMainListing{
    .place = {0x0014, 0x0010},
    .doing = "creating the main directory listing (line 30 of the conference record)",
    .fix = "fix line 30 of the conference record or create its directory",
    .onName = true};

TEST(RunTimeErrorLines, AFailedWriteNamesTheFileByItsDosNameAndHostPath) {
  FailureContext context;
  context.BeginNameCall(NameCall::Open, "AreaHdr.txt");
  context.HostFailed({"write", "/b/PCB/MAIN/.DIR1.7-1.lstnew", EFBIG, "C:\\PCB\\MAIN\\DIR1"});
  EXPECT_EQ(platform::RunTimeErrorLines(DosError::DiskWriteError, kWriteListing, context, ""),
            (std::vector<std::string>{
                "writing a listing: C:\\PCB\\MAIN\\DIR1 (/b/PCB/MAIN/.DIR1.7-1.lstnew): write "
                "failed: File too large (run-time error 101 at 0002:0050: disk write error)",
                "hint: make room on the disk or raise the file-size limit and run again: the "
                "listing is untouched"}));
}

TEST(RunTimeErrorLines, TheHintFollowsTheCause) {
  const std::string explanation = "C:\\PCB\\MAIN\\DIR (/b/PCB/MAIN/DIR)";
  const struct {
    const char* name;
    DosError number;
    bool hostFailed;
    HostFailure failure;
    const char* hint;  // what the hint line starts with
  } kCases[] = {
      {"a missing directory",
       DosError::PathNotFound,
       false,
       {},
       "hint: fix line 30 of the conference record or create its directory"},
      {"a directory the user may not write",
       DosError::AccessDenied,
       true,
       {"create", "/b/PCB/MAIN/.DIR.7-2.lstnew", EACCES},
       "hint: the directory /b/PCB/MAIN is not writable by the user running the program ("},
      {"a read-only file system",
       DosError::AccessDenied,
       true,
       {"create", "/b/PCB/MAIN/.DIR.7-2.lstnew", EROFS},
       "hint: the file system that holds /b/PCB/MAIN is mounted read-only: remount it "
       "read-write"},
      {"a read-only main listing",
       DosError::AccessDenied,
       false,
       {},
       "hint: DOS writes no directory and no file without a write permission bit"},
  };
  for (const auto& c : kCases) {
    FailureContext context;
    context.BeginNameCall(NameCall::Create, "C:\\PCB\\MAIN\\DIR");
    if (c.hostFailed) context.HostFailed(c.failure);
    const std::vector<std::string> lines =
        platform::RunTimeErrorLines(c.number, kCreateMainListing, context, explanation);
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_TRUE(lines[1].starts_with(c.hint)) << c.name << ": " << lines[1];
    if (c.hostFailed) {
      EXPECT_NE(lines[0].find(explanation + ": " + platform::SystemReason(c.failure.err) +
                              " (run-time error 5 at 0014:0010: access denied)"),
                std::string::npos)
          << lines[0];
    }
  }
}

TEST(CauseHint, OnlyForAccessDeniedAReadOnlyFileSystemAFullDiskAndAnIoError) {
  EXPECT_FALSE(platform::CauseHint({"create", "/b/x", ENOENT}));
  EXPECT_FALSE(platform::CauseHint({"read", "/b/x", EACCES}));
  EXPECT_FALSE(platform::CauseHint({"rename", "/b/x", EXDEV}));
  const std::optional<std::string> reading = platform::CauseHint({"open", "/b/x", EACCES});
  ASSERT_TRUE(reading);
  EXPECT_TRUE(reading->starts_with("/b/x is not readable by the user running the program"))
      << *reading;
  const std::optional<std::string> writing =
      platform::CauseHint({"open for writing", "/b/x", EPERM});
  ASSERT_TRUE(writing);
  EXPECT_TRUE(writing->starts_with("/b/x is not writable by the user running the program"))
      << *writing;
  const std::optional<std::string> linking = platform::CauseHint({"link", "/b/.x.old.1-1", EACCES});
  ASSERT_TRUE(linking);
  EXPECT_TRUE(linking->starts_with("the directory /b is not writable")) << *linking;
}

// A read-only file system: the hint names what the run works on in the words it is given.
TEST(CauseHint, AReadOnlyFileSystemNamesWhatTheRunWorksOn) {
  const platform::HostFailure failure{"create", "/b/PCB/DIR", EROFS};
  EXPECT_EQ(platform::CauseHint(failure),
            "the file system that holds /b/PCB is mounted read-only: remount it read-write, or "
            "keep the files on a writable one");
  EXPECT_EQ(platform::CauseHint(failure, {.work = "the board", .workUser = "the board's user"}),
            "the file system that holds /b/PCB is mounted read-only: remount it read-write, or "
            "keep the board on a writable one");
}

// A full disk, a quota, the file-size limit and an I/O error name what is full or
// failing, for the directory where the call changes a directory.
TEST(CauseHint, AFullDiskAQuotaAndAnIoErrorSayWhereAndWhat) {
  const struct {
    HostFailure failure;
    const char* hint;  // what it starts with
  } kCases[] = {
      {{"write", "/b/PCB/.DIR1.7-1.lstnew", ENOSPC},
       "the file system that holds /b/PCB/.DIR1.7-1.lstnew is full: make room on it and run "
       "again"},
      // A write that stored nothing without an error.
      {{"write", "/b/PCB/.DIR1.7-1.lstnew", 0}, "the file system that holds /b/PCB/.DIR1"},
      {{"rename", "/b/PCB/DIR1", ENOSPC},
       "the file system that holds /b/PCB is full: make room on it and run again"},
      {{"erase", "/b/PCB/DIR1.old", EDQUOT}, "the disk quota of the user running the program ("},
      {{"write", "/b/PCB/.DIR1.7-1.lstnew", EFBIG},
       "/b/PCB/.DIR1.7-1.lstnew would grow past the file-size limit of the process (ulimit "
       "-f)"},
      {{"sync", "/b/PCB", EIO},
       "an I/O error on the disk that holds /b/PCB: check the disk (the system's log tells "
       "more) and run again"},
      {{"rename", "/b/PCB/DIR1", EIO}, "an I/O error on the disk that holds /b/PCB:"},
  };
  for (const auto& c : kCases) {
    const std::optional<std::string> hint = platform::CauseHint(c.failure);
    ASSERT_TRUE(hint) << c.failure.call << " " << c.failure.err;
    EXPECT_TRUE(hint->starts_with(c.hint)) << *hint;
  }
  const std::optional<std::string> quota = platform::CauseHint({"erase", "/b/PCB/x", EDQUOT});
  ASSERT_TRUE(quota);
  EXPECT_NE(quota->find("on the file system that holds /b/PCB is used up: make room there or "
                        "raise the quota, and run again"),
            std::string::npos)
      << *quota;
}

// In a directory with the sticky bit (which /tmp has) only a file's owner, the
// directory's owner and root may rename or erase it: the directory is writable, so the
// hint names the bit and the owners instead.
TEST(CauseHint, ARefusalInAStickyDirectoryNamesTheBitAndTheOwners) {
  for (const char* call : {"rename", "erase"}) {
    HostFailure failure{call, "/b/PCB/.DIR1.7-1.lstnew", EPERM};
    failure.sticky = platform::StickyRefusal{"/b/PCB/.DIR1.7-1.lstnew", "/b/PCB", 4242, 4343};
    const std::optional<std::string> hint = platform::CauseHint(failure);
    ASSERT_TRUE(hint) << call;
    EXPECT_TRUE(
        hint->starts_with("the directory /b/PCB has the sticky bit (as /tmp has): only "
                          "the owner of a file, the directory's owner (uid 4343) and "
                          "root may rename or erase a file in it, and "
                          "/b/PCB/.DIR1.7-1.lstnew belongs to another user (uid 4242), not to the "
                          "user running the program ("))
        << *hint;
    EXPECT_TRUE(
        hint->ends_with("run the program as the file's owner, or have the directory's "
                        "owner remove the sticky bit (chmod -t)"))
        << *hint;
    EXPECT_EQ(hint->find("not writable"), std::string::npos) << *hint;
  }
}

// Two places whose fix is about something else than room, and one whose fix makes room.
constexpr platform::ErrorPlaceInfo kRenameOverListing{
    {0x000B, 0x0040},
    "renaming a listing's new file over the listing",
    "make the listing's directory writable"};
constexpr platform::ErrorPlaceInfo kEraseBackup{
    {0x000B, 0x0050},
    "erasing the backup of a rebuilt listing",
    "make the directory writable, then erase the .old by hand"};
constexpr platform::ErrorPlaceInfo kCopyForRewrite{
    .place = {0x000C, 0x0090},
    .doing = "copying a listing to its backup before it is rewritten in place",
    .fix =
        "make room on the disk for a copy of the listing and run again: the listing is "
        "untouched",
    .fixMakesRoom = true};

// A full disk gets the place's own fix where that is about making room (it says what
// stays safe), and the hint of its cause where the place's fix is about something else.
TEST(RunTimeErrorLines, AFullDiskGetsTheHintThatFitsThePlace) {
  const struct {
    const char* name;
    platform::ErrorPlaceInfo place;
    HostFailure failure;
    const char* hint;
  } kCases[] = {
      {"a rename on a full disk",
       kRenameOverListing,
       {"rename", "/b/PCB/DIR1", ENOSPC},
       "hint: the file system that holds /b/PCB is full: make room on it and run again"},
      {"an erase on an I/O error",
       kEraseBackup,
       {"erase", "/b/PCB/DIR1.old", EIO},
       "hint: an I/O error on the disk that holds /b/PCB: check the disk"},
      {"a refused rename",
       kRenameOverListing,
       {"rename", "/b/PCB/DIR1", EACCES},
       "hint: the directory /b/PCB is not writable by the user running the program ("},
      {"a short copy of the backup",
       kCopyForRewrite,
       {"write", "/b/PCB/.DIR1.old.7-1.lstnew", 0, "C:\\PCB\\DIR1.old"},
       "hint: make room on the disk for a copy of the listing and run again: the listing is "
       "untouched"},
      {"a listing written on a full disk",
       kWriteListing,
       {"write", "/b/PCB/.DIR1.7-1.lstnew", ENOSPC, "C:\\PCB\\DIR1"},
       "hint: make room on the disk or raise the file-size limit and run again: the listing "
       "is untouched"},
  };
  for (const auto& c : kCases) {
    FailureContext context;
    context.BeginNameCall(NameCall::Open, "C:\\PCB\\DIR1");
    context.HostFailed(c.failure);
    const std::vector<std::string> lines = platform::RunTimeErrorLines(
        platform::DosErrorFromErrno(c.failure.err, DosError::DiskWriteError), c.place, context, "");
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_TRUE(lines[1].starts_with(c.hint)) << c.name << ": " << lines[1];
  }
}

}  // namespace
