// A library the tests preload into a built program (LD_PRELOAD) to hold it at a chosen
// moment: the open of a path that ends in OPEN_GATE_SUFFIX, counted from 1, waits when
// it is the OPEN_GATE_COUNT-th such open (default 1) until the file OPEN_GATE_RELEASE
// exists, or 60 seconds at most. A name opened in an open directory (openat) counts as
// the last part of a path. Every other open goes straight through. It lets a test
// look at a program's terminal in the middle of a run, whatever the machine's speed.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> matchingOpens{0};

void Gate(const char* path) {
  const char* suffix = std::getenv("OPEN_GATE_SUFFIX");
  const char* release = std::getenv("OPEN_GATE_RELEASE");
  if (path == nullptr || suffix == nullptr || release == nullptr) return;
  const std::size_t length = std::strlen(path);
  const std::size_t suffixLength = std::strlen(suffix);
  if (length < suffixLength || std::strcmp(path + length - suffixLength, suffix) != 0) return;
  const char* countText = std::getenv("OPEN_GATE_COUNT");
  const int wanted = countText != nullptr ? std::atoi(countText) : 1;
  if (++matchingOpens != wanted) return;
  const timespec pause{0, 20 * 1000 * 1000};
  for (int waited = 0; waited < 60 * 50 && ::access(release, F_OK) != 0; ++waited)
    ::nanosleep(&pause, nullptr);
}

// A name opened in a directory held open: matched as if it were the last part of a path.
void GateAt(const char* path) {
  if (path == nullptr || path[0] == '/') {
    Gate(path);
    return;
  }
  std::string whole = "/";
  whole += path;
  Gate(whole.c_str());
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  Gate(path);
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  Gate(path);
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  return next(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  GateAt(path);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  return next(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  GateAt(path);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
  return next(directory, path, flags, mode);
}

}  // extern "C"
