#include "platform/replace/board_lock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {

namespace {

// In the batch's segment (platform_places.cpp says why).
// The board layer names the file it locks (ErrorPlaceRegistry::AddWords).
constexpr ErrorPlaceInfo kLockPlace{{0x000B, 0x0060},
                                    "locking a file against a second run",
                                    "check the file system that holds the file"};
constexpr ErrorPlaceInfo kReleasePlace{
    {0x000B, 0x0070}, "closing the locked file after the run", "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kPlaces[] = {kLockPlace, kReleasePlace};

// How often a wait with a limit tries the lock again.
constexpr std::chrono::milliseconds kRetryInterval{50};

bool HeldByAnother(int err) {
  return err == EWOULDBLOCK || err == EAGAIN;
}

}  // namespace

PlaceTable BoardLockPlaces() {
  return {"platform/replace/board_lock", kPlaces};
}

BoardLock LockBoard(DosFiles& files, std::string_view dosName,
                    const std::function<void(const std::string&)>& onWait,
                    std::optional<std::chrono::milliseconds> limit) {
  BoardLock lock;
  if (files.Open(dosName, OpenAccess::Read, &lock.file_) != DosError::None) return lock;
  HostResult err = files.Lock(lock.file_, LockWait::No);
  if (HeldByAnother(err)) {
    files.Failure().ForgetHostFailure();
    const bool waits = !limit || limit->count() > 0;
    if (waits && onWait) onWait(lock.file_.HostPath());
    if (!limit) {
      err = files.Lock(lock.file_, LockWait::Yes);
    } else {
      // A blocking flock cannot be given a time limit: the lock is tried again until it
      // is had or the time is up.
      const auto deadline = std::chrono::steady_clock::now() + *limit;
      while (HeldByAnother(err) && std::chrono::steady_clock::now() < deadline) {
        files.Failure().ForgetHostFailure();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kRetryInterval, deadline - std::chrono::steady_clock::now()));
        err = files.Lock(lock.file_, LockWait::No);
      }
      if (HeldByAnother(err)) {
        files.Failure().ForgetHostFailure();
        lock.busyPath_ = lock.file_.HostPath();
        // Nothing was read from it: what the close reports does not matter.
        static_cast<void>(files.Close(lock.file_));
        return lock;
      }
    }
  }
  // A file system without locks (some network mounts) has no other run to keep out
  // either way: the run goes on as it did before locks.
  if (err == ENOLCK || err == ENOTSUP || err == EOPNOTSUPP || err == EINVAL) {
    files.Failure().ForgetHostFailure();
    err = 0;
  }
  if (err != 0) RaiseRunTimeError(err.AsDosError(DosError::AccessDenied), kLockPlace);
  return lock;
}

void BoardLock::Release(DosFiles& files) {
  if (file_.IsOpen()) CheckDos(files.Close(file_), kReleasePlace);
}

}  // namespace platform
