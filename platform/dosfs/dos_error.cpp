#include "platform/dosfs/dos_error.h"

#include <cerrno>
#include <cstdio>

namespace platform {

// The places of the run-time errors, with their words, stand in the modules that raise
// them (error_place.h). Each module numbers places in a segment of its own; the two
// segments that two modules share are declared where their layer hands its tables to
// the registry (platform_places.cpp, boarddata/board_places.cpp).

DosError DosErrorFromErrno(int err, DosError fallback) {
  switch (err) {
    case 0:
      return DosError::None;
    case ENOENT:
      return DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::PathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    // A name that stands in the way of a rename: a directory, one in use.
    case ENOTEMPTY:
    case EEXIST:
    case EBUSY:
      return DosError::AccessDenied;
    // A full disk, a quota or a file-size limit, in whatever call meets it: DOS knew it
    // only from writes, which it failed with 101.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::DiskWriteError;
    case EBADF:
      return DosError::InvalidHandle;
    default:
      return fallback;
  }
}

bool IsDiskFullErrno(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

namespace {

// The report without its line end.
std::string ReportLine(DosError number, ErrorPlace place) {
  char text[48];
  // Three digits with leading zeros; the DOS codes are all below 256.
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.",
                static_cast<unsigned>(number), static_cast<unsigned>(place.segment),
                static_cast<unsigned>(place.offset));
  return text;
}

}  // namespace

// what() is the report line, for logs and test failures.
RunTimeError::RunTimeError(DosError number, ErrorPlace place, std::optional<HostFailure> failure)
    : std::runtime_error(ReportLine(number, place)),
      number_(number),
      place_(place),
      failure_(std::move(failure)) {}

void RaiseRunTimeError(DosError number, ErrorPlace place) {
  throw RunTimeError(number, place);
}

void RaiseRunTimeError(const DosResult& result, ErrorPlace place) {
  RaiseRunTimeError(result.Number(), place, result.Failure());
}

void RaiseRunTimeError(DosError number, ErrorPlace place, const HostFailure* failure) {
  std::optional<HostFailure> carried;
  if (failure != nullptr) carried = *failure;
  throw RunTimeError(number, place, std::move(carried));
}

std::string RunTimeErrorReport(DosError number, ErrorPlace place) {
  return ReportLine(number, place) + "\r\n";
}

}  // namespace platform
