#include "rebuilder/statistics.h"

#include "boarddata/listing_line.h"

namespace rebuilder {

AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress) {
  AreaTotals totals;
  std::int64_t lineNumber = 0;
  while (!backup.AtEnd()) {
    // The number shown is that of the line about to be read.
    ++lineNumber;
    progress.Show(lineNumber);
    const std::int64_t value =
        boarddata::SizeValue(backup.ReadLine(boarddata::kListingLineCapacity));
    totals.byteCount += value;
    if (value > 0) ++totals.fileCount;
  }
  backup.Close();
  return totals;
}

}  // namespace rebuilder
