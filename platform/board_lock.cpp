#include "platform/board_lock.h"

#include <cerrno>

namespace platform {

namespace {

constexpr ErrorPlace kLockPlace{0x000B, 0x0060};
constexpr ErrorPlace kReleasePlace{0x000B, 0x0070};

}  // namespace

BoardLock LockBoard(DosFiles& files, std::string_view dosName,
                    const std::function<void()>& onWait) {
  BoardLock lock;
  if (files.Open(dosName, OpenAccess::Read, &lock.file_) != DosError::None) return lock;
  int err = files.Lock(lock.file_, LockWait::No);
  if (err == EWOULDBLOCK || err == EAGAIN) {
    files.Failure().ForgetHostFailure();
    if (onWait) onWait();
    err = files.Lock(lock.file_, LockWait::Yes);
  }
  // A file system without locks (some network mounts) has no other run to keep out
  // either way: the run goes on as it did before locks.
  if (err == ENOLCK || err == ENOTSUP || err == EOPNOTSUPP || err == EINVAL) {
    files.Failure().ForgetHostFailure();
    err = 0;
  }
  if (err != 0) RaiseRunTimeError(DosErrorFromErrno(err, DosError::AccessDenied), kLockPlace);
  return lock;
}

void BoardLock::Release(DosFiles& files) {
  if (file_.IsOpen()) CheckDos(files.Close(file_), kReleasePlace);
}

}  // namespace platform
