#include "platform/process/command_line.h"

namespace platform {

CommandLine::CommandLine(const std::vector<std::string>& arguments) {
  // DOS hands a program one command-line text; the arguments are joined back into it
  // and split at every control character and blank, without quoting.
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.append(arguments[i]);
  }
  std::size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && static_cast<unsigned char>(text[position]) <= 32) ++position;
    std::size_t start = position;
    while (position < text.size() && static_cast<unsigned char>(text[position]) > 32) ++position;
    if (position > start) parameters_.push_back(text.substr(start, position - start));
  }
}

std::string CommandLine::Parameter(int n) const {
  if (n < 1 || n > Count()) return {};
  return parameters_[static_cast<std::size_t>(n - 1)];
}

}  // namespace platform
