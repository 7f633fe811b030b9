// The host file system calls that the DOS file layer is built on. Every call returns 0
// or an errno value. The POSIX implementation is the real one; tests wrap it to make a
// chosen call fail (see tests/support).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class OpenAccess { Read, ReadWrite };

struct HostFileStatus {
  bool isDirectory = false;
  bool anyWriteBit = false;  // one of the owner, group or other write bits is set
  // Which file it is: two paths with the same device and inode name one file (through a
  // symbolic or a hard link).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // File operations (fault injection counts these).
  virtual int Open(const std::string& path, OpenAccess access, int* fd) = 0;
  // Creates or truncates `path` for writing.
  virtual int Create(const std::string& path, int* fd) = 0;
  // Reads up to `size` bytes; *got is 0 at the end of the file.
  virtual int Read(int fd, void* buffer, std::size_t size, std::size_t* got) = 0;
  // Writes up to `size` bytes; *put may be less than `size` (a short write).
  virtual int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) = 0;
  virtual int Sync(int fd) = 0;
  virtual int SyncDirectory(const std::string& directory) = 0;
  virtual int Close(int fd) = 0;
  virtual int Erase(const std::string& path) = 0;

  // Look-ups used to resolve names (not file operations: never counted or failed).
  // Status follows symbolic links.
  virtual int Status(const std::string& path, HostFileStatus* status) = 0;
  virtual int ListDirectory(const std::string& directory, std::vector<std::string>* names) = 0;
};

// The real file system of the host.
HostFiles& PosixHostFiles();

}  // namespace platform
