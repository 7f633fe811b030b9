#include "platform/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/work_crew.h"

namespace platform {

namespace {

int Unlink(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return 0;
  return errno;
}

// Syncs the files of a batch on several threads at once, each file by its own fsync:
// measured on a disk, eight files synced at once take a fifth to a half of the time of
// eight one after the other; more threads gain nothing. The threads are the process's
// crew, kept from batch to batch (starting them anew for every batch costs more system
// calls than the syncs), and the caller syncs its share too.
constexpr std::size_t kSyncThreads = 8;  // the caller's included

// One thread, started with the first erase, that makes the erases in their order.
class ThreadEraser : public BackgroundEraser {
 public:
  ThreadEraser() = default;
  ThreadEraser(const ThreadEraser&) = delete;
  ThreadEraser& operator=(const ThreadEraser&) = delete;
  ~ThreadEraser() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    work_.notify_one();
    // The thread makes the erases still queued before it ends.
    if (thread_.joinable()) thread_.join();
  }

  void Start(std::string path) override {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
          // No thread to be had: erased here and now, told all the same by Wait.
          if (!failed_) {
            const int err = Unlink(path);
            failed_ = err != 0;
            tried_.push_back({std::move(path), err});
          }
          return;
        }
      }
      queued_.push_back(std::move(path));
    }
    work_.notify_one();
  }

  std::vector<Erased> Wait() override {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queued_.empty() && !busy_; });
    std::vector<Erased> tried = std::move(tried_);
    tried_.clear();
    return tried;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return ending_ || !queued_.empty(); });
      if (queued_.empty()) return;  // ending, and nothing is left
      std::string path = std::move(queued_.front());
      queued_.pop_front();
      if (failed_) {
        if (queued_.empty()) done_.notify_all();
        continue;
      }
      busy_ = true;
      lock.unlock();
      const int err = Unlink(path);
      lock.lock();
      busy_ = false;
      failed_ = err != 0;
      tried_.push_back({std::move(path), err});
      if (queued_.empty()) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;  // an erase queued, or the end
  std::condition_variable done_;  // the queue is empty and no erase is being made
  std::deque<std::string> queued_;
  std::vector<Erased> tried_;
  bool busy_ = false;
  bool failed_ = false;
  bool ending_ = false;
  std::thread thread_;
};

class PosixFiles : public HostFiles {
 public:
  [[nodiscard]] int Open(const std::string& path, OpenAccess access, int* fd) override {
    int flags = (access == OpenAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    return OpenRegular(path, flags, fd);
  }

  [[nodiscard]] int Create(const std::string& path, int* fd) override {
    // 0666 is narrowed by the process's umask, as for any file a tool creates.
    return OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, fd);
  }

  [[nodiscard]] int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override {
    *got = 0;
    for (;;) {
      ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  [[nodiscard]] int Write(int fd, const void* buffer, std::size_t size, std::size_t* put) override {
    *put = 0;
    for (;;) {
      ssize_t n = ::write(fd, buffer, size);
      if (n >= 0) {
        *put = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  [[nodiscard]] int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                              std::size_t* copied) override {
    *copied = 0;
    auto from = static_cast<off_t>(offset);
    for (;;) {
      const ssize_t n = ::copy_file_range(in, &from, out, nullptr, size, 0);
      if (n >= 0) {
        *copied = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  void StartWriteBack(int fd) override {
    // A file system that cannot start it (or an old kernel) loses nothing by it: the
    // Sync at the commit writes the data all the same.
    static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
  }

  [[nodiscard]] int Sync(int fd) override {
    for (;;) {
      if (::fsync(fd) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  [[nodiscard]] int SyncDirectory(const std::string& directory) override {
    int fd = -1;
    if (int err = OpenWith(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, &fd); err != 0)
      return err;
    int err = Sync(fd);
    // Some file systems cannot sync a directory at all (EINVAL): there is nothing
    // they could lose, so that is no failure. Every other error is.
    if (err == EINVAL) err = 0;
    ::close(fd);
    return err;
  }

  [[nodiscard]] int Close(int fd) override {
    // On Linux the descriptor is gone even when close reports EINTR; retrying could
    // close a descriptor another part of the program has just been given.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
  }

  [[nodiscard]] int Erase(const std::string& path) override { return Unlink(path); }

  std::vector<int> SyncEach(const std::vector<int>& fds) override {
    std::vector<int> results(fds.size(), 0);
    WorkCrew::Current().RunShares(
        fds.size(), kSyncThreads, [&](std::size_t n) { results[n] = Sync(fds[n]); },
        ShareLength::Long);
    return results;
  }

  std::unique_ptr<BackgroundEraser> NewBackgroundEraser() override {
    return std::make_unique<ThreadEraser>();
  }

  [[nodiscard]] int CreateNew(const std::string& path, int* fd) override {
    // The programs' own names: never through a link, never an existing file.
    return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fd);
  }

  [[nodiscard]] int Link(const std::string& existing, const std::string& newPath) override {
    if (::link(existing.c_str(), newPath.c_str()) == 0) return 0;
    return errno;
  }

  [[nodiscard]] int Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno;
  }

  [[nodiscard]] int SetOwnership(int fd, const HostFileStatus& like) override {
    // One look at the file first: a new file of the run usually has the owner, the group
    // and even the mode already (a board owned by the user that runs it), and what it
    // has already is not given again.
    struct stat now;
    if (::fstat(fd, &now) != 0) return errno;
    const auto mode = static_cast<mode_t>(like.mode & 07777);
    bool modeKnown = true;  // false once the mode may have changed since the look
    // The owner first: a change of owner (or group) clears the set-user and set-group
    // bits, which the mode then gives back where the old file had them.
    int err = 0;
    if (now.st_uid != like.owner || now.st_gid != like.group) {
      // Whatever the kernel cleared, the mode is given afterwards.
      modeKnown = (now.st_mode & (S_ISUID | S_ISGID)) == 0;
      if (::fchown(fd, like.owner, like.group) != 0) {
        err = errno;
        // A user who is not root cannot give a file away, but may give it one of the
        // user's own groups; the permission bits are given either way, so that a copy is
        // never more open than the file it stands for.
        if (err == EPERM)
          static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), like.group));
        else
          return err;
      }
    }
    if ((!modeKnown || (now.st_mode & 07777) != mode) && ::fchmod(fd, mode) != 0) return errno;
    return err;
  }

  [[nodiscard]] int Lock(int fd, LockWait wait) override {
    const int operation = LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0);
    for (;;) {
      if (::flock(fd, operation) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  [[nodiscard]] int OpenNoFollow(const std::string& path, int* fd,
                                 HostFileStatus* status) override {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int opened = -1;
    if (int err = OpenWith(path, flags | O_NONBLOCK, &opened); err != 0) return err;
    struct stat info;
    if (::fstat(opened, &info) != 0) {
      const int err = errno;
      ::close(opened);
      return err;
    }
    // O_NONBLOCK stays set: on a regular file it changes nothing (see KeepRegular), and
    // what is no regular file is only looked at and closed by the caller.
    Fill(info, status);
    *fd = opened;
    return 0;
  }

  [[nodiscard]] std::uint32_t RunningUser() override {
    return static_cast<std::uint32_t>(::geteuid());
  }

  [[nodiscard]] int Status(const std::string& path, HostFileStatus* status) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return errno;
    Fill(info, status);
    return 0;
  }

  [[nodiscard]] int LinkStatus(const std::string& path, HostFileStatus* status) override {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return errno;
    Fill(info, status);
    return 0;
  }

  [[nodiscard]] int OpenStandardInput(int* fd) override {
    *fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return *fd < 0 ? errno : 0;
  }

  [[nodiscard]] int RealPath(const std::string& path, std::string* real) override {
    char* resolved = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    real->assign(resolved);
    std::free(resolved);
    return 0;
  }

  [[nodiscard]] int ReadLink(const std::string& path, std::string* target) override {
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
      if (n < 0) return errno;
      // A target that fills the buffer may have been cut: try again with more room.
      if (static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        *target = std::move(buffer);
        return 0;
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return errno;
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      std::string name(entry->d_name);
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    int err = errno;
    ::closedir(dir);
    return err;
  }

  [[nodiscard]] int OpenDirectory(const std::string& path, int* directory) override {
    return OpenWith(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, directory);
  }

  [[nodiscard]] int CloseDirectory(int directory) override { return Close(directory); }

  [[nodiscard]] int StatusAt(int directory, const std::string& name,
                             HostFileStatus* status) override {
    struct stat info;
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    Fill(info, status);
    return 0;
  }

  [[nodiscard]] int DescriptorStatus(int fd, HostFileStatus* status) override {
    struct stat info;
    if (::fstat(fd, &info) != 0) return errno;
    Fill(info, status);
    return 0;
  }

  [[nodiscard]] int ReadLinkAt(int directory, const std::string& name,
                               std::string* target) override {
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        *target = std::move(buffer);
        return 0;
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  [[nodiscard]] int OpenAt(int directory, const std::string& name, OpenAccess access,
                           int* fd) override {
    return OpenAtWithStatus(directory, name, access, fd, nullptr);
  }

  // The status KeepRegular looked at is the one given back: no second fstat.
  [[nodiscard]] int OpenAtWithStatus(int directory, const std::string& name, OpenAccess access,
                                     int* fd, HostFileStatus* status) override {
    *fd = -1;
    const int flags = (access == OpenAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC |
                      O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int opened = -1;
    for (;;) {
      opened = ::openat(directory, name.c_str(), flags);
      if (opened >= 0 || errno != EINTR) break;
    }
    if (opened < 0) return errno == ENXIO ? EACCES : errno;
    return KeepRegular(opened, fd, status);
  }

  [[nodiscard]] int CreateNewAt(int directory, const std::string& name, int* fd) override {
    *fd = -1;
    for (;;) {
      // O_EXCL refuses a symbolic link at the name too, wherever it points.
      const int opened = ::openat(directory, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (opened >= 0) {
        *fd = opened;
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  [[nodiscard]] int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                           const std::string& to) override {
    if (::linkat(fromDirectory, from.c_str(), toDirectory, to.c_str(), 0) == 0) return 0;
    return errno;
  }

  [[nodiscard]] int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                             const std::string& to) override {
    if (::renameat(fromDirectory, from.c_str(), toDirectory, to.c_str()) == 0) return 0;
    return errno;
  }

  [[nodiscard]] int EraseAt(int directory, const std::string& name) override {
    if (::unlinkat(directory, name.c_str(), 0) == 0) return 0;
    return errno;
  }

  [[nodiscard]] int SyncDirectoryAt(int directory) override {
    const int err = Sync(directory);
    // As for SyncDirectory: a file system that cannot sync a directory loses nothing.
    return err == EINVAL ? 0 : err;
  }

 private:
  // Only a regular file is a file: a FIFO, a device or a socket would hang a read, never
  // end one (/dev/zero) or take what is written into nothing, so each is refused with
  // EACCES (DOS: access denied). O_NONBLOCK keeps the open itself from waiting for the
  // other end of a FIFO, O_NOCTTY keeps a terminal from becoming the process's own. What
  // the name is gets decided on the open descriptor, so nothing can be put in its place
  // between a look and the open. O_TRUNC does nothing to a FIFO or a device.
  [[nodiscard]] static int OpenRegular(const std::string& path, int flags, int* fd) {
    int opened = -1;
    if (int err = OpenWith(path, flags | O_NONBLOCK | O_NOCTTY, &opened); err != 0)
      // A socket refuses every open with ENXIO, a FIFO without a reader a write-only one.
      return err == ENXIO ? EACCES : err;
    return KeepRegular(opened, fd);
  }

  // Keeps the descriptor `opened` (opened with O_NONBLOCK) when it is a regular file, in
  // *fd; closes it and gives EACCES otherwise. The file's status goes to *status when one
  // is given. O_NONBLOCK is left set: on Linux it has no effect on the reads and writes of
  // a regular file (open(2): they block for the disk all the same, and a short read is
  // still only the end of the file), so clearing it again would be one call per open for
  // nothing. Only what is no regular file would behave otherwise, and that is refused.
  [[nodiscard]] static int KeepRegular(int opened, int* fd, HostFileStatus* status = nullptr) {
    *fd = -1;
    struct stat info;
    int err = 0;
    if (::fstat(opened, &info) != 0)
      err = errno;
    else if (!S_ISREG(info.st_mode))
      err = EACCES;
    if (err != 0) {
      ::close(opened);
      return err;
    }
    if (status != nullptr) Fill(info, status);
    *fd = opened;
    return 0;
  }

  static void Fill(const struct stat& info, HostFileStatus* status) {
    status->isDirectory = S_ISDIR(info.st_mode);
    status->isRegular = S_ISREG(info.st_mode);
    status->isSymbolicLink = S_ISLNK(info.st_mode);
    status->isFifo = S_ISFIFO(info.st_mode);
    status->anyWriteBit = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    status->device = static_cast<std::uint64_t>(info.st_dev);
    status->inode = static_cast<std::uint64_t>(info.st_ino);
    status->owner = static_cast<std::uint32_t>(info.st_uid);
    status->group = static_cast<std::uint32_t>(info.st_gid);
    status->mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    status->links = static_cast<std::uint64_t>(info.st_nlink);
    status->size = static_cast<std::uint64_t>(info.st_size);
  }

  [[nodiscard]] static int OpenWith(const std::string& path, int flags, int* fd) {
    *fd = -1;
    for (;;) {
      int opened = ::open(path.c_str(), flags, 0666);
      if (opened >= 0) {
        *fd = opened;
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }
};

}  // namespace

bool IsCopyRefusedErrno(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

int HostFiles::ListNamesLike(const std::string& directory, const std::string& name,
                             std::vector<std::string>* names) {
  if (int err = ListDirectory(directory, names); err != 0) return err;
  const auto upper = [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  };
  std::erase_if(*names, [&](const std::string& entry) {
    return entry.size() != name.size() ||
           !std::equal(entry.begin(), entry.end(), name.begin(),
                       [&](char a, char b) { return upper(a) == upper(b); });
  });
  std::sort(names->begin(), names->end());
  return 0;
}

HostFiles& PosixHostFiles() {
  static PosixFiles files;
  return files;
}

}  // namespace platform
