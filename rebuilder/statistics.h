// The statistics pass over a backup: the number of its file entries and the sum of their
// sizes, and what the rebuild needs to take the lines from the first entry on as they
// stand, so that the backup is read only once.
#pragma once

#include <cstdint>
#include <string>

#include "boarddata/area_totals.h"
#include "platform/dosfs/text_file.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

// What one pass over a backup found.
struct BackupScan {
  boarddata::AreaTotals totals;
  std::int64_t lines = 0;         // the lines read
  bool hasEntry = false;          // a line is a file entry (boarddata::StartsFileEntries)
  std::int64_t entryLine = 0;     // the first one's line number, from 1
  std::uint64_t entryOffset = 0;  // where in the file that line starts
  std::uint64_t end = 0;          // where the file ends: its size, or its first 1Ah
  bool loneCr = false;            // a line from the first entry on ends in a CR alone
  bool lastLineUnended = false;   // the last line ends at the end of the file
  bool markAtEnd = false;         // a 1Ah stands at `end`: the file goes on behind it
  // The bytes before the first entry, kept where the block read holds them all when that
  // entry is found (at most one block): the comparison of the new listing with the old
  // needs no read then.
  bool headKept = false;
  std::string head;

  // The lines before the first entry, all of them when there is none.
  std::int64_t LinesDropped() const { return hasEntry ? entryLine - 1 : lines; }
  // True when carrying the lines from the first entry on, each ended with CR LF, gives
  // the bytes from entryOffset to end as they stand, followed by CR LF when
  // lastLineUnended: every line there but the last ends in CR LF, the last one in CR LF
  // or at the end. A line feed without a CR is an ordinary byte and a long line is
  // carried whole, so neither changes a byte; the 1Ah and what follows it are never part
  // of the range.
  bool TakenAsItStands() const { return hasEntry && !loneCr; }
};

// How ScanBackup looks at the lines a block holds whole: in place, and a stretch of at
// least `minBytes` of them in up to `pieces` pieces at once, on threads of the work crew.
// How they are cut changes nothing of the result; the tests cut small stretches.
// Measured on a rerun of a board of 499 listings of 300 KiB: three threads take the line
// work from about a third of the run to a tenth; a fourth gains nothing measurable but a
// system call per listing more. Six pieces for three threads let the caller take more
// where a thread comes late.
struct ScanSplit {
  static constexpr std::size_t kMostPieces = 8;
  std::size_t minBytes = 64 * 1024;
  std::size_t pieces = 6;
  std::size_t threads = 3;  // the caller's included
};

// Reads `backup` from where it stands to its end: each line at its first 80 characters
// counted as boarddata::CountAreaTotals does, and where its first file entry is and how
// the lines from there end. Line numbers are shown on `progress` as the lines are read,
// at most about once a frame (PacedLineProgress); when the pass ends, also by an error,
// `progress` shows the last number. `backup` stays open, at its end.
BackupScan ScanBackup(platform::TextReader& backup, LineProgress& progress,
                      const ScanSplit& split = {});

// The totals of ScanBackup; closes `backup`.
boarddata::AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress);

}  // namespace rebuilder
