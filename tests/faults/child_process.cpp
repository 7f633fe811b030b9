#include "tests/faults/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace faulttest {

pid_t StartChild(const ChildOptions& options) {
  // Everything the child needs is made before fork: after it, in a process that may
  // have threads, only async-signal-safe calls are allowed.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& argument : options.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : options.environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  const std::string output = options.outputPath.empty() ? "/dev/null" : options.outputPath;

  const pid_t pid = ::fork();
  if (pid != 0) return pid;

  // A session of its own: no controlling terminal, so the program draws on none.
  ::setsid();
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  if (options.fileSizeLimit >= 0) {
    // A write past the limit then fails with EFBIG instead of killing the process.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
    ::_exit(126);
  ::execve(options.program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

ChildEnd WaitChild(pid_t pid) {
  ChildEnd end;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return end;
  }
  if (WIFEXITED(status)) {
    end.exited = true;
    end.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

ChildRun RunChild(ChildOptions options, const std::string& scratchDirectory) {
  if (options.outputPath.empty()) options.outputPath = scratchDirectory + "/stdout";
  ChildRun run;
  const pid_t pid = StartChild(options);
  if (pid < 0) return run;
  run.end = WaitChild(pid);
  run.output = testsupport::ReadWholeFile(options.outputPath);
  return run;
}

std::vector<std::string> DriveEnvironment(const std::string& root) {
  std::vector<std::string> environment{"DOSDRIVE_C=" + root};
  for (const char* name : {"PATH", "HOME"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  return environment;
}

}  // namespace faulttest
