// SORVIK's run: start-up in its fixed order, then the walk over the directory table that
// backs up every listing to "<name>.old" and rewrites it from its first file-entry line
// on. The backups stay.
#pragma once

#include <cstdint>
#include <string_view>

#include "boarddata/directory_list.h"
#include "boarddata/listing_writer.h"
#include "clearer/bios_console.h"
#include "platform/command_line.h"
#include "platform/commit_batch.h"
#include "platform/diagnostics.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/program.h"
#include "platform/text_file.h"

namespace clearer {

class Clearer {
 public:
  // `output` is standard output, carried by the BIOS console writer by the time the walk
  // runs; `bounds` tell when a batch of cleared listings is committed.
  Clearer(platform::DosFiles& files, const boarddata::DirectoryTable& table, TextStream& output,
          platform::BatchBounds bounds = {});

  // Walks the table from entry AreaIndex + 1 up to entry 500. Each entry's listing is
  // test-opened, copied to its backup, announced with "Clearing header from ...",
  // and rewritten from its backup by StripListing. The walk ends silently at the first
  // listing that cannot be opened, copied or whose backup cannot be opened; a blank name
  // always ends it. The listing of such an entry is left as it was. Each cleared listing
  // goes to a new file beside the old one; the batch of them is committed on the way, at
  // the end, and before a run-time error leaves, so the entries before a failure are
  // done.
  void ClearAreas();

  // On entry the backup stream is open at the start of the backup and the listing stream
  // has just been created empty. Drops every line before the first file-entry line and
  // copies that line and all after it, each ended with CR LF (the carry both programs
  // share, without per-line progress). On return the backup stream is closed and the
  // listing stream still open.
  void StripListing();

  std::int16_t AreaIndex = 0;  // the entry being processed; 0 before the first pass
  // Where each cleared listing is reported (--verbose), and whether the run is a dry run
  // (nothing written; each listing then goes into the plan); none: nowhere, a real run.
  platform::Diagnostics* diagnostics = nullptr;
  // The listings this walk cleared to the end.
  int ClearedAreas() const { return clearedAreas_; }

 private:
  void WalkAreas();
  bool DryRun() const { return diagnostics != nullptr && diagnostics->dryRun; }

  platform::DosFiles& files_;
  const boarddata::DirectoryTable& table_;
  TextStream& output_;
  platform::TextReader backup_;   // test-opens each listing, then reads its backup
  platform::TextWriter listing_;  // writes each listing anew
  int clearedAreas_ = 0;
  std::int64_t linesDropped_ = 0;  // before the first entry of the listing last cleared
  platform::CommitBatch batch_;
  boarddata::ListingWriter writer_;
};

// SORVIK's whole run on `platform`: the body that RunClearer and the process run.
void ClearerMain(const platform::CommandLine& commandLine, platform::Platform& platform);

// The run through platform::RunBody: 0 when the walk ends, also early; the error number
// after the run-time error report otherwise.
int RunClearer(const platform::CommandLine& commandLine, platform::Platform& platform);

// Fixed places named in the run-time error report for failures raised here.
inline constexpr platform::ErrorPlaceInfo kCreateListingPlace{
    .place = {0x0020, 0x0010},
    .doing = "creating a listing anew",
    .fix = "make the listing's directory writable",
    .onName = true};

}  // namespace clearer
