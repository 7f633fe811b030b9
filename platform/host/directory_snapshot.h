// A look at many names of a few directories without reading each directory again for
// every name: a host whose ListDirectory answers from its first read of each directory,
// every other call passed on. Only for a pass that looks and changes nothing, such as
// the check of a run's names before its walk: a name looked up for creating that is not
// there in its own spelling lists its whole directory to find it in another letter case,
// and a listings' directory holds hundreds of names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/host/host_files.h"

namespace platform {

class DirectorySnapshot : public HostFilesWrapper {
 public:
  explicit DirectorySnapshot(HostFiles& target) : HostFilesWrapper(target) {}

  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override;

 private:
  struct Listing {
    int err = 0;
    std::vector<std::string> names;
  };
  std::map<std::string, Listing> listings_;
};

}  // namespace platform
