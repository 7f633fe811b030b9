#include "rebuilder/listing_rebuild.h"

#include "boarddata/entry_carry.h"

namespace rebuilder {

bool RebuildListing(platform::TextReader& backup, const AreaHeader& header,
                    platform::TextWriter& newListing, LineProgress& progress,
                    std::int64_t* linesDropped) {
  WriteAreaHeader(header, newListing);
  PacedLineProgress paced(progress);
  const bool found = boarddata::CarryFromFirstEntry(backup, newListing, paced, linesDropped);
  paced.Settle();
  return found;
}

}  // namespace rebuilder
