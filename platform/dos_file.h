// DOS file services on DOS names: open, create, read, write, bring to disk, close and
// erase. Every routine returns the DOS error number (None on success); expected failures
// are handled by the callers, the rest turned into the run-time error by them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/host_files.h"

namespace platform {

struct DosFile {
  int fd = -1;
  std::string hostPath;
  bool IsOpen() const { return fd >= 0; }
};

struct WriteOutcome {
  std::size_t stored = 0;           // bytes the file took
  DosError error = DosError::None;  // a failure other than a full disk
  bool diskFull = false;            // the disk or the file size was full (ENOSPC, EDQUOT, EFBIG)
};

// The names of the directory a look-up read last. Reading a directory of hundreds of
// listings and backups costs far more than the rest of a look-up, and a copy asks
// whether its target exists just before it creates it.
struct DirectoryMemo {
  bool valid = false;
  std::string directory;
  std::vector<std::string> names;
};

class DosFiles {
 public:
  // `currentDirectory`: where relative names are looked for; empty: the process's own.
  DosFiles(HostFiles& host, Environment environment, std::string currentDirectory = {});

  // Opens an existing file. ReadWrite fails with AccessDenied for a file without any
  // write permission bit, whoever runs the program.
  DosError Open(std::string_view dosName, OpenAccess access, DosFile* file);
  // Creates a file anew, replacing an existing one (and keeping that one's spelling).
  DosError Create(std::string_view dosName, DosFile* file);
  DosError Read(DosFile& file, void* buffer, std::size_t size, std::size_t* got);
  // Writes until all bytes are stored, the disk is full or an error occurs.
  WriteOutcome Write(DosFile& file, const void* buffer, std::size_t size);
  // Brings the file and its directory entry to disk (fsync of both).
  DosError Commit(DosFile& file);
  DosError Close(DosFile& file);
  DosError Erase(std::string_view dosName);

  HostFiles& Host() { return host_; }
  const Environment& GetEnvironment() const { return environment_; }

 private:
  HostFiles& host_;
  Environment environment_;
  std::string currentDirectory_;
  // Kept only from an Open that found no file to the very next call: when that is an
  // Open or Create in the same directory, its look-up uses the names read a moment ago
  // instead of reading the directory again. Every other call forgets them.
  DirectoryMemo memo_;
};

}  // namespace platform
