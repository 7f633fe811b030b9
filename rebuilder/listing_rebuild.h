// The rebuild of one listing: a fresh area header block, then the old lines from the
// first file entry on.
#pragma once

#include <functional>

#include "boarddata/listing_writer.h"
#include "platform/dosfs/text_file.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/statistics.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

// Writes the header block of `header` into `newListing`, then carries `backup` from its
// first file entry on (whatever stands before it, an older header or a banner, is
// dropped), showing each carried line's number after the first on `progress`, at most
// about once a frame, the last one always (PacedLineProgress). True when
// `backup` held a file entry; otherwise the new listing holds the header block alone.
// `backup` is read to its end and closed; `newListing` stays open and is not brought to
// disk. `linesDropped`, when given, is set to the number of lines before the first entry.
bool RebuildListing(platform::TextReader& backup, const AreaHeader& header,
                    platform::TextWriter& newListing, LineProgress& progress,
                    std::int64_t* linesDropped = nullptr);

// True when the rebuild from `scan` reads its backup a second time, line by line: it has
// a file entry, but the lines from there cannot be taken as they stand.
inline bool ReadsBackupAgain(const BackupScan& scan) {
  return scan.hasEntry && !scan.TakenAsItStands();
}

// The rebuild from the statistics pass's `scan` of `backup`. With ReadsBackupAgain the
// caller has opened `backup` again at its start, and RebuildListing carries it; otherwise
// `backup` is still open where the pass left it. Without a file entry only the header
// block is written. When the lines from the first entry on can be taken as they stand
// they are copied file to file behind the header block (TextWriter::CopyFrom), and
// `progress` shows the last line's number once; when the host refuses that copy,
// `backup` is closed, `reopen` opens it again at its start (raising the run-time error
// when it cannot) and it is carried line by line. True when there was a file entry.
// `backup` is closed in every case.
bool RebuildFromScan(platform::TextReader& backup, const BackupScan& scan,
                     const std::function<void()>& reopen, const AreaHeader& header,
                     platform::TextWriter& newListing, LineProgress& progress);

// What the listing holds, told by the statistics pass `scan` over `backup`, its backup
// (a second name of the listing's file, or a copy just made of it): where the rebuild
// copies the lines from the first entry on as they stand and the bytes before that entry
// were kept, the listing is those bytes followed by the backup's range that the rebuild
// copies, and `known` says so. False where the scan cannot tell.
bool KnownFromScan(const BackupScan& scan, platform::TextReader& backup,
                   boarddata::KnownContent* known);

}  // namespace rebuilder
