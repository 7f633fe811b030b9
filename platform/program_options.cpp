/*
 * Reads leading options into flags, then copies the arguments from the stopping index on into the
 * parameters. An unknown option returns early, with the flags set before it kept and the
 * parameters empty.
 */
#include "platform/program_options.h"

namespace platform {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
  ProgramOptions options;
  std::size_t next = 0;
  for (; next < arguments.size(); ++next) {
    const std::string& argument = arguments[next];
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "--strict") {
      options.strict = true;
    } else if (argument == "--dry-run" || argument == "-n") {
      options.dryRun = true;
    } else if (argument == "--") {
      // Steps over the separator itself: --strict -- -n sets strict and leaves -n as the only
      // parameter.
      ++next;
      break;
    } else if (argument.starts_with("--")) {
      options.unknown = argument;
      return options;
    } else {
      break;  // the first parameter
    }
  }
  options.parameters.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return options;
}

}  // namespace platform
