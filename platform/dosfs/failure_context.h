// What the last failed file operation was about, for the plain-words diagnostics: the last
// call on a DOS name (open, create, erase) and the name it was given, the last host call
// that failed (as the file layer made it; the run-time error raised from a failed call
// carries that call itself), and a hint the caller that raises an error can add.
// `ExplainDosName` says, after the fact, where a DOS name leads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/host/environment.h"
#include "platform/host/host_files.h"

namespace platform {

enum class NameCall { None, Open, Create, Erase };

// How a name's explanation says that it names no regular file.
inline constexpr std::string_view kNotRegularFileText =
    "not a regular file: a FIFO, a device or a socket";

// How the hints name what a run works on and the user it belongs to, in the words of the
// layer that knows what that is (the board layer: "the board", "the board's user").
struct HintWords {
  std::string_view work = "the files";
  std::string_view workUser = "the user who works on them";
};

class FailureContext {
 public:
  // A call on `dosName` begins: what an earlier call left is forgotten.
  void BeginNameCall(NameCall call, std::string_view dosName);
  void HostFailed(HostFailure failure) {
    hostFailure_ = std::move(failure);
    hasHostFailure_ = true;
  }
  // A failure the caller expected and dealt with (a file system without hard links, a
  // name already taken): it explains nothing that comes after it.
  void ForgetHostFailure() { hasHostFailure_ = false; }
  // Said with the next run-time error; forgotten at the next call on a name.
  void SetHint(std::string hint) { hint_ = std::move(hint); }

  NameCall LastCall() const { return lastCall_; }
  const std::string& LastName() const { return lastName_; }
  const HostFailure* LastHostFailure() const { return hasHostFailure_ ? &hostFailure_ : nullptr; }
  const std::string& Hint() const { return hint_; }

 private:
  NameCall lastCall_ = NameCall::None;
  std::string lastName_;
  HostFailure hostFailure_;
  bool hasHostFailure_ = false;
  std::string hint_;
};

// The errno to tell for an open or a create of a name of status `status` (null: not
// known) that failed with `err`: the host refuses a name that is no regular file (a FIFO,
// a device, a socket, a directory) as access denied, and the reason told is what the name
// is (EISDIR, kNotRegularFile).
int OpenFailureErr(int err, const HostFileStatus* status);

// The sticky bit of a directory as what refused a rename or an erase of one of `paths`
// with `err` (EACCES, EPERM): the first of them that stands in a directory with the
// sticky bit that this process may otherwise write in, and that is owned, as its
// directory is, by another user than the running one (not root); none else.
std::optional<StickyRefusal> StickyRefusalOf(HostFiles& host,
                                             std::initializer_list<std::string> paths, int err);

// The system's reason for `err` in words ("No such file or directory"; "not a regular
// file" for kNotRegularFile).
std::string SystemReason(int err);

// Where `dosName` leads, in words, to follow the name in a diagnostic: " (/srv/bbs/PCB/DIR1)",
// " (/srv/bbs/PCB/DIR1, a directory)", ": drive C: is not mapped: set DOSDRIVE_C to the
// directory that holds the drive's root", ": /srv/bbs/PCB holds no MAIN (letter case
// ignored)", ": its .. climbs above the root of drive C: (/srv/bbs); a name on a drive
// cannot leave the drive". `forCreate`: the last component need not exist.
std::string ExplainDosName(std::string_view dosName, const Environment& environment,
                           const std::string& currentDirectory, HostFiles& host,
                           bool forCreate = false);
// The name (as DOS cuts it) followed by ExplainDosName, or "the name is empty, so it names
// no file".
std::string DescribeDosName(std::string_view dosName, const Environment& environment,
                            const std::string& currentDirectory, HostFiles& host,
                            bool forCreate = false);

}  // namespace platform
