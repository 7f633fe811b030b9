// A host file layer over another one (the real files unless a test names another, such as
// platform::MemoryHostFiles) that logs every file operation the code under test
// makes (Open and OpenNoFollow, Create, Read, Write and CopyRange, Sync, SyncDirectory, Close,
// Erase, Link, Rename, SetOwnership, Lock), and makes chosen ones fail with a chosen errno or come
// up short, or cuts the power before one of them. Tests hand it to TestPlatform in place of the
// POSIX files; the shipped programs know nothing of it.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_files.h"

namespace testsupport {

enum class FileOp {
  Open,
  Create,  // CreateNew too
  Read,
  Write,
  Sync,
  SyncDirectory,
  Close,
  Erase,
  Link,
  Rename,
  SetOwnership,
  Lock,
};

// Thrown out of the operation the power was cut before; no later call reaches the files.
struct PowerFailure {};

std::string_view FileOpName(FileOp op);

// One file operation as the wrapper saw it.
struct FileCall {
  int number = 0;  // position among all operations of the wrapper's life, from 1
  FileOp op = FileOp::Open;
  // Open, Create, Erase: the path; SyncDirectory: the directory; Link, Rename: the new
  // name, `from` the old; the operations on a descriptor: the path it was opened or
  // created with.
  std::string path;
  std::string from = {};
  platform::OpenAccess access = platform::OpenAccess::Read;  // Open only
  std::size_t size = 0;                                      // Read, Write: the bytes asked for
  std::size_t done = 0;   // Read: the bytes brought; Write: the bytes stored
  int result = 0;         // the errno the call returned
  bool injected = false;  // the wrapper made it fail or come up short
};

class FaultyHostFiles : public platform::HostFilesWrapper {
 public:
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

  explicit FaultyHostFiles(platform::HostFiles& real = platform::PosixHostFiles());

  // Faults. A failed call does nothing, except that a failed Close still closes the
  // descriptor, as Linux does.
  // The `number`-th operation of any kind (from 1) fails with `err`.
  void FailCall(int number, int err);
  // The `number`-th operation, when it is a write, stores half of its bytes (rounded
  // down) without an error, and the disk is full from then on: every later write
  // stores nothing, as DOS showed a full disk.
  void ShortWriteAt(int number);
  // The `nth` operation of kind `op` (from 1) fails with `err`.
  void FailAt(FileOp op, int nth, int err);
  // Every operation of kind `op` fails with `err`; 0 stops that.
  void FailEvery(FileOp op, int err);
  // Asked about every operation the plans above leave alone; a nonzero errno it gives
  // fails the call.
  std::function<int(const FileCall&)> fault;
  // Told of every operation before it is done (to look at the screen at that moment).
  std::function<void(const FileCall&)> before;
  // Before the `number`-th operation (from 1), `cut` is called (to forget what was not
  // brought to disk) and PowerFailure thrown; every later call fails with EIO and
  // touches nothing.
  void PowerCutAt(int number, std::function<void()> cut);

  // Shaping the real calls: each read brings at most readChunk bytes, each write stores
  // at most writeChunk bytes; once writeBudget bytes are stored in all, writes store
  // nothing more without an error (a full disk).
  std::size_t readChunk = kUnlimited;
  std::size_t writeChunk = kUnlimited;
  std::size_t writeBudget = kUnlimited;
  // Nonzero: every CopyRange answers this errno having copied nothing (EXDEV: a host
  // that cannot copy file to file), and is neither counted nor logged.
  int refuseCopyRange = 0;
  // Directory listings come in reverse byte order (the host gives them in no order).
  bool reverseListing = false;

  // What was done.
  std::vector<FileCall> log;
  int Calls() const { return count_; }
  int Calls(FileOp op) const;
  // Descriptors opened or created and not closed yet.
  const std::set<int>& OpenDescriptors() const { return open_; }
  // Directories opened (OpenDirectory) and not closed yet.
  std::size_t OpenDirectories() const { return directories_.size(); }
  // The paths of the logged operations of kind `op`, in order.
  std::vector<std::string> Paths(FileOp op) const;
  // The access of each logged open, in order.
  std::vector<platform::OpenAccess> OpenAccesses() const;
  // The bytes each logged read brought, in order.
  std::vector<std::size_t> ReadSizes() const;
  // The index in `log` of the first operation `op` on a path ending in `suffix`; -1 when
  // there is none.
  int Find(FileOp op, std::string_view suffix) const;
  // The logged call a fault was injected into; nullptr when there was none.
  const FileCall* Injected() const;

  [[nodiscard]] int Open(const std::string& path, platform::OpenAccess access, int* fd) override;
  // Counted as an Open for reading.
  [[nodiscard]] int OpenNoFollow(const std::string& path, int* fd,
                                 platform::HostFileStatus* status) override;
  [[nodiscard]] int Create(const std::string& path, int* fd) override;
  [[nodiscard]] int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override;
  [[nodiscard]] int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override;
  // Counted and logged as a Write to `out`, and shaped as one (writeChunk, writeBudget,
  // ShortWriteAt); a full disk answers ENOSPC, as the kernel's copy does.
  [[nodiscard]] int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                              std::size_t* copied) override;
  [[nodiscard]] int Sync(int fd) override;
  [[nodiscard]] int SyncDirectory(const std::string& directory) override;
  [[nodiscard]] int Close(int fd) override;
  [[nodiscard]] int Erase(const std::string& path) override;
  [[nodiscard]] int CreateNew(const std::string& path, int* fd) override;
  [[nodiscard]] int Link(const std::string& existing, const std::string& newPath) override;
  [[nodiscard]] int Rename(const std::string& from, const std::string& to) override;
  [[nodiscard]] int SetOwnership(int fd, const platform::HostFileStatus& like) override;
  [[nodiscard]] int Lock(int fd, platform::LockWait wait) override;
  // The calls on a name in an open directory count as their path calls (OpenAt as Open,
  // CreateNewAt as Create, LinkAt as Link, RenameAt as Rename, EraseAt as Erase,
  // SyncDirectoryAt as SyncDirectory), logged with the name's path.
  [[nodiscard]] int OpenAt(int directory, const std::string& name, platform::OpenAccess access,
                           int* fd) override;
  // Through OpenAt and DescriptorStatus, so the open is counted and failed as OpenAt.
  [[nodiscard]] int OpenAtWithStatus(int directory, const std::string& name,
                                     platform::OpenAccess access, int* fd,
                                     platform::HostFileStatus* status) override {
    return HostFiles::OpenAtWithStatus(directory, name, access, fd, status);
  }
  [[nodiscard]] int CreateNewAt(int directory, const std::string& name, int* fd) override;
  [[nodiscard]] int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                           const std::string& to) override;
  [[nodiscard]] int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                             const std::string& to) override;
  [[nodiscard]] int EraseAt(int directory, const std::string& name) override;
  [[nodiscard]] int SyncDirectoryAt(int directory) override;
  // Look-ups: passed on, neither counted nor failed (Status through the wrapper); an
  // open directory's path is kept for the log.
  [[nodiscard]] int OpenDirectory(const std::string& path, int* directory) override;
  [[nodiscard]] int CloseDirectory(int directory) override;
  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override;

 private:
  // Logs the call and tells whether it fails (the errno) or writes short.
  [[nodiscard]] int Begin(FileCall call, bool* shortWrite = nullptr);
  FileCall& Last() { return log.back(); }
  std::string PathOf(int fd) const;
  std::string PathAt(int directory, const std::string& name) const;
  void Opened(int fd, const std::string& path);

  int count_ = 0;
  std::map<FileOp, int> counts_;
  int failCall_ = 0;
  int failCallErrno_ = 0;
  int shortWriteCall_ = 0;
  std::map<FileOp, std::pair<int, int>> failAt_;  // op -> (nth, errno)
  std::map<FileOp, int> failEvery_;
  std::size_t stored_ = 0;
  std::map<int, std::string> paths_;
  std::map<int, std::string> directories_;  // open directories and their paths
  std::set<int> open_;
  int powerCutAt_ = 0;
  std::function<void()> cut_;
  bool dead_ = false;
};

}  // namespace testsupport
