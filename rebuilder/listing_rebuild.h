// The rebuild of one listing: a fresh area header block, then the old lines from the
// first file entry on.
#pragma once

#include "platform/dosfs/text_file.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

// Writes the header block of `header` into `newListing`, then carries `backup` from its
// first file entry on (whatever stands before it, an older header or a banner, is
// dropped), showing each carried line's number after the first on `progress`, at most
// about once a frame, the last one always (PacedLineProgress). True when
// `backup` held a file entry; otherwise the new listing holds the header block alone.
// `backup` is read to its end and closed; `newListing` stays open and is not brought to
// disk. `linesDropped`, when given, is set to the number of lines before the first entry.
bool RebuildListing(platform::TextReader& backup, const AreaHeader& header,
                    platform::TextWriter& newListing, LineProgress& progress,
                    std::int64_t* linesDropped = nullptr);

}  // namespace rebuilder
