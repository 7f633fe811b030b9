// The pcbview command: `pcbview [--plain | --html] FILE...` shows each file on standard
// output, in colour on a terminal, plain (codes removed, no escape sequences) with
// --plain or when standard output is no terminal, or as one HTML page with --html.
// Exit codes: 0; 1 when a file could not be read (the others are still shown) or
// standard output failed; 2 for a usage error. Messages go to `errors`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/standard_output.h"

namespace viewer {

inline constexpr const char* kUsage = "usage: pcbview [--plain | --html] FILE...";

// `arguments` without the program's name; `outputIsTerminal` tells whether standard
// output is a terminal.
int RunViewer(const std::vector<std::string>& arguments, platform::DosFiles& files,
              platform::StandardOutput& out, bool outputIsTerminal, std::ostream& errors);

}  // namespace viewer
