#include "boarddata/listing_walk.h"

#include "boarddata/backup_name.h"
#include "boarddata/board_diagnostics.h"
#include "boarddata/short_text.h"
#include "platform/dosfs/dos_path.h"
#include "platform/process/exit_status.h"

namespace boarddata {

bool WalkResult::StoppedEarly() const {
  return stop != WalkStop::TableEnd && !platform::CutDosName(listing).empty();
}

namespace {

void Walk(platform::DosFiles& files, const DirectoryTable& table, ListingWriter& writer,
          platform::Diagnostics& diagnostics, platform::TextReader& oldLines,
          const ListingPass& pass, WalkOptions options, WalkResult& result) {
  const bool dryRun = diagnostics.dryRun;
  // The table's size bounds the walk, not DirCount: the blank entry behind the upload
  // entry ends a complete conference.
  while (result.stoppedAt < DirectoryTable::kEntries) {
    const int area = ++result.stoppedAt;
    const std::string_view name = table.DirFileName(area).View();
    result.listing = name;
    // A listing named twice is backed up and written again from what its first pass wrote.
    writer.CommitIfPending(name);
    const ShortText backupName = BackupName(name);
    platform::RefusedLink refused;
    ListingBackup backup = MakeListingBackup(
        files, name, backupName.View(), dryRun ? BackupKind::DryRun : BackupKind::LinkWherePossible,
        options.testOpenFirst ? &refused : nullptr);
    // A listing the backup opened for reading and writing opens for reading: the test
    // open is needed only where the backup did not open it (and so changed nothing).
    if (options.testOpenFirst &&
        (backup.result == CopyResult::SourceNotOpened || backup.result == CopyResult::SameName)) {
      const platform::FailureContext backedUp = files.Failure();
      if (oldLines.Open(name) != platform::DosError::None) {
        result.stop = WalkStop::ListingNotOpened;
        return;
      }
      oldLines.Close();
      // What the backup met is what is told, as when the test open came first.
      files.Failure() = backedUp;
      if (!refused.link.empty()) platform::RaiseRefusedLink(files.Failure(), refused);
    }
    if (backup.result != CopyResult::Complete) {
      result.stop = WalkStop::BackupNotMade;
      result.backupResult = backup.result;
      return;
    }
    pass.announce(area, name);
    // A kept backup is not this listing's, and a dry run makes none: the old content is
    // then read from the listing, by the name the backup pinned (a link renamed over it
    // since is not followed).
    const bool fromListing = backup.kept || dryRun;
    const std::string_view oldContent = fromListing ? name : backupName.View();
    if (OpenOldContent(files, backup, oldLines, oldContent, fromListing) !=
        platform::DosError::None) {
      result.stop = WalkStop::BackupNotOpened;
      return;
    }
    WalkListing listing{area, name, backupName.View(), oldContent, fromListing, backup, oldLines};
    const ListingDone done = pass.write(listing);
    ++result.completed;
    result.totals += done.totals;
    // The backup goes when the batch is committed, so whether it stays is told as decided.
    ReportListing(diagnostics, area, name, done.totals.fileCount, done.totals.byteCount,
                  done.linesDropped, done.backupKept, done.lineFeeds);
  }
  result.stop = WalkStop::TableEnd;
}

}  // namespace

WalkResult WalkListings(platform::DosFiles& files, const DirectoryTable& table,
                        ListingWriter& writer, platform::Diagnostics& diagnostics,
                        platform::TextReader& oldLines, const ListingPass& pass,
                        WalkOptions options) {
  WalkResult result;
  // The listings before a failure stay done.
  writer.WalkThenCommit(
      [&] { Walk(files, table, writer, diagnostics, oldLines, pass, options, result); });
  return result;
}

int WalkExitStatus(const WalkResult& walk, const platform::Diagnostics& diagnostics) {
  return diagnostics.strict && walk.StoppedEarly() ? platform::kExitStoppedEarly
                                                   : platform::kExitSuccess;
}

}  // namespace boarddata
