// One run per board: an advisory lock (flock) on a file of the board, held from the
// start of a run to its end. No file is created for it; a board whose file cannot be
// opened is not locked, and the run goes on to find out what is wrong with it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/error_place.h"

namespace platform {

class BoardLock {
 public:
  BoardLock() = default;
  BoardLock(BoardLock&&) = default;
  BoardLock& operator=(BoardLock&&) = default;
  // Another process held the lock for all of the time the run would wait: the board's
  // file, which is not open, is at BusyPath().
  bool Busy() const { return !busyPath_.empty(); }
  const std::string& BusyPath() const { return busyPath_; }
  // Ends the lock at the end of a run; a failed close raises the run-time error.
  void Release(DosFiles& files);

 private:
  friend BoardLock LockBoard(DosFiles&, std::string_view,
                             const std::function<void(const std::string&)>&,
                             std::optional<std::chrono::milliseconds>);
  DosFile file_;
  std::string busyPath_;
};

// Locks the board by the file `dosName`. When another process holds a lock on it,
// `onWait` is called once with the file's host path and the call waits until that
// process lets go, without a limit or for at most `limit` (with a limit of 0 it neither
// waits nor calls `onWait`); when the lock is still held then, the result is Busy. A lock
// that fails for another reason raises the run-time error.
BoardLock LockBoard(DosFiles& files, std::string_view dosName,
                    const std::function<void(const std::string& hostPath)>& onWait,
                    std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The run-time error places raised here (segment 000Bh, 0060h and 0070h), with their words.
PlaceTable BoardLockPlaces();

}  // namespace platform
