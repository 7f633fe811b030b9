// The board's lock with a limit: a board another process holds is not waited for at all
// with a limit of 0, waited for about as long as the limit says otherwise, and said to be
// busy then, with the lock's file closed; a free board is locked at once.
#include "platform/replace/board_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/dosfs/dos_file.h"
#include "tests/support/memory_dir.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class BoardLockTest : public testing::Test {
 protected:
  BoardLockTest() { dir_.WriteFile("PCBOARD.DAT", "board"); }

  // Locks the board as a second run would, noting each call of the waiting callback.
  platform::BoardLock Second(std::optional<milliseconds> limit) {
    return platform::LockBoard(
        files_, "PCBoard.dat", [this](const std::string& path) { waits_.push_back(path); }, limit);
  }

  testsupport::MemoryDir dir_;
  platform::DosFiles files_{dir_.files, platform::Environment(), dir_.Path()};
  std::vector<std::string> waits_;
};

TEST_F(BoardLockTest, ABusyBoardIsNotWaitedForWithALimitOfZero) {
  platform::BoardLock first = Second(std::nullopt);
  ASSERT_FALSE(first.Busy());
  const std::size_t open = dir_.files.OpenDescriptors();

  const platform::BoardLock second = Second(milliseconds(0));
  EXPECT_TRUE(second.Busy());
  EXPECT_EQ(second.BusyPath(), dir_.Path() + "/PCBOARD.DAT");
  EXPECT_TRUE(waits_.empty());
  // The second run's own descriptor on the file is closed again.
  EXPECT_EQ(dir_.files.OpenDescriptors(), open);
}

TEST_F(BoardLockTest, ABusyBoardIsWaitedForAsLongAsTheLimitSaysAndSaidToBeSo) {
  platform::BoardLock first = Second(std::nullopt);
  ASSERT_FALSE(first.Busy());

  const Clock::time_point start = Clock::now();
  const platform::BoardLock second = Second(milliseconds(200));
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_TRUE(second.Busy());
  EXPECT_GE(waited.count(), 200);
  EXPECT_LT(waited.count(), 1500);
  EXPECT_EQ(waits_, std::vector<std::string>{dir_.Path() + "/PCBOARD.DAT"});

  // Once the first lets go, the board is had at once, without a word.
  first.Release(files_);
  waits_.clear();
  platform::BoardLock third = Second(milliseconds(200));
  EXPECT_FALSE(third.Busy());
  EXPECT_TRUE(waits_.empty());
  // And held: a fourth run finds it busy.
  EXPECT_TRUE(Second(milliseconds(0)).Busy());
  third.Release(files_);
}

TEST_F(BoardLockTest, ABoardWithoutItsFileIsNeitherLockedNorBusy) {
  const std::size_t open = dir_.files.OpenDescriptors();
  const platform::BoardLock lock = platform::LockBoard(
      files_, "NONE.DAT", [this](const std::string& path) { waits_.push_back(path); },
      milliseconds(0));
  EXPECT_EQ(dir_.files.OpenDescriptors(), open);  // nothing is held open
  EXPECT_FALSE(lock.Busy());
  EXPECT_TRUE(waits_.empty());
}

}  // namespace
