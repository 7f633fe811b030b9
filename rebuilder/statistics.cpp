// The statistics pass over a backup: RunState::GatherStatistics.
#include "boarddata/listing_line.h"
#include "rebuilder/rebuilder_run.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

void RunState::GatherStatistics() {
  platform::Console& console = platform_.console;
  LineCounter = 0;
  ShowPassStart(console, kReadingLineStart, kCreatingStatistics);

  std::int64_t& areaFiles = AreaFileCount[AreaIndex];
  std::int64_t& areaBytes = AreaByteCount[AreaIndex];
  areaFiles = 0;
  areaBytes = 0;
  LineProgress progress(console, kReadingLine);
  while (!Backup.AtEnd()) {
    // The number shown is that of the line about to be read.
    ++LineCounter;
    progress.Show(LineCounter);
    Line = Backup.ReadLine(boarddata::kListingLineCapacity);
    // Every line goes through the sums: one that is no file entry has the value 0, and
    // a negative value lowers the byte sums without counting a file.
    const std::int64_t value = boarddata::SizeValue(Line);
    areaBytes += value;
    TotalByteCount += value;
    if (value > 0) {
      ++areaFiles;
      ++TotalFileCount;
    }
  }
  Backup.Close();
}

}  // namespace rebuilder
