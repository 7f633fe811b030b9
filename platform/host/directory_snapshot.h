// What a run knows of its directories, so that a name is looked up without reading its
// directory again for every name: a host that reads each directory once, answers the
// names in it that match a name without regard to letter case from a table hashed by
// the upper-cased name, and keeps that table true by the run's own creates, links,
// renames and erases (so a name the run made is found, a name it erased is not). The
// status of a directory and the path of a directory with every link resolved are looked
// up once too, and the resolved path of a file in one is its directory's and its own
// name unless the name itself is a symbolic link.
//
// A file's status looked up by its path is remembered as well, by its directory and
// name (a missing one as missing): the walk looks at each listing and backup by name in
// several passes, and a name that is no symbolic link is looked at once. What the run
// changes drops what it knew: a name created, linked, renamed or erased, and a file
// written through a descriptor (its status is asked of the host again while it is open
// and after). The count of a file's names is as first looked at: nothing reads it.
// The looks at a name in a held directory (`StatusAt`, the opens) are never answered
// from memory: they are the checks that a name still names the file it named. Every
// other call is passed on.
//
// Changes that others make meanwhile are not seen: the board's lock keeps every other
// run out, and the names of a run are resolved as they stood when it first looked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/host/host_files.h"

namespace platform {

class DirectorySnapshot : public HostFilesWrapper {
 public:
  explicit DirectorySnapshot(HostFiles& target) : HostFilesWrapper(target) {}

  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override;
  [[nodiscard]] int ListNamesLike(const std::string& directory, const std::string& name,
                                  std::vector<std::string>* names) override;
  [[nodiscard]] int Status(const std::string& path, HostFileStatus* status) override;
  [[nodiscard]] int LinkStatus(const std::string& path, HostFileStatus* status) override;
  [[nodiscard]] int RealPath(const std::string& path, std::string* real) override;

  // The run's own changes, passed on and noted where they succeed.
  [[nodiscard]] int Open(const std::string& path, OpenAccess access, int* fd) override;
  [[nodiscard]] int OpenAt(int directory, const std::string& name, OpenAccess access,
                           int* fd) override;
  [[nodiscard]] int OpenAtWithStatus(int directory, const std::string& name, OpenAccess access,
                                     int* fd, HostFileStatus* status) override;
  [[nodiscard]] int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override;
  [[nodiscard]] int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                              std::size_t* copied) override;
  [[nodiscard]] int SetOwnership(int fd, const HostFileStatus& like) override;
  [[nodiscard]] int Create(const std::string& path, int* fd) override;
  [[nodiscard]] int CreateNew(const std::string& path, int* fd) override;
  [[nodiscard]] int Erase(const std::string& path) override;
  // Syncs change no names: the host's own (parallel) syncs are used.
  std::vector<int> SyncEach(const std::vector<int>& fds) override;
  // The host's eraser, its erases noted as they are waited for (until then the name may
  // still be there, and is still found).
  std::unique_ptr<BackgroundEraser> NewBackgroundEraser() override;
  [[nodiscard]] int Link(const std::string& existing, const std::string& newPath) override;
  [[nodiscard]] int Rename(const std::string& from, const std::string& to) override;
  [[nodiscard]] int OpenDirectory(const std::string& path, int* directory) override;
  [[nodiscard]] int CloseDirectory(int directory) override;
  // A descriptor closed as a file is no held directory any more either.
  [[nodiscard]] int Close(int fd) override;
  [[nodiscard]] int CreateNewAt(int directory, const std::string& name, int* fd) override;
  [[nodiscard]] int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                           const std::string& to) override;
  [[nodiscard]] int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                             const std::string& to) override;
  [[nodiscard]] int EraseAt(int directory, const std::string& name) override;

 private:
  class NotingEraser;

  // One directory's names as first read, with what the run changed since.
  struct Listing {
    int err = 0;
    std::vector<std::string> order;  // as read, then the names the run added
    std::unordered_set<std::string> present;
    std::unordered_map<std::string, std::vector<std::string>> byUpper;
    void Add(const std::string& name);
    void Remove(const std::string& name);
  };
  using DirectoryId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

  // The directory `path` names, from its (remembered) status; nothing when it is none.
  std::optional<DirectoryId> IdOf(const std::string& directory);
  // The listing of `directory`, read when it is first asked for; nullptr when it cannot
  // be told which directory it is (then nothing is remembered of it).
  Listing* ListingOf(const std::string& directory, int* err);
  // Notes that `name` was added to or removed from `directory` (a host path; "." for
  // the current directory). A directory not read yet needs nothing: it is read as it is
  // when it is first asked for.
  void Added(const std::string& directory, const std::string& name);
  void Removed(const std::string& directory, const std::string& name);
  void AddedAt(int directory, const std::string& name);
  void RemovedAt(int directory, const std::string& name);

  // A remembered look at a name: its status, or ENOENT.
  struct Looked {
    int err = 0;
    HostFileStatus status;
  };
  // Where the name of `path` is: its directory's identity and the name ("" when the
  // path ends in no name of a file, or its directory cannot be told).
  std::string FileKeyOf(const std::string& path);
  std::string FileKeyAt(int directory, const std::string& name);
  void Forget(const std::string& key);
  // A descriptor open for writing (`now`: it was made or emptied by its open): once
  // something is written through it, its file's status is not remembered while it is
  // open, and is looked at anew after.
  void Writing(int fd, const std::string& key, bool now = false);
  void Written(int fd);

  std::map<DirectoryId, Listing> listings_;
  std::unordered_map<std::string, Looked> statuses_;     // of the name itself, not followed
  std::map<DirectoryId, std::size_t> directoryNumbers_;  // for the keys of statuses_
  struct Writer {
    std::string key;
    bool written = false;
  };
  std::unordered_map<int, Writer> writing_;           // descriptor -> its file
  std::unordered_map<std::string, int> written_;      // key -> descriptors open on it
  std::unordered_map<std::string, int> failedReads_;  // by path, for what is no directory
  std::unordered_map<std::string, HostFileStatus> directories_;  // the status of each path
  std::unordered_map<std::string, std::string> realDirectories_;
  std::unordered_map<int, std::string> openDirectories_;  // the path each was opened by
};

}  // namespace platform
