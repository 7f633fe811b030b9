#include "rebuilder/statistics.h"

#include <string_view>

#include "boarddata/listing_line.h"

namespace rebuilder {

BackupScan ScanBackup(platform::TextReader& backup, LineProgress& progress) {
  PacedLineProgress paced(progress);
  BackupScan scan;
  // The line ends counted by the reader when the first entry was reached.
  std::int64_t crLfBefore = 0;
  std::int64_t loneCrBefore = 0;
  std::int64_t lineNumber = 0;
  while (!backup.AtEnd()) {
    // The number shown is that of the line about to be read.
    paced.Show(++lineNumber);
    const std::uint64_t start = backup.Offset();
    const std::int64_t crLf = backup.CrLfLineEnds();
    const std::int64_t loneCr = backup.LoneCrLineEnds();
    const std::string_view line = backup.ReadLine(boarddata::kListingLineCapacity);
    const std::int32_t value = boarddata::SizeValue(line);
    scan.totals.byteCount += value;
    if (boarddata::CountsAsFile(value)) ++scan.totals.fileCount;
    if (!scan.hasEntry && boarddata::StartsFileEntries(line)) {
      scan.hasEntry = true;
      scan.entryLine = lineNumber;
      scan.entryOffset = start;
      crLfBefore = crLf;
      loneCrBefore = loneCr;
      if (const std::string_view first = backup.FirstBlock(); start <= first.size()) {
        scan.headKept = true;
        scan.head.assign(first.data(), static_cast<std::size_t>(start));
      }
    }
  }
  paced.Settle();
  scan.lines = lineNumber;
  scan.end = backup.Offset();
  scan.markAtEnd = backup.EndedAtMark();
  if (scan.hasEntry) {
    const std::int64_t carried = lineNumber - scan.entryLine + 1;
    const std::int64_t crLfEnds = backup.CrLfLineEnds() - crLfBefore;
    const std::int64_t loneCrEnds = backup.LoneCrLineEnds() - loneCrBefore;
    scan.loneCr = loneCrEnds > 0;
    scan.lastLineUnended = carried - crLfEnds - loneCrEnds > 0;
  }
  return scan;
}

boarddata::AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress) {
  const BackupScan scan = ScanBackup(backup, progress);
  backup.Close();
  return scan.totals;
}

}  // namespace rebuilder
