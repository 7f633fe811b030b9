/*
 * Walks the arguments from the front, sets a field for each option it knows, and copies what is
 * left from the stopping index into the parameters. An unknown option or a bad wait value returns
 * at once, with the fields set so far kept and the parameters empty. LooksLikeOption tests one
 * string by itself and shares no state with the walk.
 */
#include "platform/process/program_options.h"

namespace platform {

namespace {

constexpr std::string_view kWaitOption = "--wait";
constexpr std::string_view kWaitPrefix = "--wait=";
// A day and more: any longer limit is as good as none.
constexpr int kLongestWait = 1'000'000;

// The seconds of "--wait=SECONDS": digits only; nothing when they are not.
std::optional<int> WaitSeconds(std::string_view digits) {
  // Seven digits are enough for 1000000 and keep the sum at 9999999 or less, so the int cannot
  // overflow.
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  int seconds = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds > kLongestWait) return std::nullopt;
  return seconds;
}

}  // namespace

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
    } else if (argument == kWaitOption || argument.starts_with(kWaitPrefix)) {
      const std::optional<int> seconds =
          argument.starts_with(kWaitPrefix)
              ? WaitSeconds(std::string_view(argument).substr(kWaitPrefix.size()))
              : std::nullopt;
      // A bare --wait has no value and ends here too; --wait=0 passes, since an optional holding 0
      // is still set.
      if (!seconds) {
        options.invalid = argument +
                          ": --wait takes a whole number of seconds up to 1000000, such as "
                          "--wait=600";
        return options;
      }
      options.waitSeconds = seconds;
    } else if (argument == "--dry-run" || argument == "-n") {
      options.dryRun = true;
    } else if (argument == "--") {
      ++next;
      break;
    } else if (argument.starts_with("--")) {
      options.unknown = argument;
      return options;
    } else {
      // A single dash with an unknown letter, such as -x, also stops the walk here and becomes a
      // parameter.
      break;  // the first parameter
    }
  }
  options.parameters.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return options;
}

bool LooksLikeOption(std::string_view argument) {
  if (argument.size() > 2 && argument.starts_with("--")) return true;
  return argument.size() == 2 && argument[0] == '-' &&
         ((argument[1] >= 'a' && argument[1] <= 'z') || (argument[1] >= 'A' && argument[1] <= 'Z'));
}

}  // namespace platform
