#include "platform/terminal/controlling_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {

namespace {

// The descriptor the signal handler writes its reset to; -1 when there is none.
std::atomic<int> gResetFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kSignalReset[] = "\x1b[0m\x1b[?25h\r\n";

extern "C" void ResetTerminalOnSignal(int signal) {
  int savedErrno = errno;
  int fd = gResetFd.load();
  if (fd >= 0) {
    // write is async-signal-safe; a failure cannot be helped here.
    ssize_t ignored = ::write(fd, kSignalReset, sizeof kSignalReset - 1);
    (void)ignored;
  }
  errno = savedErrno;
  // The handler was reset to the default action on entry (SA_RESETHAND), and the
  // signal is not blocked (SA_NODEFER): raising it again ends the program as usual.
  ::raise(signal);
}

}  // namespace

std::unique_ptr<ControllingTerminal> ControllingTerminal::Open() {
  int fd = -1;
  do {
    fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ControllingTerminal>(new ControllingTerminal(fd));
}

ControllingTerminal::~ControllingTerminal() {
  int expected = fd_;
  gResetFd.compare_exchange_strong(expected, -1);
  if (fd_ >= 0) ::close(fd_);
}

bool ControllingTerminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<TerminalSize> ControllingTerminal::Size() const {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

int ControllingTerminal::Rows() const {
  const std::optional<TerminalSize> size = Size();
  return size ? size->rows : 25;
}

void ControllingTerminal::InstallSignalReset() {
  gResetFd.store(fd_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // A signal the shell told us to ignore (a background job's SIGINT) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = ResetTerminalOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signal, &action, nullptr);
  }
}

namespace {

// Noted by the job-control handlers, taken by TakeEvents. Setting a lock-free atomic is
// all a handler does: whoever draws does the rest at its next frame.
std::atomic<bool> gResized{false};
std::atomic<bool> gContinued{false};
std::atomic<bool> gStopRequested{false};
std::atomic<bool> gFollowingStops{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void NoteResize(int) {
  gResized.store(true);
}
extern "C" void NoteContinue(int) {
  gContinued.store(true);
}
extern "C" void NoteStopRequest(int) {
  gStopRequested.store(true);
}

// Installs `handler` for `signal` unless the process was told to ignore it; true when
// installed.
bool Follow(int signal, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The program's own system calls go on as if nothing had happened.
  action.sa_flags = SA_RESTART;
  return ::sigaction(signal, &action, nullptr) == 0;
}

void DefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void ControllingTerminal::FollowJobControl() {
  Follow(SIGWINCH, NoteResize);
  Follow(SIGCONT, NoteContinue);
  // A job started where stops are not allowed (SIGTSTP ignored) is never stopped.
  gFollowingStops.store(Follow(SIGTSTP, NoteStopRequest));
}

void ControllingTerminal::EndJobControl() {
  if (!gFollowingStops.exchange(false)) return;
  DefaultAction(SIGTSTP);
  // A stop asked for after the last frame: taken now, with the terminal already left to
  // the shell.
  if (gStopRequested.exchange(false)) ::raise(SIGTSTP);
}

TerminalEvents ControllingTerminal::TakeEvents() {
  TerminalEvents events;
  events.resized = gResized.exchange(false);
  events.continued = gContinued.exchange(false);
  events.stopRequested = gStopRequested.exchange(false);
  return events;
}

void ControllingTerminal::StopProcess() {
  // Stopped by SIGTSTP's own default action, so the shell sees the stop it asked for;
  // SIGCONT then lets raise return. In an orphaned process group the kernel drops the
  // stop, and the run simply goes on.
  DefaultAction(SIGTSTP);
  ::raise(SIGTSTP);
  Follow(SIGTSTP, NoteStopRequest);
}

}  // namespace platform
