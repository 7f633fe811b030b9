// The block copy of every copy the programs make: all bytes in blocks of kCopyBlockSize, a
// write that stores less stops it, failed reads and writes raise at their places.
#include "platform/dosfs/block_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/dosfs/dos_file.h"
#include "platform/host/environment.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/strings.h"

namespace {

using platform::DosError;
using platform::ErrorPlace;
using testsupport::Bytes;
using testsupport::FileOp;

constexpr ErrorPlace kReadPlace{0x0042, 0x0010};
constexpr ErrorPlace kWritePlace{0x0042, 0x0020};
constexpr std::size_t kBlock = platform::kCopyBlockSize;

class BlockCopyTest : public ::testing::Test {
 protected:
  // Copies the file SOURCE, holding `bytes`, into a new file TARGET; both are closed again.
  bool Copy(const std::string& bytes) {
    dir_.WriteFile("SOURCE", bytes);
    host_.log.clear();
    platform::DosFile in;
    platform::DosFile out;
    EXPECT_EQ(files_.OpenHostPath(dir_.Join("SOURCE"), &in), DosError::None);
    EXPECT_EQ(files_.CreateNewHostPath(dir_.Join("TARGET"), &out), 0);
    const bool complete = platform::CopyBytes(files_, in, out, kReadPlace, kWritePlace);
    EXPECT_EQ(files_.Close(in), DosError::None);
    EXPECT_EQ(files_.Close(out), DosError::None);
    return complete;
  }
  std::string Target() {
    const std::string bytes = dir_.ReadFile("TARGET");
    dir_.files.RemoveAll(dir_.Join("TARGET"));
    return bytes;
  }

  testsupport::MemoryDir dir_;
  testsupport::FaultyHostFiles host_{dir_.files};
  platform::DosFiles files_{host_, platform::Environment(std::map<std::string, std::string>{})};
};

TEST_F(BlockCopyTest, CopiesEveryByteInWholeBlocks) {
  // Sizes around the block, an empty file included; the loop ends on a read of nothing.
  static const struct {
    std::size_t size;
    std::vector<std::size_t> reads;
  } kCases[] = {
      {0, {0}},
      {1, {1, 0}},
      {5000, {5000, 0}},
      {kBlock - 1, {kBlock - 1, 0}},
      {kBlock, {kBlock, 0}},
      {kBlock + 1, {kBlock, 1, 0}},
      {2 * kBlock + 18928, {kBlock, kBlock, 18928, 0}},
  };
  for (const auto& c : kCases) {
    const std::string bytes = Bytes(c.size);
    EXPECT_TRUE(Copy(bytes)) << c.size;
    EXPECT_TRUE(Target() == bytes) << c.size;
    EXPECT_EQ(host_.ReadSizes(), c.reads) << c.size;
  }
}

TEST_F(BlockCopyTest, ShortReadsDoNotEndTheCopy) {
  const std::string bytes = Bytes(10000);
  host_.readChunk = 999;
  EXPECT_TRUE(Copy(bytes));
  EXPECT_TRUE(Target() == bytes);
}

TEST_F(BlockCopyTest, AWriteThatStoresLessStopsTheCopyAndKeepsWhatItStored) {
  const std::string bytes = Bytes(3 * kBlock + 3000);
  // A write that stores part of its bytes and then nothing more, without an error.
  host_.writeBudget = kBlock + 4464;
  EXPECT_FALSE(Copy(bytes));
  EXPECT_TRUE(Target() == bytes.substr(0, kBlock + 4464));
  host_.writeBudget = testsupport::FaultyHostFiles::kUnlimited;
  // A full disk or a file-size limit reported by the second write.
  for (int err : {ENOSPC, EDQUOT, EFBIG}) {
    host_.FailAt(FileOp::Write, host_.Calls(FileOp::Write) + 2, err);
    EXPECT_FALSE(Copy(bytes)) << err;
    EXPECT_TRUE(Target() == bytes.substr(0, kBlock)) << err;
    EXPECT_EQ(host_.ReadSizes().size(), 2u) << err;  // nothing is read after the short write
    host_.FailAt(FileOp::Write, 0, 0);
  }
}

TEST_F(BlockCopyTest, FailedReadsAndWritesRaiseAtTheirPlaces) {
  static constexpr struct {
    FileOp op;
    int err;
    DosError number;
    ErrorPlace place;
  } kCases[] = {
      {FileOp::Read, EIO, DosError::DiskReadError, kReadPlace},
      {FileOp::Write, EIO, DosError::DiskWriteError, kWritePlace},
      {FileOp::Write, EACCES, DosError::AccessDenied, kWritePlace},
  };
  for (const auto& c : kCases) {
    dir_.WriteFile("SOURCE", Bytes(kBlock + 34464));
    platform::DosFile in;
    platform::DosFile out;
    ASSERT_EQ(files_.OpenHostPath(dir_.Join("SOURCE"), &in), DosError::None);
    ASSERT_EQ(files_.CreateNewHostPath(dir_.Join("TARGET"), &out), 0);
    // The second block fails.
    host_.FailAt(c.op, host_.Calls(c.op) + 2, c.err);
    try {
      static_cast<void>(platform::CopyBytes(files_, in, out, kReadPlace, kWritePlace));
      ADD_FAILURE() << "no run-time error for " << c.err;
    } catch (const platform::RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.number) << c.err;
      EXPECT_EQ(error.Place().segment, c.place.segment) << c.err;
      EXPECT_EQ(error.Place().offset, c.place.offset) << c.err;
    }
    host_.FailAt(c.op, 0, 0);
    EXPECT_EQ(files_.Close(in), DosError::None);
    EXPECT_EQ(files_.Close(out), DosError::None);
    dir_.files.RemoveAll(dir_.Join("TARGET"));
  }
}

}  // namespace
