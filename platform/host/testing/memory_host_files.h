// Files and directories held in memory, behind the same calls as the host's file system,
// for tests, fuzz targets and benchmarks that need no real one. It gives the errno values
// Linux gives for the cases the DOS file layer meets (a missing file or directory, a
// file on the way, a read-only file, a directory opened as a file, a bad descriptor).
//
// All paths lead from one root: "/", "" and "." name it, and a relative path is taken
// from it. A file's entry can be removed while it is open; the open descriptor keeps its
// data, as on Linux.
//
// What reached the disk is kept apart from what was written: a file's data as its last
// Sync left it, a directory's entries as its last SyncDirectory left them, and the
// writes made to each file since its last Sync. What the setup calls make counts as on
// disk. A model of a power cut is PowerCut: what was synced stays exactly, each write
// since may or may not have reached the disk, or reached it torn. There are no symbolic
// links; hard links share one file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_files.h"

namespace platform {

class MemoryHostFiles : public HostFiles {
 public:
  MemoryHostFiles();
  ~MemoryHostFiles() override;
  MemoryHostFiles(const MemoryHostFiles&) = delete;
  MemoryHostFiles& operator=(const MemoryHostFiles&) = delete;

  // Setting up (not host calls). The directories on the way are made as needed; an
  // existing file is replaced. Both abort on a path that runs through a file.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::string_view bytes, bool writable = true);
  // Removes `path` and everything below it, if it is there (the root: everything in it).
  void RemoveAll(const std::string& path);
  // Sets or clears every write permission bit of an existing file or directory.
  void SetWritable(const std::string& path, bool writable);
  // What a power failure leaves: every directory's entries as its last SyncDirectory
  // left them, every file's data as its last Sync left it (empty when it never reached
  // the disk) with each change made to it since, in turn and independently of the
  // others, either reached the disk whole, not at all, or (a write) torn: a part of its
  // bytes whole and the rest not at all or as other bytes. Emptying a file by Create is
  // such a change too, whole or not at all. `seed` picks the outcomes: the same seed and
  // the same calls give the same disk. Every descriptor and lock is gone.
  void PowerCut(std::uint64_t seed);
  // The power failure in which no change since a file's last Sync reached the disk.
  void PowerCut();
  // The changes to files since their last Sync that a power cut would decide, over the
  // files the directories hold on disk: with none, every seed gives the same disk.
  std::size_t UnsyncedChanges() const;
  // What the kill of the process that made the calls leaves: everything written stays
  // (the kernel has it, synced or not); every descriptor and lock is gone.
  void ProcessKilled();

  // Looking at the files (not host calls).
  bool Exists(const std::string& path) const;
  bool IsDirectory(const std::string& path) const;
  // The bytes of a file; nothing when `path` names no file.
  std::optional<std::string> FileBytes(const std::string& path) const;
  // The names in a directory, in byte order; empty when `path` names no directory.
  std::vector<std::string> Names(const std::string& path) const;
  // The bytes of a file as its last Sync (or its setup) left them on disk; nothing when
  // `path` names no file or the file's data never reached the disk.
  std::optional<std::string> BytesOnDisk(const std::string& path) const;
  // The names in a directory as its last SyncDirectory (or its setup) left them on disk.
  std::vector<std::string> NamesOnDisk(const std::string& path) const;
  // Files open now, and directories open now (OpenDirectory).
  std::size_t OpenDescriptors() const;
  std::size_t OpenDirectories() const { return open_.size() - OpenDescriptors(); }

  [[nodiscard]] int Open(const std::string& path, OpenAccess access, int* fd) override;
  [[nodiscard]] int Create(const std::string& path, int* fd) override;
  [[nodiscard]] int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override;
  [[nodiscard]] int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override;
  // A write of the bytes read at `offset`, unsynced like every write until a Sync.
  [[nodiscard]] int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                              std::size_t* copied) override;
  [[nodiscard]] int Sync(int fd) override;
  [[nodiscard]] int SyncDirectory(const std::string& directory) override;
  [[nodiscard]] int Close(int fd) override;
  [[nodiscard]] int Erase(const std::string& path) override;
  [[nodiscard]] int Status(const std::string& path, HostFileStatus* status) override;
  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override;
  [[nodiscard]] int CreateNew(const std::string& path, int* fd) override;
  [[nodiscard]] int Link(const std::string& existing, const std::string& newPath) override;
  [[nodiscard]] int Rename(const std::string& from, const std::string& to) override;
  [[nodiscard]] int SetOwnership(int fd, const HostFileStatus& like) override;
  [[nodiscard]] int Lock(int fd, LockWait wait) override;
  [[nodiscard]] int LinkStatus(const std::string& path, HostFileStatus* status) override;
  [[nodiscard]] int RealPath(const std::string& path, std::string* real) override;
  [[nodiscard]] int ReadLink(const std::string& path, std::string* target) override;
  [[nodiscard]] int OpenNoFollow(const std::string& path, int* fd, HostFileStatus* status) override;
  [[nodiscard]] std::uint32_t RunningUser() override { return newOwner; }
  [[nodiscard]] int OpenDirectory(const std::string& path, int* directory) override;
  [[nodiscard]] int CloseDirectory(int directory) override;
  [[nodiscard]] int StatusAt(int directory, const std::string& name,
                             HostFileStatus* status) override;
  [[nodiscard]] int DescriptorStatus(int fd, HostFileStatus* status) override;
  [[nodiscard]] int ReadLinkAt(int directory, const std::string& name,
                               std::string* target) override;
  [[nodiscard]] int OpenAt(int directory, const std::string& name, OpenAccess access,
                           int* fd) override;
  [[nodiscard]] int CreateNewAt(int directory, const std::string& name, int* fd) override;
  [[nodiscard]] int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                           const std::string& to) override;
  [[nodiscard]] int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                             const std::string& to) override;
  [[nodiscard]] int EraseAt(int directory, const std::string& name) override;
  [[nodiscard]] int SyncDirectoryAt(int directory) override;

  // Setting up: the owner, group and permission bits of an existing file or directory.
  void SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group,
                std::uint32_t mode);

  // The owner and group new files get; the owner is the running user.
  std::uint32_t newOwner = 1000;
  std::uint32_t newGroup = 1000;
  // False: the running user is not root. SetOwnership then cannot give a file another
  // owner (EPERM), gives a group only when it is newGroup, and gives the permission bits
  // always, as Linux does for such a user.
  bool mayGiveAnyOwner = true;

 private:
  struct Node;
  // A write of `bytes` at `offset`, or the emptying of the file.
  struct Change {
    bool empties = false;
    std::size_t offset = 0;
    std::string bytes;
  };
  using Entries = std::map<std::string, std::shared_ptr<Node>>;
  struct Node {
    bool directory = false;
    bool writable = true;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0644;
    std::string data;                   // a file's bytes
    std::optional<std::string> onDisk;  // a file's bytes as they last reached the disk
    std::vector<Change> unsynced;       // a file's changes since, in the order made
    Entries entries;                    // a directory's entries
    Entries entriesOnDisk;              // the entries as they last reached the disk
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::size_t position = 0;
    bool canRead = false;
    bool canWrite = false;
  };

  std::shared_ptr<Node> NewNode(bool directory);
  // The node `path` names; nullptr with *err set (ENOENT, ENOTDIR) when there is none.
  std::shared_ptr<Node> Find(const std::string& path, int* err) const;
  // The directory that holds the last component of `path`, and that component; nullptr
  // with *err set when the directory does not exist. The root has no parent (EISDIR).
  std::shared_ptr<Node> Parent(const std::string& path, std::string* name, int* err) const;
  // Makes the directories of `path` that are missing; aborts on a file on the way.
  std::shared_ptr<Node> MakeDirectories(const std::vector<std::string>& components);
  OpenFile* Descriptor(int fd);
  // The directory open on `directory`; nullptr with *err set (EBADF, ENOTDIR) when there
  // is none.
  std::shared_ptr<Node> OpenDirectoryNode(int directory, int* err);
  int NewDescriptor(std::shared_ptr<Node> node, bool canRead, bool canWrite);
  [[nodiscard]] int CreateFile(const std::string& path, bool exclusive, int* fd);
  // The names that refer to `node` in the tree as it is now.
  std::uint64_t LinksTo(const Node* node) const;
  void FillStatus(const Node& node, HostFileStatus* status) const;
  // Every node the directories hold on disk, each once, the root first.
  std::vector<std::shared_ptr<Node>> NodesOnDisk() const;
  // The power cut; no `seed`: nothing unsynced reached the disk.
  void Cut(std::optional<std::uint64_t> seed);

  std::shared_ptr<Node> root_;
  std::uint64_t nextInode_ = 1;
  int nextFd_ = 3;
  std::map<int, OpenFile> open_;
  std::map<const Node*, int> locks_;  // locked file -> the descriptor that holds the lock
};

}  // namespace platform
