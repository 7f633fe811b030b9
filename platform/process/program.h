// What a program runs on: the host's files, the environment, the screen with its console
// library and BIOS, and standard output. `RunBody` runs a program's whole run and turns a
// run-time error into its report and exit code; `RunProcess` builds the real platform.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/failure_context.h"
#include "platform/host/directory_snapshot.h"
#include "platform/host/environment.h"
#include "platform/host/host_files.h"
#include "platform/host/user_identity.h"
#include "platform/pcscreen/bios_video.h"
#include "platform/pcscreen/console.h"
#include "platform/pcscreen/screen.h"
#include "platform/process/command_line.h"
#include "platform/process/diagnostics.h"
#include "platform/process/standard_output.h"
#include "platform/replace/platform_places.h"

namespace platform {

class Platform {
 public:
  Platform(HostFiles& host, Environment environment, Screen& screen, BiosVideo& bios,
           StandardOutput& standardOutput, std::string currentDirectory = {})
      : snapshot_(host),
        files(snapshot_, std::move(environment), std::move(currentDirectory)),
        environment(files.GetEnvironment()),
        screen(screen),
        console(screen),
        bios(bios),
        standardOutput(standardOutput) {
    AddPlatformPlaces(diagnostics.places);
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

 private:
  // What the run knows of its directories: each read once, kept true by the run's own
  // changes, so that a name in another letter case is found without reading it again.
  DirectorySnapshot snapshot_;

 public:
  DosFiles files;
  // The run's one environment, the one the file layer maps drives by: a variable set
  // here is seen there too.
  Environment& environment;
  Screen& screen;
  Console console;
  BiosVideo& bios;
  StandardOutput& standardOutput;
  // Standard error: the plain-words diagnostics, and the lines --verbose asks for.
  Diagnostics diagnostics;
  // Who the run works as: a run as root takes the identity of the board's owner through
  // it. None: the run never changes who it runs as (in-process tests).
  UserIdentity* identity = nullptr;
  // --wait: how long a run waits for a board that another process holds; none: no limit.
  std::optional<std::chrono::milliseconds> lockWait;
  // Called once before the run-time error report is written and at the end of the run
  // (the terminal view's final redraw).
  std::function<void()> finishScreen;
};

// A program's run: returns its exit status (exit_status.h) when it ends without a
// run-time error, raises RunTimeError otherwise.
using ProgramBody = std::function<int(const CommandLine&, Platform&)>;

// Runs `body`; on a run-time error finishes the screen, writes the report to standard
// output and its explanation to the diagnostics, and returns the error number; on
// RunNotStarted (exit_status.h) returns its status; else finishes the screen and returns
// the status the body returned.
int RunBody(const ProgramBody& body, const CommandLine& commandLine, Platform& platform);

struct ProgramInfo {
  std::string versionText;  // printed by --version
  std::string usageText;    // printed by --help, -h and /?
  std::string programName;  // in front of every line on standard error
};

// The real process: POSIX files, the process environment, a screen as tall as the
// controlling terminal (25 rows without one) drawn by the terminal view, file
// descriptor 1, the diagnostics on file descriptor 2. The options in front of the
// parameters (program_options.h): --help and --version print `info` and return 0; an
// unknown option, or one with a wrong value, is a usage error on standard error, exit
// status 64.
int RunProcess(int argc, char** argv, const ProgramInfo& info, const ProgramBody& body);

}  // namespace platform
