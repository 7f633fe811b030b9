// DOS file names to host paths: the 79-character cut, trailing blanks, drives mapped
// through DOSDRIVE_X, backslashes as separators, letter case ignored per component, and
// `.` and `..` as DOS reads them: a name on a drive never leaves it (a `..` above the
// drive's root is PathNotFound).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/host/environment.h"
#include "platform/host/host_files.h"

namespace platform {

// Letters as DOS compares names: a to z in upper case, every other byte as it is.
char AsciiUpper(char c);
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The name as DOS sees it: cut to its first 79 characters, trailing blanks dropped.
// Empty when it names no file.
std::string CutDosName(std::string_view name);

// The host directory that drive `drive` (a letter, either case) maps to through the
// variable DOSDRIVE_X (X in upper case), or nothing when the drive does not exist.
std::optional<std::string> DriveRoot(char drive, const Environment& environment);

struct [[nodiscard]] ResolvedName {
  DosError error = DosError::None;  // FileNotFound / PathNotFound when it fails
  std::string hostPath;
  // The name was found as an existing file: `status` is its status as it was looked up
  // (symbolic links followed), so that the caller need not look again.
  bool found = false;
  HostFileStatus status = {};
};

// Resolves a DOS name to the host path of an existing file (for open and erase).
// `currentDirectory` is where names without a drive and without a leading separator are
// looked for; empty means the process's current directory.
ResolvedName ResolveExisting(std::string_view dosName, const Environment& environment,
                             const std::string& currentDirectory, HostFiles& host);

// Resolves a DOS name for creating a file: the directories on the way must exist; an
// existing file that matches without regard to case keeps its spelling, otherwise the
// last component is spelled as given. A name that names no file gives PathNotFound.
ResolvedName ResolveForCreate(std::string_view dosName, const Environment& environment,
                              const std::string& currentDirectory, HostFiles& host);

}  // namespace platform
