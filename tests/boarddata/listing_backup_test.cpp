// A listing's backup made as a copy: the result codes the walks stop by, a copy that is
// complete and on disk before it takes the backup's name, a full disk, the failures that
// stop the run, and one directory read per backup.
#include "boarddata/listing_backup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dosfs/block_copy.h"
#include "platform/dosfs/dos_error.h"
#include "platform/host/host_files.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/strings.h"
#include "tests/support/temp_dir.h"

namespace boarddata {
namespace {

using platform::DosError;
using testsupport::Bytes;
using testsupport::FileOp;

class ListingBackupTest : public ::testing::Test {
 protected:
  ListingBackup Copy(std::string_view listing, std::string_view backup,
                     BackupKind kind = BackupKind::Copy) {
    return MakeListingBackup(test_.platform.files, listing, backup, kind);
  }
  // The run-time error a copy raises.
  std::optional<platform::RunTimeError> CopyFails(std::string_view listing,
                                                  std::string_view backup) {
    try {
      // Only the run-time error is looked at here.
      static_cast<void>(Copy(listing, backup));
    } catch (const platform::RunTimeError& error) {
      return error;
    }
    return std::nullopt;
  }
  std::vector<std::string> Names(const std::string& relative) const {
    return dir_.files.Names(dir_.Join(relative));
  }

  testsupport::MemoryDir dir_{"/board"};
  testsupport::FaultyHostFiles host_{dir_.files};
  testsupport::TestPlatform test_{dir_, 25, {}, host_};
};

TEST_F(ListingBackupTest, ACopyIsWholeAndOnDiskBeforeItTakesTheBackupsName) {
  // Sizes around the copy's block, an empty listing included. The first backup is
  // new, each later one replaces the one before, once a longer one of an earlier run.
  constexpr std::size_t kBlock = platform::kCopyBlockSize;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{5000}, kBlock + 1, 3 * kBlock + 100, std::size_t{1}}) {
    const std::string bytes = Bytes(size);
    dir_.WriteFile("PCB/DIR1", bytes);
    if (size == 3 * kBlock + 100) dir_.WriteFile("PCB/DIR1.old", std::string(4 * kBlock, 'x'));
    host_.log.clear();
    const ListingBackup made = Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old");
    EXPECT_EQ(made.result, CopyResult::Complete) << size;
    EXPECT_FALSE(made.linked) << size;
    EXPECT_FALSE(made.kept) << size;
    EXPECT_EQ(made.backupPath, "/board/PCB/DIR1.old") << size;
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1.old") == bytes) << size;
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1") == bytes) << size;
    // The data and the name reached the disk, in that order: the new file is synced,
    // renamed over the backup's name, then the directory is synced.
    EXPECT_TRUE(dir_.files.BytesOnDisk(dir_.Join("PCB/DIR1.old")) == bytes) << size;
    const int synced = host_.Find(FileOp::Sync, ".lstnew");
    const int renamed = host_.Find(FileOp::Rename, "/PCB/DIR1.old");
    const int directorySynced = host_.Find(FileOp::SyncDirectory, "/PCB");
    ASSERT_GE(synced, 0) << size;
    EXPECT_LT(synced, renamed) << size;
    EXPECT_LT(renamed, directorySynced) << size;
    EXPECT_EQ(Names("PCB"), (std::vector<std::string>{"DIR1", "DIR1.old"})) << size;
    EXPECT_EQ(dir_.files.OpenDescriptors(), 0u) << size;
  }
}

// A copy is readable by whom the listing is, no one else: it gets the listing's owner,
// group and mode, and where those cannot be given, the listing's mode for its owner alone.
TEST_F(ListingBackupTest, ACopyGetsTheListingsOwnerGroupAndMode) {
  dir_.files.newOwner = 7;
  dir_.files.newGroup = 8;
  dir_.WriteFile("PCB/DIR1", "the listing\r\n");
  dir_.files.newOwner = 1000;
  dir_.files.newGroup = 1000;
  for (const bool ownerGiven : {true, false}) {
    SCOPED_TRACE(ownerGiven ? "the owner can be given" : "the owner cannot be given");
    // The first attempt of this copy: to give the listing's owner.
    if (!ownerGiven)
      host_.FailAt(FileOp::SetOwnership, host_.Calls(FileOp::SetOwnership) + 1, EPERM);
    const ListingBackup made = Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old");
    ASSERT_EQ(made.result, CopyResult::Complete);
    platform::HostFileStatus status;
    ASSERT_EQ(dir_.files.Status(dir_.Join("PCB/DIR1.old"), &status), 0);
    EXPECT_EQ(status.owner, ownerGiven ? 7u : 1000u);
    EXPECT_EQ(status.group, ownerGiven ? 8u : 1000u);
    // Without the listing's group the copy keeps none of the group's bits: its group's
    // members are not the listing's.
    EXPECT_EQ(status.mode, ownerGiven ? 0644u : 0604u);
  }
}

TEST_F(ListingBackupTest, EqualNamesDoNothing) {
  dir_.WriteFile("PCB/DIR1", "listing");
  EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1").result, CopyResult::SameName);
  EXPECT_EQ(Copy("", "").result, CopyResult::SameName);
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), "listing");
}

TEST_F(ListingBackupTest, NamesOfTheListingsOwnFileInOtherSpellingsDoNothing) {
  // Letter case counts for the comparison of names, but a DOS name finds the file in any
  // case: the backup would be the listing itself, which the walk then erases.
  const std::string listing = "HEADER\r\nGAME.ZIP  4096  01-02-93  A game\r\n";
  dir_.WriteFile("PCB/DIR1", listing);
  for (BackupKind kind : {BackupKind::Copy, BackupKind::LinkWherePossible}) {
    for (const char* backup : {"c:\\pcb\\dir1", "C:/PCB/DIR1"}) {
      EXPECT_EQ(Copy("C:\\PCB\\DIR1", backup, kind).result, CopyResult::SameName) << backup;
      EXPECT_EQ(dir_.files.OpenDescriptors(), 0u) << backup;
    }
  }
  EXPECT_TRUE(host_.Paths(FileOp::Create).empty());
  EXPECT_TRUE(host_.Paths(FileOp::Link).empty());
  EXPECT_TRUE(host_.Paths(FileOp::Rename).empty());
  EXPECT_EQ(Names("PCB"), std::vector<std::string>{"DIR1"});
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), listing);
}

TEST_F(ListingBackupTest, AListingThatCannotBeOpenedForReadingAndWriting) {
  dir_.files.AddFile(dir_.Join("PCB/READONLY"), "listing", /*writable=*/false);
  for (const char* listing :
       {"C:\\PCB\\MISSING", "C:\\NODIR\\DIR1", "C:\\PCB\\READONLY", "", "      "}) {
    EXPECT_EQ(Copy(listing, "C:\\PCB\\TARGET.old").result, CopyResult::SourceNotOpened) << listing;
  }
  EXPECT_TRUE(host_.Paths(FileOp::Create).empty());
  EXPECT_EQ(Names("PCB"), std::vector<std::string>{"READONLY"});
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

TEST_F(ListingBackupTest, ABackupThatCannotBeMadeLeavesTheListingAndNoNewFile) {
  dir_.WriteFile("PCB/DIR1", "listing");
  dir_.MakeDirectory("PCB/DIRECTORY.old");  // the copy cannot be renamed over a directory
  dir_.MakeDirectory("PCB/RO");
  dir_.files.SetWritable(dir_.Join("PCB/RO"), false);  // no file can be created in it
  for (const char* backup :
       {"C:\\NODIR\\DIR1.old", "", "   ", "C:\\PCB\\DIRECTORY.old", "C:\\PCB\\RO\\DIR1.old"}) {
    EXPECT_EQ(Copy("C:\\PCB\\DIR1", backup).result, CopyResult::TargetNotCreated) << backup;
    EXPECT_EQ(dir_.files.OpenDescriptors(), 0u) << backup;  // the listing was closed again
  }
  EXPECT_EQ(Names("PCB"), (std::vector<std::string>{"DIR1", "DIRECTORY.old", "RO"}));
  EXPECT_TRUE(Names("PCB/DIRECTORY.old").empty());
  EXPECT_TRUE(Names("PCB/RO").empty());
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), "listing");
}

TEST_F(ListingBackupTest, AFullDiskLeavesTheShortCopyUnderTheBackupsName) {
  const std::string bytes = Bytes(3 * platform::kCopyBlockSize + 100);
  dir_.WriteFile("PCB/DIR1", bytes);
  for (int err : {ENOSPC, EDQUOT, EFBIG}) {
    // The second block does not fit.
    host_.FailAt(FileOp::Write, host_.Calls(FileOp::Write) + 2, err);
    EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old").result, CopyResult::ShortCopy) << err;
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1.old") == bytes.substr(0, platform::kCopyBlockSize)) << err;
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1") == bytes) << err;
    EXPECT_EQ(Names("PCB"), (std::vector<std::string>{"DIR1", "DIR1.old"})) << err;
    EXPECT_EQ(dir_.files.OpenDescriptors(), 0u) << err;
    host_.FailAt(FileOp::Write, 0, 0);
  }
}

TEST_F(ListingBackupTest, FailuresStopTheRunAtTheirPlaces) {
  static constexpr struct {
    const char* what;
    FileOp op;
    bool every;  // else the second call of the kind fails
    DosError number;
    std::uint16_t offset;  // the place is 000C:offset
    bool backupStands;     // the backup has its name when the error is raised
  } kCases[] = {
      {"read", FileOp::Read, false, DosError::DiskReadError, 0x0010, false},
      {"write", FileOp::Write, false, DosError::DiskWriteError, 0x0020, false},
      {"sync", FileOp::Sync, true, DosError::DiskWriteError, 0x0030, false},
      {"close", FileOp::Close, true, DosError::DiskWriteError, 0x0040, false},
      {"directory sync", FileOp::SyncDirectory, true, DosError::DiskWriteError, 0x0030, true},
  };
  for (const auto& c : kCases) {
    // Each case a run of its own on a board made anew: the directories the run before
    // kept open go with it.
    test_.platform.files.LetGoOfHeldDirectories();
    dir_.files.RemoveAll(dir_.Join("PCB"));
    dir_.WriteFile("PCB/DIR1", Bytes(platform::kCopyBlockSize + 34464));
    if (c.every)
      host_.FailEvery(c.op, EIO);
    else
      host_.FailAt(c.op, host_.Calls(c.op) + 2, EIO);
    const std::optional<platform::RunTimeError> error =
        CopyFails("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old");
    host_.FailEvery(c.op, 0);
    host_.FailAt(c.op, 0, 0);
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->Number(), c.number) << c.what;
    EXPECT_EQ(error->Place().segment, 0x000C) << c.what;
    EXPECT_EQ(error->Place().offset, c.offset) << c.what;
    EXPECT_EQ(dir_.files.OpenDescriptors(), 0u) << c.what;
    // The new file goes with the error; the listing stays as it was.
    const std::vector<std::string> left = c.backupStands
                                              ? std::vector<std::string>{"DIR1", "DIR1.old"}
                                              : std::vector<std::string>{"DIR1"};
    EXPECT_EQ(Names("PCB"), left) << c.what;
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1") == Bytes(platform::kCopyBlockSize + 34464)) << c.what;
  }
}

// A linked backup: the link takes the backup's name straight where it is free, a new
// name beside it renamed over it where the name is taken (also when it is taken after
// the look by its path, so that the straight link fails); either way the old content is
// then read from the listing's file, open since before the link, with no second open.
TEST_F(ListingBackupTest, ALinkTakesAFreeBackupNameStraightAndItsContentStaysOpen) {
  static constexpr struct {
    const char* what;
    bool existing;     // a backup of an earlier run stands there
    bool takenAtLink;  // the name is taken when the link is made
    bool renamed;      // the link got a new name, renamed over the backup's
  } kCases[] = {
      {"a free name", false, false, false},
      {"an earlier run's backup", true, false, true},
      {"a name taken after the look by its path", false, true, true},
  };
  // Each case on a listing of its own name: the run knows the names it looked at as it
  // first saw them, and the files are made anew behind its back between the cases.
  int number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = "DIR" + std::to_string(++number);
    const std::string dosName = "C:\\PCB\\" + name;
    // The directory stays: the run holds it open.
    for (const std::string& file : Names("PCB")) dir_.files.RemoveAll(dir_.Join("PCB/" + file));
    const std::string listing = "Banner\r\n" + testsupport::Entries(1, 100);
    dir_.WriteFile("PCB/" + name, listing);
    if (c.existing) dir_.WriteFile("PCB/" + name + ".old", "stale\r\n");
    bool taken = false;
    host_.fault = [&](const testsupport::FileCall& call) {
      if (!c.takenAtLink || taken || call.op != FileOp::Link) return 0;
      taken = call.path == "/board/PCB/" + name + ".old";
      if (!taken) return 0;
      dir_.WriteFile("PCB/" + name + ".old", "made meanwhile\r\n");
      return EEXIST;
    };
    host_.log.clear();
    ListingBackup made = Copy(dosName, dosName + ".old", BackupKind::LinkWherePossible);
    host_.fault = nullptr;
    ASSERT_EQ(made.result, CopyResult::Complete);
    EXPECT_TRUE(made.linked);
    EXPECT_EQ(dir_.ReadFile("PCB/" + name + ".old"), listing);
    EXPECT_EQ(Names("PCB"), (std::vector<std::string>{name, name + ".old"}));
    const std::vector<std::string> links = host_.Paths(FileOp::Link);
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(links.back() == "/board/PCB/" + name + ".old", !c.renamed);
    EXPECT_EQ(host_.Paths(FileOp::Rename),
              c.renamed ? std::vector<std::string>{"/board/PCB/" + name + ".old"}
                        : std::vector<std::string>{});
    // The listing's file stays open for the old content, and is read without another open.
    EXPECT_EQ(dir_.files.OpenDescriptors(), 1u);
    const std::size_t opens = host_.Paths(FileOp::Open).size();
    platform::TextReader reader(test_.platform.files);
    ASSERT_EQ(OpenOldContent(test_.platform.files, made, reader, dosName + ".old"), DosError::None);
    EXPECT_EQ(host_.Paths(FileOp::Open).size(), opens);
    EXPECT_EQ(reader.ReadLine(80), "Banner");
    EXPECT_EQ(reader.File().DosName(), dosName + ".old");
    reader.Close();
    // A second reading opens the backup by its name.
    ASSERT_EQ(OpenOldContent(test_.platform.files, made, reader, dosName + ".old"), DosError::None);
    EXPECT_EQ(host_.Paths(FileOp::Open).size(), opens + 1);
    EXPECT_EQ(reader.ReadLine(80), "Banner");
    reader.Close();
    EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
  }
}

// A file-size limit on a real file system: the write that passes it stores less and the
// copy is short, as on a full disk.
TEST(ListingBackupOnDisk, ARealFileSizeLimitGivesAShortCopy) {
  testsupport::TempDir dir;
  testsupport::TestPlatform test(dir);
  const std::string bytes = Bytes(100000);
  dir.WriteFile("PCB/DIR1", bytes);
  // The limit is set in a child, so this process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{70000, 70000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
    try {
      _exit(static_cast<int>(MakeListingBackup(test.platform.files, "C:\\PCB\\DIR1",
                                               "C:\\PCB\\DIR1.old", BackupKind::Copy)
                                 .result));
    } catch (...) {
      _exit(91);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(CopyResult::ShortCopy));
  EXPECT_TRUE(dir.ReadFile("PCB/DIR1.old") == bytes.substr(0, 70000));
  EXPECT_TRUE(dir.ReadFile("PCB/DIR1") == bytes);
}

// Counts the directory reads and passes everything on.
class CountedListings : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override {
    ++listings;
    return HostFilesWrapper::ListDirectory(directory, names);
  }
  int listings = 0;
};

// A backup resolves its name once, and the directory that holds the listings and their
// backups is read at most once for the whole run, however many entries it has: the
// backups the run makes are known without reading it again.
class BackupLookupTest : public ::testing::Test {
 protected:
  testsupport::MemoryDir dir_{"/board"};
  CountedListings host_{dir_.files};
  testsupport::TestPlatform test_{dir_, 25, {}, host_};
};

TEST_F(BackupLookupTest, HundredsOfListingsAreBackedUpWithOneDirectoryReadEach) {
  constexpr int kListings = 300;
  for (int n = 1; n <= kListings; ++n) {
    dir_.WriteFile("PCB/DIR" + std::to_string(n), "listing " + std::to_string(n));
    // Every third backup is there from an earlier run, spelled as the backup names it.
    if (n % 3 == 0) dir_.WriteFile("PCB/DIR" + std::to_string(n) + ".old", "old");
  }
  for (int n = 1; n <= kListings; ++n) {
    const std::string name = "C:\\PCB\\DIR" + std::to_string(n);
    ASSERT_EQ(MakeListingBackup(test_.platform.files, name, name + ".old", BackupKind::Copy).result,
              CopyResult::Complete)
        << n;
    // The first missing backup reads the directory; every later one is looked for in
    // what the run knows of it.
    EXPECT_EQ(host_.listings, 1) << n;
    EXPECT_EQ(dir_.ReadFile("PCB/DIR" + std::to_string(n) + ".old"),
              "listing " + std::to_string(n));
  }
  EXPECT_EQ(dir_.files.Names("/board/PCB").size(), 2u * kListings);
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

TEST_F(BackupLookupTest, TheOneResolutionKeepsAnExistingSpelling) {
  dir_.WriteFile("PCB/DIR1", "listing");
  dir_.WriteFile("PCB/dir1.OLD", "old backup");
  ASSERT_EQ(MakeListingBackup(test_.platform.files, "C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old",
                              BackupKind::Copy)
                .result,
            CopyResult::Complete);
  EXPECT_EQ(host_.listings, 1);
  EXPECT_EQ(dir_.ReadFile("PCB/dir1.OLD"), "listing");
  EXPECT_EQ(dir_.files.Names("/board/PCB"), (std::vector<std::string>{"DIR1", "dir1.OLD"}));
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

}  // namespace
}  // namespace boarddata
