#include "platform/dos_file.h"

#include <cerrno>

#include "platform/dos_path.h"

namespace platform {

namespace {

// The directory that holds `path`, for bringing its entry to disk.
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The host as the name look-ups see it: the directory read by the look-up before, when
// it is the same one, is not read again; what is read is remembered for the next.
class MemoHost : public HostFiles {
 public:
  MemoHost(HostFiles& host, DirectoryMemo& memo) : host_(host), memo_(memo) {}

  int Open(const std::string& path, OpenAccess access, int* fd) override {
    return host_.Open(path, access, fd);
  }
  int Create(const std::string& path, int* fd) override { return host_.Create(path, fd); }
  int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override {
    return host_.Read(fd, buffer, size, got);
  }
  int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override {
    return host_.Write(fd, buffer, size, put);
  }
  int Sync(int fd) override { return host_.Sync(fd); }
  int SyncDirectory(const std::string& directory) override {
    return host_.SyncDirectory(directory);
  }
  int Close(int fd) override { return host_.Close(fd); }
  int Erase(const std::string& path) override { return host_.Erase(path); }
  int Status(const std::string& path, HostFileStatus* status) override {
    return host_.Status(path, status);
  }
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    if (memo_.valid && memo_.directory == directory) {
      *names = memo_.names;
      return 0;
    }
    memo_.valid = false;
    const int err = host_.ListDirectory(directory, names);
    if (err == 0) {
      memo_.valid = true;
      memo_.directory = directory;
      memo_.names = *names;
      read_ = true;
    }
    return err;
  }

  // True when the names remembered now were read by this look-up, not taken over.
  bool ReadDirectory() const { return read_ && memo_.valid; }

 private:
  HostFiles& host_;
  DirectoryMemo& memo_;
  bool read_ = false;
};

}  // namespace

DosFiles::DosFiles(HostFiles& host, Environment environment, std::string currentDirectory)
    : host_(host),
      environment_(std::move(environment)),
      currentDirectory_(std::move(currentDirectory)) {}

DosError DosFiles::Open(std::string_view dosName, OpenAccess access, DosFile* file) {
  file->fd = -1;
  MemoHost lookups(host_, memo_);
  ResolvedName name = ResolveExisting(dosName, environment_, currentDirectory_, lookups);
  // Only a name that was not found hands the names its look-up read on to the next call.
  memo_.valid = name.error == DosError::FileNotFound && lookups.ReadDirectory();
  if (name.error != DosError::None) return name.error;
  HostFileStatus status;
  if (int err = host_.Status(name.hostPath, &status); err != 0)
    return DosErrorFromErrno(err, DosError::FileNotFound);
  // DOS cannot open a directory as a file.
  if (status.isDirectory) return DosError::AccessDenied;
  // The read-only attribute: root could write the file anyway, DOS would not.
  if (access == OpenAccess::ReadWrite && !status.anyWriteBit) return DosError::AccessDenied;
  int fd = -1;
  if (int err = host_.Open(name.hostPath, access, &fd); err != 0)
    return DosErrorFromErrno(err, DosError::AccessDenied);
  file->fd = fd;
  file->hostPath = std::move(name.hostPath);
  return DosError::None;
}

DosError DosFiles::Create(std::string_view dosName, DosFile* file) {
  file->fd = -1;
  MemoHost lookups(host_, memo_);
  ResolvedName name = ResolveForCreate(dosName, environment_, currentDirectory_, lookups);
  memo_.valid = false;
  if (name.error != DosError::None) return name.error;
  HostFileStatus status;
  int err = host_.Status(name.hostPath, &status);
  if (err == 0) {
    if (status.isDirectory) return DosError::AccessDenied;
    // DOS refuses to truncate a read-only file, whoever asks.
    if (!status.anyWriteBit) return DosError::AccessDenied;
  } else if (err != ENOENT) {
    return DosErrorFromErrno(err, DosError::PathNotFound);
  }
  int fd = -1;
  if (err = host_.Create(name.hostPath, &fd); err != 0)
    return DosErrorFromErrno(err, DosError::AccessDenied);
  file->fd = fd;
  file->hostPath = std::move(name.hostPath);
  return DosError::None;
}

DosError DosFiles::Read(DosFile& file, void* buffer, std::size_t size, std::size_t* got) {
  memo_.valid = false;
  *got = 0;
  if (!file.IsOpen()) return DosError::FileNotOpen;
  return DosErrorFromErrno(host_.Read(file.fd, buffer, size, got), DosError::DiskReadError);
}

WriteOutcome DosFiles::Write(DosFile& file, const void* buffer, std::size_t size) {
  memo_.valid = false;
  WriteOutcome outcome;
  if (!file.IsOpen()) {
    outcome.error = DosError::FileNotOpen;
    return outcome;
  }
  const char* bytes = static_cast<const char*>(buffer);
  while (outcome.stored < size) {
    std::size_t put = 0;
    int err = host_.Write(file.fd, bytes + outcome.stored, size - outcome.stored, &put);
    outcome.stored += put;
    if (err != 0) {
      if (IsDiskFullErrno(err))
        outcome.diskFull = true;
      else
        outcome.error = DosErrorFromErrno(err, DosError::DiskWriteError);
      return outcome;
    }
    // A write that stores nothing more without an error: the disk is full.
    if (put == 0) {
      outcome.diskFull = true;
      return outcome;
    }
  }
  return outcome;
}

DosError DosFiles::Commit(DosFile& file) {
  memo_.valid = false;
  if (!file.IsOpen()) return DosError::FileNotOpen;
  // Both the data and the directory entry must be on disk before a caller may count
  // on the file, for example before it erases the only other copy.
  if (int err = host_.Sync(file.fd); err != 0)
    return DosErrorFromErrno(err, DosError::DiskWriteError);
  if (int err = host_.SyncDirectory(DirectoryOf(file.hostPath)); err != 0)
    return DosErrorFromErrno(err, DosError::DiskWriteError);
  return DosError::None;
}

DosError DosFiles::Close(DosFile& file) {
  memo_.valid = false;
  if (!file.IsOpen()) return DosError::FileNotOpen;
  int fd = file.fd;
  // The handle is gone whatever close reports.
  file.fd = -1;
  return DosErrorFromErrno(host_.Close(fd), DosError::DiskWriteError);
}

DosError DosFiles::Erase(std::string_view dosName) {
  memo_.valid = false;
  ResolvedName name = ResolveExisting(dosName, environment_, currentDirectory_, host_);
  if (name.error != DosError::None) return name.error;
  HostFileStatus status;
  if (int err = host_.Status(name.hostPath, &status); err != 0)
    return DosErrorFromErrno(err, DosError::FileNotFound);
  // DOS does not delete a directory as a file, nor a read-only file.
  if (status.isDirectory || !status.anyWriteBit) return DosError::AccessDenied;
  return DosErrorFromErrno(host_.Erase(name.hostPath), DosError::AccessDenied);
}

}  // namespace platform
