// A wrapper around the real host file system that makes a chosen call fail, cuts
// reads and writes short, and records what was asked of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace platformtest {

class FaultyHost : public platform::HostFiles {
 public:
  enum class Op { Open, Create, Read, Write, Sync, SyncDirectory, Close, Erase };

  // The `nth` call (from 1) of `op` fails with `err` and does nothing.
  void FailAt(Op op, int nth, int err) { failures_[op] = {nth, err}; }
  int Calls(Op op) const {
    auto found = calls_.find(op);
    return found == calls_.end() ? 0 : found->second;
  }

  // Each read returns at most this many bytes (a small value puts block boundaries
  // everywhere); each write stores at most writeChunk bytes.
  std::size_t readChunk = std::numeric_limits<std::size_t>::max();
  std::size_t writeChunk = std::numeric_limits<std::size_t>::max();
  // Once this many bytes are stored, writes store nothing more (a full disk, as DOS
  // showed it: no error, just fewer bytes).
  std::size_t writeBudget = std::numeric_limits<std::size_t>::max();

  // Directory entries come in reverse byte order (the host gives them in no order).
  bool reverseListing = false;

  std::vector<platform::OpenAccess> openAccesses;
  std::vector<std::string> syncedDirectories;

  int Open(const std::string& path, platform::OpenAccess access, int* fd) override {
    openAccesses.push_back(access);
    if (int err = Fault(Op::Open)) return err;
    return real_.Open(path, access, fd);
  }
  int Create(const std::string& path, int* fd) override {
    if (int err = Fault(Op::Create)) return err;
    return real_.Create(path, fd);
  }
  int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override {
    *got = 0;
    if (int err = Fault(Op::Read)) return err;
    return real_.Read(fd, buffer, std::min(size, readChunk), got);
  }
  int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override {
    *put = 0;
    if (int err = Fault(Op::Write)) return err;
    std::size_t room = writeBudget - written_;
    std::size_t size2 = std::min({size, writeChunk, room});
    if (size2 == 0) return 0;
    int err = real_.Write(fd, buffer, size2, put);
    written_ += *put;
    return err;
  }
  int Sync(int fd) override {
    if (int err = Fault(Op::Sync)) return err;
    return real_.Sync(fd);
  }
  int SyncDirectory(const std::string& directory) override {
    syncedDirectories.push_back(directory);
    if (int err = Fault(Op::SyncDirectory)) return err;
    return real_.SyncDirectory(directory);
  }
  int Close(int fd) override {
    if (int err = Fault(Op::Close)) {
      // The descriptor goes even when close reports an error, as on Linux.
      real_.Close(fd);
      return err;
    }
    return real_.Close(fd);
  }
  int Erase(const std::string& path) override {
    if (int err = Fault(Op::Erase)) return err;
    return real_.Erase(path);
  }
  int Status(const std::string& path, platform::HostFileStatus* status) override {
    return real_.Status(path, status);
  }
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    int err = real_.ListDirectory(directory, names);
    if (reverseListing) std::sort(names->rbegin(), names->rend());
    return err;
  }

 private:
  struct Failure {
    int nth;
    int err;
  };
  int Fault(Op op) {
    int call = ++calls_[op];
    auto found = failures_.find(op);
    if (found != failures_.end() && found->second.nth == call) return found->second.err;
    return 0;
  }

  platform::HostFiles& real_ = platform::PosixHostFiles();
  std::map<Op, int> calls_;
  std::map<Op, Failure> failures_;
  std::size_t written_ = 0;
};

}  // namespace platformtest
