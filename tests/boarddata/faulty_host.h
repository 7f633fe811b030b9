// A host file layer over the real one that records the calls the code under test makes
// and makes chosen calls fail or come up short.
#pragma once

#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace testsupport {

class FaultyHost : public platform::HostFiles {
 public:
  // Recorded calls.
  std::vector<std::string> opened;  // paths of Open calls
  std::vector<std::string> created;
  std::vector<std::size_t> readSizes;  // bytes each Read brought
  int syncs = 0;
  std::set<int> openFds;  // handles opened or created and not yet closed

  // Faults: the n-th call (counted from 1) of the kind fails with `...Errno`; 0: never.
  // The counts run over the object's life: Reads() and Writes() tell how far they are.
  int failReadAt = 0;
  int readErrno = 0;
  int failWriteAt = 0;
  int writeErrno = 0;
  int closeErrno = 0;  // every close fails (the handle is still closed)
  int syncErrno = 0;
  std::size_t readCap = std::numeric_limits<std::size_t>::max();  // short reads

  int Open(const std::string& path, platform::OpenAccess access, int* fd) override {
    opened.push_back(path);
    const int err = real_.Open(path, access, fd);
    if (err == 0) openFds.insert(*fd);
    return err;
  }
  int Create(const std::string& path, int* fd) override {
    created.push_back(path);
    const int err = real_.Create(path, fd);
    if (err == 0) openFds.insert(*fd);
    return err;
  }
  int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override {
    if (++reads_ == failReadAt) {
      *got = 0;
      return readErrno;
    }
    const int err = real_.Read(fd, buffer, size < readCap ? size : readCap, got);
    readSizes.push_back(*got);
    return err;
  }
  int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override {
    if (++writes_ == failWriteAt) {
      *put = 0;
      return writeErrno;
    }
    return real_.Write(fd, buffer, size, put);
  }
  int Sync(int fd) override {
    ++syncs;
    return syncErrno != 0 ? syncErrno : real_.Sync(fd);
  }
  int SyncDirectory(const std::string& directory) override {
    return real_.SyncDirectory(directory);
  }
  int Close(int fd) override {
    openFds.erase(fd);
    const int err = real_.Close(fd);
    return closeErrno != 0 ? closeErrno : err;
  }
  int Erase(const std::string& path) override { return real_.Erase(path); }
  int Status(const std::string& path, platform::HostFileStatus* status) override {
    return real_.Status(path, status);
  }
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    return real_.ListDirectory(directory, names);
  }

  int Reads() const { return reads_; }
  int Writes() const { return writes_; }

 private:
  platform::HostFiles& real_ = platform::PosixHostFiles();
  int reads_ = 0;
  int writes_ = 0;
};

}  // namespace testsupport
