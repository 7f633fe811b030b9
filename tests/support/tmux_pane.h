// A real terminal for the built programs: one pane of a private tmux server (its own
// socket name, no configuration), with no status line, so the pane has all its rows.
// The server is ended, and its socket file removed, when the object goes. Every wait is
// bounded, so a program that hangs fails its test instead of hanging the run.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class TmuxPane {
 public:
  // Whether tmux is installed; the terminal tests skip without it.
  static bool Installed();

  // Starts the server with one idle pane of `columns` by `rows`.
  explicit TmuxPane(int columns = 80, int rows = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool Started() const { return started_; }

  // Runs `command` (a shell command line) with sh in the pane, in `directory`; when it
  // has ended its exit status is in `directory`/rc and a shell stays in the pane, so
  // the screen stays as the command left it. False when tmux refused.
  bool Run(const std::string& directory, const std::string& command);
  // Starts an interactive shell (prompt "$ ", job control on) in the pane, in
  // `directory`, for what a user types: false when tmux refused.
  bool StartShell(const std::string& directory);
  // Types `keys` in the pane (tmux key names such as "Enter" and "C-z" included).
  bool SendKeys(const std::vector<std::string>& keys);
  // Gives the pane a new size, as a terminal window resized by its user.
  bool Resize(int columns, int rows);
  // Waits until a capture of the pane satisfies `done`, at most `limit`; the last capture.
  std::string WaitForScreen(const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until the command of Run has ended; false when it did not within `limit`.
  bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // The pane's rows as text (UTF-8), or with the colours as SGR sequences.
  std::string Capture(bool colours = false) const;
  // Captures until two captures in a row agree (at most `limit`), and returns the last.
  std::string StableCapture(bool colours = false,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  // Runs tmux with the server's socket and the arguments; its standard output, and its
  // exit status in `status` when given.
  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr) const;

  std::string socket_;
  std::string directory_;
  bool started_ = false;
};

// Rows of a capture, split at line feeds, trailing blanks removed.
std::vector<std::string> PaneRows(const std::string& capture);
// `text` quoted for sh: in single quotes, a single quote written as '\''.
std::string ShellQuoted(const std::string& text);

}  // namespace testsupport
