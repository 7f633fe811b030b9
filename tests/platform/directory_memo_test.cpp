// DosFiles hands the names a look-up read on from an Open that found nothing to the very
// next call only: the copy's "does the target exist?" and its Create read the directory
// once, and nothing newer is ever missed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/host_files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DosError;
using platform::DosFile;
using platform::OpenAccess;
using testsupport::TempDir;
namespace fs = std::filesystem;

// The real files, counting how often a directory is read.
class CountingHost : public platform::HostFiles {
 public:
  int Open(const std::string& path, OpenAccess access, int* fd) override {
    return real_.Open(path, access, fd);
  }
  int Create(const std::string& path, int* fd) override { return real_.Create(path, fd); }
  int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override {
    return real_.Read(fd, buffer, size, got);
  }
  int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override {
    return real_.Write(fd, buffer, size, put);
  }
  int Sync(int fd) override { return real_.Sync(fd); }
  int SyncDirectory(const std::string& directory) override {
    return real_.SyncDirectory(directory);
  }
  int Close(int fd) override { return real_.Close(fd); }
  int Erase(const std::string& path) override { return real_.Erase(path); }
  int Status(const std::string& path, platform::HostFileStatus* status) override {
    return real_.Status(path, status);
  }
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    ++listings;
    return real_.ListDirectory(directory, names);
  }

  int listings = 0;

 private:
  platform::HostFiles& real_ = platform::PosixHostFiles();
};

class DirectoryMemoTest : public testing::Test {
 protected:
  DirectoryMemoTest()
      : files_(host_, platform::Environment({{"DOSDRIVE_C", dir_.Path()}}), dir_.Path()) {}

  DosError OpenAndClose(const char* name) {
    DosFile file;
    const DosError error = files_.Open(name, OpenAccess::Read, &file);
    if (error == DosError::None) {
      EXPECT_EQ(files_.Close(file), DosError::None);
    }
    return error;
  }
  void CreateAndClose(const char* name) {
    DosFile file;
    ASSERT_EQ(files_.Create(name, &file), DosError::None);
    ASSERT_EQ(files_.Close(file), DosError::None);
  }

  TempDir dir_;
  CountingHost host_;
  platform::DosFiles files_;
};

TEST_F(DirectoryMemoTest, AMissingTargetAndItsCreateReadTheDirectoryOnce) {
  dir_.WriteFile("DIR1", "listing");
  EXPECT_EQ(OpenAndClose("C:\\DIR1.old"), DosError::FileNotFound);
  EXPECT_EQ(host_.listings, 1);
  CreateAndClose("C:\\DIR1.old");
  EXPECT_EQ(host_.listings, 1);
  EXPECT_TRUE(fs::exists(dir_.Join("DIR1.old")));
}

TEST_F(DirectoryMemoTest, TheNamesHandedOnStillFindAnotherSpelling) {
  dir_.WriteFile("dir1.old", "old backup");
  EXPECT_EQ(OpenAndClose("C:\\MISSING"), DosError::FileNotFound);
  CreateAndClose("C:\\DIR1.OLD");
  EXPECT_EQ(host_.listings, 1);
  // The existing file was replaced and kept its spelling.
  EXPECT_EQ(dir_.ReadFile("dir1.old"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

TEST_F(DirectoryMemoTest, AFileCreatedSinceIsFoundByTheLookupAfter) {
  // Our own Create forgets the names read before it: the Open right after it finds the
  // new file under another spelling.
  EXPECT_EQ(OpenAndClose("C:\\MISSING"), DosError::FileNotFound);
  DosFile created;
  ASSERT_EQ(files_.Create("C:\\new.old", &created), DosError::None);
  EXPECT_EQ(OpenAndClose("C:\\NEW.OLD"), DosError::None);
  EXPECT_EQ(files_.Close(created), DosError::None);

  // A file made by someone else after a failed Open: the names go to the next call only,
  // and one that takes them over passes nothing on.
  dir_.WriteFile("keep", "");
  EXPECT_EQ(OpenAndClose("C:\\MISSING"), DosError::FileNotFound);
  dir_.WriteFile("late.txt", "");
  EXPECT_EQ(OpenAndClose("C:\\keep"), DosError::None);
  EXPECT_EQ(OpenAndClose("C:\\LATE.TXT"), DosError::None);

  EXPECT_EQ(OpenAndClose("C:\\MISSING"), DosError::FileNotFound);
  dir_.WriteFile("later.txt", "");
  EXPECT_EQ(OpenAndClose("C:\\MISSING2"), DosError::FileNotFound);
  EXPECT_EQ(OpenAndClose("C:\\LATER.TXT"), DosError::None);
}

}  // namespace
