// What a terminal can do, as the terminal database (terminfo) describes the type TERM
// names, and how a run uses the terminal by that answer. The look-up is the one call
// that reads the database; the decisions are pure functions of what it answered, so
// every TERM can be tried without a terminal of that type.
#pragma once

#include <optional>
#include <string>

#include "platform/pcscreen/pc_colours.h"

namespace platform {

// What the database says of a terminal type, as far as drawing the screen needs it.
struct TerminalCapabilities {
  bool movesCursor = false;   // it has a cursor address (cup)
  int colours = 0;            // the colours it shows (colors; 0: none)
  bool directColour = false;  // it takes 24-bit colours (the RGB or the Tc flag)
  bool operator==(const TerminalCapabilities&) const = default;
};

// Looks the terminal type `term` up in the terminal database; nothing when the database
// has no entry for it (or there is no database).
std::optional<TerminalCapabilities> LookUpTerminal(const std::string& term);

// The colour depth of a terminal with `capabilities`, with COLORTERM's value (nothing:
// not set): None below eight colours; TrueColour for a terminal that takes 24-bit
// colours or when COLORTERM is "truecolor" or "24bit" (either letter case); Palette256
// from 256 colours on; Ansi16 otherwise. NO_COLOR is the caller's.
ColourDepth ColourDepthOf(const TerminalCapabilities& capabilities,
                          const std::optional<std::string>& colorTerm);

// How a run uses its terminal.
struct TerminalSetup {
  bool draws = true;  // false: nothing is drawn, the final screen's text comes at the end
  ColourDepth depth = ColourDepth::None;
  std::string notice;  // a line for standard error, or empty
  bool operator==(const TerminalSetup&) const = default;
};

// The setup for TERM's value `term` (nothing: not set), what the database answered for
// it (nothing: no entry) and the values of NO_COLOR and COLORTERM:
// - a terminal that cannot move the cursor ("dumb") is not drawn on;
// - an unset, empty or unknown TERM gets the screen drawn without colours, as a plain
//   terminal takes it, with a notice that names it;
// - otherwise the colours are ColourDepthOf, none when NO_COLOR is set and not empty.
TerminalSetup SetupFor(const std::optional<std::string>& term,
                       const std::optional<TerminalCapabilities>& capabilities,
                       const std::optional<std::string>& noColor,
                       const std::optional<std::string>& colorTerm);

}  // namespace platform
