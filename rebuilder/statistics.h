// The statistics pass over a backup: the number of its file entries and the sum of their
// sizes.
#pragma once

#include "boarddata/area_totals.h"
#include "platform/text_file.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

// Counts `backup` from where it stands to its end (boarddata::CountAreaTotals), showing
// each line's number on `progress` before it is read, and closes it.
boarddata::AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress);

}  // namespace rebuilder
