#include "platform/process/program.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/process/exit_status.h"
#include "platform/process/program_options.h"
#include "platform/replace/owner_turns.h"
#include "platform/terminal/controlling_terminal.h"
#include "platform/terminal/terminal_database.h"
#include "platform/terminal/terminal_view.h"

namespace platform {

namespace {

// The screen is as tall as the terminal, but never shorter than the PC's 25 rows the
// programs are laid out for, and never taller than an 8-bit BIOS row count can tell.
constexpr int kMinimumRows = 25;
constexpr int kMaximumRows = 100;

// Explains the run-time error on standard error, below what the report says on standard
// output.
void ExplainRunTimeError(const RunTimeError& error, Platform& platform) {
  FailureContext& context = platform.files.Failure();
  // The failed host call is the one the error carries: none for an error DOS raised by
  // its own rules.
  const HostFailure* failure = error.Failure();
  // A file that another user owns and the running user may not write: the hint names
  // its owner and the fix, rather than the directory, which may well be writable.
  if (failure != nullptr && context.Hint().empty() &&
      (failure->err == EACCES || failure->err == EPERM) &&
      (failure->call == "create" || failure->call == "open for writing"))
    if (std::optional<std::string> hint =
            OwnerTurnsHint(platform.files.Host(), failure->path, platform.diagnostics.hintWords))
      context.SetHint(std::move(*hint));
  const ErrorPlaceInfo place = platform.diagnostics.places.Describe(error.Place());
  std::string explanation;
  if (place.onName)
    explanation =
        DescribeDosName(context.LastName(), platform.environment, platform.files.CurrentDirectory(),
                        platform.files.Host(), context.LastCall() == NameCall::Create);
  for (const std::string& line : RunTimeErrorLines(error.Number(), place, context, failure,
                                                   explanation, platform.diagnostics.hintWords))
    platform.diagnostics.Write(line);
}

// A dry run's plan goes to standard output below the finished screen, before a run-time
// error's report. Like the diagnostics, a plan that cannot be written is lost; the exit
// code stays that of the run.
void WritePlan(Platform& platform) {
  const std::string& plan = platform.diagnostics.PlanText();
  if (!plan.empty()) static_cast<void>(platform.standardOutput.Write(plan));
}

}  // namespace

int RunBody(const ProgramBody& body, const CommandLine& commandLine, Platform& platform) {
  // The directories the run kept open for its names are closed as it ends, whichever way.
  struct LetGoAtTheEnd {
    DosFiles& files;
    ~LetGoAtTheEnd() { files.LetGoOfHeldDirectories(); }
  } letGo{platform.files};
  // finishScreen runs exactly once on every way out: the final redraw must come before
  // the report, so that the report stands below the screen's cursor.
  auto finish = [&platform] {
    if (platform.finishScreen) platform.finishScreen();
  };
  int exitStatus = kExitSuccess;
  try {
    exitStatus = body(commandLine, platform);
  } catch (const RunTimeError& error) {
    finish();
    WritePlan(platform);
    // The report is all that can still be said; if even it cannot be written, the
    // exit code still carries the number.
    static_cast<void>(
        platform.standardOutput.Write(RunTimeErrorReport(error.Number(), error.Place())));
    // What standard error held back while the view owned the terminal comes after the
    // report, with the explanation.
    platform.diagnostics.Release();
    ExplainRunTimeError(error, platform);
    return static_cast<int>(error.Number());
  } catch (const RunNotStarted& refused) {
    finish();
    platform.diagnostics.Release();
    return refused.ExitStatus();
  } catch (...) {
    finish();
    WritePlan(platform);
    platform.diagnostics.Release();
    throw;
  }
  finish();
  WritePlan(platform);
  platform.diagnostics.Release();
  return exitStatus;
}

int RunProcess(int argc, char** argv, const ProgramInfo& info, const ProgramBody& body) {
  // A write to a closed pipe and a write past the file-size limit fail like any other
  // write and are handled as such (a full disk, a failed write); by default each of
  // them would kill the process instead, in the middle of a listing's work.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  StandardOutput& standardOutput = ProcessStandardOutput();
  const ProgramOptions options =
      ParseProgramOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!options.unknown.empty() || !options.invalid.empty()) {
    Diagnostics usage;
    usage.SendToDescriptor(2);
    usage.SetProgramName(info.programName);
    usage.Write(options.invalid.empty() ? "unknown option " + options.unknown : options.invalid);
    usage.Write("Try '" + info.programName + " --help' for the options and the parameters.");
    return kExitUsage;
  }
  if (options.help || options.version) {
    std::string out = options.help ? info.usageText : info.versionText;
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    return standardOutput.Write(out) == DosError::None ? 0 : 1;
  }

  std::unique_ptr<ControllingTerminal> terminal = ControllingTerminal::Open();
  const std::optional<TerminalSize> terminalSize =
      terminal ? terminal->Size() : std::optional<TerminalSize>();
  const int terminalRows = terminalSize ? terminalSize->rows : kMinimumRows;
  Screen screen(std::clamp(terminalRows, kMinimumRows, kMaximumRows));
  BiosVideo bios(screen);
  Platform platform(PosixHostFiles(), Environment::FromProcess(), screen, bios, standardOutput);
  platform.diagnostics.SendToDescriptor(2);
  platform.diagnostics.SetProgramName(info.programName);
  platform.diagnostics.verbose = options.verbose;
  platform.diagnostics.strict = options.strict;
  if (options.waitSeconds) platform.lockWait = std::chrono::seconds(*options.waitSeconds);
  platform.diagnostics.dryRun = options.dryRun;
  // The terminal is open by now: the board's owner, whom a run as root becomes before it
  // opens the board, may not be allowed to open it.
  platform.identity = &PosixUserIdentity();

  // With a terminal, the view draws the screen from a thread of its own: the console and
  // the BIOS change the screen under its lock, and the console's text before the first
  // clear goes to the view as a stream. The ticker outlives the view.
  ScreenLock screenLock;
  SteadyTicker ticker(TerminalView::kFrameInterval);
  std::optional<TerminalView> view;
  if (terminal) {
    view.emplace(screen, screenLock, *terminal);
    if (terminalSize) view->SetTerminalSize(*terminalSize);
    // What the terminal can do, from the terminal database's entry for TERM.
    const std::optional<std::string> term = platform.environment.Get("TERM");
    const TerminalSetup setup =
        SetupFor(term, term && !term->empty() ? LookUpTerminal(*term) : std::nullopt,
                 platform.environment.Get("NO_COLOR"), platform.environment.Get("COLORTERM"));
    view->SetColourDepth(setup.depth);
    platform.console.Show(&screenLock, &*view);
    bios.SetScreenLock(&screenLock);
    terminal->InstallSignalReset();
    if (setup.draws) {
      // Resizes, stops and continues are followed by the drawing thread.
      terminal->FollowJobControl();
      view->StartDrawing(ticker);
    } else {
      view->SetTextOnly();
    }
    // Standard error on the same terminal is written below the final screen (RunBody
    // releases it).
    if (::isatty(2) == 1) platform.diagnostics.Hold();
    // Why there are no colours, said below the final screen.
    if (!setup.notice.empty()) platform.diagnostics.Write(setup.notice);
    platform.finishScreen = [&view, &terminal] {
      view->Finish();
      terminal->EndJobControl();
    };
  }
  int exitCode = RunBody(body, CommandLine(options.parameters), platform);
  platform.console.Show(nullptr, nullptr);
  bios.SetScreenLock(nullptr);
  return exitCode;
}

}  // namespace platform
