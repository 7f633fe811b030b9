#include "platform/program.h"

#include <signal.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/terminal_view.h"

namespace platform {

namespace {

// The screen is as tall as the terminal, but never shorter than the PC's 25 rows the
// programs are laid out for, and never taller than an 8-bit BIOS row count can tell.
constexpr int kMinimumRows = 25;
constexpr int kMaximumRows = 100;

}  // namespace

int RunBody(const ProgramBody& body, const CommandLine& commandLine, Platform& platform) {
  // finishScreen runs exactly once on every way out: the final redraw must come before
  // the report, so that the report stands below the screen's cursor.
  auto finish = [&platform] {
    if (platform.finishScreen) platform.finishScreen();
  };
  try {
    body(commandLine, platform);
  } catch (const RunTimeError& error) {
    finish();
    // The report is all that can still be said; if even it cannot be written, the
    // exit code still carries the number.
    static_cast<void>(
        platform.standardOutput.Write(RunTimeErrorReport(error.Number(), error.Place())));
    return static_cast<int>(error.Number());
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return 0;
}

int RunProcess(int argc, char** argv, const ProgramInfo& info, const ProgramBody& body) {
  // A write to a closed pipe and a write past the file-size limit fail like any other
  // write and are handled as such (a full disk, a failed write); by default each of
  // them would kill the process instead, in the middle of a listing's work.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  StandardOutput& standardOutput = ProcessStandardOutput();
  if (argc == 2) {
    std::string_view argument = argv[1];
    const std::string* text = nullptr;
    if (argument == "--help" || argument == "-h" || argument == "/?")
      text = &info.usageText;
    else if (argument == "--version")
      text = &info.versionText;
    if (text != nullptr) {
      std::string out = *text;
      if (out.empty() || out.back() != '\n') out.push_back('\n');
      return standardOutput.Write(out) == DosError::None ? 0 : 1;
    }
  }

  std::unique_ptr<ControllingTerminal> terminal = ControllingTerminal::Open();
  int terminalRows = terminal ? terminal->Rows() : kMinimumRows;
  Screen screen(std::clamp(terminalRows, kMinimumRows, kMaximumRows));
  BiosVideo bios(screen);
  Platform platform(PosixHostFiles(), Environment::FromProcess(), screen, bios, standardOutput);
  platform.standardError = &ProcessStandardError();

  // With a terminal, the view draws the screen from a thread of its own: the console and
  // the BIOS change the screen under its lock, and the console's text before the first
  // clear goes to the view as a stream. The ticker outlives the view.
  ScreenLock screenLock;
  SteadyTicker ticker(TerminalView::kFrameInterval);
  std::optional<TerminalView> view;
  if (terminal) {
    view.emplace(screen, screenLock, *terminal);
    view->SetTerminalRows(terminalRows);
    platform.console.Show(&screenLock, &*view);
    bios.SetScreenLock(&screenLock);
    terminal->InstallSignalReset();
    view->StartDrawing(ticker);
    platform.finishScreen = [&view] { view->Finish(); };
  }
  int exitCode = RunBody(body, CommandLine::FromArgv(argc, argv), platform);
  platform.console.Show(nullptr, nullptr);
  bios.SetScreenLock(nullptr);
  return exitCode;
}

}  // namespace platform
