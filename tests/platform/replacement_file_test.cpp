// The names of the programs' new files: unique beside their file, and recognised exactly
// by the clean-up, which must never take a board file for one.
#include "platform/replace/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/dosfs/dos_file.h"
#include "platform/host/testing/memory_host_files.h"

namespace {

TEST(ReplacementNames, NewNamesLieBesideTheirFileAndDiffer) {
  const std::string first = platform::NewNameBeside("/pcb/main/DIR1");
  const std::string second = platform::NewNameBeside("/pcb/main/DIR1");
  EXPECT_NE(first, second);
  EXPECT_EQ(platform::HostDirectoryOf(first), "/pcb/main");
  EXPECT_TRUE(platform::IsNewNameOf(platform::HostFileNameOf(first), "DIR1"));
  EXPECT_EQ(platform::ReadyNameBeside("/pcb/main/DIR1"), "/pcb/main/.DIR1.lstready");
  EXPECT_EQ(platform::NewNameBeside("DIR1").find('/'), std::string::npos);
}

// The process number in a new name: a run's own, also in a child made by fork after the
// parent made names (the number is taken once per process).
TEST(ReplacementNames, NewNamesCarryTheProcessNumberAlsoAfterFork) {
  const auto numberIn = [](const std::string& path) {
    const std::string name = platform::HostFileNameOf(path);  // .DIR1.<number>-<n>.lstnew
    const std::size_t start = name.find('.', 1) + 1;
    return name.substr(start, name.find('-', start) - start);
  };
  ASSERT_EQ(numberIn(platform::NewNameBeside("/pcb/DIR1")), std::to_string(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool own = numberIn(platform::NewNameBeside("/pcb/DIR1")) == std::to_string(::getpid());
    ::_exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child reused the parent's";
  EXPECT_EQ(numberIn(platform::NewNameBeside("/pcb/DIR1")), std::to_string(::getpid()));
}

TEST(ReplacementNames, TheCleanUpRecognisesItsOwnNamesOnly) {
  static constexpr struct {
    const char* entry;
    const char* base;
    bool isNew;
    bool isReady;
  } kCases[] = {
      {".DIR1.4242-7.lstnew", "DIR1", true, false},
      // The base in other letter case: a twin's, never this listing's.
      {".dir1.4242-7.lstnew", "DIR1", false, false},
      {".dir1.lstready", "DIR1", false, false},
      {".DIR1.lstready", "dir1", false, false},
      {".DIR1.lstready.stale", "DIR1", false, false},  // set aside: never applied
      {".DIR1.lstready.stale-2", "DIR1", false, false},
      {".DIR1.old.1-1.lstnew", "DIR1.old", true, false},
      {".DIR1.lstready", "DIR1", false, true},
      {".DIR10.4242-7.lstnew", "DIR1", false, false},  // another listing's
      {".DIR10.lstready", "DIR1", false, false},
      {".DIR1.old.1-1.lstnew", "DIR1", false, false},  // the backup's, not the listing's
      {".DIR1.4242.lstnew", "DIR1", false, false},     // no counter
      {".DIR1.42x2-7.lstnew", "DIR1", false, false},
      {".DIR1.4242-7.lstne", "DIR1", false, false},
      {"DIR1.4242-7.lstnew", "DIR1", false, false},  // no leading dot
      {"DIR1", "DIR1", false, false},
      {"DIR1.old", "DIR1", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::IsNewNameOf(c.entry, c.base), c.isNew) << c.entry << " / " << c.base;
    EXPECT_EQ(platform::IsReadyNameOf(c.entry, c.base), c.isReady) << c.entry << " / " << c.base;
  }
}

// The in-memory files with one of them seen as a character device, by its own name and
// through a symbolic link to it: the status is all the replacement goes by, so no device
// node of the host is needed, nor put at risk.
class DeviceHost : public platform::HostFilesWrapper {
 public:
  static constexpr const char* kDevice = "/C/PCB/DIR";
  static constexpr const char* kLink = "/C/PCB/LINK";

  explicit DeviceHost(platform::HostFiles& target) : HostFilesWrapper(target) {}

  int Status(const std::string& path, platform::HostFileStatus* status) override {
    if (path != kDevice && path != kLink) return HostFilesWrapper::Status(path, status);
    return AsDevice(HostFilesWrapper::Status(kDevice, status), status);
  }
  int LinkStatus(const std::string& path, platform::HostFileStatus* status) override {
    if (path != kDevice && path != kLink) return HostFilesWrapper::LinkStatus(path, status);
    const int err = AsDevice(HostFilesWrapper::LinkStatus(kDevice, status), status);
    status->isSymbolicLink = path == kLink;
    return err;
  }
  // The names in their directory, as the replacement looks at them: LINK a link of root's
  // to DIR.
  int StatusAt(int directory, const std::string& name, platform::HostFileStatus* status) override {
    if (name != "DIR" && name != "LINK") return HostFilesWrapper::StatusAt(directory, name, status);
    const int err = AsDevice(HostFilesWrapper::StatusAt(directory, "DIR", status), status);
    status->isSymbolicLink = name == "LINK";
    if (name == "LINK") status->owner = 0;
    return err;
  }
  int ReadLinkAt(int directory, const std::string& name, std::string* target) override {
    if (name != "LINK") return HostFilesWrapper::ReadLinkAt(directory, name, target);
    *target = "DIR";
    return 0;
  }
  int RealPath(const std::string& path, std::string* real) override {
    return HostFilesWrapper::RealPath(path == kLink ? kDevice : path, real);
  }

 private:
  static int AsDevice(int err, platform::HostFileStatus* status) {
    status->isRegular = false;
    status->isDirectory = false;
    return err;
  }
};

TEST(Replacement, ADeviceIsNeverReplacedDirectlyOrThroughALink) {
  platform::MemoryHostFiles memory;
  memory.AddFile(DeviceHost::kDevice, "device bytes");
  memory.AddFile("/C/PCB/PLAIN", "plain bytes");
  DeviceHost host(memory);
  const std::map<std::string, std::string> drive{{"DOSDRIVE_C", "/C"}};
  platform::DosFiles files(host, platform::Environment(drive), "/C");
  const std::vector<std::string> namesBefore = memory.Names("/C/PCB");

  for (const char* path : {DeviceHost::kDevice, DeviceHost::kLink}) {
    SCOPED_TRACE(path);
    platform::Replacement replacement;
    EXPECT_EQ(platform::CreateReplacement(files, path, &replacement),
              platform::DosError::AccessDenied);
    EXPECT_FALSE(replacement.file.IsOpen());
    EXPECT_EQ(memory.Names("/C/PCB"), namesBefore) << "a new file was made";
    EXPECT_EQ(memory.FileBytes(DeviceHost::kDevice), "device bytes");
  }

  // A regular file beside it is replaced as always.
  platform::Replacement replacement;
  ASSERT_EQ(platform::CreateReplacement(files, "/C/PCB/PLAIN", &replacement),
            platform::DosError::None);
  EXPECT_EQ(replacement.targetPath, "/C/PCB/PLAIN");
  EXPECT_EQ(platform::HostDirectoryOf(replacement.newPath), "/C/PCB");
  EXPECT_EQ(files.Close(replacement.file), platform::DosError::None);
}

}  // namespace
