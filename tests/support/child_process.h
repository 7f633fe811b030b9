// Running a program in a child process, as the operator or a script would start it, and
// collecting what it writes. The child has a session of its own and so no controlling
// terminal (a program that draws on the terminal draws nowhere) and reads /dev/null.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ChildOptions {
  std::string program;  // a path, or a bare name looked up in PATH
  std::vector<std::string> arguments;
  std::string workingDirectory;                         // "": this process's
  std::optional<std::vector<std::string>> environment;  // NAME=value, the whole of it;
                                                        // nothing: this process's
  std::string outputPath;         // standard output to this file, not collected
  std::string errorPath;          // standard error to this file; "": this process's
  bool errorsWithOutput = false;  // standard error joins the collected output instead
  long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  // SIGPIPE and SIGXFSZ at their default actions (a kill), also with a file-size limit:
  // the program itself must ignore them.
  bool defaultSignalActions = false;
  // Standard output a pipe whose reading end is closed: every write to it fails (EPIPE).
  bool closedOutputPipe = false;
  bool asNobody = false;  // run as user and group 65534 (needs root)
  // Run as this user and group, with no supplementary groups (needs root); -1: as this
  // process.
  int runAsUid = -1;
  int runAsGid = -1;
};

struct ChildEnd {
  bool exited = false;  // ended by exit (else by a signal, or not waited for)
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;  // killed for running past the time limit
  // The shell's number for the end: the exit code, or 128 and the signal.
  int Status() const { return exited ? exitCode : 128 + signal; }
};

struct ChildRun {
  ChildEnd end;
  std::string output;  // standard output (with standard error when asked)
};

// Starts the child with standard output to `outputPath` or /dev/null; returns its pid, or -1 when
// the child cannot be made. The caller waits for it with WaitChild.
pid_t StartChild(const ChildOptions& options);
// Waits for the child to end.
ChildEnd WaitChild(pid_t pid);

// Runs the child to its end, standard output collected through a pipe (or written to
// `outputPath`: then the run ends when the child does, whatever it left running). A
// child still running after `limit` is killed (SIGKILL) and its end marked timedOut.
ChildRun RunChild(const ChildOptions& options,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));

// DOSDRIVE_C=root, PATH and HOME of the test's own environment: the programs' whole
// environment for a run on a board under `root`.
std::vector<std::string> DriveEnvironment(const std::string& root);
// This process's environment without any DOSDRIVE_ mapping and OVCRT, and with
// DOSDRIVE_C=root when `root` is given.
std::vector<std::string> InheritedEnvironment(const std::string& root = "");

// The full path of `program` (a bare name is looked up in PATH), or "" when there is
// no such executable.
std::string FindProgram(const std::string& program);

}  // namespace testsupport
