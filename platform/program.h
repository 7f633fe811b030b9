// What a program runs on: the host's files, the environment, the screen with its console
// library and BIOS, and standard output. `RunBody` runs a program's whole run and turns a
// run-time error into its report and exit code; `RunProcess` builds the real platform.
#pragma once

#include <functional>
#include <string>

#include "platform/bios_video.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/environment.h"
#include "platform/host_files.h"
#include "platform/screen.h"
#include "platform/standard_output.h"

namespace platform {

class Platform {
 public:
  Platform(HostFiles& host, Environment environment, Screen& screen, BiosVideo& bios,
           StandardOutput& standardOutput, std::string currentDirectory = {})
      : files(host, std::move(environment), std::move(currentDirectory)),
        environment(files.GetEnvironment()),
        screen(screen),
        console(screen),
        bios(bios),
        standardOutput(standardOutput) {}

  DosFiles files;
  // The run's one environment, the one the file layer maps drives by: a variable set
  // here is seen there too.
  Environment& environment;
  Screen& screen;
  Console console;
  BiosVideo& bios;
  StandardOutput& standardOutput;
  // Where plain-words notes go (standard error of the process; tests capture it).
  StandardOutput* standardError = &ProcessStandardError();
  // Called once before the run-time error report is written and at the end of the run
  // (the terminal view's final redraw).
  std::function<void()> finishScreen;
};

// A program's run: returns normally for exit code 0, raises RunTimeError otherwise.
using ProgramBody = std::function<void(const CommandLine&, Platform&)>;

// Runs `body`; on a run-time error finishes the screen, writes the report to standard
// output and returns the error number; else finishes the screen and returns 0.
int RunBody(const ProgramBody& body, const CommandLine& commandLine, Platform& platform);

struct ProgramInfo {
  std::string versionText;  // printed by --version
  std::string usageText;    // printed by --help, -h and /?
};

// The real process: POSIX files, the process environment, a screen as tall as the
// controlling terminal (25 rows without one) drawn by the terminal view, file
// descriptor 1. --help, -h, /? and --version as the only argument print `info` and
// return 0.
int RunProcess(int argc, char** argv, const ProgramInfo& info, const ProgramBody& body);

}  // namespace platform
