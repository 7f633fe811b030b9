// The exit statuses of the programs beside the DOS error numbers that the run-time error
// report ends with: each means one thing, so a scheduled job can tell them apart. No DOS
// error number takes any of them.
#pragma once

#include <exception>

namespace platform {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitStoppedEarly = 1;  // with --strict: not all that was asked was done
inline constexpr int kExitUsage = 64;        // the command line is wrong (EX_USAGE)
inline constexpr int kExitBoardBusy = 75;    // the board's lock not had within --wait (EX_TEMPFAIL)

// Ends a run before it has touched anything, with one of the statuses above; what went
// wrong is on standard error already.
class RunNotStarted : public std::exception {
 public:
  explicit RunNotStarted(int exitStatus) : exitStatus_(exitStatus) {}
  int ExitStatus() const { return exitStatus_; }
  const char* what() const noexcept override { return "the run did not start"; }

 private:
  int exitStatus_;
};

}  // namespace platform
