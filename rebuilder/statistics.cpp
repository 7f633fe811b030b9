#include "rebuilder/statistics.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "boarddata/listing_line.h"
#include "platform/host/work_crew.h"

namespace rebuilder {

namespace {

// What the lines of one piece of a stretch came to.
struct PieceScan {
  boarddata::AreaTotals totals;
  platform::LineEnds ends;
  bool hasEntry = false;
  std::uint64_t entryOffset = 0;  // where in the file the first entry starts
  // How the piece's lines in front of the first entry ended: as many as there are.
  platform::LineEnds endsBeforeEntry;
};

PieceScan ScanPiece(const platform::LineStretch& piece) {
  PieceScan result;
  result.ends = piece.ForEachLine([&](std::string_view line, std::uint64_t offset, bool crLf) {
    const std::int32_t value =
        result.totals.AddLine(line.substr(0, boarddata::kListingLineCapacity));
    if (result.hasEntry) return;
    if (boarddata::StartsFileEntries(value)) {
      result.hasEntry = true;
      result.entryOffset = offset;
    } else {
      result.endsBeforeEntry += {crLf ? 1 : 0, crLf ? 0 : 1};
    }
  });
  return result;
}

}  // namespace

BackupScan ScanBackup(platform::TextReader& backup, LineProgress& progress,
                      const ScanSplit& split) {
  PacedLineProgress paced(progress);
  BackupScan scan;
  // The line ends counted by the reader when the first entry was reached.
  std::int64_t crLfBefore = 0;
  std::int64_t loneCrBefore = 0;
  std::int64_t lineNumber = 0;
  auto foundEntry = [&](std::int64_t line, std::uint64_t start, std::int64_t crLf,
                        std::int64_t loneCr) {
    scan.hasEntry = true;
    scan.entryLine = line;
    scan.entryOffset = start;
    crLfBefore = crLf;
    loneCrBefore = loneCr;
    if (const std::string_view first = backup.FirstBlock(); start <= first.size()) {
      scan.headKept = true;
      scan.head.assign(first.data(), static_cast<std::size_t>(start));
    }
  };
  std::array<platform::LineStretch, ScanSplit::kMostPieces> pieces;
  std::array<PieceScan, ScanSplit::kMostPieces> results;
  while (!backup.AtEnd()) {
    // The whole lines the block holds are looked at in place, in pieces at once where
    // there are many; a line the block does not hold whole is read as a line.
    if (const platform::LineStretch stretch = backup.WholeLines(); !stretch.Empty()) {
      const std::size_t count =
          stretch.Size() < split.minBytes
              ? (pieces[0] = stretch, 1)
              : stretch.Split(pieces.data(),
                              std::clamp<std::size_t>(split.pieces, 1, ScanSplit::kMostPieces));
      if (count == 1) {
        results[0] = ScanPiece(pieces[0]);
      } else {
        platform::WorkCrew::Current().RunShares(
            count, std::min(count, split.threads),
            [&](std::size_t k) { results[k] = ScanPiece(pieces[k]); },
            platform::ShareLength::Brief);
      }
      platform::LineEnds ends;
      for (std::size_t k = 0; k < count; ++k) {
        const PieceScan& piece = results[k];
        if (!scan.hasEntry && piece.hasEntry)
          foundEntry(lineNumber + ends.Lines() + piece.endsBeforeEntry.Lines() + 1,
                     piece.entryOffset,
                     backup.CrLfLineEnds() + ends.crLf + piece.endsBeforeEntry.crLf,
                     backup.LoneCrLineEnds() + ends.loneCr + piece.endsBeforeEntry.loneCr);
        scan.totals += piece.totals;
        ends += piece.ends;
      }
      backup.PassLines(stretch, ends);
      lineNumber += ends.Lines();
      paced.ShowAfter(lineNumber, ends.Lines());
      continue;
    }
    // The number shown is that of the line about to be read.
    paced.Show(++lineNumber);
    const std::uint64_t start = backup.Offset();
    const std::int64_t crLf = backup.CrLfLineEnds();
    const std::int64_t loneCr = backup.LoneCrLineEnds();
    const std::int32_t value =
        scan.totals.AddLine(backup.ReadLine(boarddata::kListingLineCapacity));
    if (!scan.hasEntry && boarddata::StartsFileEntries(value))
      foundEntry(lineNumber, start, crLf, loneCr);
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
