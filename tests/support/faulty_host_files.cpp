/*
 * Passes file calls on to another host layer while keeping a log and applying planned faults. Each
 * operation that can be made to fail hands a FileCall to Begin, which numbers and logs it and
 * decides its fate; on 0 the method calls the target and writes the real outcome into the last log
 * entry. Descriptors and open directories are mapped to paths, so calls that carry only a number
 * can still be logged by name. Once the power is cut Begin answers EIO without logging, so a
 * caller must return on its error before touching Last().
 */
#include "tests/support/faulty_host_files.h"

#include <algorithm>

#include "platform/host/host_path.h"

namespace testsupport {

std::string_view FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return "open";
    case FileOp::Create:
      return "create";
    case FileOp::Read:
      return "read";
    case FileOp::Write:
      return "write";
    case FileOp::Sync:
      return "sync";
    case FileOp::SyncDirectory:
      return "sync-directory";
    case FileOp::Close:
      return "close";
    case FileOp::Erase:
      return "erase";
    case FileOp::Link:
      return "link";
    case FileOp::Rename:
      return "rename";
    case FileOp::SetOwnership:
      return "set-ownership";
    case FileOp::Lock:
      return "lock";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "?";
}

FaultyHostFiles::FaultyHostFiles(platform::HostFiles& real) : HostFilesWrapper(real) {}

// The number counts from the wrapper's creation, not from this call. One such plan is held: a
// second call replaces the first, and the initial 0 matches nothing because numbering starts at 1.
void FaultyHostFiles::FailCall(int number, int err) {
  failCall_ = number;
  failCallErrno_ = err;
}

void FaultyHostFiles::ShortWriteAt(int number) {
  shortWriteCall_ = number;
}

// One plan is held for each kind, so a second FailAt for the same `op` replaces the first, while
// plans for different kinds stand side by side.
void FaultyHostFiles::FailAt(FileOp op, int nth, int err) {
  failAt_[op] = {nth, err};
}

void FaultyHostFiles::PowerCutAt(int number, std::function<void()> cut) {
  powerCutAt_ = number;
  cut_ = std::move(cut);
}

// An `err` of 0 leaves an entry that yields no error, so Begin goes on to ask `fault`.
void FaultyHostFiles::FailEvery(FileOp op, int err) {
  failEvery_[op] = err;
}

// Failed operations count too. The operation the power was cut before is in the total of Calls()
// but not here, because Begin throws before it reaches the count by kind.
int FaultyHostFiles::Calls(FileOp op) const {
  auto found = counts_.find(op);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<std::string> FaultyHostFiles::Paths(FileOp op) const {
  std::vector<std::string> paths;
  for (const FileCall& call : log)
    if (call.op == op) paths.push_back(call.path);
  return paths;
}

std::vector<platform::OpenAccess> FaultyHostFiles::OpenAccesses() const {
  std::vector<platform::OpenAccess> accesses;
  for (const FileCall& call : log)
    if (call.op == FileOp::Open) accesses.push_back(call.access);
  return accesses;
}

// A read failed by a plan appears as 0, so the list has one entry for each logged read.
std::vector<std::size_t> FaultyHostFiles::ReadSizes() const {
  std::vector<std::size_t> sizes;
  for (const FileCall& call : log)
    if (call.op == FileOp::Read) sizes.push_back(call.done);
  return sizes;
}

// Failed calls match as well. The index starts at 0 where FileCall::number starts at 1: while the
// test leaves `log` uncleared, index 4 holds operation 5.
int FaultyHostFiles::Find(FileOp op, std::string_view suffix) const {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].op == op && log[i].path.ends_with(suffix)) return static_cast<int>(i);
  return -1;
}

// Gives the first such call. The pointer goes into `log`, so a later operation that makes the
// vector grow leaves it dangling.
const FileCall* FaultyHostFiles::Injected() const {
  for (const FileCall& call : log)
    if (call.injected) return &call;
  return nullptr;
}

// Returns the errno to fail with, or 0 to go ahead. `shortWrite` is passed by the writing calls
// alone, so a ShortWriteAt number that falls on another kind of operation has no effect.
int FaultyHostFiles::Begin(FileCall call, bool* shortWrite) {
  if (dead_) return EIO;
  call.number = ++count_;
  if (call.number == powerCutAt_) {
    // Set before `cut_` runs, so an operation `cut_` makes through this wrapper gets EIO instead
    // of being counted or cutting the power again.
    dead_ = true;
    open_.clear();
    paths_.clear();
    if (cut_) cut_();
    throw PowerFailure{};
  }
  const int nth = ++counts_[call.op];
  log.push_back(std::move(call));
  // The call is already in the log here, with its result still 0, so a callback that reads `log`
  // finds it as the last entry.
  if (before) before(Last());

  int err = 0;
  // The first matching plan wins: the call's number, then its place within its kind, then its
  // kind. With FailAt(Sync, 2, EIO) and FailEvery(Sync, ENOSPC), the first sync gives ENOSPC, the
  // second EIO, the third ENOSPC.
  if (Last().number == failCall_) {
    err = failCallErrno_;
  } else if (auto at = failAt_.find(Last().op); at != failAt_.end() && at->second.first == nth) {
    err = at->second.second;
  } else if (auto every = failEvery_.find(Last().op); every != failEvery_.end()) {
    err = every->second;
  }
  if (err == 0 && fault) err = fault(Last());
  if (err != 0) {
    Last().injected = true;
    Last().result = err;
    return err;
  }
  // Reached only when no error was chosen, so a failure planned for the same operation takes
  // precedence over the short write.
  if (shortWrite != nullptr && Last().number == shortWriteCall_) {
    Last().injected = true;
    *shortWrite = true;
  }
  return 0;
}

std::string FaultyHostFiles::PathOf(int fd) const {
  auto found = paths_.find(fd);
  return found == paths_.end() ? std::string() : found->second;
}

void FaultyHostFiles::Opened(int fd, const std::string& path) {
  paths_[fd] = path;
  open_.insert(fd);
}

int FaultyHostFiles::Open(const std::string& path, platform::OpenAccess access, int* fd) {
  *fd = -1;
  FileCall call{.op = FileOp::Open, .path = path, .access = access};
  if (int err = Begin(std::move(call))) return err;
  const int err = Target().Open(path, access, fd);
  // A failure of the target is logged with its errno but `injected` stays false, which keeps it
  // apart from a planned one.
  Last().result = err;
  if (err == 0) Opened(*fd, path);
  return err;
}

int FaultyHostFiles::OpenNoFollow(const std::string& path, int* fd,
                                  platform::HostFileStatus* status) {
  *fd = -1;
  // The access is left at FileCall's default, Read, and that is what OpenAccesses shows for this
  // call.
  FileCall call{.op = FileOp::Open, .path = path};
  if (int err = Begin(std::move(call))) return err;
  const int err = Target().OpenNoFollow(path, fd, status);
  Last().result = err;
  if (err == 0) Opened(*fd, path);
  return err;
}

int FaultyHostFiles::Create(const std::string& path, int* fd) {
  *fd = -1;
  if (int err = Begin({.op = FileOp::Create, .path = path})) return err;
  const int err = Target().Create(path, fd);
  Last().result = err;
  if (err == 0) Opened(*fd, path);
  return err;
}

int FaultyHostFiles::Read(int fd, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (int err = Begin({.op = FileOp::Read, .path = PathOf(fd), .size = size})) return err;
  // The log keeps the full `size` asked for. With readChunk 4, a read of 10 is logged as size 10
  // and done at most 4.
  const int err = Target().Read(fd, buffer, std::min(size, readChunk), got);
  Last().done = *got;
  Last().result = err;
  return err;
}

int FaultyHostFiles::Write(int fd, const void* buffer, std::size_t size, std::size_t* put) {
  *put = 0;
  bool shortWrite = false;
  if (int err = Begin({.op = FileOp::Write, .path = PathOf(fd), .size = size}, &shortWrite))
    return err;
  // Unsigned subtraction: a test that changes writeBudget midway must keep it at or above the
  // bytes already stored.
  std::size_t room = writeBudget - stored_;
  if (shortWrite) {
    // With 100 bytes stored and a write of 11, room becomes 5 and the budget 105; once those 5 are
    // stored, the next write finds room 0.
    room = std::min(room, size / 2);
    // The disk is full once these bytes are stored.
    writeBudget = stored_ + room;
  }
  const std::size_t want = std::min({size, writeChunk, room});
  // A full disk shows as success with `*put` 0, and the target is not called.
  if (want == 0) return 0;
  const int err = Target().Write(fd, buffer, want, put);
  stored_ += *put;
  Last().done = *put;
  Last().result = err;
  return err;
}

int FaultyHostFiles::CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                               std::size_t* copied) {
  *copied = 0;
  // Stands before Begin so that a refused copy uses up no operation number, and plans by number
  // fall on the calls that follow.
  if (refuseCopyRange != 0) return refuseCopyRange;
  bool shortWrite = false;
  if (int err = Begin({.op = FileOp::Write, .path = PathOf(out), .size = size}, &shortWrite))
    return err;
  std::size_t room = writeBudget - stored_;
  if (shortWrite) {
    room = std::min(room, size / 2);
    writeBudget = stored_ + room;
  }
  const std::size_t want = std::min({size, writeChunk, room});
  // Asking for 0 bytes is no sign of a full disk, so such a copy still goes to the target.
  if (want == 0 && size > 0) return Last().result = ENOSPC;
  const int err = Target().CopyRange(in, offset, out, want, copied);
  stored_ += *copied;
  Last().done = *copied;
  Last().result = err;
  return err;
}

int FaultyHostFiles::Sync(int fd) {
  if (int err = Begin({.op = FileOp::Sync, .path = PathOf(fd)})) return err;
  return Last().result = Target().Sync(fd);
}

int FaultyHostFiles::SyncDirectory(const std::string& directory) {
  if (int err = Begin({.op = FileOp::SyncDirectory, .path = directory})) return err;
  return Last().result = Target().SyncDirectory(directory);
}

int FaultyHostFiles::Close(int fd) {
  // Checked here as well as in Begin, because the code below closes the real descriptor even when
  // Begin reports an error.
  if (dead_) return EIO;
  const int err = Begin({.op = FileOp::Close, .path = PathOf(fd)});
  // The descriptor is gone whatever close reports.
  paths_.erase(fd);
  // Forgotten before the real close, so OpenDescriptors no longer lists it even if the close
  // fails.
  open_.erase(fd);
  const int real = Target().Close(fd);
  // A planned error hides whatever the real close returned.
  if (err != 0) return err;
  return Last().result = real;
}

int FaultyHostFiles::Erase(const std::string& path) {
  if (int err = Begin({.op = FileOp::Erase, .path = path})) return err;
  return Last().result = Target().Erase(path);
}

int FaultyHostFiles::CreateNew(const std::string& path, int* fd) {
  *fd = -1;
  // Shares the Create count: FailAt(Create, 2, err) hits the second of Create, CreateNew and
  // CreateNewAt taken together.
  if (int err = Begin({.op = FileOp::Create, .path = path})) return err;
  const int err = Target().CreateNew(path, fd);
  Last().result = err;
  if (err == 0) Opened(*fd, path);
  return err;
}

int FaultyHostFiles::Link(const std::string& existing, const std::string& newPath) {
  if (int err = Begin({.op = FileOp::Link, .path = newPath, .from = existing})) return err;
  return Last().result = Target().Link(existing, newPath);
}

// Paths kept for open descriptors are not changed: a file created as a.tmp and renamed to a still
// logs its later Sync under a.tmp.
int FaultyHostFiles::Rename(const std::string& from, const std::string& to) {
  if (int err = Begin({.op = FileOp::Rename, .path = to, .from = from})) return err;
  return Last().result = Target().Rename(from, to);
}

int FaultyHostFiles::SetOwnership(int fd, const platform::HostFileStatus& like) {
  if (int err = Begin({.op = FileOp::SetOwnership, .path = PathOf(fd)})) return err;
  return Last().result = Target().SetOwnership(fd, like);
}

int FaultyHostFiles::Lock(int fd, platform::LockWait wait) {
  if (int err = Begin({.op = FileOp::Lock, .path = PathOf(fd)})) return err;
  return Last().result = Target().Lock(fd, wait);
}

std::string FaultyHostFiles::PathAt(int directory, const std::string& name) const {
  auto found = directories_.find(directory);
  return platform::JoinHostPath(found == directories_.end() ? std::string() : found->second, name);
}

int FaultyHostFiles::OpenDirectory(const std::string& path, int* directory) {
  // Look-ups do not pass through Begin, so the power cut has to be tested here.
  if (dead_) return EIO;
  const int err = Target().OpenDirectory(path, directory);
  if (err == 0) directories_[*directory] = path;
  return err;
}

int FaultyHostFiles::CloseDirectory(int directory) {
  directories_.erase(directory);
  return Target().CloseDirectory(directory);
}

int FaultyHostFiles::OpenAt(int directory, const std::string& name, platform::OpenAccess access,
                            int* fd) {
  *fd = -1;
  // Built once for both the log and Opened, so later reads or writes on the descriptor are logged
  // under the joined path rather than the bare name.
  const std::string path = PathAt(directory, name);
  if (int err = Begin({.op = FileOp::Open, .path = path, .access = access})) return err;
  const int err = Target().OpenAt(directory, name, access, fd);
  Last().result = err;
  if (err == 0) Opened(*fd, path);
  return err;
}

int FaultyHostFiles::CreateNewAt(int directory, const std::string& name, int* fd) {
  *fd = -1;
  const std::string path = PathAt(directory, name);
  if (int err = Begin({.op = FileOp::Create, .path = path})) return err;
  const int err = Target().CreateNewAt(directory, name, fd);
  Last().result = err;
  if (err == 0) Opened(*fd, path);
  return err;
}

int FaultyHostFiles::LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                            const std::string& to) {
  if (int err = Begin({.op = FileOp::Link,
                       .path = PathAt(toDirectory, to),
                       .from = PathAt(fromDirectory, from)}))
    return err;
  return Last().result = Target().LinkAt(fromDirectory, from, toDirectory, to);
}

int FaultyHostFiles::RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                              const std::string& to) {
  if (int err = Begin({.op = FileOp::Rename,
                       .path = PathAt(toDirectory, to),
                       .from = PathAt(fromDirectory, from)}))
    return err;
  return Last().result = Target().RenameAt(fromDirectory, from, toDirectory, to);
}

int FaultyHostFiles::EraseAt(int directory, const std::string& name) {
  if (int err = Begin({.op = FileOp::Erase, .path = PathAt(directory, name)})) return err;
  return Last().result = Target().EraseAt(directory, name);
}

int FaultyHostFiles::SyncDirectoryAt(int directory) {
  auto found = directories_.find(directory);
  // The directory's own path is logged, with no name joined to it.
  const std::string path = found == directories_.end() ? std::string() : found->second;
  if (int err = Begin({.op = FileOp::SyncDirectory, .path = path})) return err;
  return Last().result = Target().SyncDirectoryAt(directory);
}

int FaultyHostFiles::ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  const int err = Target().ListDirectory(directory, names);
  // Sorting from the back leaves the largest name first: b, a, c becomes c, b, a.
  if (reverseListing) std::sort(names->rbegin(), names->rend());
  return err;
}

}  // namespace testsupport
