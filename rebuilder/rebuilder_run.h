// The rebuilder's run: the run state that the whole run shares (the walk over the
// directory table, the counters, the two listing streams) and its routines, which take
// no arguments and work on that state. `RunRebuilder` runs the whole program in-process:
// the board data library's start-up steps, then the main routine.
//
// The passes themselves are functions of what they read and return what they produce,
// each in the source named for it: GatherStatistics in statistics.{h,cpp},
// RebuildListing in listing_rebuild.{h,cpp}, WriteAreaHeader in line_layout.{h,cpp},
// WriteMainListing and the index lines in main_listing.{h,cpp}. The routines of the run
// state feed them from the walk and show the passes on the status box.
#pragma once

#include <array>

#include "boarddata/area_totals.h"
#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "boarddata/listing_backup.h"
#include "boarddata/listing_writer.h"
#include "platform/command_line.h"
#include "platform/commit_batch.h"
#include "platform/program.h"
#include "platform/text_file.h"

namespace rebuilder {

class RunState {
 public:
  // The walk goes from entry 1 up to at most the table's last entry.
  static constexpr int kAreaLimit = boarddata::DirectoryTable::kEntries;

  RunState(const boarddata::BoardConfig& config, const boarddata::DirectoryTable& table,
           platform::Platform& platform);

  // Draws the status box, rebuilds every listing, writes the main listing, shows the
  // totals and the closing reminder; leaves the cursor at (1,14) in red on black.
  void MainRoutine();

  // Walks the table from entry 1: backup, statistics, rebuild. Stops silently at the
  // first entry whose listing cannot be copied or whose backup cannot be opened, or
  // after entry 500. On return AreaIndex is the entry it stopped at (500 at the limit)
  // and CompletedAreas the number of entries processed to the end. Each new listing
  // goes to a new file beside the old one; the batch of them is committed on the way,
  // at the end, and before a run-time error leaves, so the entries before a failure
  // are done.
  void ProcessAreas();

  // Backup is open at the start of the current backup: names the pass on the status box
  // and puts the backup's totals into the entry's counters and the grand totals; on
  // return Backup is closed.
  void GatherStatistics();

  // Backup is open at the start of the backup and NewListing freshly created: names the
  // pass and rebuilds the listing of entry AreaIndex with its header text (AreaHdr.txt)
  // and its counters. When the entries were found the backup is to be erased once the
  // new listing is in place; otherwise, and when the old listing has bytes behind an
  // end-of-file mark, the backup stays. On return Backup is closed and NewListing still
  // open.
  void RebuildListing();

  // Writes the main directory listing anew: title, MainHdr.txt, the two-column index of
  // the completed areas, the grand totals. Nothing of it stays open.
  void WriteMainListing();

  int AreaIndex = 0;
  int CompletedAreas = 0;
  boarddata::AreaTotals Totals;  // the grand totals
  // Indexed by entry number, 1 to kAreaLimit.
  std::array<boarddata::AreaTotals, kAreaLimit + 1> AreaCounts{};
  // The lines before the first entry of the listing last rebuilt, for --verbose.
  std::int64_t LinesDropped = 0;
  platform::TextReader Backup;
  platform::TextWriter NewListing;

 private:
  // The walk itself; ProcessAreas commits around it.
  void WalkAreas();
  // The main listing's lines, into `listing`.
  void WriteMainIndex(platform::TextWriter& listing);

  const boarddata::BoardConfig& config_;
  const boarddata::DirectoryTable& table_;
  platform::Platform& platform_;
  platform::CommitBatch batch_;
  boarddata::ListingWriter writer_;
  boarddata::ListingBackup backup_;  // how the current entry's listing was backed up
  bool eraseBackup_ = false;         // the rebuild found the entries of the current entry
};

// The program's run after the console has started: ReadBoardConfig, ReadDirectoryList,
// then the main routine. A run-time error leaves by RunTimeError.
void RebuilderBody(const platform::CommandLine& commandLine, platform::Platform& platform);

// RebuilderBody through platform::RunBody: returns the exit code, having written the
// run-time error report to standard output when there was one.
int RunRebuilder(const platform::CommandLine& commandLine, platform::Platform& platform);

}  // namespace rebuilder
