/*
 * Cuts a path at its last slash by text alone and joins it again: "a/b" gives "a" and "b", and a
 * bare name gives ".", which joining drops.
 */
#include "platform/host/host_path.h"

namespace platform {

std::string HostDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string HostFileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "a/b/" gives an empty name, since nothing follows its last slash.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  if (directory == "/") return "/" + std::string(name);
  return directory + "/" + std::string(name);
}

}  // namespace platform
