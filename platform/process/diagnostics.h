// The plain-words diagnostics on standard error, beside the run-time error report on
// standard output that stays as it is: one sink that the platform carries (file
// descriptor 2 in the real process, a string in tests), the run's --verbose and --strict,
// and the texts, built by pure functions from what the failure context recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/error_place.h"
#include "platform/dosfs/failure_context.h"

namespace platform {

// `text` with every byte below 20h and 7Fh written as \x1b and the like (lower-case hex),
// and so the two bytes C2h 80h to C2h 9Fh (a C1 control to a terminal that reads UTF-8),
// so that a name or a file's text is safe to print on a terminal. Every other byte stays
// as it is, the backslash too: it separates the parts of every DOS name, and doubled it
// would make each name on standard error differ from the name in the board's files. Only
// a name that holds a backslash, an x and two hex digits of its own reads like an escape;
// the host path beside it, where the backslash is no separator, tells them apart.
std::string EscapeControlBytes(std::string_view text);

class Diagnostics {
 public:
  // Lines are kept in Captured() until they are sent to a descriptor.
  void SendToDescriptor(int fd) { fd_ = fd; }
  // Put in front of every line as "<name>: "; none when empty.
  void SetProgramName(std::string name) { programName_ = std::move(name); }

  // Writes `line`, its control bytes escaped (EscapeControlBytes), and a line end. A
  // standard error that cannot be written is not worth ending a run for: what it fails to
  // take is lost.
  void Write(std::string_view line);
  // While the terminal view owns the terminal's rows, standard error on that terminal
  // would be drawn over at the next frame: Hold keeps the lines in memory (a few hundred
  // at most, one per listing), Release writes them out below the final screen and ends
  // the holding.
  void Hold() { held_ = true; }
  void Release();
  // Writes `line` at once, also while lines are held: for what must be seen while the run
  // goes on (it waits for another run). The view may draw over it later.
  void WriteNow(std::string_view line);
  const std::string& ProgramName() const { return programName_; }
  const std::string& Captured() const { return captured_; }

  // True the first time it is asked with `key`: for a note said once per run.
  bool First(std::string_view key) { return said_.emplace(key).second; }
  // How many keys First has taken that begin with `prefix`: for a summary of the notes
  // of one kind, each said once.
  int CountSaid(std::string_view prefix) const;

  bool verbose = false;  // a line per listing and a summary
  bool strict = false;   // --strict: a run that does not do all it was asked to ends with
                         // exit status 1, and a command line read only by the DOS
                         // programs' rule is a usage error
  // --dry-run: the run does every read and check and writes, renames and removes
  // nothing; what it would do is told on standard output (Plan), also without --verbose.
  bool dryRun = false;
  // A line of what the dry run found the run would do. The lines are kept until the
  // run's screen is finished, then written to standard output (RunBody).
  void Plan(std::string_view line) {
    plan_.append(line);
    plan_.push_back('\n');
  }
  const std::string& PlanText() const { return plan_; }
  // The words of the run-time error places: each layer adds its modules' tables when the
  // run starts it (the platform with the Platform, the board layer at the board's
  // start-up, the program at the start of its body).
  ErrorPlaceRegistry places;
  // How the hints of a run-time error name what the run works on (the board layer sets
  // its own at the board's start-up).
  HintWords hintWords;

 private:
  void Send(const std::string& text);

  int fd_ = -1;
  bool held_ = false;
  std::string heldText_;
  std::string programName_;
  std::string captured_;
  std::string plan_;
  std::set<std::string, std::less<>> said_;
};

// "file not found" for 2, and so on.
std::string DosErrorText(DosError number);

// The hint for a failure of the host that says what stands in the way, when its cause is
// one: access denied (the directory or file is not writable, or not readable, by the user
// running the program; a directory with the sticky bit, whose files only their owners
// may rename or erase), a read-only file system, a full disk, a quota, the file-size
// limit, or an I/O error. Nothing for any other cause.
// `words` names what the run works on ("keep the files on a writable one").
std::optional<std::string> CauseHint(const HostFailure& failure, const HintWords& words = {});

// The lines that explain a run-time error: what was being done, the DOS name and where it
// leads (`explanation`, from DescribeDosName, for a failure on a name) or the host file,
// the system's reason (of the context's last failed host call), and a hint (the context's own, else
// one by the failure's cause, else the place's fix). `place` is the place with its words, as the
// registry describes it.
std::vector<std::string> RunTimeErrorLines(DosError number, const ErrorPlaceInfo& place,
                                           const FailureContext& context,
                                           std::string_view explanation);
// The same for the failed host call `failure` (null: none), as the raised error carries it,
// the hints naming what the run works on by `words`.
std::vector<std::string> RunTimeErrorLines(DosError number, const ErrorPlaceInfo& place,
                                           const FailureContext& context,
                                           const HostFailure* failure, std::string_view explanation,
                                           const HintWords& words = {});

}  // namespace platform
