/*
 * Drives a terminal by running the tmux client once per request, all through Tmux, which names
 * this object's server. The constructor starts that server, Run or StartShell then replaces the
 * idle process in the pane, and keys and captures act on what runs there. Waiting is polling:
 * WaitFor repeats a check on the screen or on the rc file until it holds or time is up.
 */
#include "tests/support/tmux_pane.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/child_process.h"

namespace testsupport {

namespace {

// The limit bounds the polling, not a check in progress, so a slow `done` can run past it.
bool WaitFor(const auto& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the limit catches what came true during the final sleep.
  return done();
}

}  // namespace

bool TmuxPane::Installed() {
  return !FindProgram("tmux").empty();
}

TmuxPane::TmuxPane(int columns, int rows) {
  static int counter = 0;
  // The process id and counter give each object a server of its own, so that kill-server ends no
  // other.
  socket_ = "board-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  // The pane starts idle so that the status line is off before a program asks for the
  // terminal's size.
  int status = -1;
  Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-s", "t",
        "sleep 600"},
       &status);
  started_ = status == 0;
  if (started_) {
    Tmux({"set", "-g", "status", "off"}, &status);
    started_ = status == 0;
  }
}

TmuxPane::~TmuxPane() {
  // Only this server, by its socket name; then its socket file.
  Tmux({"kill-server"});
  const char* tmpdir = std::getenv("TMUX_TMPDIR");
  // tmux keeps its sockets in a folder named after the user id, under TMUX_TMPDIR or, when that is
  // unset or empty, /tmp.
  const std::string directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::error_code ignored;
  std::filesystem::remove(
      std::filesystem::path(directory) / ("tmux-" + std::to_string(::getuid())) / socket_, ignored);
}

bool TmuxPane::Run(const std::string& directory, const std::string& command) {
  if (!started_) return false;
  // WaitForEnd looks for rc in this directory.
  directory_ = directory;
  // A shell stays in the pane: with the program as the pane's process, tmux would note
  // the dead pane on the screen.
  const std::string script =
      "cd " + ShellQuoted(directory) + " && " + command + "; echo $? >rc; exec sleep 600";
  int status = -1;
  // -k ends whatever still runs in the pane, at first the idle sleep. The script is quoted as a
  // whole because the command line passes through a shell before sh -c gets it.
  Tmux({"respawn-pane", "-k", "-t", "t", "sh -c " + ShellQuoted(script)}, &status);
  return status == 0;
}

bool TmuxPane::StartShell(const std::string& directory) {
  if (!started_) return false;
  directory_ = directory;
  // bash without its start-up files: the same prompt and job control everywhere.
  const std::string script =
      "cd " + ShellQuoted(directory) + " && PS1='$ ' exec bash --norc --noprofile -i";
  int status = -1;
  Tmux({"respawn-pane", "-k", "-t", "t", "sh -c " + ShellQuoted(script)}, &status);
  if (status != 0) return false;
  // The capture drops the prompt's trailing blank.
  const auto prompted = [](const std::string& screen) { return screen.starts_with("$\n"); };
  // WaitForScreen returns its last capture whether or not the prompt came, so the same test is put
  // to the result.
  return prompted(WaitForScreen(prompted, std::chrono::seconds(5)));
}

bool TmuxPane::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"send-keys", "-t", "t"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  int status = -1;
  Tmux(arguments, &status);
  return status == 0;
}

bool TmuxPane::Resize(int columns, int rows) {
  int status = -1;
  Tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)},
       &status);
  return status == 0;
}

std::string TmuxPane::WaitForScreen(const std::function<bool(const std::string&)>& done,
                                    std::chrono::milliseconds limit) const {
  std::string last;
  WaitFor(
      [&] {
        // Kept outside the check, so the caller gets the very capture that `done` saw last.
        last = Capture();
        return done(last);
      },
      limit);
  return last;
}

bool TmuxPane::WaitForEnd(std::chrono::milliseconds limit) const {
  const std::string rc = directory_ + "/rc";
  // Without an earlier Run or StartShell there is no directory to look in, and the answer is false
  // at once.
  return !directory_.empty() && WaitFor([&] { return ::access(rc.c_str(), F_OK) == 0; }, limit);
}

std::string TmuxPane::Capture(bool colours) const {
  std::vector<std::string> arguments{"capture-pane", "-p"};
  if (colours) arguments.push_back("-e");
  arguments.insert(arguments.end(), {"-t", "t"});
  return Tmux(arguments);
}

std::string TmuxPane::StableCapture(bool colours, std::chrono::milliseconds limit) const {
  std::string last = Capture(colours);
  WaitFor(
      [&] {
        const std::string now = Capture(colours);
        const bool stable = now == last;
        // Each capture becomes the one to compare with next, so a screen that keeps changing is
        // returned as last seen when time runs out.
        last = now;
        return stable;
      },
      limit);
  return last;
}

std::string TmuxPane::Tmux(const std::vector<std::string>& arguments, int* status) const {
  ChildOptions options;
  options.program = "tmux";
  // These options go ahead of the tmux command: -L picks the server, and /dev/null as
  // configuration keeps the user's own settings out.
  options.arguments = {"-L", socket_, "-f", "/dev/null"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  const ChildRun run = RunChild(options, std::chrono::seconds(10));
  if (status != nullptr) *status = run.end.Status();
  return run.output;
}

// Empty rows are kept, but a final line feed adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> PaneRows(const std::string& capture) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < capture.size()) {
    std::size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    std::string row = capture.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
  // added and the text reopened: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace testsupport
