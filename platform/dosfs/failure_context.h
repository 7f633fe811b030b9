// What the last failed file operation was about, for the plain-words diagnostics: the last
// call on a DOS name (open, create, erase) and the name it was given, the last host call
// that failed (its path and errno), and a hint the caller that raises an error can add.
// `FailureRecorder` sits between the DOS file layer and the host and notes the host's
// failures; `ExplainDosName` says, after the fact, where a DOS name leads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/environment.h"
#include "platform/host/host_files.h"

namespace platform {

enum class NameCall { None, Open, Create, Erase };

// The err of a HostFailure for a name that is no regular file and no directory (a FIFO, a
// device, a socket), which the host refuses as access denied.
inline constexpr int kNotRegularFile = -1;
// How a name's explanation says that it names no regular file.
inline constexpr std::string_view kNotRegularFileText =
    "not a regular file: a FIFO, a device or a socket";

// A rename or an erase refused in a directory with the sticky bit, where only a file's
// owner, the directory's owner and root may do either: the file that stood in the way,
// its directory and their owners.
struct StickyRefusal {
  std::string file;
  std::string directory;
  std::uint32_t fileOwner = 0;
  std::uint32_t directoryOwner = 0;
};

struct HostFailure {
  // "open", "open for writing", "create", "read", "write", "sync", "close", "erase",
  // "link", "rename", "set owner", "lock"
  std::string call;
  std::string path;  // the host path it was on (a link's or a rename's new name); "" when unknown
  int err = 0;       // errno; 0 for a write that stored nothing without an error; kNotRegularFile
  std::string dosName = {};  // the DOS name of the open file a call on a descriptor was on
  // A refused rename or erase that the sticky bit of the directory explains.
  std::optional<StickyRefusal> sticky = {};
};

class FailureContext {
 public:
  // A call on `dosName` begins: what an earlier call left is forgotten.
  void BeginNameCall(NameCall call, std::string_view dosName);
  void HostFailed(HostFailure failure) {
    hostFailure_ = std::move(failure);
    hasHostFailure_ = true;
  }
  // A failure the caller expected and dealt with (a file system without hard links, a
  // name already taken): it explains nothing that comes after it.
  void ForgetHostFailure() { hasHostFailure_ = false; }
  // Said with the next run-time error; forgotten at the next call on a name.
  void SetHint(std::string hint) { hint_ = std::move(hint); }

  // The DOS name of the file open on `fd` (as the file layer opened it; empty: none), so
  // that a failed read, write, sync or close on it can name it.
  void NameFile(int fd, std::string_view dosName);
  void FileClosed(int fd) { fileNames_.erase(fd); }
  std::string DosNameOf(int fd) const;

  NameCall LastCall() const { return lastCall_; }
  const std::string& LastName() const { return lastName_; }
  const HostFailure* LastHostFailure() const { return hasHostFailure_ ? &hostFailure_ : nullptr; }
  const std::string& Hint() const { return hint_; }

 private:
  NameCall lastCall_ = NameCall::None;
  std::string lastName_;
  HostFailure hostFailure_;
  bool hasHostFailure_ = false;
  std::string hint_;
  std::map<int, std::string> fileNames_;
};

// Passes every call on to the host and notes each failed file operation in the context
// given by ReportTo (none before it), with the host path it was on and, for a call on an
// open file, the file's DOS name. Look-ups are not noted: a failed look-up is how letter
// case is searched for.
class FailureRecorder : public HostFilesWrapper {
 public:
  explicit FailureRecorder(HostFiles& target) : HostFilesWrapper(target) {}
  void ReportTo(FailureContext* context) { context_ = context; }

  [[nodiscard]] int Open(const std::string& path, OpenAccess access, int* fd) override;
  [[nodiscard]] int Create(const std::string& path, int* fd) override;
  [[nodiscard]] int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override;
  [[nodiscard]] int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override;
  // Noted as a write of `out`, the file written; a refusal is no failure and not noted.
  [[nodiscard]] int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                              std::size_t* copied) override;
  [[nodiscard]] int Sync(int fd) override;
  [[nodiscard]] int SyncDirectory(const std::string& directory) override;
  [[nodiscard]] int Close(int fd) override;
  [[nodiscard]] int Erase(const std::string& path) override;
  // The target's syncs, the first failed one noted (the one a caller tells).
  std::vector<int> SyncEach(const std::vector<int>& fds) override;
  // The target's eraser, whose failed erase is noted when it is waited for.
  std::unique_ptr<BackgroundEraser> NewBackgroundEraser() override;
  [[nodiscard]] int CreateNew(const std::string& path, int* fd) override;
  [[nodiscard]] int OpenNoFollow(const std::string& path, int* fd, HostFileStatus* status) override;
  [[nodiscard]] int Link(const std::string& existing, const std::string& newPath) override;
  [[nodiscard]] int Rename(const std::string& from, const std::string& to) override;
  [[nodiscard]] int SetOwnership(int fd, const HostFileStatus& like) override;
  [[nodiscard]] int Lock(int fd, LockWait wait) override;
  // The calls on a name in an open directory are noted with the name's host path.
  [[nodiscard]] int OpenDirectory(const std::string& path, int* directory) override;
  [[nodiscard]] int CloseDirectory(int directory) override;
  [[nodiscard]] int OpenAt(int directory, const std::string& name, OpenAccess access,
                           int* fd) override;
  [[nodiscard]] int CreateNewAt(int directory, const std::string& name, int* fd) override;
  [[nodiscard]] int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                           const std::string& to) override;
  [[nodiscard]] int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                             const std::string& to) override;
  [[nodiscard]] int EraseAt(int directory, const std::string& name) override;
  [[nodiscard]] int SyncDirectoryAt(int directory) override;

 private:
  // The host path of `name` in the open directory `directory`.
  std::string PathAt(int directory, const std::string& name) const;
  [[nodiscard]] int Note(const char* call, const std::string& path, int err);
  // An open or a create: a refusal of what is no regular file is noted as such.
  [[nodiscard]] int NoteOpen(const char* call, const std::string& path, int err);
  // A call on the open file `fd`.
  [[nodiscard]] int NoteFile(const char* call, int fd, int err);
  // A rename or an erase of `paths` that failed with `err`: a refusal that the sticky bit
  // explains is noted with the owners.
  [[nodiscard]] int NoteDirectoryChange(const char* call, std::initializer_list<std::string> paths,
                                        int err);
  std::string PathOf(int fd) const;

  FailureContext* context_ = nullptr;
  std::map<int, std::string> paths_;  // the host path of each open descriptor
};

// The system's reason for `err` in words ("No such file or directory"; "not a regular
// file" for kNotRegularFile).
std::string SystemReason(int err);

// Where `dosName` leads, in words, to follow the name in a diagnostic: " (/srv/bbs/PCB/DIR1)",
// " (/srv/bbs/PCB/DIR1, a directory)", ": drive C: is not mapped: set DOSDRIVE_C to the
// directory that holds the drive's root", ": /srv/bbs/PCB holds no MAIN (letter case
// ignored)", ": its .. climbs above the root of drive C: (/srv/bbs); a name on a drive
// cannot leave the drive". `forCreate`: the last component need not exist.
std::string ExplainDosName(std::string_view dosName, const Environment& environment,
                           const std::string& currentDirectory, HostFiles& host,
                           bool forCreate = false);
// The name (as DOS cuts it) followed by ExplainDosName, or "the name is empty, so it names
// no file".
std::string DescribeDosName(std::string_view dosName, const Environment& environment,
                            const std::string& currentDirectory, HostFiles& host,
                            bool forCreate = false);

}  // namespace platform
