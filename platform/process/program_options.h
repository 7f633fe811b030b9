// The options both programs take in front of their three parameters. Only arguments that
// come before the first parameter are options, so "0 -1" and any later "--" stay
// parameters; "--" alone ends the options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProgramOptions {
  bool help = false;     // --help, -h, /?
  bool version = false;  // --version
  bool verbose = false;  // --verbose
  bool strict = false;   // --strict
  bool dryRun = false;   // --dry-run, -n
  // --wait=SECONDS: how long to wait for a board another process holds; none: no limit.
  std::optional<int> waitSeconds;
  std::string unknown;  // the first argument that starts with "--" and is no option
  std::string invalid;  // an option with a value it cannot take: what is wrong with it
  std::vector<std::string> parameters;  // the arguments behind the options
};

// Reads the options off the front of `arguments` (without the program name).
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

// Whether a parameter looks like an option ("--" and a name, or "-" and one letter): one
// given after the parameters was most likely meant as an option.
bool LooksLikeOption(std::string_view argument);

}  // namespace platform
