#include "rebuilder/listing_rebuild.h"

#include "boarddata/entry_carry.h"

namespace rebuilder {

bool RebuildListing(platform::TextReader& backup, const AreaHeader& header,
                    platform::TextWriter& newListing, LineProgress& progress,
                    std::int64_t* linesDropped) {
  WriteAreaHeader(header, newListing);
  return boarddata::CarryFromFirstEntry(backup, newListing, progress, linesDropped);
}

}  // namespace rebuilder
