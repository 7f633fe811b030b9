// The statistics pass over a backup: the number of its file entries and the sum of their
// sizes.
#pragma once

#include "boarddata/area_totals.h"
#include "platform/dosfs/text_file.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

// Counts `backup` from where it stands to its end (boarddata::CountAreaTotals), showing
// each line's number on `progress` before it is read, at most about once a frame
// (PacedLineProgress); when the pass ends, also by an error, `progress` shows the last
// number. Closes `backup`.
boarddata::AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress);

}  // namespace rebuilder
