// DOS error numbers, the mapping from host errors to them, and the run-time error that
// stops a program with its report.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// The numbers DOS and the language's run-time support report for failed file work. A
// routine's error is handled, raised or deliberately dropped (a static_cast<void> that
// says why), never silently lost.
// clang-format 14 misreads an attribute on an enum with a base type.
// clang-format off
enum class [[nodiscard]] DosError : std::uint16_t {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  DiskReadError = 100,
  DiskWriteError = 101,
  FileNotAssigned = 102,
  FileNotOpen = 103,
  FileNotOpenForInput = 104,
  FileNotOpenForOutput = 105,
};
// clang-format on

// Maps a host errno to its DOS number. A full disk, a quota or a file-size limit is 101
// in every call. Errors without a DOS counterpart (an I/O error among them) give
// `fallback`: 100 for a read, 101 for every call that writes (a write, a sync, a close, a
// rename, an erase), 5 for an open. This is the one place errno is mapped.
DosError DosErrorFromErrno(int err, DosError fallback);

// True for the errno values that mean "the disk or the file size is full": DOS showed
// these as a write that stored fewer bytes than it was given.
bool IsDiskFullErrno(int err);

// Where a run-time error was raised: a fixed number per failing call site, shown as
// SSSS:OOOO in the report. Each is defined with its words as an ErrorPlaceInfo
// (error_place.h) beside the code that raises it.
struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

// The run-time error: a failed operation that stops the program. `main` (through
// RunBody) turns it into the report and the exit code.
class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(DosError number, ErrorPlace place);
  DosError Number() const { return number_; }
  ErrorPlace Place() const { return place_; }

 private:
  DosError number_;
  ErrorPlace place_;
};

[[noreturn]] void RaiseRunTimeError(DosError number, ErrorPlace place);

// Raises the run-time error when `error` is not None.
inline void CheckDos(DosError error, ErrorPlace place) {
  if (error != DosError::None) RaiseRunTimeError(error, place);
}

// "Runtime error 002 at 0001:0042." followed by CR LF.
std::string RunTimeErrorReport(DosError number, ErrorPlace place);

}  // namespace platform
