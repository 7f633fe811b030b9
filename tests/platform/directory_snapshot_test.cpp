#include "platform/host/directory_snapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/dosfs/dos_path.h"
#include "platform/host/environment.h"
#include "platform/host/testing/memory_host_files.h"

namespace {

// Counts the directory reads that reach the host.
class CountingHost : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    ++reads;
    return HostFilesWrapper::ListDirectory(directory, names);
  }
  int reads = 0;
};

TEST(DirectorySnapshot, ReadsEachDirectoryOnceAndAnswersAsTheHostDid) {
  platform::MemoryHostFiles memory;
  memory.AddDirectory("/b");
  memory.AddDirectory("/b/main");
  for (const char* name : {"DIR1", "DIR2", "dir3.OLD"})
    memory.AddFile(std::string("/b/main/") + name, "x");
  CountingHost counting(memory);
  platform::DirectorySnapshot snapshot(counting);
  const platform::Environment environment(std::map<std::string, std::string>{{"DOSDRIVE_C", "/b"}});

  // Names missing in their own spelling are each looked for in the whole directory.
  for (const char* name : {"C:\\MAIN\\DIR1.OLD", "C:\\MAIN\\DIR2.OLD", "C:\\MAIN\\DIR3.OLD"}) {
    const platform::ResolvedName viaSnapshot =
        platform::ResolveForCreate(name, environment, "/", snapshot);
    const platform::ResolvedName viaHost =
        platform::ResolveForCreate(name, environment, "/", memory);
    EXPECT_EQ(viaSnapshot.error, viaHost.error) << name;
    EXPECT_EQ(viaSnapshot.hostPath, viaHost.hostPath) << name;
  }
  // The drive's root (where MAIN is main) and the listings' directory, once each.
  EXPECT_EQ(counting.reads, 2);
  EXPECT_EQ(platform::ResolveForCreate("C:\\MAIN\\DIR3.OLD", environment, "/", snapshot).hostPath,
            "/b/main/dir3.OLD");
}

TEST(DirectorySnapshot, AFailedReadIsRememberedToo) {
  platform::MemoryHostFiles memory;
  CountingHost counting(memory);
  platform::DirectorySnapshot snapshot(counting);
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(snapshot.ListDirectory("/none", &names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(snapshot.ListDirectory("/none", &names), ENOENT);
  EXPECT_EQ(counting.reads, 1);
}

}  // namespace
