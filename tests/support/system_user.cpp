/*
 * Makes and removes a system account by running useradd and userdel as child processes. The
 * constructor leaves the object unmade when a step fails, and the destructor removes only an
 * account whose making was completed.
 */
#include "tests/support/system_user.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

constexpr const char* kUserAdd = "/usr/sbin/useradd";
constexpr const char* kUserDel = "/usr/sbin/userdel";

// Runs `program` with `arguments`, its output discarded; true when it exits 0.
bool RunQuietly(const char* program, const std::vector<std::string>& arguments) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal counts as failed, as does the 127 of a program that could not be
  // started.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// useradd and userdel lock the account files; tests that run at once take turns.
bool RunWithRetries(const char* program, const std::vector<std::string>& arguments) {
  // Any failure is tried again, whatever its cause, so a lasting one takes at least 10 seconds to
  // be reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (RunQuietly(program, arguments)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

std::optional<std::string> SystemUser::SkipReason() {
  if (::geteuid() != 0) return "making a second user needs root";
  if (::access(kUserAdd, X_OK) != 0 || ::access(kUserDel, X_OK) != 0)
    return std::string("making a second user needs ") + kUserAdd + " and " + kUserDel;
  return std::nullopt;
}

SystemUser::SystemUser(const std::string& prefix) {
  if (SkipReason()) return;
  static std::atomic<int> counter{0};
  // The process id keeps test processes apart and the counter keeps objects in one process apart:
  // blt4321x1, then blt4321x2.
  name_ = prefix + std::to_string(::getpid()) + "x" + std::to_string(++counter);
  if (!RunWithRetries(kUserAdd,
                      {"--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group", name_}))
    return;
  const passwd* entry = ::getpwnam(name_.c_str());
  if (entry == nullptr) return;
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  // Set last, once the ids are known, because the destructor acts on it.
  made_ = true;
}

SystemUser::~SystemUser() {
  // userdel removes the user's private group with the user.
  if (made_) static_cast<void>(RunWithRetries(kUserDel, {name_}));
}

}  // namespace testsupport
