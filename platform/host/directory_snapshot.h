// What a run knows of its directories, so that a name is looked up without reading its
// directory again for every name: a host that reads each directory once, answers the
// names in it that match a name without regard to letter case from a table hashed by
// the upper-cased name, and keeps that table true by the run's own creates, links,
// renames and erases (so a name the run made is found, a name it erased is not). The
// status of a directory and the path of a directory with every link resolved are looked
// up once too, and the resolved path of a file in one is its directory's and its own
// name unless the name itself is a symbolic link. Every other call is passed on.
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
  [[nodiscard]] int RealPath(const std::string& path, std::string* real) override;

  // The run's own changes, passed on and noted where they succeed.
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

  std::map<DirectoryId, Listing> listings_;
  std::unordered_map<std::string, int> failedReads_;  // by path, for what is no directory
  std::unordered_map<std::string, HostFileStatus> directories_;  // the status of each path
  std::unordered_map<std::string, std::string> realDirectories_;
  std::unordered_map<int, std::string> openDirectories_;  // the path each was opened by
};

}  // namespace platform
