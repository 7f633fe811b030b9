// A name in a directory that the run has checked and holds on to: the directory stays
// open, so that every later call on the name (open, link, rename, erase, sync) goes to
// the directory that was checked, whatever is renamed on the way to it meanwhile, and
// the status of what the name named then is kept, so that a rename over the name can
// first make sure it still names that file.
//
// `PinFile` follows the symbolic links at a file's name one by one, each only when the
// link rule (platform/host/link_rule.h) allows it in its directory; `PinName` takes a name as
// it stands, a link at it never followed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/error_place.h"
#include "platform/dosfs/failure_context.h"
#include "platform/host/host_files.h"
#include "platform/host/link_rule.h"

namespace platform {

class DosFiles;

// A directory held open by its descriptor for the names pinned in it, shared by the pins
// that hold it; closed when the last of them lets it go.
class HeldDirectory {
 public:
  HeldDirectory(HostFiles& host, int descriptor, std::string path)
      : host_(host), descriptor_(descriptor), path_(std::move(path)) {}
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  int Descriptor() const { return descriptor_; }
  // The host path it was opened by.
  const std::string& Path() const { return path_; }
  // Which directory it is (device and inode of the open directory), when it was asked.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

 private:
  HostFiles& host_;
  int descriptor_;
  std::string path_;
};

// The directories a run holds for its pinned names (DosFiles has one): a pin of a name in
// a directory that the run holds already shares its descriptor, as long as the path
// still leads to that same directory, instead of opening the directory again. Each is
// held while a pin holds it, and the few used last are kept for later pins until
// LetGo (the end of the run), so that the names of one directory pinned one after the
// other open it once. Directories are told apart by the path they were opened by; that
// the path still leads to the directory held is asked of the run's host (Status), which
// under the run's directory snapshot answers as the run first found the directory.
class HeldDirectories {
 public:
  // How many directories are kept open for later pins, at most: a board may have hundreds.
  static constexpr std::size_t kKept = 4;

  explicit HeldDirectories(HostFiles& host) : host_(host) {}
  HeldDirectories(const HeldDirectories&) = delete;
  HeldDirectories& operator=(const HeldDirectories&) = delete;

  // The directory `path` (a host path; "" for the current directory) held: the one held
  // already when `path` still leads to it, else opened anew. 0 or the errno of the open.
  [[nodiscard]] int Hold(const std::string& path, std::shared_ptr<const HeldDirectory>* out);
  // Closes the directories kept for later pins; those that pins hold stay open until
  // their pins let them go.
  void LetGo() noexcept;

 private:
  struct Entry {
    std::string path;
    std::weak_ptr<const HeldDirectory> directory;
  };
  HostFiles& host_;
  std::vector<Entry> held_;  // every directory held, by a pin or kept
  std::vector<std::shared_ptr<const HeldDirectory>> kept_;  // the last used last
};

class PinnedName {
 public:
  PinnedName() = default;
  ~PinnedName();
  PinnedName(PinnedName&& other) noexcept;
  PinnedName& operator=(PinnedName&& other) noexcept;
  PinnedName(const PinnedName&) = delete;
  PinnedName& operator=(const PinnedName&) = delete;

  bool IsSet() const { return directory_ != nullptr; }
  // The descriptor of the directory (other pins in it may share it), its host path as it
  // was opened, the name in it.
  int Directory() const { return directory_->Descriptor(); }
  const std::string& DirectoryPath() const { return directoryPath_; }
  const std::string& Name() const { return name_; }
  std::string Path() const;

  // What the name named when it was pinned (or when Remember was last told): whether it
  // was there, and its status (a link's own status for PinName).
  bool exists = false;
  HostFileStatus file;
  // From now on the name is to name the file of status `status` (a backup just made).
  void Remember(const HostFileStatus& status) {
    exists = true;
    file = status;
  }
  // 0 when the name names what it named (a regular file of the same device and inode, or
  // nothing when it named nothing); ESTALE when it names something else; another errno
  // when the look-up fails.
  [[nodiscard]] int CheckUnchanged() const;
  // Lets go of the directory (closed when no other pin holds it); the name is unset.
  void Release() noexcept;

 private:
  friend int PinNameIn(HostFiles& host, HeldDirectories* held, const std::string& path,
                       PinnedName* out);
  friend int PinDirectoryIn(HostFiles& host, HeldDirectories* held, const std::string& path,
                            PinnedName* out);
  HostFiles* host_ = nullptr;
  std::shared_ptr<const HeldDirectory> directory_;
  std::string directoryPath_;
  std::string name_;
};

// A symbolic link that the rule refused to follow, for the diagnostics.
struct RefusedLink {
  std::string link;    // its host path
  std::string target;  // what it points to, as written in it
  std::uint32_t owner = 0;
  std::string directory;  // the host path of its directory
  HostFileStatus directoryStatus;
};

// Pins `path` as it stands: its directory opened, a symbolic link at the name itself
// not followed. Returns 0 or the errno of the look-up (a missing name is no failure).
[[nodiscard]] int PinName(HostFiles& host, const std::string& path, PinnedName* out);
// The same with the directory held among the run's held directories (DosFiles::Held).
[[nodiscard]] int PinName(DosFiles& files, const std::string& path, PinnedName* out);
// PinName in the directories `held` holds; each pin opens its own when `held` is nullptr.
[[nodiscard]] int PinNameIn(HostFiles& host, HeldDirectories* held, const std::string& path,
                            PinnedName* out);

// PinName without the look at the name: its directory opened, `exists` false, for a
// caller whose first call on the name tells whether it is there (a link there fails with
// EEXIST), and which looks at it itself (StatusAt) where that is not enough. Returns 0
// or the errno of the directory's open.
[[nodiscard]] int PinDirectoryOf(HostFiles& host, const std::string& path, PinnedName* out);
// The same with the directory held among the run's held directories (DosFiles::Held).
[[nodiscard]] int PinDirectoryOf(DosFiles& files, const std::string& path, PinnedName* out);
// PinDirectoryOf in the directories `held` holds, as PinNameIn.
[[nodiscard]] int PinDirectoryIn(HostFiles& host, HeldDirectories* held, const std::string& path,
                                 PinnedName* out);

// Pins the file `path` names: a symbolic link at the name is followed, link by link, to
// the name of a file or of nothing (a link to nothing: the name it points to), each link
// only when MayFollowLink allows it for `who`. Returns 0; EACCES with *refused filled when
// a link is refused; ELOOP for a chain of links that does not end; the errno of a failed
// look-up. `who` is looked up only when a link is met; nullptr: the running process.
[[nodiscard]] int PinFile(HostFiles& host, const std::string& path, PinnedName* out,
                          RefusedLink* refused, const RunningIdentity* who = nullptr);
// The same with the directories held among the run's held directories (DosFiles::Held).
[[nodiscard]] int PinFile(DosFiles& files, const std::string& path, PinnedName* out,
                          RefusedLink* refused, const RunningIdentity* who = nullptr);

// What a refused link is, in words: the link, where it points, its owner, its directory and
// why that directory counts as others' ("... belongs to uploader (uid 1001), and its
// directory ... (group ..., mode 2775) can be written by other users: ...").
std::string DescribeRefusedLink(const RefusedLink& refused, const RunningIdentity& who);

// The run-time errors of names that others may have planted or changed (error 5). The
// board layer says which files they are (ErrorPlaceRegistry::AddWords).
inline constexpr ErrorPlaceInfo kRefusedLinkPlace{
    {0x0016, 0x0010},
    "following a symbolic link at the name of a file",
    "remove the link, or make its directory writable only by the user running the program"};
inline constexpr ErrorPlaceInfo kChangedNamePlace{
    {0x0016, 0x0020},
    "renaming a new file over a file whose name was changed during the run",
    "look at what stands under the file's name now, then run again"};
inline constexpr ErrorPlaceInfo kChangedBackupPlace{
    {0x0016, 0x0030},
    "keeping a copy of a file, while the file's name was changed during the run",
    "look at what stands under the file's name now, then run again"};

// Notes the refused link in `context` (the link, and DescribeRefusedLink as the hint) and
// raises error 5 at kRefusedLinkPlace.
[[noreturn]] void RaiseRefusedLink(FailureContext& context, const RefusedLink& refused);
// Notes that `path` no longer names the file the run checked and raises error 5 at
// `place`.
[[noreturn]] void RaiseChangedName(FailureContext& context, const std::string& path,
                                   ErrorPlace place);

// The run-time error places raised here (segment 0016h), with their words.
PlaceTable PinnedNamePlaces();

}  // namespace platform
