/*
 * Sits between callers and a host file layer, answering directory listings, status looks and
 * resolved paths from tables filled on first use. Nearly everything rests on the identity of a
 * directory, its device and inode: listings are stored under it, and a file's remembered status is
 * stored under a key made from its name and a number given to its directory. Calls that change
 * files go on to the host, and the tables are corrected around them. Names are added to or removed
 * from a listing after the host reports success, while remembered statuses are dropped even where
 * the call then fails. Descriptors from opens are tracked until they are closed, so that writes
 * and calls relative to a held directory can be traced back to a path.
 */
#include "platform/host/directory_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/host/host_path.h"

namespace platform {

namespace {

// Letters as DOS compares names: a to z in upper case, every other byte as it is.
std::string Upper(const std::string& name) {
  // Works on bytes and not by locale, so the bytes of a UTF-8 letter outside ASCII stay as they
  // are and match only themselves.
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// An empty path and "." share one entry in the tables that are keyed by path.
std::string Key(const std::string& path) {
  return path.empty() ? std::string(".") : path;
}

}  // namespace

// A name already present is left alone, which keeps it from standing twice in its `byUpper` list.
void DirectorySnapshot::Listing::Add(const std::string& name) {
  if (!present.insert(name).second) return;
  order.push_back(name);
  byUpper[Upper(name)].push_back(name);
}

// Leaves `order` as it is, which saves a search through it; ListDirectory passes over names that
// are no longer in `present`.
void DirectorySnapshot::Listing::Remove(const std::string& name) {
  if (present.erase(name) == 0) return;
  auto found = byUpper.find(Upper(name));
  if (found == byUpper.end()) return;
  // Only this exact spelling goes: with "Readme" and "README" both under "README", removing one
  // leaves the other to be found.
  std::erase(found->second, name);
  if (found->second.empty()) byUpper.erase(found);
}

// Status follows links, so a directory reached by two spellings or through a link has one identity
// and shares one listing.
std::optional<DirectorySnapshot::DirectoryId> DirectorySnapshot::IdOf(
    const std::string& directory) {
  HostFileStatus status;
  if (Status(directory, &status) != 0 || !status.isDirectory) return std::nullopt;
  return DirectoryId{status.device, status.inode};
}

DirectorySnapshot::Listing* DirectorySnapshot::ListingOf(const std::string& directory, int* err) {
  const std::string key = Key(directory);
  const std::optional<DirectoryId> id = IdOf(key);
  if (!id) {
    // Not a directory that can be told: its read fails, and that failure is remembered.
    auto failed = failedReads_.find(key);
    // The identity is asked for before this on each call, so a remembered failure is used only
    // while the path still names no directory.
    if (failed == failedReads_.end()) {
      std::vector<std::string> names;
      int read = HostFilesWrapper::ListDirectory(key, &names);
      // ENOTDIR stands in when the read reports success after all, so a null result always comes
      // with an error other than 0.
      failed = failedReads_.emplace(key, read != 0 ? read : ENOTDIR).first;
    }
    *err = failed->second;
    return nullptr;
  }
  auto found = listings_.find(*id);
  if (found == listings_.end()) {
    Listing listing;
    std::vector<std::string> names;
    // A failed read is stored too, with its error and no names, so the directory is not read again
    // for the next name.
    listing.err = HostFilesWrapper::ListDirectory(key, &names);
    if (listing.err == 0)
      for (const std::string& name : names) listing.Add(name);
    found = listings_.emplace(*id, std::move(listing)).first;
  }
  *err = found->second.err;
  // A std::map does not move its elements, so the pointer outlives later inserts, but not a clear
  // of `listings_`.
  return &found->second;
}

int DirectorySnapshot::ListDirectory(const std::string& directory,
                                     std::vector<std::string>* names) {
  names->clear();
  int err = 0;
  Listing* listing = ListingOf(directory, &err);
  if (listing == nullptr || err != 0) return err;
  // A name removed and added again stands twice in `order`. Read as A, B, then A erased and
  // created: `order` is A, B, A, `present` holds both, and the result is A, B.
  std::unordered_set<std::string> given;
  for (const std::string& name : listing->order)
    if (listing->present.contains(name) && given.insert(name).second) names->push_back(name);
  return 0;
}

int DirectorySnapshot::ListNamesLike(const std::string& directory, const std::string& name,
                                     std::vector<std::string>* names) {
  names->clear();
  int err = 0;
  Listing* listing = ListingOf(directory, &err);
  if (listing == nullptr || err != 0) return err;
  // No match is a success with an empty result. Asking for "msg.txt" where "Msg.txt" and "MSG.TXT"
  // exist gives both, "MSG.TXT" first, as capitals sort before small letters.
  if (auto found = listing->byUpper.find(Upper(name)); found != listing->byUpper.end()) {
    *names = found->second;
    std::sort(names->begin(), names->end());
  }
  return 0;
}

// Calls itself by way of IdOf and Status, one directory further up each time, until a directory is
// already remembered or a path ends in no usable name.
std::string DirectorySnapshot::FileKeyOf(const std::string& path) {
  const std::string key = Key(path);
  const std::string name = HostFileNameOf(key);
  // "." and ".." are other ways to say a directory and not names in the one before them, so a key
  // from them would give one directory several keys.
  if (name.empty() || name == "." || name == "..") return {};
  const std::optional<DirectoryId> id = IdOf(HostDirectoryOf(key));
  if (!id) return {};
  // The name and a small number for its directory: short enough for a string that
  // needs no memory of its own (there is one for every listing and every backup).
  const auto [number, added] = directoryNumbers_.emplace(*id, directoryNumbers_.size());
  static_cast<void>(added);
  // For example "1.msg/0" for 1.msg in the first directory numbered. The number holds only digits,
  // so the last slash always parts it from the name.
  return name + '/' + std::to_string(number->second);
}

// Gives an empty key for a descriptor that OpenDirectory did not record; passed to Forget, that
// drops every remembered status.
std::string DirectorySnapshot::FileKeyAt(int directory, const std::string& name) {
  auto found = openDirectories_.find(directory);
  if (found == openDirectories_.end()) return {};
  return FileKeyOf(JoinHostPath(found->second, name));
}

void DirectorySnapshot::Forget(const std::string& key) {
  if (key.empty()) {
    // A change at a name that cannot be told: nothing remembered of files can be trusted.
    statuses_.clear();
    return;
  }
  statuses_.erase(key);
}

void DirectorySnapshot::Writing(int fd, const std::string& key, bool now) {
  if (key.empty()) {
    Forget(key);
    return;
  }
  // Opening for writing alone drops nothing: until the first write the remembered status still
  // holds.
  writing_[fd] = {key, false};
  if (now) Written(fd);
}

// Acts once for each tracked descriptor, so that the count it raises in `written_` is matched by
// the single decrement in Close.
void DirectorySnapshot::Written(int fd) {
  auto found = writing_.find(fd);
  if (found == writing_.end() || found->second.written) return;
  found->second.written = true;
  Forget(found->second.key);
  ++written_[found->second.key];
}

int DirectorySnapshot::Write(int fd, const void* buffer, std::size_t size, std::size_t* put) {
  // Noted before the write and whatever its result, since a write that fails part way may still
  // have changed the file.
  Written(fd);
  return HostFilesWrapper::Write(fd, buffer, size, put);
}

int DirectorySnapshot::CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                                 std::size_t* copied) {
  Written(out);
  return HostFilesWrapper::CopyRange(in, offset, out, size, copied);
}

int DirectorySnapshot::SetOwnership(int fd, const HostFileStatus& like) {
  // Ownership is part of what a status look reports, so this counts as a write.
  Written(fd);
  return HostFilesWrapper::SetOwnership(fd, like);
}

int DirectorySnapshot::LinkStatus(const std::string& path, HostFileStatus* status) {
  const std::string key = FileKeyOf(path);
  // While a written descriptor is open on the file, its size and times can move with each write,
  // so the host answers and nothing is stored.
  if (key.empty() || written_.contains(key)) return HostFilesWrapper::LinkStatus(path, status);
  if (auto found = statuses_.find(key); found != statuses_.end()) {
    // For a name remembered as missing, `status` is left untouched.
    if (found->second.err == 0) *status = found->second.status;
    return found->second.err;
  }
  Looked looked;
  looked.err = HostFilesWrapper::LinkStatus(path, &looked.status);
  // Only success and a missing name are remembered. Another error, such as EACCES, may pass, so
  // the next call asks the host again.
  if (looked.err != 0 && looked.err != ENOENT) return looked.err;
  statuses_[key] = looked;
  if (looked.err == 0) *status = looked.status;
  return looked.err;
}

int DirectorySnapshot::Status(const std::string& path, HostFileStatus* status) {
  const std::string key = Key(path);
  if (auto found = directories_.find(key); found != directories_.end()) {
    *status = found->second;
    return 0;
  }
  // Needs the parent's identity, so one look at a deep path also fills `directories_` for the
  // directories above it.
  const std::string fileKey = FileKeyOf(key);
  int err = 0;
  if (!fileKey.empty() && !written_.contains(fileKey)) {
    // The name itself first: unless it is a symbolic link, that is its status too (a
    // link's own is remembered, where it leads is looked at each time).
    err = LinkStatus(key, status);
    if (err == 0 && status->isSymbolicLink) err = HostFilesWrapper::Status(key, status);
  } else {
    err = HostFilesWrapper::Status(key, status);
  }
  // Only directories are kept by path here. A file's status stays in `statuses_`, where Forget can
  // drop it when the run changes the file.
  if (err == 0 && status->isDirectory) directories_.emplace(key, *status);
  return err;
}

// Resolves the parent by calling itself and joins the last name to the result. If "data" is known
// as "/srv/data", then "data/x.txt" needs only a status look at x.txt, and the host resolves it
// only if it is a link.
int DirectorySnapshot::RealPath(const std::string& path, std::string* real) {
  const std::string key = Key(path);
  if (auto found = realDirectories_.find(key); found != realDirectories_.end()) {
    *real = found->second;
    return 0;
  }
  const std::string name = HostFileNameOf(key);
  // Such an ending cannot simply be joined to the resolved parent, so the host resolves the whole
  // path. This also ends the recursion.
  if (name.empty() || name == "." || name == "..") {
    const int err = HostFilesWrapper::RealPath(key, real);
    if (err == 0) realDirectories_.emplace(key, *real);
    return err;
  }
  // The directory resolved (once), then the name itself: only a symbolic link there
  // needs the host to follow it.
  std::string directory;
  const std::string parent = HostDirectoryOf(key);
  if (auto found = realDirectories_.find(parent); found != realDirectories_.end()) {
    directory = found->second;
  } else {
    if (int err = RealPath(parent, &directory); err != 0) return err;
    // Whatever it is (a link to one, say), it is taken as a directory here; when it is
    // none, the look at the name in it fails.
    realDirectories_.emplace(parent, directory);
  }
  HostFileStatus status;
  // The look is at the name itself, not followed, so a link is seen as one; a missing name comes
  // back as an error here and no path is made up for it.
  if (int err = LinkStatus(key, &status); err != 0) return err;
  // Not remembered for the link's own path; only when the link serves as the parent of another
  // name is its target stored, by the branch above.
  if (status.isSymbolicLink) return HostFilesWrapper::RealPath(key, real);
  *real = JoinHostPath(directory, name);
  if (status.isDirectory) realDirectories_.emplace(key, *real);
  return 0;
}

void DirectorySnapshot::Added(const std::string& directory, const std::string& name) {
  // With no listing read there is nothing to correct, and the look for the identity is saved.
  if (listings_.empty()) return;
  const std::optional<DirectoryId> id = IdOf(Key(directory));
  if (!id) {
    // A change in a directory that cannot be told: nothing remembered can be trusted.
    listings_.clear();
    return;
  }
  // A listing whose read failed stays without names; adding one would make it look partly known.
  if (auto found = listings_.find(*id); found != listings_.end() && found->second.err == 0)
    found->second.Add(name);
}

void DirectorySnapshot::Removed(const std::string& directory, const std::string& name) {
  if (listings_.empty()) return;
  const std::optional<DirectoryId> id = IdOf(Key(directory));
  if (!id) {
    listings_.clear();
    return;
  }
  // No check of the error is needed: a failed listing has no names, and Remove does nothing for a
  // name it lacks.
  if (auto found = listings_.find(*id); found != listings_.end()) found->second.Remove(name);
}

void DirectorySnapshot::AddedAt(int directory, const std::string& name) {
  auto found = openDirectories_.find(directory);
  // Without a path for the descriptor, any listing might be the one that changed, so all are
  // dropped and read again when asked for.
  if (found == openDirectories_.end()) {
    listings_.clear();
    return;
  }
  Added(found->second, name);
}

void DirectorySnapshot::RemovedAt(int directory, const std::string& name) {
  auto found = openDirectories_.find(directory);
  if (found == openDirectories_.end()) {
    listings_.clear();
    return;
  }
  Removed(found->second, name);
}

int DirectorySnapshot::Create(const std::string& path, int* fd) {
  const int err = HostFilesWrapper::Create(path, fd);
  if (err == 0) {
    Added(HostDirectoryOf(path), HostFileNameOf(path));
    // Noted as written at once: a remembered ENOENT or old size is already wrong, though nothing
    // has gone through Write yet.
    Writing(*fd, FileKeyOf(path), /*now=*/true);
  }
  return err;
}

int DirectorySnapshot::CreateNew(const std::string& path, int* fd) {
  const int err = HostFilesWrapper::CreateNew(path, fd);
  if (err == 0) {
    Added(HostDirectoryOf(path), HostFileNameOf(path));
    Writing(*fd, FileKeyOf(path), /*now=*/true);
  }
  return err;
}

int DirectorySnapshot::Erase(const std::string& path) {
  // Dropped before the outcome is known: after a failure this costs one more look at the host,
  // while the listing changes only on success.
  Forget(FileKeyOf(path));
  const int err = HostFilesWrapper::Erase(path);
  if (err == 0) Removed(HostDirectoryOf(path), HostFileNameOf(path));
  return err;
}

// Passes erases to the host's eraser and corrects the snapshot's tables only in Wait, on the
// thread that calls it, as those tables have no lock. It holds a reference to the snapshot, which
// must outlive it.
class DirectorySnapshot::NotingEraser : public BackgroundEraser {
 public:
  NotingEraser(DirectorySnapshot& snapshot, std::unique_ptr<BackgroundEraser> eraser)
      : snapshot_(snapshot), eraser_(std::move(eraser)) {}
  void Start(std::string path) override { eraser_->Start(std::move(path)); }
  std::vector<Erased> Wait() override {
    std::vector<Erased> erased = eraser_->Wait();
    for (const Erased& one : erased) {
      // Done for failed erases too, and it also drops a status that was looked up between Start
      // and Wait.
      snapshot_.Forget(snapshot_.FileKeyOf(one.path));
      if (one.err == 0) snapshot_.Removed(HostDirectoryOf(one.path), HostFileNameOf(one.path));
    }
    return erased;
  }

 private:
  DirectorySnapshot& snapshot_;
  std::unique_ptr<BackgroundEraser> eraser_;
};

std::vector<int> DirectorySnapshot::SyncEach(const std::vector<int>& fds) {
  return Target().SyncEach(fds);
}

std::unique_ptr<BackgroundEraser> DirectorySnapshot::NewBackgroundEraser() {
  std::unique_ptr<BackgroundEraser> eraser = Target().NewBackgroundEraser();
  // A host without a background eraser is reported as such; callers must expect a null result.
  if (eraser == nullptr) return nullptr;
  return std::make_unique<NotingEraser>(*this, std::move(eraser));
}

int DirectorySnapshot::Link(const std::string& existing, const std::string& newPath) {
  // Only the new name is dropped, since it may be remembered as missing.
  Forget(FileKeyOf(newPath));
  const int err = HostFilesWrapper::Link(existing, newPath);
  if (err == 0) Added(HostDirectoryOf(newPath), HostFileNameOf(newPath));
  return err;
}

int DirectorySnapshot::Rename(const std::string& from, const std::string& to) {
  Forget(FileKeyOf(from));
  Forget(FileKeyOf(to));
  const int err = HostFilesWrapper::Rename(from, to);
  if (err == 0) {
    // Removed before added: when both names are the same, the other order would lose the name.
    // From "a.txt" to "A.TXT" in one directory, the list under "A.TXT" empties, its entry goes,
    // and Add makes it anew.
    Removed(HostDirectoryOf(from), HostFileNameOf(from));
    Added(HostDirectoryOf(to), HostFileNameOf(to));
  }
  return err;
}

int DirectorySnapshot::Open(const std::string& path, OpenAccess access, int* fd) {
  const int err = HostFilesWrapper::Open(path, access, fd);
  // Read-only descriptors are not tracked, as they cannot change the file's contents.
  if (err == 0 && access == OpenAccess::ReadWrite) Writing(*fd, FileKeyOf(path));
  return err;
}

int DirectorySnapshot::OpenAt(int directory, const std::string& name, OpenAccess access, int* fd) {
  const int err = HostFilesWrapper::OpenAt(directory, name, access, fd);
  if (err == 0 && access == OpenAccess::ReadWrite) Writing(*fd, FileKeyAt(directory, name));
  return err;
}

int DirectorySnapshot::OpenAtWithStatus(int directory, const std::string& name, OpenAccess access,
                                        int* fd, HostFileStatus* status) {
  const int err = HostFilesWrapper::OpenAtWithStatus(directory, name, access, fd, status);
  if (err == 0 && access == OpenAccess::ReadWrite) Writing(*fd, FileKeyAt(directory, name));
  return err;
}

int DirectorySnapshot::OpenDirectory(const std::string& path, int* directory) {
  const int err = HostFilesWrapper::OpenDirectory(path, directory);
  // This path is what later calls on the descriptor are joined to or looked up by, so a directory
  // opened any other way has no entry.
  if (err == 0) openDirectories_[*directory] = Key(path);
  return err;
}

int DirectorySnapshot::CloseDirectory(int directory) {
  // Removed before the host frees the number, which a later open may be given again for something
  // else.
  openDirectories_.erase(directory);
  return HostFilesWrapper::CloseDirectory(directory);
}

int DirectorySnapshot::Close(int fd) {
  openDirectories_.erase(fd);
  if (auto found = writing_.find(fd); found != writing_.end()) {
    if (found->second.written) {
      Forget(found->second.key);
      // With two written descriptors on one file the count is 2; the first close leaves 1 and the
      // host is still asked, the second removes the key and statuses are remembered again.
      if (--written_[found->second.key] == 0) written_.erase(found->second.key);
    }
    writing_.erase(found);
  }
  return HostFilesWrapper::Close(fd);
}

int DirectorySnapshot::CreateNewAt(int directory, const std::string& name, int* fd) {
  const int err = HostFilesWrapper::CreateNewAt(directory, name, fd);
  if (err == 0) {
    AddedAt(directory, name);
    Writing(*fd, FileKeyAt(directory, name), /*now=*/true);
  }
  return err;
}

int DirectorySnapshot::LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                              const std::string& to) {
  Forget(FileKeyAt(toDirectory, to));
  const int err = HostFilesWrapper::LinkAt(fromDirectory, from, toDirectory, to);
  if (err == 0) AddedAt(toDirectory, to);
  return err;
}

int DirectorySnapshot::RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                                const std::string& to) {
  Forget(FileKeyAt(fromDirectory, from));
  Forget(FileKeyAt(toDirectory, to));
  const int err = HostFilesWrapper::RenameAt(fromDirectory, from, toDirectory, to);
  if (err == 0) {
    // The same order as in Rename, and for the same reason.
    RemovedAt(fromDirectory, from);
    AddedAt(toDirectory, to);
  }
  return err;
}

int DirectorySnapshot::EraseAt(int directory, const std::string& name) {
  Forget(FileKeyAt(directory, name));
  const int err = HostFilesWrapper::EraseAt(directory, name);
  if (err == 0) RemovedAt(directory, name);
  return err;
}

}  // namespace platform
