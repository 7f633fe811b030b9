/*
 * Runs CopyFile on real files in a temporary directory and checks both outcomes it can have: a
 * CopyResult it returns, or a RunTimeError it throws. The calls to the host pass through a layer
 * that logs them, counts open descriptors and can fail a chosen call, so a test checks the bytes
 * on disk together with the calls that put them there. Nearly every failure test ends by checking
 * that no descriptor stayed open.
 */
#include "boarddata/file_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/temp_dir.h"

namespace boarddata {
namespace {

using platform::DosError;

// Bytes of every value, in a pattern that does not repeat at block boundaries.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term shifts the pattern: i * 7 alone repeats every 256 bytes, so each 64 KiB block
  // would look like the one before. With it byte 0 is 0 and byte 65536 is 5 (65536 / 251 = 261,
  // low byte 5), so a block written twice or out of order shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class FileCopyTest : public ::testing::Test {
 protected:
  CopyResult Copy(std::string_view source, std::string_view target) {
    return CopyFile(test_.platform.files, source, target);
  }
  // Gives None whenever nothing is thrown, whatever CopyResult came back, so a failure reported as
  // a result code also reads as None here.
  DosError CopyFails(std::string_view source, std::string_view target) {
    try {
      // Only the run-time error is looked at here.
      static_cast<void>(Copy(source, target));
    } catch (const platform::RunTimeError& error) {
      return error.Number();
    }
    return DosError::None;
  }

  // The order of these members matters: test_ is built from dir_ and host_, so both must be
  // declared before it and outlive it.
  testsupport::TempDir dir_;
  testsupport::FaultyHostFiles host_;
  testsupport::TestPlatform test_{dir_, 25, {}, host_};
};

TEST_F(FileCopyTest, CopiesByteForByte) {
  // Sizes around the block of 64 KiB and the 2 KiB of old, an empty file included.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{2048}, std::size_t{5000}, std::size_t{65535},
        std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
    const std::string bytes = Bytes(size);
    dir_.WriteFile("PCB/DIR1", bytes);
    host_.log.clear();
    EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), CopyResult::Complete) << size;
    // Compared inside EXPECT_TRUE, so a mismatch prints the size and not up to 200000 bytes of
    // content.
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1.old") == bytes) << size;
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1") == bytes) << size;
    // The loop ends on a read that brings nothing.
    ASSERT_FALSE(host_.ReadSizes().empty());
    EXPECT_EQ(host_.ReadSizes().back(), 0u) << size;
    EXPECT_TRUE(host_.OpenDescriptors().empty()) << size;
  }
}

TEST_F(FileCopyTest, ReadsInBlocksOf64KiB) {
  dir_.WriteFile("PCB/DIR1", Bytes(150000));
  ASSERT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), CopyResult::Complete);
  // 150000 is two blocks of 65536 and a rest of 18928; the closing 0 is the read that finds the
  // end.
  EXPECT_EQ(host_.ReadSizes(), (std::vector<std::size_t>{65536, 65536, 18928, 0}));
}

TEST_F(FileCopyTest, ShortReadsDoNotEndTheCopy) {
  const std::string bytes = Bytes(10000);
  dir_.WriteFile("PCB/DIR1", bytes);
  // 10000 bytes now take ten reads of 999 and one of 10. A loop that took a read below its block
  // size for the end would stop after 999 bytes.
  host_.readChunk = 999;
  EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), CopyResult::Complete);
  EXPECT_TRUE(dir_.ReadFile("PCB/DIR1.old") == bytes);
}

TEST_F(FileCopyTest, BringsTheTargetToDiskBeforeReportingSuccess) {
  dir_.WriteFile("PCB/DIR1", "listing");
  ASSERT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), CopyResult::Complete);
  EXPECT_GE(host_.Calls(testsupport::FileOp::Sync), 1);
}

TEST_F(FileCopyTest, ExistingTargetIsReplaced) {
  dir_.WriteFile("PCB/DIR1", "short");
  // Longer than the new content, so a target opened without being emptied would keep a tail of x.
  dir_.WriteFile("PCB/DIR1.old", std::string(100000, 'x'));
  EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), CopyResult::Complete);
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1.old"), "short");
}

TEST_F(FileCopyTest, EqualNamesDoNothing) {
  dir_.WriteFile("PCB/DIR1", "listing");
  EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1"), CopyResult::SameName);
  EXPECT_TRUE(host_.Paths(testsupport::FileOp::Open).empty());
  EXPECT_TRUE(host_.Paths(testsupport::FileOp::Create).empty());
  // Two empty names are equal too, and give SameName rather than SourceNotOpened: the names are
  // compared before the source is opened.
  EXPECT_EQ(Copy("", ""), CopyResult::SameName);
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), "listing");
}

TEST_F(FileCopyTest, NamesOfOneFileInOtherSpellingsDoNothing) {
  // Letter case counts for the comparison of names, but a DOS name finds the file in any
  // case: creating the target would empty the source.
  dir_.WriteFile("PCB/DIR1", "listing");
  EXPECT_EQ(Copy("C:\\PCB\\DIR1", "c:\\pcb\\dir1"), CopyResult::SameName);
  EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:/PCB/DIR1"), CopyResult::SameName);
  // Opens are not checked here, unlike for equal names: finding out that two spellings lead to one
  // file may need the source open.
  EXPECT_TRUE(host_.Paths(testsupport::FileOp::Create).empty());
  EXPECT_TRUE(host_.OpenDescriptors().empty());
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), "listing");
}

TEST_F(FileCopyTest, SourceThatCannotBeOpened) {
  dir_.WriteFile("PCB/READONLY", "listing");
  // A source that can only be read is refused as well, so CopyFile needs write access to it.
  ASSERT_EQ(chmod(dir_.Join("PCB/READONLY").c_str(), 0444), 0);
  static constexpr const char* kSources[] = {"C:\\PCB\\MISSING", "C:\\NODIR\\DIR1",
                                             "C:\\PCB\\READONLY", "", "      "};
  for (const char* source : kSources) {
    EXPECT_EQ(Copy(source, "C:\\PCB\\TARGET.old"), CopyResult::SourceNotOpened) << source;
    EXPECT_FALSE(dir_.Exists("PCB/TARGET.old")) << source;
  }
  // The source is opened before the target is created, so a bad source name cannot empty an
  // existing target.
  EXPECT_TRUE(host_.Paths(testsupport::FileOp::Create).empty());
  EXPECT_TRUE(host_.OpenDescriptors().empty());
}

TEST_F(FileCopyTest, TargetThatCannotBeCreated) {
  dir_.WriteFile("PCB/DIR1", "listing");
  dir_.WriteFile("PCB/LOCKED.old", "old");
  ASSERT_EQ(chmod(dir_.Join("PCB/LOCKED.old").c_str(), 0444), 0);
  static constexpr const char* kTargets[] = {"C:\\NODIR\\DIR1.old", "C:\\PCB\\LOCKED.old", "",
                                             "   "};
  for (const char* target : kTargets) {
    EXPECT_EQ(Copy("C:\\PCB\\DIR1", target), CopyResult::TargetNotCreated) << target;
    EXPECT_TRUE(host_.OpenDescriptors().empty()) << target;  // the source was closed again
  }
  EXPECT_EQ(dir_.ReadFile("PCB/LOCKED.old"), "old");
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), "listing");
}

TEST_F(FileCopyTest, FullDiskReportedByTheWriteGivesCode4) {
  dir_.WriteFile("PCB/DIR1", Bytes(200000));
  // These three errors mean no room and come back as a result; EIO on a write throws instead. The
  // failing call is counted from the writes made so far, since the count runs on from round to
  // round.
  for (int err : {ENOSPC, EDQUOT, EFBIG}) {
    // The second block does not fit.
    host_.FailAt(testsupport::FileOp::Write, host_.Calls(testsupport::FileOp::Write) + 2, err);
    EXPECT_EQ(Copy("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), CopyResult::ShortCopy) << err;
    EXPECT_TRUE(dir_.ReadFile("PCB/DIR1.old") == Bytes(65536)) << err;  // the partial target stays
    EXPECT_TRUE(host_.OpenDescriptors().empty()) << err;
    host_.FailAt(testsupport::FileOp::Write, 0, 0);
  }
}

TEST_F(FileCopyTest, RealFileSizeLimitGivesCode4) {
  const std::string bytes = Bytes(100000);
  dir_.WriteFile("PCB/DIR1", bytes);
  // The limit is set in a child, so this process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Left at its default, SIGXFSZ would kill the child at the limit; ignored, it lets the write
    // come back to CopyFile.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{70000, 70000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
    try {
      // _exit skips the fixture's destructors and the rest of the test run in the child, so the
      // parent still finds the files. The exit status carries the result, as the child's memory is
      // not shared.
      _exit(static_cast<int>(CopyFile(test_.platform.files, "C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old")));
    } catch (...) {
      _exit(91);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(CopyResult::ShortCopy));
  // The first block of 65536 fits and the second stores 4464 of its 34464 bytes, which makes
  // 70000.
  EXPECT_TRUE(dir_.ReadFile("PCB/DIR1.old") == bytes.substr(0, 70000));
  EXPECT_TRUE(dir_.ReadFile("PCB/DIR1") == bytes);
}

TEST_F(FileCopyTest, FailedReadStopsTheRunWithError100) {
  dir_.WriteFile("PCB/DIR1", Bytes(100000));
  // The first block has been read by then, so the error comes with both files open.
  host_.FailAt(testsupport::FileOp::Read, 2, EIO);
  EXPECT_EQ(CopyFails("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), DosError::DiskReadError);
  EXPECT_TRUE(host_.OpenDescriptors().empty());
}

TEST_F(FileCopyTest, FailedWriteStopsTheRunWithError101) {
  dir_.WriteFile("PCB/DIR1", Bytes(100000));
  host_.FailAt(testsupport::FileOp::Write, 1, EIO);
  EXPECT_EQ(CopyFails("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), DosError::DiskWriteError);
  EXPECT_TRUE(host_.OpenDescriptors().empty());
}

TEST_F(FileCopyTest, FailedCommitStopsTheRunWithError101) {
  dir_.WriteFile("PCB/DIR1", "listing");
  // All the data is written by now; a failed sync alone must raise the same error as a failed
  // write.
  host_.FailEvery(testsupport::FileOp::Sync, EIO);
  EXPECT_EQ(CopyFails("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), DosError::DiskWriteError);
  EXPECT_TRUE(host_.OpenDescriptors().empty());
}

TEST_F(FileCopyTest, FailedCloseStopsTheRun) {
  dir_.WriteFile("PCB/DIR1", "listing");
  host_.FailEvery(testsupport::FileOp::Close, EIO);
  // Every close fails, the source's included, so only the presence of an error is checked, not its
  // number.
  EXPECT_NE(CopyFails("C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), DosError::None);
  EXPECT_TRUE(host_.OpenDescriptors().empty());
}

}  // namespace
}  // namespace boarddata
