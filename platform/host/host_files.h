// The host file system calls that the DOS file layer is built on. Every call returns 0
// or an errno value, which is [[nodiscard]]: a caller that drops one on purpose casts it
// to void and says why. The POSIX implementation is the real one; MemoryHostFiles
// (platform/host/testing/memory_host_files.h) keeps files in memory. A host that changes only some
// calls (to count them, make them fail or confine them) derives from HostFilesWrapper
// and overrides just those; a new host call is added to HostFiles, the wrapper and the
// two implementations, nowhere else.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class OpenAccess { Read, ReadWrite };

struct HostFileStatus {
  bool isDirectory = false;
  bool isRegular = false;
  bool isSymbolicLink = false;  // only from LinkStatus, which does not follow links
  bool isFifo = false;          // a named pipe, for the diagnostics to say so
  bool anyWriteBit = false;     // one of the owner, group or other write bits is set
  // Which file it is: two paths with the same device and inode name one file (through a
  // symbolic or a hard link).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Who owns the file and its permission bits (the low 12 bits of the mode), and how
  // many names it has.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
  std::uint64_t links = 0;
  // The size in bytes of a regular file (of anything else: whatever the host says).
  std::uint64_t size = 0;
};

enum class LockWait { No, Yes };

// Erases files on a thread of its own while the caller goes on: the erase of a file's last
// name frees its blocks, which on a disk takes as long as bringing a small file to disk.
// The erases are made in the order started; once one fails, the later ones are not tried.
// Its destructor waits for every erase started.
class BackgroundEraser {
 public:
  struct Erased {
    std::string path;
    int err = 0;  // 0: erased
  };
  virtual ~BackgroundEraser() = default;
  virtual void Start(std::string path) = 0;
  // Waits until every erase started is made or skipped, and gives those tried since the
  // last Wait in their order: the erased ones, then the failed one if one failed.
  [[nodiscard]] virtual std::vector<Erased> Wait() = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // File operations (fault injection counts these).
  [[nodiscard]] virtual int Open(const std::string& path, OpenAccess access, int* fd) = 0;
  // Creates or truncates `path` for writing.
  [[nodiscard]] virtual int Create(const std::string& path, int* fd) = 0;
  // Reads up to `size` bytes; *got is 0 at the end of the file.
  [[nodiscard]] virtual int Read(int fd, void* buffer, std::size_t size, std::size_t* got) = 0;
  // Writes up to `size` bytes; *put may be less than `size` (a short write).
  [[nodiscard]] virtual int Write(int fd, const void* buffer, std::size_t size,
                                  std::size_t* put) = 0;
  // Copies up to `size` bytes of the open file `in`, from its byte `offset` on, to the
  // open file `out` at its position, which moves on by what was copied; the position of
  // `in` stays. Where the host can, the bytes go from file to file inside the kernel,
  // never through the program. *copied may be less than `size`, and is 0 at the end of
  // `in`. A host or file system that cannot copy between these two files answers
  // EXDEV, EINVAL, ENOSYS or EOPNOTSUPP (IsCopyRefusedErrno) having copied nothing: the
  // caller then reads and writes the bytes itself. Counted as a write.
  [[nodiscard]] virtual int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                                      std::size_t* copied) = 0;
  [[nodiscard]] virtual int Sync(int fd) = 0;
  // Starts writing the open file's data back to the disk without waiting for it, so that
  // a later Sync finds it written and returns at once. Only a head start: it reports
  // nothing, and the Sync that must follow is what makes the data durable and tells a
  // failure of this write-back too (the kernel keeps it for the file's next sync).
  virtual void StartWriteBack(int fd) { static_cast<void>(fd); }
  // Syncs each of the open files `fds` as Sync does and gives each one's result in the
  // same order. The default syncs them one after the other and stops at the first that
  // fails (the later ones then say ECANCELED). The real host syncs them on several
  // threads at once, each file by itself: the file system then brings many of them to
  // disk in one journal commit, and each file's own failure is still its own.
  virtual std::vector<int> SyncEach(const std::vector<int>& fds) {
    std::vector<int> results(fds.size(), ECANCELED);
    for (std::size_t n = 0; n < fds.size(); ++n)
      if ((results[n] = Sync(fds[n])) != 0) break;
    return results;
  }
  [[nodiscard]] virtual int SyncDirectory(const std::string& directory) = 0;
  [[nodiscard]] virtual int Close(int fd) = 0;
  [[nodiscard]] virtual int Erase(const std::string& path) = 0;
  // A new eraser of its own thread, or none (the default) where the caller erases each
  // file itself with Erase. The eraser's thread calls nothing of this host but erases,
  // made as Erase makes them.
  virtual std::unique_ptr<BackgroundEraser> NewBackgroundEraser() { return nullptr; }
  // Creates `path`, which must not exist yet (EEXIST otherwise), for writing.
  [[nodiscard]] virtual int CreateNew(const std::string& path, int* fd) = 0;
  // Gives the file `existing` the second name `newPath` (a hard link; a symbolic link
  // `existing` is linked itself, not followed).
  [[nodiscard]] virtual int Link(const std::string& existing, const std::string& newPath) = 0;
  // Renames `from` to `to`, replacing what `to` names (a symbolic link itself, never its
  // target) in one step.
  [[nodiscard]] virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Gives the open file the owner, group and permission bits of `like`. Where the owner
  // cannot be given (EPERM for a user who is not root), the group is still given where
  // the user may and the permission bits always; the owner's errno is returned.
  [[nodiscard]] virtual int SetOwnership(int fd, const HostFileStatus& like) = 0;
  // An advisory lock on the whole open file, held until the descriptor is closed. With
  // LockWait::No a lock that another run holds gives EWOULDBLOCK.
  [[nodiscard]] virtual int Lock(int fd, LockWait wait) = 0;
  // Opens `path` for reading without following a symbolic link at its last component
  // (ELOOP for one) and without waiting on a FIFO or a device, and gives the status of
  // the file opened (from the descriptor, so nothing can be put in its place between a
  // look and the open). Every kind of file is opened: the caller decides from `status`
  // and closes what it will not read.
  [[nodiscard]] virtual int OpenNoFollow(const std::string& path, int* fd,
                                         HostFileStatus* status) = 0;

  // Look-ups used to resolve names (not file operations: never counted or failed).
  // Status follows symbolic links.
  [[nodiscard]] virtual int Status(const std::string& path, HostFileStatus* status) = 0;
  [[nodiscard]] virtual int ListDirectory(const std::string& directory,
                                          std::vector<std::string>* names) = 0;
  // The names in `directory` that equal `name` without regard to letter case (a to z
  // against A to Z), in byte order; every directory entry's name is compared. A host that
  // knows the directory's names answers from what it knows (DirectorySnapshot). The
  // wrapper does not pass it on: it asks its own ListDirectory, so that a host that
  // changes ListDirectory (to confine or count it) changes this look-up too.
  [[nodiscard]] virtual int ListNamesLike(const std::string& directory, const std::string& name,
                                          std::vector<std::string>* names);
  // Status of `path` itself: a symbolic link is not followed.
  [[nodiscard]] virtual int LinkStatus(const std::string& path, HostFileStatus* status) = 0;
  // The path of the file `path` names with every symbolic link on the way resolved.
  [[nodiscard]] virtual int RealPath(const std::string& path, std::string* real) = 0;
  // What the symbolic link `path` points to, as written in the link (EINVAL when `path`
  // is no symbolic link).
  [[nodiscard]] virtual int ReadLink(const std::string& path, std::string* target) = 0;
  // The user the run's files belong to (the effective user id).
  [[nodiscard]] virtual std::uint32_t RunningUser() = 0;
  // A descriptor of its own for the process's standard input (whatever it is: a pipe, a
  // terminal, a file), for reading; Read and Close take it as any other. A host without
  // one answers EBADF.
  [[nodiscard]] virtual int OpenStandardInput(int* fd) {
    *fd = -1;
    return EBADF;
  }

  // Calls on a name in a directory held open by a descriptor, so that the check of a name
  // and its use go to the same directory, whatever is renamed on the way meanwhile. None
  // follows a symbolic link at the name itself.
  // Opens the directory `path` for the calls below, and gives it back (look-ups: never
  // counted or failed).
  [[nodiscard]] virtual int OpenDirectory(const std::string& path, int* directory) = 0;
  [[nodiscard]] virtual int CloseDirectory(int directory) = 0;
  // Status of `name` in `directory` itself, a symbolic link not followed ("." is the
  // directory), and of an open file or directory (look-ups).
  [[nodiscard]] virtual int StatusAt(int directory, const std::string& name,
                                     HostFileStatus* status) = 0;
  [[nodiscard]] virtual int DescriptorStatus(int fd, HostFileStatus* status) = 0;
  // What the symbolic link `name` in `directory` points to (EINVAL: no link; a look-up).
  [[nodiscard]] virtual int ReadLinkAt(int directory, const std::string& name,
                                       std::string* target) = 0;
  // File operations. Opens the regular file `name` (ELOOP when it is a symbolic link,
  // EACCES when it is no regular file).
  [[nodiscard]] virtual int OpenAt(int directory, const std::string& name, OpenAccess access,
                                   int* fd) = 0;
  // OpenAt, and the status of the file it opened (as DescriptorStatus gives it), in one
  // look at the file where the host can. When the status cannot be had the file is
  // closed again and that is the error. A wrapper that changes OpenAt or DescriptorStatus
  // gives this back to the composition here (HostFiles::OpenAtWithStatus).
  [[nodiscard]] virtual int OpenAtWithStatus(int directory, const std::string& name,
                                             OpenAccess access, int* fd, HostFileStatus* status) {
    if (int err = OpenAt(directory, name, access, fd); err != 0) return err;
    if (int err = DescriptorStatus(*fd, status); err != 0) {
      static_cast<void>(Close(*fd));
      *fd = -1;
      return err;
    }
    return 0;
  }
  // Creates `name`, which must not exist yet (EEXIST otherwise, also for a link), for writing.
  [[nodiscard]] virtual int CreateNewAt(int directory, const std::string& name, int* fd) = 0;
  // Gives the file `from` the second name `to` (a link `from` is linked itself).
  [[nodiscard]] virtual int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                                   const std::string& to) = 0;
  // Renames `from` to `to`, replacing what `to` names (a link itself) in one step.
  [[nodiscard]] virtual int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                                     const std::string& to) = 0;
  [[nodiscard]] virtual int EraseAt(int directory, const std::string& name) = 0;
  // Brings the open directory's entries to disk.
  [[nodiscard]] virtual int SyncDirectoryAt(int directory) = 0;
};

// Passes every call on to `target`. Derived hosts override only the calls they change.
class HostFilesWrapper : public HostFiles {
 public:
  explicit HostFilesWrapper(HostFiles& target) : target_(target) {}

  [[nodiscard]] int Open(const std::string& path, OpenAccess access, int* fd) override {
    return target_.Open(path, access, fd);
  }
  [[nodiscard]] int Create(const std::string& path, int* fd) override {
    return target_.Create(path, fd);
  }
  [[nodiscard]] int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override {
    return target_.Read(fd, buffer, size, got);
  }
  [[nodiscard]] int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override {
    return target_.Write(fd, buffer, size, put);
  }
  [[nodiscard]] int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                              std::size_t* copied) override {
    return target_.CopyRange(in, offset, out, size, copied);
  }
  [[nodiscard]] int Sync(int fd) override { return target_.Sync(fd); }
  void StartWriteBack(int fd) override { target_.StartWriteBack(fd); }
  // SyncEach is not passed on, as NewBackgroundEraser: the default syncs each file
  // through this wrapper's Sync.
  [[nodiscard]] int SyncDirectory(const std::string& directory) override {
    return target_.SyncDirectory(directory);
  }
  [[nodiscard]] int Close(int fd) override { return target_.Close(fd); }
  [[nodiscard]] int Erase(const std::string& path) override { return target_.Erase(path); }
  // Not passed on: a wrapper that changes calls must see every erase, so its callers
  // erase through it (a wrapper that only watches, as the failure recorder, passes it on).
  std::unique_ptr<BackgroundEraser> NewBackgroundEraser() override { return nullptr; }
  [[nodiscard]] int CreateNew(const std::string& path, int* fd) override {
    return target_.CreateNew(path, fd);
  }
  [[nodiscard]] int Link(const std::string& existing, const std::string& newPath) override {
    return target_.Link(existing, newPath);
  }
  [[nodiscard]] int Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  [[nodiscard]] int SetOwnership(int fd, const HostFileStatus& like) override {
    return target_.SetOwnership(fd, like);
  }
  [[nodiscard]] int Lock(int fd, LockWait wait) override { return target_.Lock(fd, wait); }
  [[nodiscard]] int OpenNoFollow(const std::string& path, int* fd,
                                 HostFileStatus* status) override {
    return target_.OpenNoFollow(path, fd, status);
  }
  [[nodiscard]] int OpenStandardInput(int* fd) override { return target_.OpenStandardInput(fd); }
  [[nodiscard]] int Status(const std::string& path, HostFileStatus* status) override {
    return target_.Status(path, status);
  }
  [[nodiscard]] int LinkStatus(const std::string& path, HostFileStatus* status) override {
    return target_.LinkStatus(path, status);
  }
  [[nodiscard]] int RealPath(const std::string& path, std::string* real) override {
    return target_.RealPath(path, real);
  }
  [[nodiscard]] int ReadLink(const std::string& path, std::string* target) override {
    return target_.ReadLink(path, target);
  }
  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override {
    return target_.ListDirectory(directory, names);
  }
  [[nodiscard]] std::uint32_t RunningUser() override { return target_.RunningUser(); }

  [[nodiscard]] int OpenDirectory(const std::string& path, int* directory) override {
    return target_.OpenDirectory(path, directory);
  }
  [[nodiscard]] int CloseDirectory(int directory) override {
    return target_.CloseDirectory(directory);
  }
  [[nodiscard]] int StatusAt(int directory, const std::string& name,
                             HostFileStatus* status) override {
    return target_.StatusAt(directory, name, status);
  }
  [[nodiscard]] int DescriptorStatus(int fd, HostFileStatus* status) override {
    return target_.DescriptorStatus(fd, status);
  }
  [[nodiscard]] int ReadLinkAt(int directory, const std::string& name,
                               std::string* target) override {
    return target_.ReadLinkAt(directory, name, target);
  }
  [[nodiscard]] int OpenAt(int directory, const std::string& name, OpenAccess access,
                           int* fd) override {
    return target_.OpenAt(directory, name, access, fd);
  }
  [[nodiscard]] int OpenAtWithStatus(int directory, const std::string& name, OpenAccess access,
                                     int* fd, HostFileStatus* status) override {
    return target_.OpenAtWithStatus(directory, name, access, fd, status);
  }
  [[nodiscard]] int CreateNewAt(int directory, const std::string& name, int* fd) override {
    return target_.CreateNewAt(directory, name, fd);
  }
  [[nodiscard]] int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                           const std::string& to) override {
    return target_.LinkAt(fromDirectory, from, toDirectory, to);
  }
  [[nodiscard]] int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                             const std::string& to) override {
    return target_.RenameAt(fromDirectory, from, toDirectory, to);
  }
  [[nodiscard]] int EraseAt(int directory, const std::string& name) override {
    return target_.EraseAt(directory, name);
  }
  [[nodiscard]] int SyncDirectoryAt(int directory) override {
    return target_.SyncDirectoryAt(directory);
  }

  HostFiles& Target() const { return target_; }

 private:
  HostFiles& target_;
};

// True for the errno values with which a host refuses CopyRange between two files
// (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP): no failure, the bytes are then read and written.
bool IsCopyRefusedErrno(int err);

// The real file system of the host.
HostFiles& PosixHostFiles();

}  // namespace platform
