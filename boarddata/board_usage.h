// The --help text of the two board programs: what each says of itself around the
// parameters, options and exit statuses they share.
#pragma once

#include <string>
#include <string_view>

namespace boarddata {

struct UsageParts {
  std::string_view program;   // "talven"
  std::string_view summary;   // what the program does, lines ending in "\n"
  std::string_view settings;  // what it takes from its environment, lines ending in "\n"
  std::string_view docDir;    // where the installation puts the README
};

// "Usage: <program> [OPTION]... DIR CONF UPLOAD", the summary, the parameters, the
// options, the drive mapping, the settings, the exit statuses and where the table of
// run-time errors is.
std::string UsageText(const UsageParts& parts);

}  // namespace boarddata
