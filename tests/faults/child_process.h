// Starting a built program as the operator would, in a child process without a
// controlling terminal (so it draws nowhere), with drive C: mapped to a folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace faulttest {

struct ChildOptions {
  std::string program;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  std::vector<std::string> environment;  // NAME=value, the whole environment
  std::string outputPath;                // standard output goes here ("": /dev/null)
  long fileSizeLimit = -1;               // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
};

// Starts the child; returns its pid, or -1 when fork fails.
pid_t StartChild(const ChildOptions& options);

struct ChildEnd {
  bool exited = false;  // ended by exit (else by a signal)
  int exitCode = -1;
  int signal = 0;
};
ChildEnd WaitChild(pid_t pid);

struct ChildRun {
  ChildEnd end;
  std::string output;  // standard output
};
// Runs the child to its end; standard output is collected through a file beside
// `options.outputPath` when that is empty.
ChildRun RunChild(ChildOptions options, const std::string& scratchDirectory);

// DOSDRIVE_C=root, PATH and HOME of the test's own environment.
std::vector<std::string> DriveEnvironment(const std::string& root);

}  // namespace faulttest
