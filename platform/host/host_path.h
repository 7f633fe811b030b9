// Host paths taken apart and put together: the directory that holds a path and its last
// component, as the file layer, the new-file names and the diagnostics need them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The directory that holds `path` ("." for a bare name, "/" for a name in the root) and
// its last component.
std::string HostDirectoryOf(const std::string& path);
std::string HostFileNameOf(const std::string& path);
// `name` in `directory`, a directory as HostDirectoryOf gives it.
std::string JoinHostPath(const std::string& directory, std::string_view name);

}  // namespace platform
