// The pcbview command: `pcbview [--plain | --html] [--color=WHEN] FILE...` shows each
// file on standard output: in colour on a terminal, plain (codes removed, no escape
// sequences) with --plain or when standard output is no terminal, or as one HTML page
// with --html. --color=always colours the terminal form into a pipe or a file too,
// --color=never never does. When several files are shown, each has its name above it.
// Exit codes: 0; 1 when a file could not be read (the others are still shown) or
// standard output failed; 64 (EX_USAGE) for a usage error. Messages go to `errors`.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dosfs/dos_file.h"
#include "platform/host/environment.h"
#include "platform/pcscreen/pc_colours.h"
#include "platform/process/standard_output.h"
#include "platform/terminal/terminal_database.h"

namespace viewer {

inline constexpr const char* kUsage =
    "Usage: pcbview [--plain | --html] [--color=auto|always|never] FILE...";

inline constexpr const char* kVersionText = "pcbview v1.10";

// When the terminal form is coloured: Auto on a terminal only, and not when NO_COLOR is
// set; Always also into a pipe or a file, NO_COLOR notwithstanding; Never not at all.
enum class ColourMode { Auto, Always, Never };

// Looks a terminal type up in the terminal database (platform::LookUpTerminal).
using TerminalLookup =
    std::function<std::optional<platform::TerminalCapabilities>(const std::string& term)>;

// The colour depth of the terminal form for `mode`, from whether standard output is a
// terminal, the values of NO_COLOR and COLORTERM, and what the terminal database says of
// TERM's terminal (nothing: TERM is unset or has no entry). Auto colours only a terminal
// the database knows to show colours (see platform::ColourDepthOf); Always takes the
// depth the database and COLORTERM give, and the sixteen ANSI colours where they give
// none (an unknown or dumb terminal, no TERM).
platform::ColourDepth ViewerColourDepth(
    ColourMode mode, bool outputIsTerminal, const platform::Environment& environment,
    const std::optional<platform::TerminalCapabilities>& capabilities);

// `arguments` without the program's name; `environment` gives NO_COLOR, COLORTERM and
// TERM, which `lookUp` finds in the terminal database; `outputIsTerminal` tells whether
// standard output is a terminal.
int RunViewer(const std::vector<std::string>& arguments, const platform::Environment& environment,
              platform::DosFiles& files, platform::StandardOutput& out, bool outputIsTerminal,
              std::ostream& errors, const TerminalLookup& lookUp = platform::LookUpTerminal);

}  // namespace viewer
