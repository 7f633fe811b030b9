/*
 * Turns requests for files into calls on a HostFiles object, and the errno values it gives back
 * into DOS results. An opening routine first empties the caller's handle, checks the DOS rules
 * where they apply, and puts the new descriptor into a DosFile that the later calls take. Failed
 * reads, writes, syncs and the like are recorded in the shared failure_ and also travel in the
 * result, so a raised error and a later diagnostic name the same call. A refusal by DOS's own
 * rules carries no host call. Sync and Commit need the descriptor, so they come before Close.
 */
#include "platform/dosfs/dos_file.h"

#include <algorithm>
#include <cerrno>

#include "platform/dosfs/dos_path.h"
#include "platform/host/host_path.h"

namespace platform {

// unread_ starts empty, meaning the size is unknown and reads go to the host. OpenPinned and
// OpenOwnHostPath fill it in afterwards.
DosFile::DosFile(HostFiles& host, int fd, std::string hostPath, std::string_view dosName)
    : host_(&host), fd_(fd), hostPath_(std::move(hostPath)), dosName_(CutDosName(dosName)) {}

// Release leaves -1 in `other`, so its destructor closes nothing and the descriptor keeps a single
// owner.
DosFile::DosFile(DosFile&& other) noexcept
    : host_(other.host_),
      fd_(other.Release()),
      hostPath_(std::move(other.hostPath_)),
      dosName_(std::move(other.dosName_)),
      unread_(other.unread_) {}

// The opening routines rely on this through `*file = DosFile()`: a file the handle still held is
// closed, and the handle stays closed if the open then fails.
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then take over the -1 left
  // behind.
  if (this != &other) {
    CloseUnchecked();
    host_ = other.host_;
    fd_ = other.Release();
    hostPath_ = std::move(other.hostPath_);
    dosName_ = std::move(other.dosName_);
    unread_ = other.unread_;
  }
  return *this;
}

// Clearing fd_ before the caller closes the number matters because the host may hand the same
// number to the next open; a second close would then hit an unrelated file.
int DosFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void DosFile::CloseUnchecked() {
  if (!IsOpen()) return;
  // Only a run-time error on its way out leaves a file open here: that error is the one
  // reported, and a failing close can add nothing to it.
  static_cast<void>(host_->Close(Release()));
}

DosFiles::DosFiles(HostFiles& host, Environment environment, std::string currentDirectory)
    : host_(host),
      environment_(std::move(environment)),
      currentDirectory_(std::move(currentDirectory)) {}

// The failure is noted first and moved into the result second; the other order would note an
// emptied one.
DosResult DosFiles::Failed(DosError number, HostFailure failure) {
  failure_.HostFailed(failure);
  return DosResult(number, std::move(failure));
}

// The counterpart of Failed for callers that need the errno itself: it is noted the same way, but
// no DOS number is chosen here.
HostResult DosFiles::Noted(int err, HostFailure failure) {
  failure_.HostFailed(failure);
  return HostResult(err, std::move(failure));
}

DosResult DosFiles::Failed(DosError number, const char* call, const std::string& path, int err) {
  return Failed(number, HostFailure{call, path, err});
}

// Takes the names from the handle and not the descriptor, so it also works after Release, as Close
// needs.
DosResult DosFiles::FailedOn(DosError number, const char* call, const DosFile& file, int err) {
  return Failed(number, HostFailure{call, file.hostPath_, err, file.dosName_});
}

// `number` stays the one mapped from the original errno; only the err kept in the failure may
// change, to tell what kind of thing the name is.
DosResult DosFiles::FailedOpen(DosError number, const char* call, const std::string& path,
                               int err) {
  HostFileStatus status;
  // The extra look-up is made for EACCES alone. If it fails as well, a null status is passed on
  // and the explanation has just the errno to go by.
  const bool known = err == EACCES && host_.Status(path, &status) == 0;
  return Failed(number, call, path, OpenFailureErr(err, known ? &status : nullptr));
}

// An empty `fromPath` means an erase, with one name to examine; a rename gives both names to the
// sticky-bit check.
DosResult DosFiles::FailedChange(DosError number, const char* call, const std::string& path,
                                 const std::string& fromPath, int err) {
  HostFailure failure{call, path, err};
  failure.fromPath = fromPath;
  // The new name is the one told; either name may be the one the sticky bit protects.
  failure.sticky = fromPath.empty() ? StickyRefusalOf(host_, {path}, err)
                                    : StickyRefusalOf(host_, {path, fromPath}, err);
  return Failed(number, std::move(failure));
}

DosResult DosFiles::Open(std::string_view dosName, OpenAccess access, DosFile* file) {
  // Noted before the name is resolved, so that even a refusal that never reaches an open is told
  // with this name.
  failure_.BeginNameCall(NameCall::Open, dosName);
  *file = DosFile();
  ResolvedName name = platform::ResolveExisting(dosName, environment_, currentDirectory_, host_);
  if (name.error != DosError::None) return name.error;
  // The status the look-up found; a name that ends in a directory is looked at here.
  HostFileStatus status = name.status;
  // name.status is filled in only when the look-up found the file. A failure here gives a bare DOS
  // number, without a host call in the result.
  if (!name.found)
    if (int err = host_.Status(name.hostPath, &status); err != 0)
      return DosErrorFromErrno(err, DosError::FileNotFound);
  // DOS cannot open a directory as a file.
  if (status.isDirectory) return DosError::AccessDenied;
  // The read-only attribute: root could write the file anyway, DOS would not.
  if (access == OpenAccess::ReadWrite && !status.anyWriteBit) return DosError::AccessDenied;
  int fd = -1;
  // An errno without a DOS counterpart becomes 5 here. The host path is moved into the handle only
  // after this branch, since the failure still needs it.
  if (int err = host_.Open(name.hostPath, access, &fd); err != 0)
    return FailedOpen(DosErrorFromErrno(err, DosError::AccessDenied),
                      access == OpenAccess::ReadWrite ? "open for writing" : "open", name.hostPath,
                      err);
  *file = DosFile(host_, fd, std::move(name.hostPath), dosName);
  return DosError::None;
}

// Does not begin a name call, so failure_ keeps the name noted before. The read-only attribute
// needs no check because the file is opened for reading only.
DosResult DosFiles::OpenHostPath(const std::string& hostPath, DosFile* file,
                                 std::string_view dosName) {
  *file = DosFile();
  HostFileStatus status;
  if (int err = host_.Status(hostPath, &status); err != 0)
    return DosErrorFromErrno(err, DosError::FileNotFound);
  if (status.isDirectory) return DosError::AccessDenied;
  int fd = -1;
  if (int err = host_.Open(hostPath, OpenAccess::Read, &fd); err != 0)
    return FailedOpen(DosErrorFromErrno(err, DosError::AccessDenied), "open", hostPath, err);
  *file = DosFile(host_, fd, hostPath, dosName);
  return DosError::None;
}

// The path "-" is just a label for messages. A failure is returned as a number alone and is not
// noted in failure_.
DosResult DosFiles::OpenStandardInput(DosFile* file) {
  *file = DosFile();
  int fd = -1;
  if (int err = host_.OpenStandardInput(&fd); err != 0)
    return DosErrorFromErrno(err, DosError::InvalidHandle);
  *file = DosFile(host_, fd, "-", {});
  return DosError::None;
}

DosResult DosFiles::Create(std::string_view dosName, DosFile* file) {
  return Create(ResolveForCreate(dosName), file, dosName);
}

// Const, yet it notes the name: failure_ is mutable. Create by name gets its note from here, while
// Create on a ResolvedName adds none.
ResolvedName DosFiles::ResolveForCreate(std::string_view dosName) const {
  failure_.BeginNameCall(NameCall::Create, dosName);
  return platform::ResolveForCreate(dosName, environment_, currentDirectory_, host_);
}

// Unlike Open, this notes no name, so a caller can look a name up without displacing the call that
// failure_ currently tells of.
ResolvedName DosFiles::ResolveExisting(std::string_view dosName) const {
  return platform::ResolveExisting(dosName, environment_, currentDirectory_, host_);
}

DosResult DosFiles::Create(const ResolvedName& name, DosFile* file, std::string_view dosName) {
  *file = DosFile();
  if (name.error != DosError::None) return name.error;
  HostFileStatus status;
  // Looked at before the create, because creating over an existing file loses its contents; a
  // refusal has to come first. ENOENT is the ordinary case of a new file and goes on to the
  // create.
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
    return FailedOpen(DosErrorFromErrno(err, DosError::AccessDenied), "create", name.hostPath, err);
  *file = DosFile(host_, fd, name.hostPath, dosName);
  return DosError::None;
}

// unread_ has three cases: empty asks the host, 0 is the end, and a count is used up by reads. An
// empty optional does not equal 0, so an unknown size never looks like the end. For a 100-byte
// file read 64 bytes at a time, the count goes 100, 36, 0, and the third call returns None with
// *got 0 without asking the host.
DosResult DosFiles::Read(DosFile& file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (!file.IsOpen()) return DosError::FileNotOpen;
  // Every byte the file had when it was opened is read: that is its end.
  if (file.unread_ == 0 && size > 0) return DosError::None;
  if (int err = host_.Read(file.fd_, buffer, size, got); err != 0)
    return FailedOn(DosErrorFromErrno(err, DosError::DiskReadError), "read", file, err);
  // With 36 bytes expected and 64 received, subtracting would wrap the unsigned count around, so
  // the count is dropped instead.
  if (file.unread_) {
    // A file that gives more than it had has grown: from here on it ends where a read
    // gives nothing.
    if (*got > *file.unread_)
      file.unread_.reset();
    else
      *file.unread_ -= *got;
  }
  return DosError::None;
}

// A full disk sets diskFull and leaves outcome.error at None, so a caller must test both. ENOSPC
// gives diskFull; an I/O error gives error 101. In either case `failure` holds the host call.
void DosFiles::NoteFailedWrite(WriteOutcome& outcome, const DosFile& file, int err) {
  const bool diskFull = IsDiskFullErrno(err);
  DosResult failed = FailedOn(
      diskFull ? DosError::DiskWriteError : DosErrorFromErrno(err, DosError::DiskWriteError),
      "write", file, err);
  // Failure() is not null here, since FailedOn always attaches a host call. The copy is taken
  // before `failed` is moved away below.
  outcome.failure = *failed.Failure();
  if (diskFull)
    outcome.diskFull = true;
  else
    outcome.error = std::move(failed);
}

// A `size` of 0 makes no host call on an open file and returns an outcome with nothing stored and
// no error.
WriteOutcome DosFiles::Write(DosFile& file, const void* buffer, std::size_t size) {
  WriteOutcome outcome;
  if (!file.IsOpen()) {
    outcome.error = DosError::FileNotOpen;
    return outcome;
  }
  // The size seen at opening no longer tells where the file ends once it is written to, so later
  // reads must ask the host.
  file.unread_.reset();
  const char* bytes = static_cast<const char*>(buffer);
  while (outcome.stored < size) {
    std::size_t put = 0;
    // Carries on where the last call stopped: of 1000 bytes with 600 taken, the next call gets the
    // address of byte 600 and a length of 400.
    int err = host_.Write(file.fd_, bytes + outcome.stored, size - outcome.stored, &put);
    // Added before the error is looked at, so that bytes stored by a call that also failed are
    // still counted.
    outcome.stored += put;
    if (err != 0) {
      NoteFailedWrite(outcome, file, err);
      return outcome;
    }
    // A write that stores nothing more without an error: the disk is full, as some hosts
    // show it.
    if (put == 0) {
      // An err of 0 marks a write that stored nothing although the host reported no error.
      outcome.failure = *FailedOn(DosError::DiskWriteError, "write", file, 0).Failure();
      outcome.diskFull = true;
      return outcome;
    }
  }
  return outcome;
}

// The source position is passed as `offset` plus what is stored so far, so each round continues in
// `in` without relying on its read position.
WriteOutcome DosFiles::CopyRange(DosFile& in, std::uint64_t offset, DosFile& out,
                                 std::uint64_t size, bool* refused) {
  *refused = false;
  WriteOutcome outcome;
  if (!in.IsOpen() || !out.IsOpen()) {
    outcome.error = DosError::FileNotOpen;
    return outcome;
  }
  out.unread_.reset();
  // At most 1 GiB a call, so that a count always fits the host's ssize_t.
  constexpr std::uint64_t kMostACall = std::uint64_t{1} << 30;
  while (outcome.stored < size) {
    const std::uint64_t left = size - outcome.stored;
    std::size_t copied = 0;
    // A copy of 2.5 GiB takes at least three calls, of at most 1, 1 and 0.5 GiB. The limit is
    // applied before the cast, so the value also fits a narrower size_t.
    const int err = host_.CopyRange(in.fd_, offset + outcome.stored, out.fd_,
                                    static_cast<std::size_t>(std::min(left, kMostACall)), &copied);
    // Must come before the refusal test below, which relies on `stored` including this call's
    // bytes.
    outcome.stored += copied;
    if (err != 0) {
      // A refusal can only come before the first byte; after one it is a failure.
      if (IsCopyRefusedErrno(err) && outcome.stored == 0) {
        *refused = true;
        // The outcome then shows no error, no full disk and 0 bytes stored, so the caller has to
        // look at *refused before it judges the outcome.
        return outcome;
      }
      // For the file written a failed copy is a failed write.
      NoteFailedWrite(outcome, out, err);
      return outcome;
    }
    // The source ended early: what was to be copied is not all there.
    if (copied == 0) {
      // Here, unlike in Write, a call that moves nothing is not taken for a full disk: diskFull
      // stays false and the error is 101.
      DosResult failed = FailedOn(DosError::DiskWriteError, "write", out, 0);
      outcome.failure = *failed.Failure();
      outcome.error = std::move(failed);
      return outcome;
    }
  }
  return outcome;
}

DosResult DosFiles::Commit(DosFile& file) {
  if (!file.IsOpen()) return DosError::FileNotOpen;
  // Both the data and the directory entry must be on disk before a caller may count
  // on the file, for example before it erases the only other copy.
  if (int err = host_.Sync(file.fd_); err != 0)
    return FailedOn(DosErrorFromErrno(err, DosError::DiskWriteError), "sync", file, err);
  // The directory is the one of the handle's current path, so after NameAs it is the new name's
  // directory that is synced. It follows the data, so success means both steps went through.
  return SyncDirectory(HostDirectoryOf(file.hostPath_));
}

DosResult DosFiles::Close(DosFile& file) {
  if (!file.IsOpen()) return DosError::FileNotOpen;
  // The handle is gone whatever close reports.
  const int err = host_.Close(file.Release());
  // A host may report a delayed write failure only at close, hence the fallback 101. The handle is
  // closed already, but its names remain for the message.
  if (err != 0)
    return FailedOn(DosErrorFromErrno(err, DosError::DiskWriteError), "close", file, err);
  return DosError::None;
}

// Changes nothing on the disk or in the descriptor. Besides the messages, it decides which
// directory a later Commit syncs.
void DosFiles::NameAs(DosFile& file, std::string hostPath, std::string_view dosName) {
  file.hostPath_ = std::move(hostPath);
  file.dosName_ = CutDosName(dosName);
}

DosResult DosFiles::Erase(std::string_view dosName) {
  failure_.BeginNameCall(NameCall::Erase, dosName);
  ResolvedName name = platform::ResolveExisting(dosName, environment_, currentDirectory_, host_);
  if (name.error != DosError::None) return name.error;
  // The file's own mode has to be tested here: a POSIX host decides an erase by the permissions of
  // the directory and would delete a read-only file.
  HostFileStatus status = name.status;
  if (!name.found)
    if (int err = host_.Status(name.hostPath, &status); err != 0)
      return DosErrorFromErrno(err, DosError::FileNotFound);
  // DOS does not delete a directory as a file, nor a read-only file.
  if (status.isDirectory || !status.anyWriteBit) return DosError::AccessDenied;
  return EraseHostPath(name.hostPath);
}

HostResult DosFiles::CreateNewHostPath(const std::string& hostPath, DosFile* file,
                                       std::string_view dosName) {
  *file = DosFile();
  int fd = -1;
  // EEXIST is noted in failure_ like any other error, even where the caller expects it and simply
  // tries another name.
  if (int err = host_.CreateNew(hostPath, &fd); err != 0)
    return Noted(err, HostFailure{"create", hostPath, err});
  *file = DosFile(host_, fd, hostPath, dosName);
  return 0;
}

HostResult DosFiles::OpenOwnHostPath(const std::string& hostPath, DosFile* file,
                                     HostFileStatus* status) {
  *file = DosFile();
  int fd = -1;
  if (int err = host_.OpenNoFollow(hostPath, &fd, status); err != 0)
    return Noted(err, HostFailure{"open", hostPath, err});
  *file = DosFile(host_, fd, hostPath, {});
  // Only a regular file's size tells how many bytes can be read; for a pipe or a device it would
  // end the reading at the wrong place.
  if (status->isRegular) file->unread_ = status->size;
  return 0;
}

DosResult DosFiles::OpenHostPathForUpdate(const std::string& hostPath, DosFile* file,
                                          std::string_view dosName) {
  *file = DosFile();
  // The write bits are tested before opening because the host lets root open a read-only file for
  // writing.
  HostFileStatus status;
  if (int err = host_.Status(hostPath, &status); err != 0)
    return DosErrorFromErrno(err, DosError::FileNotFound);
  if (status.isDirectory || !status.anyWriteBit) return DosError::AccessDenied;
  int fd = -1;
  if (int err = host_.Open(hostPath, OpenAccess::ReadWrite, &fd); err != 0)
    return FailedOpen(DosErrorFromErrno(err, DosError::AccessDenied), "open for writing", hostPath,
                      err);
  *file = DosFile(host_, fd, hostPath, dosName);
  return DosError::None;
}

// A closed handle gives EBADF without a host call in the result and leaves failure_ as it was;
// Lock does the same.
HostResult DosFiles::SetOwnership(DosFile& file, const HostFileStatus& like) {
  if (!file.IsOpen()) return EBADF;
  const int err = host_.SetOwnership(file.fd_, like);
  if (err != 0) return Noted(err, HostFailure{"set owner", file.hostPath_, err, file.dosName_});
  return 0;
}

HostResult DosFiles::Link(const std::string& existingHostPath, const std::string& newHostPath) {
  const int err = host_.Link(existingHostPath, newHostPath);
  if (err == 0) return 0;
  // The new name is the main path of the failure, as in a rename, and the existing file goes into
  // fromPath.
  HostFailure failure{"link", newHostPath, err};
  failure.fromPath = existingHostPath;
  return Noted(err, std::move(failure));
}

HostResult DosFiles::Lock(DosFile& file, LockWait wait) {
  if (!file.IsOpen()) return EBADF;
  const int err = host_.Lock(file.fd_, wait);
  if (err != 0) return Noted(err, HostFailure{"lock", file.hostPath_, err, file.dosName_});
  return 0;
}

DosResult DosFiles::Rename(const std::string& fromHostPath, const std::string& toHostPath) {
  const int err = host_.Rename(fromHostPath, toHostPath);
  if (err == 0) return DosError::None;
  return FailedChange(DosErrorFromErrno(err, DosError::DiskWriteError), "rename", toHostPath,
                      fromHostPath, err);
}

// A closed file is passed over silently and no result is given; the caller learns whether the data
// reached the disk from the Sync that follows.
void DosFiles::StartWriteBack(DosFile& file) {
  if (file.IsOpen()) host_.StartWriteBack(file.fd_);
}

// Closed files get 103 and are left out of the host call, so `open` leads back to the caller's
// order. With files 0 and 2 open and 1 closed, `open` is {0, 2}, and results[1] belongs to
// errors[2]. The pointers must not be null.
std::vector<DosResult> DosFiles::SyncEach(const std::vector<DosFile*>& files) {
  std::vector<DosResult> errors(files.size(), DosError::None);
  std::vector<int> fds;
  std::vector<std::size_t> open;  // the index in `files` of each descriptor in `fds`
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (!files[n]->IsOpen()) {
      errors[n] = DosError::FileNotOpen;
      continue;
    }
    fds.push_back(files[n]->fd_);
    open.push_back(n);
  }
  const std::vector<int> results = host_.SyncEach(fds);
  // Failures are noted in list order, so failure_ ends up holding the last one of the list,
  // whichever sync failed first in time.
  for (std::size_t n = 0; n < open.size(); ++n)
    if (results[n] != 0)
      errors[open[n]] = FailedOn(DosErrorFromErrno(results[n], DosError::DiskWriteError), "sync",
                                 *files[open[n]], results[n]);
  return errors;
}

DosResult DosFiles::Sync(DosFile& file) {
  if (!file.IsOpen()) return DosError::FileNotOpen;
  if (int err = host_.Sync(file.fd_); err != 0)
    return FailedOn(DosErrorFromErrno(err, DosError::DiskWriteError), "sync", file, err);
  return DosError::None;
}

DosResult DosFiles::SyncDirectory(const std::string& hostDirectory) {
  if (int err = host_.SyncDirectory(hostDirectory); err != 0)
    return Failed(DosErrorFromErrno(err, DosError::DiskWriteError), "sync", hostDirectory, err);
  return DosError::None;
}

// Both names are looked up through the one pinned descriptor, so the rename stays in that
// directory even if its path has since come to mean another. The joined paths serve only the
// failure's text.
DosResult DosFiles::RenameAt(const PinnedName& directory, const std::string& from,
                             const std::string& to) {
  // As any rename: a refusal is 5, every other failure (an I/O error, a full disk) that
  // of a write.
  const int err = host_.RenameAt(directory.Directory(), from, directory.Directory(), to);
  if (err == 0) return DosError::None;
  HostFailure failure{"rename", JoinHostPath(directory.DirectoryPath(), to), err};
  failure.fromPath = JoinHostPath(directory.DirectoryPath(), from);
  return Failed(DosErrorFromErrno(err, DosError::DiskWriteError), std::move(failure));
}

DosResult DosFiles::SyncDirectoryAt(const PinnedName& directory) {
  if (int err = host_.SyncDirectoryAt(directory.Directory()); err != 0)
    return Failed(DosErrorFromErrno(err, DosError::DiskWriteError), "sync",
                  directory.DirectoryPath(), err);
  return DosError::None;
}

DosResult DosFiles::EraseAt(const PinnedName& directory, const std::string& name) {
  if (int err = host_.EraseAt(directory.Directory(), name); err != 0)
    return Failed(DosErrorFromErrno(err, DosError::DiskWriteError), "erase",
                  JoinHostPath(directory.DirectoryPath(), name), err);
  return DosError::None;
}

// `file` supplies the existing name with its directory; of `directory` only the descriptor and
// path are used, not the name it pins.
HostResult DosFiles::LinkAt(const PinnedName& file, const PinnedName& directory,
                            const std::string& newName) {
  const int err = host_.LinkAt(file.Directory(), file.Name(), directory.Directory(), newName);
  if (err == 0) return 0;
  HostFailure failure{"link", JoinHostPath(directory.DirectoryPath(), newName), err};
  failure.fromPath = file.Path();
  return Noted(err, std::move(failure));
}

// Shares ErasedHostPath with erases made elsewhere, so both give the same number, note and
// sticky-bit explanation.
DosResult DosFiles::EraseHostPath(const std::string& hostPath) {
  return ErasedHostPath(hostPath, host_.Erase(hostPath));
}

DosResult DosFiles::ErasedHostPath(const std::string& hostPath, int err) {
  if (err == 0) return DosError::None;
  // The empty fromPath tells FailedChange that just one name is involved.
  return FailedChange(DosErrorFromErrno(err, DosError::DiskWriteError), "erase", hostPath, {}, err);
}

}  // namespace platform

namespace platform {

DosResult DosFiles::OpenPinned(const PinnedName& name, OpenAccess access, DosFile* file,
                               std::string_view dosName) {
  *file = DosFile();
  // The first checks use what was recorded when the name was pinned and need no host call; a name
  // pinned as not existing is 2 even if a file has appeared there since.
  if (!name.IsSet() || !name.exists) return DosError::FileNotFound;
  // DOS cannot open a directory as a file, nor a read-only file for writing.
  if (name.file.isDirectory) return DosError::AccessDenied;
  if (access == OpenAccess::ReadWrite && !name.file.anyWriteBit) return DosError::AccessDenied;
  int fd = -1;
  HostFileStatus status;
  // `status` describes the descriptor just opened, not the name, so what is compared below is the
  // very file that will be read or written.
  if (int err = host_.OpenAtWithStatus(name.Directory(), name.Name(), access, &fd, &status);
      err != 0) {
    // A refusal of what is no regular file is told as what the name is.
    HostFileStatus named;
    const bool known = err == EACCES && host_.StatusAt(name.Directory(), name.Name(), &named) == 0;
    return Failed(DosErrorFromErrno(err, DosError::AccessDenied),
                  access == OpenAccess::ReadWrite ? "open for writing" : "open", name.Path(),
                  OpenFailureErr(err, known ? &named : nullptr));
  }
  // Device and inode are compared together because an inode number is unique only within its
  // device. The write bits are asked again since they may have changed after the pin.
  DosError refused = DosError::None;
  // The opened file must be the one the name was pinned to.
  if (status.device != name.file.device || status.inode != name.file.inode)
    refused = DosError::AccessDenied;
  else if (access == OpenAccess::ReadWrite && !status.anyWriteBit)
    // The read-only attribute: root could write the file anyway, DOS would not.
    refused = DosError::AccessDenied;
  if (refused != DosError::None) {
    // No DosFile owns the descriptor yet, so it must be closed by hand or it would leak. The
    // refusal is the result, and the close's own is dropped.
    static_cast<void>(host_.Close(fd));
    return refused;
  }
  *file = DosFile(host_, fd, name.Path(), dosName);
  if (status.isRegular) file->unread_ = status.size;
  return DosError::None;
}

// Asks the host anew on each call. A failure is a plain errno that is not noted in failure_, and
// the handle's unread count is left alone.
int DosFiles::Status(DosFile& file, HostFileStatus* status) {
  if (!file.IsOpen()) return EBADF;
  return host_.DescriptorStatus(file.fd_, status);
}

HostResult DosFiles::CreateNewAt(const PinnedName& directory, const std::string& name,
                                 DosFile* file, std::string_view dosName) {
  *file = DosFile();
  int fd = -1;
  // Built for the handle and the messages only; the create itself goes by the pinned descriptor
  // and `name`.
  const std::string path = JoinHostPath(directory.DirectoryPath(), name);
  if (int err = host_.CreateNewAt(directory.Directory(), name, &fd); err != 0)
    return Noted(err, HostFailure{"create", path, err});
  *file = DosFile(host_, fd, path, dosName);
  return 0;
}

}  // namespace platform
