#include "rebuilder/listing_rebuild.h"

#include "boarddata/entry_carry.h"

namespace rebuilder {

namespace {

bool CarryWithProgress(platform::TextReader& backup, platform::TextWriter& newListing,
                       LineProgress& progress, std::int64_t* linesDropped) {
  PacedLineProgress paced(progress);
  const bool found = boarddata::CarryFromFirstEntry(backup, newListing, paced, linesDropped);
  paced.Settle();
  return found;
}

}  // namespace

bool RebuildListing(platform::TextReader& backup, const AreaHeader& header,
                    platform::TextWriter& newListing, LineProgress& progress,
                    std::int64_t* linesDropped) {
  WriteAreaHeader(header, newListing);
  return CarryWithProgress(backup, newListing, progress, linesDropped);
}

bool RebuildFromScan(platform::TextReader& backup, const BackupScan& scan,
                     const std::function<void()>& reopen, const AreaHeader& header,
                     platform::TextWriter& newListing, LineProgress& progress) {
  if (!scan.hasEntry) {
    backup.Close();
    WriteAreaHeader(header, newListing);
    return false;
  }
  if (ReadsBackupAgain(scan)) return RebuildListing(backup, header, newListing, progress);
  WriteAreaHeader(header, newListing);
  if (newListing.CopyFrom(backup.File(), scan.entryOffset, scan.end - scan.entryOffset)) {
    if (scan.lastLineUnended) newListing.Write("\r\n");
    // The carry shows the number of each line after the first entry; the last is what
    // stays on the screen.
    if (scan.lines > scan.entryLine) progress.Show(scan.lines);
    backup.Close();
    return true;
  }
  // The host cannot copy between these files, or a comparison that reads the listing as
  // it stands must see every byte: the same range, read and written block by block,
  // needs no line work either.
  backup.Close();
  reopen();
  backup.CopyRangeTo(newListing, scan.entryOffset, scan.end);
  if (scan.lastLineUnended) newListing.Write("\r\n");
  if (scan.lines > scan.entryLine) progress.Show(scan.lines);
  backup.Close();
  return true;
}

bool KnownFromScan(const BackupScan& scan, platform::TextReader& backup,
                   boarddata::KnownContent* known) {
  if (!scan.hasEntry || ReadsBackupAgain(scan) || !scan.headKept) return false;
  *known = {scan.head, &backup.File(), scan.end, !scan.markAtEnd, /*copiesBody=*/true};
  return true;
}

}  // namespace rebuilder
