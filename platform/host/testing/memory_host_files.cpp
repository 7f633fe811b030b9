/*
 * Keeps a tree of files and directories in memory in two views: what running code sees, and what
 * outlasts a power cut. A file node holds data, onDisk and the unsynced changes since; a directory
 * node holds entries and entriesOnDisk. Writes, links, renames and erasures touch the first view
 * until a sync call copies it to the second, whereas adding or removing names during set-up
 * changes both. Cut rebuilds the first view from the second. Descriptors in open_ hold nodes, not
 * paths, so they outlive a rename or an erase of the name. File operations report failures as
 * errno values.
 */
#include "platform/host/testing/memory_host_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

namespace platform {

namespace {

// The components of `path`: empty ones and "." dropped, ".." taking one back (never
// above the root).
std::vector<std::string> Components(const std::string& path) {
  // Works on the text alone, before any look-up: "/a//b/./c/../d" gives a, b, d whether or not c
  // exists. A relative path gives the same components as one from the root.
  std::vector<std::string> components;
  std::size_t position = 0;
  // The bound includes path.size(), so that an empty path or a trailing slash yields one last
  // empty component, which is dropped below; position then becomes size + 1 and the loop ends.
  while (position <= path.size()) {
    std::size_t slash = path.find('/', position);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(position, slash - position);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(std::move(component));
    }
    position = slash + 1;
  }
  return components;
}

// For mistakes in a test's set-up, which have no errno to return: the run stops at once with the
// path on stderr.
[[noreturn]] void SetupFails(const char* what, const std::string& path) {
  std::fprintf(stderr, "MemoryHostFiles: %s: %s\n", what, path.c_str());
  std::abort();
}

}  // namespace

// NewNode reads nextInode_, newOwner and newGroup, so these have to be initialised before root_.
MemoryHostFiles::MemoryHostFiles() : root_(NewNode(/*directory=*/true)) {}

MemoryHostFiles::~MemoryHostFiles() = default;

// The node is in no directory yet and its onDisk is left unset: the caller enters it under a name,
// and until a Sync the file has no bytes on disk.
std::shared_ptr<MemoryHostFiles::Node> MemoryHostFiles::NewNode(bool directory) {
  auto node = std::make_shared<Node>();
  node->directory = directory;
  node->inode = nextInode_++;
  node->owner = newOwner;
  node->group = newGroup;
  node->mode = directory ? 0755 : 0644;
  return node;
}

std::shared_ptr<MemoryHostFiles::Node> MemoryHostFiles::Find(const std::string& path,
                                                             int* err) const {
  std::shared_ptr<Node> node = root_;
  for (const std::string& component : Components(path)) {
    // Checked before each step down, not after the last one, so the path may end at a file but not
    // pass through one: "/f/x" with a file f gives ENOTDIR.
    if (!node->directory) {
      *err = ENOTDIR;
      return nullptr;
    }
    auto found = node->entries.find(component);
    if (found == node->entries.end()) {
      *err = ENOENT;
      return nullptr;
    }
    node = found->second;
  }
  *err = 0;
  return node;
}

// Finds the directory that holds the last component without asking whether that component exists,
// so creating and erasing calls can share it. What it returns is sure to be a directory.
std::shared_ptr<MemoryHostFiles::Node> MemoryHostFiles::Parent(const std::string& path,
                                                               std::string* name, int* err) const {
  std::vector<std::string> components = Components(path);
  // The root has no parent and no name. EISDIR is the sign for it, and RemoveAll relies on that
  // value to recognise the root.
  if (components.empty()) {
    *err = EISDIR;
    return nullptr;
  }
  *name = components.back();
  std::shared_ptr<Node> node = root_;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    auto found = node->entries.find(components[i]);
    if (found == node->entries.end()) {
      *err = ENOENT;
      return nullptr;
    }
    node = found->second;
    if (!node->directory) {
      *err = ENOTDIR;
      return nullptr;
    }
  }
  *err = 0;
  return node;
}

std::shared_ptr<MemoryHostFiles::Node> MemoryHostFiles::MakeDirectories(
    const std::vector<std::string>& components) {
  std::shared_ptr<Node> node = root_;
  for (const std::string& component : components) {
    // The reference is to the map's own slot: a missing name gets an empty pointer here, filled
    // just below. Entering it in entriesOnDisk too makes set-up directories survive a power cut
    // without a sync.
    std::shared_ptr<Node>& entry = node->entries[component];
    if (!entry) {
      entry = NewNode(/*directory=*/true);
      node->entriesOnDisk[component] = entry;
    } else if (!entry->directory) {
      SetupFails("a file on the way", component);
    }
    node = entry;
  }
  return node;
}

void MemoryHostFiles::AddDirectory(const std::string& path) {
  MakeDirectories(Components(path));
}

void MemoryHostFiles::AddFile(const std::string& path, std::string_view bytes, bool writable) {
  std::vector<std::string> components = Components(path);
  if (components.empty()) SetupFails("the root is no file", path);
  const std::string name = components.back();
  components.pop_back();
  std::shared_ptr<Node> directory = MakeDirectories(components);
  // An existing file keeps its node, so open descriptors and other hard links to it see the new
  // bytes as well.
  std::shared_ptr<Node>& entry = directory->entries[name];
  if (entry && entry->directory) SetupFails("a directory is there", path);
  if (!entry) entry = NewNode(/*directory=*/false);
  entry->data.assign(bytes);
  // The content counts as already synced: the old unsynced changes are dropped, or a seeded cut
  // would replay them over the new bytes.
  entry->onDisk = entry->data;
  entry->unsynced.clear();
  entry->writable = writable;
  entry->mode = writable ? 0644 : 0444;
  directory->entriesOnDisk[name] = entry;
}

void MemoryHostFiles::RemoveAll(const std::string& path) {
  std::string name;
  int err = 0;
  std::shared_ptr<Node> directory = Parent(path, &name, &err);
  // The root node itself has to stay, since every look-up starts from it; only its contents go.
  if (err == EISDIR) {
    root_->entries.clear();
    root_->entriesOnDisk.clear();
    return;
  }
  if (!directory) return;
  // Both views lose the name, so no power cut brings it back. A path that does not exist is left
  // without complaint.
  directory->entries.erase(name);
  directory->entriesOnDisk.erase(name);
}

void MemoryHostFiles::SetWritable(const std::string& path, bool writable) {
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node) SetupFails("no such file", path);
  node->writable = writable;
  // Keeps mode in step with writable. Turning write off clears all three write bits, turning it on
  // sets the owner's alone: 0664 becomes 0444, then 0644.
  node->mode = writable ? (node->mode | 0200) : (node->mode & ~0222u);
}

// Walks entriesOnDisk from the root, so a file whose name was never synced into its directory is
// not among the nodes, nor are its changes counted by UnsyncedChanges.
std::vector<std::shared_ptr<MemoryHostFiles::Node>> MemoryHostFiles::NodesOnDisk() const {
  std::vector<std::shared_ptr<Node>> nodes;
  std::vector<std::shared_ptr<Node>> pending{root_};
  std::set<const Node*> seen;
  while (!pending.empty()) {
    std::shared_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    // A hard link makes one file reachable by several names; without this check its changes would
    // be counted, and cut, more than once.
    if (!seen.insert(node.get()).second) continue;
    if (node->directory)
      for (const auto& [name, entry] : node->entriesOnDisk) pending.push_back(entry);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::size_t MemoryHostFiles::UnsyncedChanges() const {
  std::size_t changes = 0;
  for (const std::shared_ptr<Node>& node : NodesOnDisk()) changes += node->unsynced.size();
  return changes;
}

void MemoryHostFiles::PowerCut(std::uint64_t seed) {
  Cut(seed);
}

void MemoryHostFiles::PowerCut() {
  Cut(std::nullopt);
}

// Without a seed every unsynced change is lost. With one, each change is kept, lost or torn at
// random, and the same seed over the same history gives the same result.
void MemoryHostFiles::Cut(std::optional<std::uint64_t> seed) {
  for (const std::shared_ptr<Node>& node : NodesOnDisk()) {
    if (node->directory) {
      // Names created since the last directory sync vanish here, and names erased since then come
      // back.
      node->entries = node->entriesOnDisk;
      continue;
    }
    // A file whose name was synced but whose content never was comes back empty.
    std::string disk = node->onDisk.value_or(std::string());
    if (seed) {
      // Each file draws from a stream of its own, so that what one file's changes came
      // to does not hang on how many changes the others had.
      std::seed_seq sequence{static_cast<std::uint32_t>(*seed),
                             static_cast<std::uint32_t>(*seed >> 32),
                             static_cast<std::uint32_t>(node->inode)};
      std::mt19937_64 random(sequence);
      // Replayed oldest first over the last synced bytes, so a later write that was kept overlays
      // an earlier one as it did when written.
      for (const Change& change : node->unsynced) {
        enum { kWhole, kLost, kTorn };
        // Emptying a file has no half-way state, so it draws from kWhole and kLost only; a write
        // can also be kTorn.
        const auto outcome = static_cast<int>(random() % (change.empties ? 2 : 3));
        if (outcome == kLost) continue;
        if (change.empties) {
          disk.clear();
          continue;
        }
        std::string bytes = change.bytes;
        if (outcome == kTorn && !bytes.empty()) {
          // A whole part shorter than the write, then either nothing more or bytes other
          // than those written.
          const std::size_t whole = random() % bytes.size();
          // whole lies between 0 and size - 1, so a torn write never comes out complete. Of 8
          // bytes with whole at 5, either 5 remain, or 5 are right and the last 3 are wrong.
          if (random() % 2 == 0) {
            bytes.resize(whole);
          } else {
            // The XOR value lies between 1 and 255, never 0, so each of these bytes is certain to
            // differ from the one written.
            for (std::size_t at = whole; at < bytes.size(); ++at)
              bytes[at] = static_cast<char>(bytes[at] ^ static_cast<char>(1 + random() % 255));
          }
        }
        // An earlier write may have been lost, leaving a gap that is filled with zeros. With 4
        // bytes on disk and a 2-byte write at offset 6, disk grows to 6, nothing is replaced, and
        // the result has 8.
        if (disk.size() < change.offset) disk.resize(change.offset, '\0');
        disk.replace(change.offset, std::min(bytes.size(), disk.size() - change.offset), bytes);
      }
    }
    // Both views now agree, and the surviving bytes count as synced: a second cut straight after
    // this one changes nothing.
    node->data = disk;
    node->onDisk = std::move(disk);
    node->unsynced.clear();
  }
  // The process is gone as well, so its descriptors and locks end with it.
  open_.clear();
  locks_.clear();
}

// Only descriptors and locks go: the host keeps running, so unsynced bytes and names stay visible,
// and a later PowerCut can still lose them.
void MemoryHostFiles::ProcessKilled() {
  open_.clear();
  locks_.clear();
}

bool MemoryHostFiles::Exists(const std::string& path) const {
  int err = 0;
  return Find(path, &err) != nullptr;
}

bool MemoryHostFiles::IsDirectory(const std::string& path) const {
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  return node && node->directory;
}

std::optional<std::string> MemoryHostFiles::FileBytes(const std::string& path) const {
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node || node->directory) return std::nullopt;
  return node->data;
}

std::vector<std::string> MemoryHostFiles::Names(const std::string& path) const {
  std::vector<std::string> names;
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (node && node->directory)
    for (const auto& [name, entry] : node->entries) names.push_back(name);
  return names;
}

// The path is looked up among the current names, and only the content is the synced one. A file
// never synced gives nothing, as a missing one does.
std::optional<std::string> MemoryHostFiles::BytesOnDisk(const std::string& path) const {
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node || node->directory) return std::nullopt;
  return node->onDisk;
}

std::vector<std::string> MemoryHostFiles::NamesOnDisk(const std::string& path) const {
  std::vector<std::string> names;
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (node && node->directory)
    for (const auto& [name, entry] : node->entriesOnDisk) names.push_back(name);
  return names;
}

// Directory descriptors are left out, so the count tells of files left open.
std::size_t MemoryHostFiles::OpenDescriptors() const {
  return static_cast<std::size_t>(std::count_if(
      open_.begin(), open_.end(), [](const auto& entry) { return !entry.second.node->directory; }));
}

// The pointer goes into open_ and is good only until that descriptor is closed or the table is
// cleared.
MemoryHostFiles::OpenFile* MemoryHostFiles::Descriptor(int fd) {
  auto found = open_.find(fd);
  return found == open_.end() ? nullptr : &found->second;
}

int MemoryHostFiles::NewDescriptor(std::shared_ptr<Node> node, bool canRead, bool canWrite) {
  // Numbers are not used twice, so a descriptor kept past Close, ProcessKilled or a power cut
  // gives EBADF instead of reaching another file.
  const int fd = nextFd_++;
  open_.emplace(fd, OpenFile{std::move(node), 0, canRead, canWrite});
  return fd;
}

int MemoryHostFiles::Open(const std::string& path, OpenAccess access, int* fd) {
  *fd = -1;
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node) return err;
  if (node->directory) return EISDIR;
  const bool write = access == OpenAccess::ReadWrite;
  // Write permission is checked at opening only; a descriptor already open keeps its access after
  // SetWritable.
  if (write && !node->writable) return EACCES;
  *fd = NewDescriptor(std::move(node), /*canRead=*/true, write);
  return 0;
}

int MemoryHostFiles::Create(const std::string& path, int* fd) {
  return CreateFile(path, /*exclusive=*/false, fd);
}

int MemoryHostFiles::CreateNew(const std::string& path, int* fd) {
  return CreateFile(path, /*exclusive=*/true, fd);
}

int MemoryHostFiles::CreateFile(const std::string& path, bool exclusive, int* fd) {
  *fd = -1;
  std::string name;
  int err = 0;
  std::shared_ptr<Node> directory = Parent(path, &name, &err);
  if (!directory) return err;
  // operator[] enters an empty pointer for a missing name, which is why the refusal below erases
  // it again: other code takes every entry to have a node.
  std::shared_ptr<Node>& entry = directory->entries[name];
  if (!entry) {
    if (!directory->writable) {
      directory->entries.erase(name);
      return EACCES;
    }
    entry = NewNode(/*directory=*/false);
  } else if (exclusive) {
    return EEXIST;
  } else if (entry->directory) {
    return EISDIR;
  } else if (!entry->writable) {
    return EACCES;
  } else {
    // Only the visible bytes go. onDisk keeps the old content until a Sync, so a power cut after
    // an overwrite may bring it back, as the recorded change allows.
    entry->data.clear();
    entry->unsynced.push_back(Change{/*empties=*/true, 0, {}});
  }
  *fd = NewDescriptor(entry, /*canRead=*/false, /*canWrite=*/true);
  return 0;
}

int MemoryHostFiles::Read(int fd, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  OpenFile* file = Descriptor(fd);
  if (file == nullptr || !file->canRead) return EBADF;
  const std::string& data = file->node->data;
  // At or past the end this is success with no bytes, the usual end of file. The position can lie
  // past the end when another descriptor has emptied the file.
  if (file->position >= data.size()) return 0;
  *got = std::min(size, data.size() - file->position);
  std::memcpy(buffer, data.data() + file->position, *got);
  file->position += *got;
  return 0;
}

int MemoryHostFiles::Write(int fd, const void* buffer, std::size_t size, std::size_t* put) {
  *put = 0;
  OpenFile* file = Descriptor(fd);
  if (file == nullptr || !file->canWrite) return EBADF;
  std::string& data = file->node->data;
  // Fills the gap up to the position with zeros when the file has become shorter than that.
  if (data.size() < file->position) data.resize(file->position, '\0');
  // Overwrites what is there and appends the rest: with 5 bytes, position 3 and size 4, 2 bytes
  // are replaced by 4 and the file has 7.
  data.replace(file->position, std::min(size, data.size() - file->position),
               static_cast<const char*>(buffer), size);
  // An empty write changes nothing, so it is not counted as an unsynced change.
  if (size > 0)
    file->node->unsynced.push_back(
        Change{false, file->position, std::string(static_cast<const char*>(buffer), size)});
  file->position += size;
  *put = size;
  return 0;
}

// Reads at the given offset and leaves the source's own position alone; the target is written at
// its position, which moves on.
int MemoryHostFiles::CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                               std::size_t* copied) {
  *copied = 0;
  OpenFile* source = Descriptor(in);
  OpenFile* target = Descriptor(out);
  if (source == nullptr || !source->canRead || target == nullptr || !target->canWrite) return EBADF;
  // As the kernel does, a copy within one file is refused.
  if (source->node == target->node) return EINVAL;
  const std::string& data = source->node->data;
  if (offset >= data.size()) return 0;
  const std::size_t take = std::min<std::size_t>(size, data.size() - offset);
  // A copy of the bytes first: they go through Write, so that they are a change like any
  // other written one, lost in a power cut until a Sync.
  const std::string bytes = data.substr(offset, take);
  return Write(out, bytes.data(), bytes.size(), copied);
}

// Makes the content durable but not the name: a new file also needs its directory synced, or a
// power cut leaves no way to reach it.
int MemoryHostFiles::Sync(int fd) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr) return EBADF;
  file->node->onDisk = file->node->data;
  file->node->unsynced.clear();
  return 0;
}

int MemoryHostFiles::SyncDirectory(const std::string& directory) {
  int err = 0;
  std::shared_ptr<Node> node = Find(directory, &err);
  if (!node) return err;
  if (!node->directory) return ENOTDIR;
  // Copies names and node pointers, not the files' content, which each file's own Sync has to make
  // durable.
  node->entriesOnDisk = node->entries;
  return 0;
}

int MemoryHostFiles::Close(int fd) {
  // Locks go with the descriptor that took them. They are keyed by the node's address, which stays
  // valid because the descriptor in open_ still holds the node.
  for (auto lock = locks_.begin(); lock != locks_.end();)
    lock = lock->second == fd ? locks_.erase(lock) : std::next(lock);
  return open_.erase(fd) == 1 ? 0 : EBADF;
}

int MemoryHostFiles::Link(const std::string& existing, const std::string& newPath) {
  int err = 0;
  std::shared_ptr<Node> node = Find(existing, &err);
  if (!node) return err;
  if (node->directory) return EPERM;
  std::string name;
  std::shared_ptr<Node> directory = Parent(newPath, &name, &err);
  if (!directory) return err;
  if (directory->entries.count(name) != 0) return EEXIST;
  if (!directory->writable) return EACCES;
  // Both names share one node, so bytes written through either show under both, and the link count
  // of both goes up.
  directory->entries[name] = node;
  return 0;
}

// Only the current view moves. After a rename between directories, a power cut with only the
// target synced leaves both names, and with only the source synced leaves neither.
int MemoryHostFiles::Rename(const std::string& from, const std::string& to) {
  std::string fromName, toName;
  int err = 0;
  std::shared_ptr<Node> fromDirectory = Parent(from, &fromName, &err);
  if (!fromDirectory) return err;
  std::shared_ptr<Node> toDirectory = Parent(to, &toName, &err);
  if (!toDirectory) return err;
  auto found = fromDirectory->entries.find(fromName);
  if (found == fromDirectory->entries.end()) return ENOENT;
  if (!fromDirectory->writable || !toDirectory->writable) return EACCES;
  // A counted copy, since erasing the old name could otherwise release the last hold on the node.
  std::shared_ptr<Node> node = found->second;
  if (auto there = toDirectory->entries.find(toName); there != toDirectory->entries.end()) {
    // Two hard links to the same file: the rename succeeds and leaves both names in place, as
    // POSIX rename does.
    if (there->second == node) return 0;
    if (there->second->directory != node->directory) return node->directory ? ENOTDIR : EISDIR;
  }
  fromDirectory->entries.erase(fromName);
  toDirectory->entries[toName] = std::move(node);
  return 0;
}

int MemoryHostFiles::SetOwnership(int fd, const HostFileStatus& like) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr) return EBADF;
  int err = 0;
  if (mayGiveAnyOwner) {
    file->node->owner = like.owner;
    file->node->group = like.group;
  } else {
    // Without mayGiveAnyOwner the owner has to match already, and the group can only become
    // newGroup. A refusal is remembered rather than returned, so that the permission bits below
    // are still applied.
    if (like.owner != file->node->owner) err = EPERM;
    if (like.group == newGroup)
      file->node->group = like.group;
    else
      err = EPERM;
  }
  file->node->mode = like.mode & 07777;
  file->node->writable = (like.mode & 0222) != 0;
  return err;
}

int MemoryHostFiles::OpenNoFollow(const std::string& path, int* fd, HostFileStatus* status) {
  // No symbolic links here: every name is opened as it is, a directory too.
  *fd = -1;
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node) return err;
  // Taken from the node that is then opened, so the status and the descriptor speak of the same
  // file.
  FillStatus(*node, status);
  *fd = NewDescriptor(std::move(node), /*canRead=*/true, /*canWrite=*/false);
  return 0;
}

void MemoryHostFiles::SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group,
                               std::uint32_t mode) {
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node) std::abort();
  node->owner = owner;
  node->group = group;
  node->mode = mode & 07777;
  node->writable = (mode & 0222) != 0;
}

int MemoryHostFiles::Lock(int fd, LockWait wait) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr) return EBADF;
  // emplace leaves an existing lock alone and hands back its holder, so one call both takes a free
  // lock and finds who has a taken one. Locking again through the holder succeeds; another
  // descriptor on the same file is refused.
  auto [lock, made] = locks_.emplace(file->node.get(), fd);
  if (made || lock->second == fd) return 0;
  // One thread holds every descriptor here: waiting for the other one would never end.
  return wait == LockWait::No ? EWOULDBLOCK : EDEADLK;
}

int MemoryHostFiles::LinkStatus(const std::string& path, HostFileStatus* status) {
  return Status(path, status);
}

int MemoryHostFiles::RealPath(const std::string& path, std::string* real) {
  int err = 0;
  if (!Find(path, &err)) return err;
  real->clear();
  // "/a/./b/../c" comes out as "/a/c", in the form that Components gives; the root has no
  // components and is put right below.
  for (const std::string& component : Components(path)) *real += "/" + component;
  if (real->empty()) *real = "/";
  return 0;
}

int MemoryHostFiles::ReadLink(const std::string& path, std::string* target) {
  // The files in memory have no symbolic links: every name that exists is none.
  int err = 0;
  if (!Find(path, &err)) return err;
  target->clear();
  return EINVAL;
}

// Turns a directory descriptor into its node for the calls ending in At. As no path is walked
// again, they keep acting on the same directory after it is renamed.
std::shared_ptr<MemoryHostFiles::Node> MemoryHostFiles::OpenDirectoryNode(int directory, int* err) {
  OpenFile* file = Descriptor(directory);
  if (file == nullptr) {
    *err = EBADF;
    return nullptr;
  }
  if (!file->node->directory) {
    *err = ENOTDIR;
    return nullptr;
  }
  *err = 0;
  return file->node;
}

int MemoryHostFiles::OpenDirectory(const std::string& path, int* directory) {
  *directory = -1;
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node) return err;
  if (!node->directory) return ENOTDIR;
  *directory = NewDescriptor(std::move(node), /*canRead=*/false, /*canWrite=*/false);
  return 0;
}

int MemoryHostFiles::CloseDirectory(int directory) {
  return Close(directory);
}

int MemoryHostFiles::StatusAt(int directory, const std::string& name, HostFileStatus* status) {
  int err = 0;
  std::shared_ptr<Node> node = OpenDirectoryNode(directory, &err);
  if (!node) return err;
  // "." stands for the directory itself, which has no entry of that name. Any other name is looked
  // up whole: it is not split at slashes.
  if (name != ".") {
    auto found = node->entries.find(name);
    if (found == node->entries.end()) return ENOENT;
    node = found->second;
  }
  FillStatus(*node, status);
  return 0;
}

// Works for an open file whose names have all been erased too; its link count is then 0.
int MemoryHostFiles::DescriptorStatus(int fd, HostFileStatus* status) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr) return EBADF;
  FillStatus(*file->node, status);
  return 0;
}

int MemoryHostFiles::ReadLinkAt(int directory, const std::string& name, std::string* target) {
  HostFileStatus status;
  if (int err = StatusAt(directory, name, &status); err != 0) return err;
  target->clear();
  return EINVAL;
}

int MemoryHostFiles::OpenAt(int directory, const std::string& name, OpenAccess access, int* fd) {
  *fd = -1;
  int err = 0;
  std::shared_ptr<Node> node = OpenDirectoryNode(directory, &err);
  if (!node) return err;
  auto found = node->entries.find(name);
  if (found == node->entries.end()) return ENOENT;
  // Only a regular file is opened, as on the host.
  if (found->second->directory) return EACCES;
  const bool write = access == OpenAccess::ReadWrite;
  if (write && !found->second->writable) return EACCES;
  *fd = NewDescriptor(found->second, /*canRead=*/true, write);
  return 0;
}

int MemoryHostFiles::CreateNewAt(int directory, const std::string& name, int* fd) {
  *fd = -1;
  int err = 0;
  std::shared_ptr<Node> node = OpenDirectoryNode(directory, &err);
  if (!node) return err;
  // An existing name is reported before a directory without write access, so a caller that tries
  // names in turn learns that this one is taken.
  if (node->entries.count(name) != 0) return EEXIST;
  if (!node->writable) return EACCES;
  std::shared_ptr<Node> file = NewNode(/*directory=*/false);
  node->entries[name] = file;
  *fd = NewDescriptor(std::move(file), /*canRead=*/false, /*canWrite=*/true);
  return 0;
}

int MemoryHostFiles::LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                            const std::string& to) {
  int err = 0;
  std::shared_ptr<Node> source = OpenDirectoryNode(fromDirectory, &err);
  if (!source) return err;
  std::shared_ptr<Node> target = OpenDirectoryNode(toDirectory, &err);
  if (!target) return err;
  auto found = source->entries.find(from);
  if (found == source->entries.end()) return ENOENT;
  if (found->second->directory) return EPERM;
  if (target->entries.count(to) != 0) return EEXIST;
  if (!target->writable) return EACCES;
  target->entries[to] = found->second;
  return 0;
}

int MemoryHostFiles::RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                              const std::string& to) {
  int err = 0;
  std::shared_ptr<Node> source = OpenDirectoryNode(fromDirectory, &err);
  if (!source) return err;
  std::shared_ptr<Node> target = OpenDirectoryNode(toDirectory, &err);
  if (!target) return err;
  auto found = source->entries.find(from);
  if (found == source->entries.end()) return ENOENT;
  if (!source->writable || !target->writable) return EACCES;
  std::shared_ptr<Node> node = found->second;
  if (auto there = target->entries.find(to); there != target->entries.end()) {
    if (there->second == node) return 0;
    if (there->second->directory != node->directory) return node->directory ? ENOTDIR : EISDIR;
  }
  // The iterator is still good, since nothing was entered or erased after the look-up, and node
  // holds the file meanwhile.
  source->entries.erase(found);
  target->entries[to] = std::move(node);
  return 0;
}

int MemoryHostFiles::EraseAt(int directory, const std::string& name) {
  int err = 0;
  std::shared_ptr<Node> node = OpenDirectoryNode(directory, &err);
  if (!node) return err;
  auto found = node->entries.find(name);
  if (found == node->entries.end()) return ENOENT;
  if (found->second->directory) return EISDIR;
  if (!node->writable) return EACCES;
  // Only the name goes: open descriptors and other links keep the file, and the name stays in
  // entriesOnDisk until the directory is synced.
  node->entries.erase(found);
  return 0;
}

int MemoryHostFiles::SyncDirectoryAt(int directory) {
  int err = 0;
  std::shared_ptr<Node> node = OpenDirectoryNode(directory, &err);
  if (!node) return err;
  node->entriesOnDisk = node->entries;
  return 0;
}

// Counts names by walking the whole current tree from the root instead of keeping a counter that
// link, rename, erase and a power cut would each have to maintain.
std::uint64_t MemoryHostFiles::LinksTo(const Node* node) const {
  std::uint64_t links = 0;
  std::vector<const Node*> pending{root_.get()};
  while (!pending.empty()) {
    const Node* directory = pending.back();
    pending.pop_back();
    for (const auto& [name, entry] : directory->entries) {
      if (entry.get() == node) ++links;
      if (entry->directory) pending.push_back(entry.get());
    }
  }
  return links;
}

void MemoryHostFiles::FillStatus(const Node& node, HostFileStatus* status) const {
  status->isDirectory = node.directory;
  status->isRegular = !node.directory;
  status->isSymbolicLink = false;
  status->anyWriteBit = node.writable;
  // All nodes share one device number, so the inode alone tells two files apart; hard links to one
  // file give the same pair.
  status->device = 1;
  status->inode = node.inode;
  status->owner = node.owner;
  status->group = node.group;
  status->mode = node.mode;
  // Directories get fixed values for links and size, whatever they contain.
  status->links = node.directory ? 2 : LinksTo(&node);
  status->size = node.directory ? 0 : node.data.size();
}

int MemoryHostFiles::Erase(const std::string& path) {
  std::string name;
  int err = 0;
  std::shared_ptr<Node> directory = Parent(path, &name, &err);
  if (!directory) return err;
  auto found = directory->entries.find(name);
  if (found == directory->entries.end()) return ENOENT;
  if (found->second->directory) return EISDIR;
  if (!directory->writable) return EACCES;
  directory->entries.erase(found);
  return 0;
}

int MemoryHostFiles::Status(const std::string& path, HostFileStatus* status) {
  int err = 0;
  std::shared_ptr<Node> node = Find(path, &err);
  if (!node) return err;
  FillStatus(*node, status);
  return 0;
}

int MemoryHostFiles::ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  int err = 0;
  std::shared_ptr<Node> node = Find(directory, &err);
  if (!node) return err;
  if (!node->directory) return ENOTDIR;
  // Gives the current names, synced or not, without "." and "..", which have no entries here.
  for (const auto& [name, entry] : node->entries) names->push_back(name);
  return 0;
}

}  // namespace platform
