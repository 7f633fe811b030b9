// The options both programs take in front of their three parameters. Only arguments that
// come before the first parameter are options, so "0 -1" and any later "--" stay
// parameters; "--" alone ends the options.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProgramOptions {
  bool help = false;                    // --help, -h, /?
  bool version = false;                 // --version
  bool verbose = false;                 // --verbose
  bool strict = false;                  // --strict
  bool dryRun = false;                  // --dry-run, -n
  std::string unknown;                  // the first argument that starts with "--" and is no option
  std::vector<std::string> parameters;  // the arguments behind the options
};

// Reads the options off the front of `arguments` (without the program name).
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

}  // namespace platform
