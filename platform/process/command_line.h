// The DOS command line: the process's arguments joined with blanks and split again at
// every byte of code 32 and below; there is no quoting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CommandLine {
 public:
  CommandLine() = default;
  explicit CommandLine(const std::vector<std::string>& arguments);  // without the program name

  // Parameter `n`, counted from 1; a missing one is empty.
  std::string Parameter(int n) const;
  int Count() const { return static_cast<int>(parameters_.size()); }

 private:
  std::vector<std::string> parameters_;
};

}  // namespace platform
