// One run per board: an advisory lock (flock) on a file of the board, held from the
// start of a run to its end. No file is created for it; a board whose file cannot be
// opened is not locked, and the run goes on to find out what is wrong with it.
#pragma once

#include <functional>
#include <string_view>

#include "platform/dos_file.h"

namespace platform {

class BoardLock {
 public:
  BoardLock() = default;
  BoardLock(BoardLock&&) = default;
  BoardLock& operator=(BoardLock&&) = default;
  bool Held() const { return file_.IsOpen(); }
  // Ends the lock at the end of a run; a failed close raises the run-time error.
  void Release(DosFiles& files);

 private:
  friend BoardLock LockBoard(DosFiles&, std::string_view, const std::function<void()>&);
  DosFile file_;
};

// Locks the board by the file `dosName`. When another run holds the lock, `onWait` is
// called once and the call waits until that run ends. A lock that fails for another
// reason raises the run-time error.
BoardLock LockBoard(DosFiles& files, std::string_view dosName, const std::function<void()>& onWait);

}  // namespace platform
