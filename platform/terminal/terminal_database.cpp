#include "platform/terminal/terminal_database.h"

#include <algorithm>
#include <string_view>

// The terminfo interface comes last: it defines macros with common names.
#include <term.h>

namespace platform {

namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowerCase[i]) return false;
  }
  return true;
}

// A string capability: the database's answer is a null pointer when the terminal lacks
// it and (char*)-1 when the name is no string capability.
bool HasString(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

}  // namespace

std::optional<TerminalCapabilities> LookUpTerminal(const std::string& term) {
  // With the error's place given, setupterm neither prints nor ends the process when the
  // type is unknown. The descriptor only tells it where the output goes; nothing is
  // written or changed there.
  int error = 0;
  // It answers 0 when it found the entry (OK in the curses interface).
  if (setupterm(term.c_str(), 2, &error) != 0 || error != 1) return std::nullopt;
  TerminalCapabilities capabilities;
  capabilities.movesCursor = HasString("cup");
  capabilities.colours = std::max(tigetnum("colors"), 0);
  // RGB is a flag in most entries, but some give it as a number or a string of the bits
  // per colour; Tc is the flag some terminal multiplexers use.
  capabilities.directColour =
      tigetflag("RGB") > 0 || tigetnum("RGB") > 0 || HasString("RGB") || tigetflag("Tc") > 0;
  // The entry is not needed any more.
  del_curterm(cur_term);
  return capabilities;
}

ColourDepth ColourDepthOf(const TerminalCapabilities& capabilities,
                          const std::optional<std::string>& colorTerm) {
  if (capabilities.colours < 8 && !capabilities.directColour) return ColourDepth::None;
  if (capabilities.directColour || (colorTerm && (EqualsIgnoringCase(*colorTerm, "truecolor") ||
                                                  EqualsIgnoringCase(*colorTerm, "24bit"))))
    return ColourDepth::TrueColour;
  if (capabilities.colours >= 256) return ColourDepth::Palette256;
  return ColourDepth::Ansi16;
}

TerminalSetup SetupFor(const std::optional<std::string>& term,
                       const std::optional<TerminalCapabilities>& capabilities,
                       const std::optional<std::string>& noColor,
                       const std::optional<std::string>& colorTerm) {
  TerminalSetup setup;
  // "dumb" says the terminal cannot move the cursor, also where the database lacks it.
  if (term && *term == "dumb") {
    setup.draws = false;
    return setup;
  }
  if (!term || term->empty()) {
    setup.notice = "TERM is not set: the screen is drawn without colours";
    return setup;
  }
  if (!capabilities) {
    setup.notice = "unknown terminal type \"" + *term +
                   "\" (TERM, no entry in the terminal database): the screen is drawn "
                   "without colours";
    return setup;
  }
  if (!capabilities->movesCursor) {
    setup.draws = false;
    return setup;
  }
  // An empty NO_COLOR does not count: the convention asks for a value.
  if (noColor && !noColor->empty()) return setup;
  setup.depth = ColourDepthOf(*capabilities, colorTerm);
  return setup;
}

}  // namespace platform
