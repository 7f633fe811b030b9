// The walk both programs make over the directory table: from entry 1 up to at most the
// table's last entry, each listing backed up to "<listing>.old", named on the program's
// screen and written anew by the program's pass from its old content. The walk ends at
// the first listing that cannot be backed up or whose old content cannot be opened; the
// blank names behind the upload entry end it there at the latest. The listing it stops
// at is left as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "boarddata/area_totals.h"
#include "boarddata/directory_list.h"
#include "boarddata/listing_backup.h"
#include "boarddata/listing_writer.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"
#include "platform/process/diagnostics.h"

namespace boarddata {

// Why the walk ended.
enum class WalkStop : std::uint8_t {
  TableEnd,          // the table's last entry was processed to the end
  ListingNotOpened,  // the listing could not be opened for reading (the test-open)
  BackupNotMade,     // MakeListingBackup gave another result than Complete
  BackupNotOpened,   // the old content could not be opened for reading
};

// One listing of the walk, handed to the pass once it is backed up and its old content
// is open at its start.
struct WalkListing {
  int area = 0;                 // the entry, 1 to DirectoryTable::kEntries
  std::string_view listing;     // the listing's DOS name
  std::string_view backupName;  // "<listing>.old"
  // The DOS name the old content is read from: the backup, or the listing itself where
  // the backup is kept from an earlier run (`backup.kept`) or a dry run makes none.
  std::string_view oldContent;
  bool fromListing = false;        // `oldContent` is the listing's own (OpenOldContent)
  ListingBackup& backup;           // how the listing was backed up
  platform::TextReader& oldLines;  // open at the start of `oldContent`
};

// What the pass made of one listing, for the line --verbose writes and the totals.
struct ListingDone {
  AreaTotals totals;  // the listing's entries and bytes, where the pass counted them
  std::int64_t linesDropped = 0;
  bool backupKept = true;  // the backup stays once the new listing is in place
  std::int64_t lineFeeds = 0;
};

// Where the walk ended, why, and what it completed.
struct WalkResult {
  int stoppedAt = 0;  // the entry it stopped at; the table's last when that was done
  WalkStop stop = WalkStop::TableEnd;
  CopyResult backupResult = CopyResult::Complete;  // for BackupNotMade
  std::string_view listing;                        // the name of entry `stoppedAt`
  int completed = 0;                               // the entries processed to the end
  AreaTotals totals;                               // over the completed entries' passes
  // The walk stopped at a listing that names a file, before the table's end: it did
  // not do all it was asked to.
  bool StoppedEarly() const;
};

struct ListingPass {
  // The listing is backed up: the program names it (the status box, standard output).
  std::function<void(int area, std::string_view listing)> announce;
  // Writes the listing anew from `listing.oldLines` (ListingWriter::Begin and Finish); on
  // return the old content is closed. A failure raises the run-time error.
  std::function<ListingDone(WalkListing& listing)> write;
};

struct WalkOptions {
  // Each listing must open for reading, or the walk ends there (ListingNotOpened), as if
  // it were opened before its backup: one the backup opened for reading and writing does;
  // where the backup did not open it, it is opened for reading on the old-content stream
  // and closed again, and a link the rule refused at its name is raised only when it
  // opens.
  bool testOpenFirst = false;
};

// Walks `table` from entry 1 with `pass` for each listing, through
// `writer.WalkThenCommit`: the listings before a run-time error stay done. A listing
// named twice is committed before its second backup, so that pass reads what the first
// wrote. `oldLines` is the stream the old contents are read by. Each completed listing
// is told to `diagnostics` (ReportListing); a dry run (`diagnostics.dryRun`) backs
// nothing up and reads each old content from the listing itself.
WalkResult WalkListings(platform::DosFiles& files, const DirectoryTable& table,
                        ListingWriter& writer, platform::Diagnostics& diagnostics,
                        platform::TextReader& oldLines, const ListingPass& pass,
                        WalkOptions options = {});

// The exit status of a run whose walk ended as `walk`, when nothing else went wrong: for
// scheduled jobs, a walk that stopped early ends a run under --strict with
// platform::kExitStoppedEarly; otherwise, as the DOS programs did, with success.
int WalkExitStatus(const WalkResult& walk, const platform::Diagnostics& diagnostics);

}  // namespace boarddata
