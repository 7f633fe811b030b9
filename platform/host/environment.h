// The process environment as plain data, so that decisions taken on it can be tested
// with any set of variables.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}

  // A copy of the running process's environment.
  static Environment FromProcess();

  // The value of `name`, or nothing when it is not set.
  std::optional<std::string> Get(const std::string& name) const;
  void Set(const std::string& name, std::string value) { variables_[name] = std::move(value); }

 private:
  std::map<std::string, std::string> variables_;
};

}  // namespace platform
