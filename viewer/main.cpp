// pcbview: shows listing files as the board's callers see them (see view_command.h).
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs/dos_file.h"
#include "platform/host/environment.h"
#include "platform/host/host_files.h"
#include "platform/process/standard_output.h"
#include "platform/terminal/controlling_terminal.h"
#include "platform/terminal/terminal_view.h"
#include "viewer/view_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  platform::DosFiles files(platform::PosixHostFiles(), platform::Environment::FromProcess());
  const bool terminal = platform::StandardOutputIsTerminal();
  // Colours are reset at every line end and before the program ends; an interrupt in the
  // middle of a coloured line gets the terminal's reset too.
  std::unique_ptr<platform::ControllingTerminal> controlling;
  if (terminal) {
    controlling = platform::ControllingTerminal::Open();
    if (controlling) controlling->InstallSignalReset();
  }
  return viewer::RunViewer(arguments, platform::Environment::FromProcess(), files,
                           platform::ProcessStandardOutput(), terminal, std::cerr);
}
