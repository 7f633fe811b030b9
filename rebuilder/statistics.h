// The statistics pass over a backup: the number of its file entries and the sum of their
// sizes.
#pragma once

#include "platform/text_file.h"
#include "rebuilder/area_totals.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

// Reads `backup` from where it stands to its end, each line at its first 80 characters,
// and closes it. Every line's size value goes into the byte sum (a line that is no file
// entry has the value 0, a negative value lowers the sum); a line with a value above 0
// counts as a file. Before each line is read, `progress` shows its number.
AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress);

}  // namespace rebuilder
