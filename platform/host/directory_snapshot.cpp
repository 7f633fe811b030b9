#include "platform/host/directory_snapshot.h"

#include <utility>

namespace platform {

int DirectorySnapshot::ListDirectory(const std::string& directory,
                                     std::vector<std::string>* names) {
  auto found = listings_.find(directory);
  if (found == listings_.end()) {
    Listing listing;
    listing.err = HostFilesWrapper::ListDirectory(directory, &listing.names);
    found = listings_.emplace(directory, std::move(listing)).first;
  }
  if (found->second.err != 0) {
    names->clear();
    return found->second.err;
  }
  *names = found->second.names;
  return 0;
}

}  // namespace platform
