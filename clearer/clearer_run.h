// SORVIK's run: start-up in its fixed order, then the walk over the directory table that
// backs up every listing to "<name>.old" and rewrites it from its first file-entry line
// on. The backups stay.
#pragma once

#include <cstdint>
#include <string_view>

#include "boarddata/directory_list.h"
#include "boarddata/listing_walk.h"
#include "boarddata/listing_writer.h"
#include "clearer/bios_console.h"
#include "clearer/listing_scan.h"
#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"
#include "platform/process/command_line.h"
#include "platform/process/diagnostics.h"
#include "platform/process/program.h"
#include "platform/replace/commit_batch.h"

namespace clearer {

class Clearer {
 public:
  // `output` is standard output, carried by the BIOS console writer by the time the walk
  // runs. The run's files and its diagnostics (--verbose, a dry run) come from
  // `platform`; `bounds` tell when a batch of cleared listings is committed.
  Clearer(platform::Platform& platform, const boarddata::DirectoryTable& table, TextStream& output,
          platform::BatchBounds bounds = {});

  // Walks the table from entry 1 up to entry 500 (boarddata::WalkListings). Each entry's
  // listing is test-opened, backed up, announced with "Clearing header from ...", and
  // rewritten from its backup by StripListing. The walk ends silently at the first
  // listing that cannot be opened, backed up or whose backup cannot be opened; a blank
  // name always ends it. The listing of such an entry is left as it was. Each cleared
  // listing goes to a new file beside the old one; the batch of them is committed on the
  // way, at the end, and before a run-time error leaves, so the entries before a failure
  // are done. Returns where the walk ended and what it cleared.
  boarddata::WalkResult ClearAreas();

 private:
  // The walk's pass for one listing, backed up and its backup open: the listing is
  // written anew into a new file beside it.
  boarddata::ListingDone ClearListing(boarddata::WalkListing& area);

  // On entry the backup stream has been read to its end by ScanListing, which found
  // `scan`, and the listing stream has just been begun empty. Drops every line before the first
  // file-entry line and copies that line and all after it, each ended with CR LF (the carry both
  // programs share, without per-line progress): read once, and where they need no line work the
  // lines go from file to file as they stand. On return the backup stream is closed and
  // the listing stream still open.
  void StripListing(boarddata::WalkListing& area, const ListingScan& scan);

  platform::DosFiles& files_;
  platform::Diagnostics& diagnostics_;
  const boarddata::DirectoryTable& table_;
  TextStream& output_;
  platform::TextReader backup_;    // test-opens each listing, then reads its backup
  platform::TextWriter listing_;   // writes each listing anew
  std::int64_t linesDropped_ = 0;  // before the first entry of the listing last cleared
  platform::CommitBatch batch_;
  boarddata::ListingWriter writer_;
};

// SORVIK's whole run on `platform`: the body that RunClearer and the process run.
// Returns the exit status (boarddata::WalkExitStatus).
int ClearerMain(const platform::CommandLine& commandLine, platform::Platform& platform);
// The same body committing its batches by `bounds`: the shipped program keeps the
// defaults; tests set small bounds to cut a run between many batches.
platform::ProgramBody ClearerMainCommittingBy(platform::BatchBounds bounds);

// The run through platform::RunBody: 0 when the walk ends, also early (1 for an early
// stop under --strict); the error number after the run-time error report otherwise.
int RunClearer(const platform::CommandLine& commandLine, platform::Platform& platform);

// Fixed places named in the run-time error report for failures raised here.
inline constexpr platform::ErrorPlaceInfo kCreateListingPlace{
    .place = {0x0020, 0x0010},
    .doing = "creating a listing anew",
    .fix = "make the listing's directory writable",
    .onName = true};
inline constexpr platform::ErrorPlaceInfo kReopenBackupPlace{
    .place = {0x0020, 0x0020},
    .doing = "opening a listing's backup again",
    .fix = "something else changed the listing's directory during the run",
    .onName = true};

}  // namespace clearer
