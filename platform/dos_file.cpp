/*
 * Carries out DOS file calls on host files. A DOS name is resolved to a host path, the path's
 * status is tested against the DOS rules on directories and read-only files, and the host's errno
 * becomes a DosError; routines returning int pass the errno on unchanged. A successful open or
 * create yields a DosFile, which owns the descriptor until it is closed or moved from. Routines
 * that fill a DosFile empty it first, closing what it held, so after a failure it is not open.
 * Name calls, opened descriptors and closes are also reported to the shared failure_ record.
 */
#include "platform/dos_file.h"

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/host_path.h"

namespace platform {

// Release leaves the source at -1, so only one of the two objects ever closes the descriptor.
DosFile::DosFile(DosFile&& other) noexcept
    : host_(other.host_), fd_(other.Release()), hostPath_(std::move(other.hostPath_)) {}

// The file held so far is closed before the new one is taken over. Without the self test,
// assigning a handle to itself would close its own file.
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    CloseUnchecked();
    host_ = other.host_;
    fd_ = other.Release();
    hostPath_ = std::move(other.hostPath_);
  }
  return *this;
}

// Gives up the descriptor without closing it: whoever calls this must close the returned number or
// hand it on.
int DosFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// An empty handle returns before host_ is used. Release marks the handle closed before the host is
// called, so a second call does nothing.
void DosFile::CloseUnchecked() {
  if (!IsOpen()) return;
  // Only a run-time error on its way out leaves a file open here: that error is the one
  // reported, and a failing close can add nothing to it.
  static_cast<void>(host_->Close(Release()));
}

// The host is kept by reference, and opened files point to it as well, so it must outlive this
// object and every DosFile still open.
DosFiles::DosFiles(HostFiles& host, Environment environment, std::string currentDirectory)
    : host_(host),
      environment_(std::move(environment)),
      currentDirectory_(std::move(currentDirectory)) {}

DosError DosFiles::Open(std::string_view dosName, OpenAccess access, DosFile* file) {
  failure_.BeginNameCall(NameCall::Open, dosName);
  *file = DosFile();
  ResolvedName name = platform::ResolveExisting(dosName, environment_, currentDirectory_, host_);
  if (name.error != DosError::None) return name.error;
  // The status the look-up found; a name that ends in a directory is looked at here.
  HostFileStatus status = name.status;
  // A look-up can end without an error and without a find. The host is then asked directly, and a
  // missing file comes back as ENOENT, hence FileNotFound.
  if (!name.found)
    if (int err = host_.Status(name.hostPath, &status); err != 0)
      return DosErrorFromErrno(err, DosError::FileNotFound);
  // DOS cannot open a directory as a file.
  if (status.isDirectory) return DosError::AccessDenied;
  // The read-only attribute: root could write the file anyway, DOS would not.
  if (access == OpenAccess::ReadWrite && !status.anyWriteBit) return DosError::AccessDenied;
  int fd = -1;
  // AccessDenied is only the fallback for an errno without a mapping of its own: EMFILE still
  // gives TooManyOpenFiles, and a file that vanished since the status gives FileNotFound.
  if (int err = host_.Open(name.hostPath, access, &fd); err != 0)
    return DosErrorFromErrno(err, DosError::AccessDenied);
  Opened(fd, dosName);
  *file = DosFile(host_, fd, std::move(name.hostPath));
  return DosError::None;
}

// Ties the descriptor to its DOS name in the failure record; Close ends the tie. Files opened
// without a DOS name pass an empty one.
void DosFiles::Opened(int fd, std::string_view dosName) {
  failure_.NameFile(fd, CutDosName(dosName));
}

// Opens for reading a path that is already a host path, so nothing is resolved; dosName serves the
// failure record alone.
DosError DosFiles::OpenHostPath(const std::string& hostPath, DosFile* file,
                                std::string_view dosName) {
  *file = DosFile();
  HostFileStatus status;
  if (int err = host_.Status(hostPath, &status); err != 0)
    return DosErrorFromErrno(err, DosError::FileNotFound);
  if (status.isDirectory) return DosError::AccessDenied;
  int fd = -1;
  if (int err = host_.Open(hostPath, OpenAccess::Read, &fd); err != 0)
    return DosErrorFromErrno(err, DosError::AccessDenied);
  Opened(fd, dosName);
  *file = DosFile(host_, fd, hostPath);
  return DosError::None;
}

DosError DosFiles::OpenStandardInput(DosFile* file) {
  *file = DosFile();
  int fd = -1;
  if (int err = host_.OpenStandardInput(&fd); err != 0)
    return DosErrorFromErrno(err, DosError::InvalidHandle);
  Opened(fd, {});
  *file = DosFile(host_, fd, "-");
  return DosError::None;
}

// ResolveForCreate begins the name call in the failure record, so a caller that resolves first and
// then uses the other overload leaves the same record.
DosError DosFiles::Create(std::string_view dosName, DosFile* file) {
  return Create(ResolveForCreate(dosName), file, dosName);
}

ResolvedName DosFiles::ResolveForCreate(std::string_view dosName) const {
  failure_.BeginNameCall(NameCall::Create, dosName);
  return platform::ResolveForCreate(dosName, environment_, currentDirectory_, host_);
}

// Only asks where a name leads: unlike ResolveForCreate, it begins no name call in the failure
// record.
ResolvedName DosFiles::ResolveExisting(std::string_view dosName) const {
  return platform::ResolveExisting(dosName, environment_, currentDirectory_, host_);
}

DosError DosFiles::Create(const ResolvedName& name, DosFile* file, std::string_view dosName) {
  *file = DosFile();
  if (name.error != DosError::None) return name.error;
  HostFileStatus status;
  int err = host_.Status(name.hostPath, &status);
  // Three cases: status 0 means the file exists and must pass the DOS rules, ENOENT means the name
  // is free, and anything else ends the call, such as ENOTDIR with PathNotFound.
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
  Opened(fd, dosName);
  *file = DosFile(host_, fd, name.hostPath);
  return DosError::None;
}

// The count is cleared before any test, so a refused read reports 0 bytes. CopyBytes takes a count
// of 0 without an error as the end of the file.
DosError DosFiles::Read(DosFile& file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (!file.IsOpen()) return DosError::FileNotOpen;
  return DosErrorFromErrno(host_.Read(file.fd_, buffer, size, got), DosError::DiskReadError);
}

// Repeats the host write until all is stored. Of 100 bytes, a first call may store 60; the next
// starts at offset 60 with 40 left. If that one fails with ENOSPC, the outcome is stored 60,
// diskFull set and error None. A size of 0 never reaches the host.
WriteOutcome DosFiles::Write(DosFile& file, const void* buffer, std::size_t size) {
  WriteOutcome outcome;
  if (!file.IsOpen()) {
    outcome.error = DosError::FileNotOpen;
    return outcome;
  }
  const char* bytes = static_cast<const char*>(buffer);
  while (outcome.stored < size) {
    std::size_t put = 0;
    int err = host_.Write(file.fd_, bytes + outcome.stored, size - outcome.stored, &put);
    // Added before the error is looked at, so bytes reported along with a failure still count.
    outcome.stored += put;
    if (err != 0) {
      // Tested first because DosErrorFromErrno would turn a full disk into DiskWriteError, and
      // callers such as CopyBytes treat the two differently.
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
  if (!file.IsOpen()) return DosError::FileNotOpen;
  // Both the data and the directory entry must be on disk before a caller may count
  // on the file, for example before it erases the only other copy.
  if (int err = host_.Sync(file.fd_); err != 0)
    return DosErrorFromErrno(err, DosError::DiskWriteError);
  // Syncing a file does not by itself secure its name on POSIX systems. The directory is taken
  // from the path the handle was opened with.
  if (int err = host_.SyncDirectory(HostDirectoryOf(file.hostPath_)); err != 0)
    return DosErrorFromErrno(err, DosError::DiskWriteError);
  return DosError::None;
}

DosError DosFiles::Close(DosFile& file) {
  if (!file.IsOpen()) return DosError::FileNotOpen;
  // The handle is gone whatever close reports.
  const int fd = file.Release();
  // A host may report a delayed write failure only at close, hence the DiskWriteError fallback.
  // Calling again after a failure gives FileNotOpen, not a second close.
  const int err = host_.Close(fd);
  failure_.FileClosed(fd);
  return DosErrorFromErrno(err, DosError::DiskWriteError);
}

// Looks the name up as Open does. The write bit has to be tested here because POSIX lets a
// read-only file be removed when its directory is writable.
DosError DosFiles::Erase(std::string_view dosName) {
  failure_.BeginNameCall(NameCall::Erase, dosName);
  ResolvedName name = platform::ResolveExisting(dosName, environment_, currentDirectory_, host_);
  if (name.error != DosError::None) return name.error;
  HostFileStatus status = name.status;
  if (!name.found)
    if (int err = host_.Status(name.hostPath, &status); err != 0)
      return DosErrorFromErrno(err, DosError::FileNotFound);
  // DOS does not delete a directory as a file, nor a read-only file.
  if (status.isDirectory || !status.anyWriteBit) return DosError::AccessDenied;
  return DosErrorFromErrno(host_.Erase(name.hostPath), DosError::DiskWriteError);
}

// Returns the errno itself, which keeps EEXIST apart from EACCES; DosErrorFromErrno would make
// both AccessDenied.
int DosFiles::CreateNewHostPath(const std::string& hostPath, DosFile* file,
                                std::string_view dosName) {
  *file = DosFile();
  int fd = -1;
  if (int err = host_.CreateNew(hostPath, &fd); err != 0) return err;
  Opened(fd, dosName);
  *file = DosFile(host_, fd, hostPath);
  return 0;
}

// The status comes from the same host call as the descriptor. No DOS rule is applied here, so the
// caller has to judge the status.
int DosFiles::OpenOwnHostPath(const std::string& hostPath, DosFile* file, HostFileStatus* status) {
  *file = DosFile();
  int fd = -1;
  if (int err = host_.OpenNoFollow(hostPath, &fd, status); err != 0) return err;
  Opened(fd, {});
  *file = DosFile(host_, fd, hostPath);
  return 0;
}

DosError DosFiles::OpenHostPathForUpdate(const std::string& hostPath, DosFile* file,
                                         std::string_view dosName) {
  *file = DosFile();
  HostFileStatus status;
  if (int err = host_.Status(hostPath, &status); err != 0)
    return DosErrorFromErrno(err, DosError::FileNotFound);
  if (status.isDirectory || !status.anyWriteBit) return DosError::AccessDenied;
  int fd = -1;
  if (int err = host_.Open(hostPath, OpenAccess::ReadWrite, &fd); err != 0)
    return DosErrorFromErrno(err, DosError::AccessDenied);
  Opened(fd, dosName);
  *file = DosFile(host_, fd, hostPath);
  return DosError::None;
}

// A closed handle gives EBADF, the errno a system call gives for a bad descriptor, so callers have
// one kind of result to test.
int DosFiles::SetOwnership(DosFile& file, const HostFileStatus& like) {
  if (!file.IsOpen()) return EBADF;
  return host_.SetOwnership(file.fd_, like);
}

int DosFiles::Link(const std::string& existingHostPath, const std::string& newHostPath) {
  return host_.Link(existingHostPath, newHostPath);
}

int DosFiles::Lock(DosFile& file, LockWait wait) {
  if (!file.IsOpen()) return EBADF;
  return host_.Lock(file.fd_, wait);
}

// An existing directory in the way (EEXIST, ENOTEMPTY) gives AccessDenied; a rename across file
// systems (EXDEV) has no mapping and falls back to DiskWriteError.
DosError DosFiles::Rename(const std::string& fromHostPath, const std::string& toHostPath) {
  return DosErrorFromErrno(host_.Rename(fromHostPath, toHostPath), DosError::DiskWriteError);
}

// Reports nothing back, so a caller that must know the bytes are on disk still needs Sync or
// Commit.
void DosFiles::StartWriteBack(DosFile& file) {
  if (file.IsOpen()) host_.StartWriteBack(file.fd_);
}

// Covers the file alone; Commit also brings its directory to disk.
DosError DosFiles::Sync(DosFile& file) {
  if (!file.IsOpen()) return DosError::FileNotOpen;
  return DosErrorFromErrno(host_.Sync(file.fd_), DosError::DiskWriteError);
}

DosError DosFiles::SyncDirectory(const std::string& hostDirectory) {
  return DosErrorFromErrno(host_.SyncDirectory(hostDirectory), DosError::DiskWriteError);
}

DosError DosFiles::RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                            const std::string& to) {
  // As any rename: a refusal is 5, every other failure (an I/O error, a full disk) that
  // of a write.
  return DosErrorFromErrno(host_.RenameAt(fromDirectory, from, toDirectory, to),
                           DosError::DiskWriteError);
}

DosError DosFiles::SyncDirectoryAt(int directory) {
  return DosErrorFromErrno(host_.SyncDirectoryAt(directory), DosError::DiskWriteError);
}

// Unlike Erase, tests neither for a directory nor for the read-only attribute, and leaves the
// errno to decide.
DosError DosFiles::EraseHostPath(const std::string& hostPath) {
  return DosErrorFromErrno(host_.Erase(hostPath), DosError::DiskWriteError);
}

}  // namespace platform

namespace platform {

// Opens the very file an earlier look-up pinned. The pinned status is tested first, then the name
// is opened relative to the pinned directory, and the descriptor's own status must show the same
// device and inode. If inode 120 was pinned and another file with inode 121 has since taken the
// name, the result is AccessDenied.
DosError DosFiles::OpenPinned(const PinnedName& name, OpenAccess access, DosFile* file,
                              std::string_view dosName) {
  *file = DosFile();
  if (!name.IsSet() || !name.exists) return DosError::FileNotFound;
  // DOS cannot open a directory as a file, nor a read-only file for writing.
  if (name.file.isDirectory) return DosError::AccessDenied;
  if (access == OpenAccess::ReadWrite && !name.file.anyWriteBit) return DosError::AccessDenied;
  int fd = -1;
  if (int err = host_.OpenAt(name.Directory(), name.Name(), access, &fd); err != 0)
    return DosErrorFromErrno(err, DosError::AccessDenied);
  HostFileStatus status;
  DosError refused = DosError::None;
  // Asked of the descriptor, not the name, since the name could lead to another file by now. The
  // write bit is tested again because it may have changed since the look-up.
  if (int err = host_.DescriptorStatus(fd, &status); err != 0)
    refused = DosErrorFromErrno(err, DosError::AccessDenied);
  else if (status.device != name.file.device || status.inode != name.file.inode)
    refused = DosError::AccessDenied;
  else if (access == OpenAccess::ReadWrite && !status.anyWriteBit)
    // The read-only attribute: root could write the file anyway, DOS would not.
    refused = DosError::AccessDenied;
  // No DosFile owns the descriptor yet, so it must be closed by hand here; Opened comes later, so
  // the failure record has no name to drop.
  if (refused != DosError::None) {
    static_cast<void>(host_.Close(fd));
    return refused;
  }
  Opened(fd, dosName);
  *file = DosFile(host_, fd, name.Path());
  return DosError::None;
}

int DosFiles::Status(DosFile& file, HostFileStatus* status) {
  if (!file.IsOpen()) return EBADF;
  return host_.DescriptorStatus(file.fd_, status);
}

// Uses only the directory part of the pinned name. The joined path is stored so that Commit can
// find the directory to sync.
int DosFiles::CreateNewAt(const PinnedName& directory, const std::string& name, DosFile* file,
                          std::string_view dosName) {
  *file = DosFile();
  int fd = -1;
  if (int err = host_.CreateNewAt(directory.Directory(), name, &fd); err != 0) return err;
  Opened(fd, dosName);
  *file = DosFile(host_, fd, JoinHostPath(directory.DirectoryPath(), name));
  return 0;
}

}  // namespace platform
