/*
 * Starts programs as child processes with chosen output, limits and identity, and reports how they
 * ended. Start prepares everything in the parent, forks, and applies the options in the child
 * before execve. StartChild hands the bare pid to the caller, who must pass it to WaitChild to
 * have it reaped, while RunChild does both under a time limit. RunChild either lets the output go
 * to a file or collects it through a pipe. The environment helpers build lists that ChildOptions
 * can carry.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace testsupport {

namespace {

// Everything the child needs is made before fork: after it, in a process that may have
// threads, only async-signal-safe calls are allowed.
pid_t Start(const ChildOptions& options, int outputFd) {
  // The search is done here because execve does not look through PATH. It uses this process's
  // PATH, not the one in options.environment.
  const std::string program = FindProgram(options.program);
  if (program.empty()) return -1;
  std::vector<char*> argv;
  // The program sees the name as the caller gave it, not the path that was found. The pointers
  // refer to strings in `options`, which the child has in its own copy of the memory.
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& argument : options.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const std::string& variable : *options.environment)
      envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
  }
  // An environment that is set but empty gives the child no variables at all; only an unset one
  // passes on this process's own.
  char* const* environment = options.environment ? envp.data() : environ;
  const std::string output =
      outputFd >= 0 || options.outputPath.empty() ? "/dev/null" : options.outputPath;

  const pid_t pid = ::fork();
  // The parent leaves here, also with -1 when fork failed. From here on the child ends through
  // _exit, so it runs none of the parent's exit handlers and flushes none of its copied buffers;
  // 126 means a failed setup step, 127 a failed execve.
  if (pid != 0) return pid;

  // A session of its own: no controlling terminal, so the program draws on none.
  ::setsid();
  const int in = ::open("/dev/null", O_RDONLY);
  int out = outputFd;
  int closedPipe[2];
  if (options.closedOutputPipe) {
    // With the reading end closed, the program's first write to standard output raises SIGPIPE, or
    // fails with EPIPE if that signal is ignored.
    if (::pipe(closedPipe) != 0) ::_exit(126);
    ::close(closedPipe[0]);
    out = closedPipe[1];
  } else if (out < 0) {
    out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  if (options.errorsWithOutput) {
    ::dup2(out, 2);
  } else if (!options.errorPath.empty()) {
    const int err = ::open(options.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0) ::_exit(126);
    ::dup2(err, 2);
  }
  if (options.fileSizeLimit >= 0) {
    // A write past the limit then fails with EFBIG instead of killing the process.
    if (!options.defaultSignalActions) ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are the same, so an unprivileged program cannot raise it again.
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  // Ignored signals stay ignored across execve, so without this the program could inherit such a
  // setting from the test process.
  if (options.defaultSignalActions) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
  }
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
    ::_exit(126);
  if (options.asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  if (options.runAsUid >= 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.runAsGid)) != 0 ||
       ::setuid(static_cast<uid_t>(options.runAsUid)) != 0))
    ::_exit(126);
  ::execve(program.c_str(), argv.data(), environment);
  ::_exit(127);
}

// How a child ended, from its wait status.
ChildEnd EndOf(int status) {
  ChildEnd end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

}  // namespace

pid_t StartChild(const ChildOptions& options) {
  return Start(options, -1);
}

ChildEnd WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal that interrupts the wait is no end of the child, so the wait is repeated. Other
    // errors, such as a pid that is not a child, give a default ChildEnd.
    if (errno != EINTR) return {};
  }
  return EndOf(status);
}

namespace {

// Waits for the child to end, at most until `deadline`; then it is killed.
ChildEnd WaitChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return EndOf(status);
    if (done < 0 && errno != EINTR) return {};
    // The clock is read only after waitpid, so a child that has already ended is reported as ended
    // even if the deadline has passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // The killed child must still be reaped, or it would remain as a zombie.
      ChildEnd end = WaitChild(pid);
      end.timedOut = true;
      return end;
    }
    ::usleep(10000);
  }
}

}  // namespace

ChildRun RunChild(const ChildOptions& options, std::chrono::milliseconds limit) {
  ChildRun run;
  // With an output file there is no pipe to read, so run.output stays empty and only the end of
  // the child is awaited.
  if (!options.outputPath.empty()) {
    const pid_t pid = Start(options, -1);
    if (pid >= 0) run.end = WaitChildUntil(pid, std::chrono::steady_clock::now() + limit);
    return run;
  }
  int pipeFds[2];
  // Close-on-exec keeps the original pipe descriptors out of the program; the copies dup2 makes on
  // 1 and 2 do not carry the flag and survive.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  // The parent closes its own writing end right after the start; while it held one, the read below
  // would never see the end of the output.
  const pid_t pid = Start(options, pipeFds[1]);
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return run;
  }
  // Read until the child (and whatever it started with the pipe) has closed it, or
  // until the time is up.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      run.end.timedOut = true;
      break;
    }
    pollfd ready{pipeFds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the top, where the clock decides; output read so far is
    // kept when the time is up.
    if (polled <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  // WaitChild returns a fresh ChildEnd, so the flag is saved before the assignment and put back
  // after it.
  const bool timedOut = run.end.timedOut;
  run.end = WaitChild(pid);
  run.end.timedOut = timedOut;
  return run;
}

std::vector<std::string> DriveEnvironment(const std::string& root) {
  std::vector<std::string> environment{"DOSDRIVE_C=" + root};
  for (const char* name : {"PATH", "HOME"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  return environment;
}

std::vector<std::string> InheritedEnvironment(const std::string& root) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    // Inherited drives are dropped first, so the child sees at most the one added below, and none
    // when `root` is empty.
    if (!entry.starts_with("DOSDRIVE_") && !entry.starts_with("OVCRT="))
      environment.push_back(entry);
  }
  if (!root.empty()) environment.push_back("DOSDRIVE_C=" + root);
  return environment;
}

std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  // The bound includes the size so that an empty last element counts: "/bin:" tries /bin and then
  // ".", the meaning an empty PATH element has by convention.
  for (std::size_t at = 0; at <= directories.size();) {
    std::size_t end = directories.find(':', at);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = end > at ? directories.substr(at, end - at) : ".";
    const std::string candidate = directory + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

}  // namespace testsupport
