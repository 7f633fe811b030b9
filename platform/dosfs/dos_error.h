// DOS error numbers, the mapping from host errors to them, and the run-time error that
// stops a program with its report.
#pragma once

#include <cstdint>
#include <optional>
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

// A rename or an erase refused in a directory with the sticky bit, where only a file's
// owner, the directory's owner and root may do either: the file that stood in the way,
// its directory and their owners.
struct StickyRefusal {
  std::string file;
  std::string directory;
  std::uint32_t fileOwner = 0;
  std::uint32_t directoryOwner = 0;
};

// The err of a HostFailure for a name that is no regular file and no directory (a FIFO, a
// device, a socket), which the host refuses as access denied.
inline constexpr int kNotRegularFile = -1;

// A host call that failed, as the file layer made it: what the call was, the file it was
// on and the host's reason.
struct HostFailure {
  // "open", "open for writing", "create", "read", "write", "sync", "close", "erase",
  // "link", "rename", "set owner", "lock", "follow the symbolic link"
  std::string call;
  std::string path;  // the host path it was on (a link's or a rename's new name); "" when unknown
  int err = 0;       // errno; 0 for a write that stored nothing without an error; kNotRegularFile
  std::string dosName = {};  // the DOS name of the open file a call on a descriptor was on
  // A refused rename or erase that the sticky bit of the directory explains.
  std::optional<StickyRefusal> sticky = {};
  // The other name of a call on two (a rename's old name, a link's existing one); "" else.
  std::string fromPath = {};
};

// What a file routine returns: the DOS error number and, when a host call failed, that
// call with its file, so that the run-time error raised from it can say what failed.
// It stands wherever a DosError does.
class [[nodiscard]] DosResult {
 public:
  DosResult(DosError number = DosError::None) : number_(number) {}  // NOLINT: a DosError is one
  DosResult(DosError number, HostFailure failure) : number_(number), failure_(std::move(failure)) {}
  operator DosError() const { return number_; }  // NOLINT: so is every DosResult
  DosError Number() const { return number_; }
  // The failed host call; null where the error is DOS's own (a refusal by its rules).
  const HostFailure* Failure() const { return failure_ ? &*failure_ : nullptr; }
  friend bool operator==(const DosResult& result, DosError number) {
    return result.number_ == number;
  }

 private:
  DosError number_;
  std::optional<HostFailure> failure_;
};

// What a file routine that gives the host's errno returns (its callers tell the errno's
// cases apart): the errno and, when it is not 0, the failed call with its file. It stands
// wherever that errno does.
class [[nodiscard]] HostResult {
 public:
  HostResult(int err = 0) : err_(err) {}  // NOLINT: an errno is one
  HostResult(int err, HostFailure failure) : err_(err), failure_(std::move(failure)) {}
  operator int() const { return err_; }  // NOLINT: so is every HostResult
  int Errno() const { return err_; }
  const HostFailure* Failure() const { return failure_ ? &*failure_ : nullptr; }
  // The DOS error of the errno (DosErrorFromErrno with `fallback`), with the call.
  DosResult AsDosError(DosError fallback) const {
    const DosError number = DosErrorFromErrno(err_, fallback);
    return failure_ ? DosResult(number, *failure_) : DosResult(number);
  }

 private:
  int err_;
  std::optional<HostFailure> failure_;
};

// The run-time error: a failed operation that stops the program, with the failed host
// call it came from, when there is one. `main` (through RunBody) turns it into the report
// and the exit code, and the call into the explanation on standard error.
class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(DosError number, ErrorPlace place, std::optional<HostFailure> failure = {});
  DosError Number() const { return number_; }
  ErrorPlace Place() const { return place_; }
  // The host call that failed; null when the error is DOS's own.
  const HostFailure* Failure() const { return failure_ ? &*failure_ : nullptr; }

 private:
  DosError number_;
  ErrorPlace place_;
  std::optional<HostFailure> failure_;
};

[[noreturn]] void RaiseRunTimeError(DosError number, ErrorPlace place);
// Raises `result`'s error with the host call it carries.
[[noreturn]] void RaiseRunTimeError(const DosResult& result, ErrorPlace place);
// Raises error `number` with the host call `failure` (none: null) it comes from: a write
// that came up short is a 101 whatever the host said.
[[noreturn]] void RaiseRunTimeError(DosError number, ErrorPlace place, const HostFailure* failure);

// Raises the run-time error, with its host call, when `result` is not None.
inline void CheckDos(const DosResult& result, ErrorPlace place) {
  if (result.Number() != DosError::None) RaiseRunTimeError(result, place);
}

// "Runtime error 002 at 0001:0042." followed by CR LF.
std::string RunTimeErrorReport(DosError number, ErrorPlace place);

}  // namespace platform
