// An open file is owned by its handle: it is closed exactly once, by DosFiles::Close
// (which reports the result) or else when its handle goes. And a run has one
// environment: the platform's is the one the file layer maps drives by.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/dosfs/dos_file.h"
#include "platform/pcscreen/bios_video.h"
#include "platform/pcscreen/screen.h"
#include "platform/process/program.h"
#include "platform/process/standard_output.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace {

using platform::DosError;
using platform::DosFile;
using platform::OpenAccess;
using testsupport::FaultyHostFiles;
using testsupport::FileOp;

// The files live in memory, and FaultyHostFiles sits between them and DosFiles to count calls and
// inject failures. Each member is built from the ones above it, so their order matters.
class DosFileHandleTest : public testing::Test {
 protected:
  DosFileHandleTest() { dir_.WriteFile("DIR1", "listing"); }

  testsupport::MemoryDir dir_;
  FaultyHostFiles host_{dir_.files};
  platform::DosFiles files_{host_, platform::Environment(), dir_.Path()};
};

TEST_F(DosFileHandleTest, AHandleThatGoesClosesItsFileOnce) {
  {
    DosFile file;
    ASSERT_EQ(files_.Open("DIR1", OpenAccess::Read, &file), DosError::None);
    EXPECT_EQ(dir_.files.OpenDescriptors(), 1u);
  }
  // No Close was called: the handle's destructor gave the descriptor back.
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
  EXPECT_EQ(host_.Calls(FileOp::Close), 1);

  // Closed explicitly: the handle does not close it again.
  {
    DosFile file;
    ASSERT_EQ(files_.Create("NEW", &file), DosError::None);
    EXPECT_EQ(files_.Close(file), DosError::None);
    EXPECT_FALSE(file.IsOpen());
    // A second Close is answered from the handle's own state and does not reach the host.
    EXPECT_EQ(files_.Close(file), DosError::FileNotOpen);
  }
  // One close by the destructor in the first block and one explicit close in the second; neither
  // the repeated Close nor the second destructor adds another.
  EXPECT_EQ(host_.Calls(FileOp::Close), 2);
}

TEST_F(DosFileHandleTest, AMoveHandsTheFileOnAndAnOpenOverAHandleClosesItsFile) {
  DosFile first;
  ASSERT_EQ(files_.Open("DIR1", OpenAccess::Read, &first), DosError::None);
  DosFile second = std::move(first);
  EXPECT_FALSE(first.IsOpen());
  ASSERT_TRUE(second.IsOpen());
  EXPECT_EQ(second.HostPath(), dir_.Join("DIR1"));
  char bytes[16];
  std::size_t got = 0;
  // The descriptor must have moved along with the path: reading through the new handle gives the
  // file's bytes.
  ASSERT_EQ(files_.Read(second, bytes, sizeof bytes, &got), DosError::None);
  EXPECT_EQ(std::string(bytes, got), "listing");

  // The handle's file is closed before it takes the next one, also when that fails.
  ASSERT_EQ(files_.Open("MISSING", OpenAccess::Read, &second), DosError::FileNotFound);
  // The handle held DIR1 until the failed Open, so it is now empty and no descriptor remains.
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

TEST_F(DosFileHandleTest, ARunTimeErrorLeavesNoFileOpen) {
  host_.FailAt(FileOp::Read, 1, EIO);
  try {
    DosFile file;
    ASSERT_EQ(files_.Open("DIR1", OpenAccess::Read, &file), DosError::None);
    std::size_t got = 0;
    char byte;
    // The injected EIO becomes DiskReadError and CheckDos throws it. Unwinding then destroys the
    // handle, which closes the file before the catch block runs.
    platform::CheckDos(files_.Read(file, &byte, 1, &got), {1, 2});
    FAIL() << "the read did not fail";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.Number(), DosError::DiskReadError);
  }
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

TEST_F(DosFileHandleTest, AFailedCloseIsReportedAndTheFileIsClosedAnyway) {
  host_.FailAt(FileOp::Close, 1, EIO);
  {
    DosFile file;
    ASSERT_EQ(files_.Create("NEW", &file), DosError::None);
    EXPECT_EQ(files_.Close(file), DosError::DiskWriteError);
    EXPECT_FALSE(file.IsOpen());
  }
  // The destructor does not try again after a failed close. On Linux the descriptor is released
  // even when close reports an error, and its number may already belong to another file.
  EXPECT_EQ(host_.Calls(FileOp::Close), 1);
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

TEST(OneEnvironment, APlatformVariableIsTheOneTheFilesMapDrivesBy) {
  testsupport::MemoryDir dir("/drive");
  dir.WriteFile("FILE", "x");
  platform::Screen screen(25);
  platform::BiosVideo bios(screen);
  platform::CapturedOutput output;
  platform::Platform platform(dir.files, platform::Environment(), screen, bios, output);
  DosFile file;
  EXPECT_EQ(platform.files.Open("D:\\FILE", OpenAccess::Read, &file), DosError::PathNotFound);
  // Set after the platform was built, yet the next Open must see it. A copy of the environment
  // taken at construction would still answer PathNotFound.
  platform.environment.Set("DOSDRIVE_D", "/drive");
  EXPECT_EQ(platform.files.Open("D:\\FILE", OpenAccess::Read, &file), DosError::None);
  // Compares addresses, not contents: both names must refer to one object.
  EXPECT_EQ(&platform.environment, &platform.files.GetEnvironment());
}

}  // namespace
