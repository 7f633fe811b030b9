// Small boards for the rebuilder's tests, laid out the DOS way under a temporary folder
// that stands for drive C:, and a host-files wrapper that watches the file operations and
// makes chosen ones fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "tests/support/temp_dir.h"

namespace rebuildertest {

struct Area {
  std::string dosName;  // e.g. C:\PCB\DIR1
  std::string description;
  std::string content;  // the listing's bytes
  bool present = true;  // false: the listing file is not made
};

struct Board {
  std::string title = "Sample BBS";
  std::string confName = "Main";
  std::vector<Area> areas;  // the directory list's records, in order
  Area upload{"C:\\PCB\\UPLOADS", "", ""};
  std::string mainListPath = "C:\\PCB\\DIR";
  std::string dirListPath = "C:\\PCB\\DIRLIST";
};

// Writes PCB\PCBOARD.DAT (naming C:\PCB\CNAMES), the conference records file with
// record 0, the directory list and the listings.
void WriteBoard(const testsupport::TempDir& dir, const Board& board);

// The path under the drive's folder of a DOS name on drive C: (C:\PCB\DIR1 -> PCB/DIR1).
std::string HostRelative(std::string_view dosName);

// The three parameters for conference 0 with the standard upload wording.
std::vector<std::string> Arguments();

// `count` file entries in the listing format: name in columns 1 to 12, the size right
// aligned in columns 15 to 21, a date and a description; the sizes are `size`.
std::string Entries(int count, long size, std::string_view namePrefix = "FILE");
std::string EntryLine(std::string_view name, long size, std::string_view description);

enum class HostOp { Open, Create, Read, Write, Sync, SyncDirectory, Close, Erase };

struct HostEvent {
  HostOp op;
  std::string path;  // for the operations on descriptors, the path the descriptor was made for
};

// Passes every call to the real file system; logs it; `fault`, when set, is asked first
// and a nonzero errno it gives is returned instead of doing the call. `before` is told of
// every call (for looking at the screen at a chosen moment).
class WatchedHostFiles : public platform::HostFiles {
 public:
  int Open(const std::string& path, platform::OpenAccess access, int* fd) override;
  int Create(const std::string& path, int* fd) override;
  int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override;
  int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override;
  int Sync(int fd) override;
  int SyncDirectory(const std::string& directory) override;
  int Close(int fd) override;
  int Erase(const std::string& path) override;
  int Status(const std::string& path, platform::HostFileStatus* status) override;
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override;

  std::function<int(const HostEvent&, platform::OpenAccess)> fault;
  std::function<void(const HostEvent&)> before;
  std::vector<HostEvent> log;

 private:
  int Check(HostOp op, const std::string& path,
            platform::OpenAccess access = platform::OpenAccess::Read);
  std::string PathOf(int fd) const;
  std::map<int, std::string> paths_;
};

bool EndsWith(std::string_view text, std::string_view end);

}  // namespace rebuildertest
