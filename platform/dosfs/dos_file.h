// DOS file services on DOS names: open, create, read, write, bring to disk, close and
// erase. Every routine returns the DOS error number (None on success); expected failures
// are handled by the callers, the rest turned into the run-time error by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_path.h"
#include "platform/dosfs/failure_context.h"
#include "platform/dosfs/pinned_name.h"
#include "platform/host/environment.h"
#include "platform/host/host_files.h"

namespace platform {

// An open file: its host descriptor, the host path it was opened by and the DOS name it
// stands for (empty: none), which a failed call on it names. The handle owns
// the descriptor and can only be moved: a file still open when its handle goes is closed
// then, and what that close reports is lost. The normal paths close with DosFiles::Close
// and check the result; the handle's own close is for a run-time error that leaves a
// routine early.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile() { CloseUnchecked(); }
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& HostPath() const { return hostPath_; }
  const std::string& DosName() const { return dosName_; }

 private:
  friend class DosFiles;
  DosFile(HostFiles& host, int fd, std::string hostPath, std::string_view dosName);
  // Gives the descriptor up: the handle is closed from then on.
  int Release();
  void CloseUnchecked();

  HostFiles* host_ = nullptr;
  int fd_ = -1;
  std::string hostPath_;
  std::string dosName_;
  // The bytes still to be read up to the end of the file, where its size was looked at on
  // the open descriptor: a read once they are all read asks the host nothing. None when
  // the size is not known (or the file was written since).
  std::optional<std::uint64_t> unread_;
};

struct [[nodiscard]] WriteOutcome {
  std::size_t stored = 0;            // bytes the file took
  DosResult error = DosError::None;  // a failure other than a full disk
  bool diskFull = false;             // the disk or the file size was full (ENOSPC, EDQUOT, EFBIG)
  // The write that failed or stored nothing; none when every byte was stored.
  std::optional<HostFailure> failure = {};
};

class DosFiles {
 public:
  // `currentDirectory`: where relative names are looked for; empty: the process's own.
  // The environment (its DOSDRIVE_X variables) is the run's one: Platform shows this
  // object to the rest of the program.
  DosFiles(HostFiles& host, Environment environment, std::string currentDirectory = {});

  // Opens an existing file. ReadWrite fails with AccessDenied for a file without any
  // write permission bit, whoever runs the program.
  DosResult Open(std::string_view dosName, OpenAccess access, DosFile* file);
  // Opens a host path as it stands, for reading, without the DOS name rules (for tools
  // that take Linux paths, like the viewer). `dosName`: the DOS name the file stands for,
  // if any, for the diagnostics.
  DosResult OpenHostPath(const std::string& hostPath, DosFile* file, std::string_view dosName = {});
  // Opens the process's standard input for reading (a file of its own, named "-").
  DosResult OpenStandardInput(DosFile* file);
  // Creates a file anew, replacing an existing one (and keeping that one's spelling).
  DosResult Create(std::string_view dosName, DosFile* file);
  // Resolves a name for Create once, so that a caller can look at what it names before
  // creating it (a copy must not create its target over its source) without the
  // directory being read a second time.
  ResolvedName ResolveForCreate(std::string_view dosName) const;
  // Resolves a name of an existing file, as Open does.
  ResolvedName ResolveExisting(std::string_view dosName) const;
  // Creates the file `name` resolved to; a failed resolution is returned as it is.
  // `dosName`: the name it was resolved from, for the diagnostics.
  DosResult Create(const ResolvedName& name, DosFile* file, std::string_view dosName = {});
  // Reads up to `size` bytes; *got is 0 at the end of the file. Where the file's size was
  // looked at when it was opened (OpenPinned, OpenOwnHostPath), the read at its end is
  // answered without a host call: a file is read up to the size it had when it was
  // opened, or further only when a read finds it has grown.
  DosResult Read(DosFile& file, void* buffer, std::size_t size, std::size_t* got);
  // Writes until all bytes are stored, the disk is full or an error occurs.
  WriteOutcome Write(DosFile& file, const void* buffer, std::size_t size);
  // Copies `size` bytes of `in`, from its byte `offset` on, to `out` at its position,
  // file to file in the kernel (HostFiles::CopyRange), until all are stored, the disk is
  // full or an error occurs, as Write does. *refused is set when the host refuses such
  // a copy before any byte: nothing is stored then, and the caller reads and writes the
  // bytes itself. `in` ending before `size` bytes is an error like a failed write.
  WriteOutcome CopyRange(DosFile& in, std::uint64_t offset, DosFile& out, std::uint64_t size,
                         bool* refused);
  // Brings the file and its directory entry to disk (fsync of both).
  DosResult Commit(DosFile& file);
  // Closes the file; the handle is closed whatever the host reports.
  DosResult Close(DosFile& file);
  // From now on the open `file` is told by another of its names (a second name made for
  // it): `hostPath` and the DOS name `dosName`, as a failed call on it names them.
  void NameAs(DosFile& file, std::string hostPath, std::string_view dosName);
  DosResult Erase(std::string_view dosName);

  // Host paths as they stand, for replacing files by new ones beside them
  // (platform/replace/replacement_file.h): no DOS name rules apply. The calls that return an int
  // give the host's errno, since their callers tell its cases apart.
  // Creates a file that must not exist yet (EEXIST otherwise). `dosName`: the DOS name of
  // the file it is to become or stand for, if any, for the diagnostics.
  HostResult CreateNewHostPath(const std::string& hostPath, DosFile* file,
                               std::string_view dosName = {});
  // Opens one of the programs' own files for reading, never through a symbolic link at
  // its name (ELOOP); `status` is the file opened, for the caller to decide whether it
  // is one of its own (and to close it when not). Returns 0 or the errno.
  HostResult OpenOwnHostPath(const std::string& hostPath, DosFile* file, HostFileStatus* status);
  // Opens a host path for reading and writing, as Open does a DOS name (for a rewrite
  // in place): a directory or a file without any write permission bit is AccessDenied.
  DosResult OpenHostPathForUpdate(const std::string& hostPath, DosFile* file,
                                  std::string_view dosName = {});
  // Gives the open file the owner, group and permission bits of `like`.
  HostResult SetOwnership(DosFile& file, const HostFileStatus& like);
  // The errno as it stands: its one caller, the backup, tells a name taken and a file
  // system without hard links apart, and any other failure is a backup not made.
  HostResult Link(const std::string& existingHostPath, const std::string& newHostPath);
  HostResult Lock(DosFile& file, LockWait wait);
  // Rename, Sync, SyncDirectory and EraseHostPath write to the disk: a full disk, a quota
  // or an I/O error is 101, as for a failed write; a refusal is 5.
  DosResult Rename(const std::string& fromHostPath, const std::string& toHostPath);
  // Brings the file's data to disk (fsync), without its directory entry.
  DosResult Sync(DosFile& file);
  // Starts writing the file's data to disk without waiting (HostFiles::StartWriteBack);
  // a Sync must still follow.
  void StartWriteBack(DosFile& file);
  // Syncs each of `files` as Sync does (HostFiles::SyncEach, on several threads where the
  // host can) and gives each one's result in order; from the first that failed on, the
  // later ones may not have been synced.
  std::vector<DosResult> SyncEach(const std::vector<DosFile*>& files);
  DosResult SyncDirectory(const std::string& hostDirectory);
  // The same in the directory `directory` pins, by its descriptor (HostFiles::RenameAt,
  // SyncDirectoryAt, EraseAt): `from` renamed to `to` there, the directory brought to
  // disk, `name` erased there.
  DosResult RenameAt(const PinnedName& directory, const std::string& from, const std::string& to);
  DosResult SyncDirectoryAt(const PinnedName& directory);
  DosResult EraseAt(const PinnedName& directory, const std::string& name);
  // A second name `newName` beside `directory`'s name for the file `file` pins
  // (HostFiles::LinkAt); the errno, as Link gives it.
  HostResult LinkAt(const PinnedName& file, const PinnedName& directory,
                    const std::string& newName);
  DosResult EraseHostPath(const std::string& hostPath);
  // The result of an erase of `hostPath` that the host made elsewhere (its eraser's
  // thread) with `err`: the failure as EraseHostPath would give it.
  DosResult ErasedHostPath(const std::string& hostPath, int err);

  // Names pinned in their directories (platform/dosfs/pinned_name.h), a symbolic link at the
  // name never followed. Opens the file `name` pins: AccessDenied when the name names no
  // regular file or another file than it was pinned with (something renamed over it), or
  // when ReadWrite is asked of a file without any write permission bit.
  DosResult OpenPinned(const PinnedName& name, OpenAccess access, DosFile* file,
                       std::string_view dosName = {});
  // The status of the open file (0 or the errno).
  [[nodiscard]] int Status(DosFile& file, HostFileStatus* status);
  // Creates `name` in the directory `directory` pins, which must not exist yet (EEXIST
  // otherwise); the errno of the create.
  HostResult CreateNewAt(const PinnedName& directory, const std::string& name, DosFile* file,
                         std::string_view dosName = {});

  HostFiles& Host() { return host_; }
  // The directories the run holds for its pinned names (PinName and PinFile on this
  // object), shared among the pins in one directory.
  HeldDirectories& Held() { return held_; }
  // Closes the held directories that no pin holds any more: the run is over.
  void LetGoOfHeldDirectories() noexcept { held_.LetGo(); }
  Environment& GetEnvironment() { return environment_; }
  const Environment& GetEnvironment() const { return environment_; }
  const std::string& CurrentDirectory() const { return currentDirectory_; }
  // What the last call on a name was and the last host call that failed, for the
  // diagnostics of a failure that is dealt with rather than raised (the walk's early
  // stop); Open, ResolveForCreate (and so Create) and Erase note the name as they begin.
  // A caller that is about to raise a run-time error may add a hint to it.
  FailureContext& Failure() const { return failure_; }

 private:
  // Notes `failure` as the last failed host call and returns it with the errno `err`.
  HostResult Noted(int err, HostFailure failure);
  // Notes `failure` as the last failed host call and returns it with `number`.
  DosResult Failed(DosError number, HostFailure failure);
  // A host call on `path` that failed with `err`, noted; its DOS error is `number`.
  DosResult Failed(DosError number, const char* call, const std::string& path, int err);
  // A host call on the open `file` that failed with `err`, noted.
  DosResult FailedOn(DosError number, const char* call, const DosFile& file, int err);
  // A write (or a copy) into `file` that failed with `err`, put into `outcome`: a full
  // disk as such, any other cause as the write's error.
  void NoteFailedWrite(WriteOutcome& outcome, const DosFile& file, int err);
  // An open or a create of `path` that failed with `err`: a refusal of what is no regular
  // file is noted as such.
  DosResult FailedOpen(DosError number, const char* call, const std::string& path, int err);
  // A rename or an erase: a refusal that the sticky bit explains is noted with the owners.
  DosResult FailedChange(DosError number, const char* call, const std::string& path,
                         const std::string& fromPath, int err);

  HostFiles& host_;
  Environment environment_;
  std::string currentDirectory_;
  mutable FailureContext failure_;
  HeldDirectories held_{host_};
};

}  // namespace platform
