// A copy resolves its target once: the directory that holds the listings and their
// backups is read at most once per copy, however many entries it has.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "boarddata/file_copy.h"
#include "platform/dos_file.h"
#include "platform/host_files.h"
#include "tests/support/memory_dir.h"

namespace boarddata {
namespace {

// Counts the directory reads and passes everything on.
class CountedListings : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    ++listings;
    return HostFilesWrapper::ListDirectory(directory, names);
  }
  int listings = 0;
};

class CopyLookupTest : public ::testing::Test {
 protected:
  testsupport::MemoryDir dir_{"/board"};
  CountedListings host_{dir_.files};
  platform::DosFiles files_{
      host_, platform::Environment(std::map<std::string, std::string>{{"DOSDRIVE_C", "/board"}})};
};

TEST_F(CopyLookupTest, HundredsOfListingsAreCopiedWithOneDirectoryReadEach) {
  constexpr int kListings = 300;
  for (int n = 1; n <= kListings; ++n) {
    dir_.WriteFile("PCB/DIR" + std::to_string(n), "listing " + std::to_string(n));
    // Every third backup is there from an earlier run, spelled as the copy names it.
    if (n % 3 == 0) dir_.WriteFile("PCB/DIR" + std::to_string(n) + ".old", "old");
  }
  for (int n = 1; n <= kListings; ++n) {
    const std::string name = "C:\\PCB\\DIR" + std::to_string(n);
    const int before = host_.listings;
    ASSERT_EQ(CopyFile(files_, name, name + ".old"), CopyResult::Complete) << n;
    // A missing backup is looked for in the directory once, for the same-file test and
    // the Create together; an existing one is found without reading the directory.
    EXPECT_EQ(host_.listings - before, n % 3 == 0 ? 0 : 1) << n;
    EXPECT_EQ(dir_.ReadFile("PCB/DIR" + std::to_string(n) + ".old"),
              "listing " + std::to_string(n));
  }
  EXPECT_EQ(dir_.files.Names("/board/PCB").size(), 2u * kListings);
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

TEST_F(CopyLookupTest, TheOneResolutionKeepsAnExistingSpellingAndSeesTheSource) {
  dir_.WriteFile("PCB/DIR1", "listing");
  dir_.WriteFile("PCB/dir1.OLD", "old backup");
  ASSERT_EQ(CopyFile(files_, "C:\\PCB\\DIR1", "C:\\PCB\\DIR1.old"), CopyResult::Complete);
  EXPECT_EQ(host_.listings, 1);
  EXPECT_EQ(dir_.ReadFile("PCB/dir1.OLD"), "listing");
  EXPECT_EQ(dir_.files.Names("/board/PCB"), (std::vector<std::string>{"DIR1", "dir1.OLD"}));

  // A target that is the source in another spelling: nothing is done.
  ASSERT_EQ(CopyFile(files_, "C:\\PCB\\DIR1", "C:\\pcb\\dir1"), CopyResult::SameName);
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), "listing");
  EXPECT_EQ(dir_.files.OpenDescriptors(), 0u);
}

}  // namespace
}  // namespace boarddata
