// The rebuilder's run: the run state that the whole run shares (where the walk over the
// directory table is, the counters, the two listing streams) and its routines, which
// work on that state. `RunRebuilder` runs the whole program in-process:
// the board data library's start-up steps, then the main routine.
//
// The passes themselves are functions of what they read and return what they produce,
// each in the source named for it: ScanBackup in statistics.{h,cpp}, RebuildFromScan
// and RebuildListing in listing_rebuild.{h,cpp}, WriteAreaHeader in line_layout.{h,cpp},
// WriteMainListing and the index lines in main_listing.{h,cpp}. The routines of the run
// state feed them from the walk (boarddata/listing_walk.h) and show the passes on the
// status box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "boarddata/area_totals.h"
#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "boarddata/listing_walk.h"
#include "boarddata/listing_writer.h"
#include "platform/dosfs/text_file.h"
#include "platform/process/command_line.h"
#include "platform/process/program.h"
#include "platform/replace/commit_batch.h"
#include "rebuilder/statistics.h"

namespace rebuilder {

class RunState {
 public:
  // `bounds` tell when a batch of rebuilt listings is committed.
  RunState(const boarddata::BoardConfig& config, const boarddata::DirectoryTable& table,
           platform::Platform& platform, platform::BatchBounds bounds = {});

  // Draws the status box, rebuilds every listing, writes the main listing, shows the
  // totals and the closing reminder; leaves the cursor at (1,14) in red on black. Returns
  // where the walk over the table ended and what it completed.
  const boarddata::WalkResult& MainRoutine();

 private:
  // Walks the table from entry 1 (boarddata::WalkListings): backup, statistics, rebuild.
  // Stops silently at the first entry whose listing cannot be backed up or whose backup
  // cannot be opened, or after entry 500. Each new listing goes to a new file beside the
  // old one; the batch of them is committed on the way, at the end, and before a
  // run-time error leaves, so the entries before a failure are done.
  void ProcessAreas();

  // The walk's pass for one listing, backed up and its backup open: the statistics, then
  // the rebuild into a new file beside the listing. The backup is read once; only lines
  // that cannot be taken as they stand are read a second time (ReadsBackupAgain).
  boarddata::ListingDone RebuildArea(boarddata::WalkListing& area);

  // The backup is open at its start: names the pass on the status box and scans the
  // backup (ScanBackup) into the area's counters; the backup stays open at its end.
  void CountArea();

  // Opens the backup again at its start, by the name it pinned (a link renamed over it
  // since is not followed); raises the run-time error when it cannot.
  void ReopenBackup(boarddata::WalkListing& area);

  // The new listing is freshly begun, the backup open as RebuildFromScan takes it: names
  // the pass and writes the header block and the lines from the first entry on. When
  // the entries were found the backup is to be erased once the new listing is in place;
  // otherwise, and when the old listing has bytes behind an end-of-file mark, the backup
  // stays. The backup is closed and the new listing still open.
  void WriteArea(boarddata::WalkListing& area);

  // The area header text for the header of `listing`. It is read once per run and its
  // lines kept in areaHeaderLines_, so that each listing's header gets the same bytes
  // without opening it again: then the result is nullptr (also when it did not open,
  // with areaHeaderLines_ empty, and where it was looked for said as NoteHeaderText says
  // it). A text too long to keep is opened in `streamed` for each listing, as it was
  // before, and `streamed` is the result (or nullptr when it did not open). `readNow`
  // tells that the kept lines were read by this call.
  platform::TextReader* AreaHeaderText(std::string_view listing, platform::TextReader& streamed,
                                       bool& readNow);

  // Writes the main directory listing anew: title, MainHdr.txt, the two-column index of
  // the completed areas, the grand totals. Nothing of it stays open.
  void ReplaceMainListing();
  // The main listing's lines, into `listing`.
  void WriteMainIndex(platform::TextWriter& listing);

  const boarddata::BoardConfig& config_;
  const boarddata::DirectoryTable& table_;
  platform::Platform& platform_;
  platform::CommitBatch batch_;
  boarddata::ListingWriter writer_;
  platform::TextReader backup_;      // reads the current area's backup
  platform::TextWriter newListing_;  // writes the current area's listing anew
  // What the statistics pass found in the current area's backup: its counters, the lines
  // before its first entry (for --verbose) and where its lines to carry stand.
  BackupScan scan_;
  bool eraseBackup_ = false;  // the rebuild found the entries of the current area
  // How far the area header text has been read (AreaHeaderText).
  enum class HeaderTextState { Unread, Missing, Kept, Streamed };
  HeaderTextState areaHeaderState_ = HeaderTextState::Unread;
  std::string areaHeaderLines_;            // its lines as every area header writes them
  platform::TextReader areaHeaderReader_;  // read it; counts its line feeds
  // Where the walk is (the area, the areas completed) and the grand totals.
  boarddata::WalkResult walk_;
};

// The program's run after the console has started: ReadBoardConfig, ReadDirectoryList,
// then the main routine. Returns the exit status (boarddata::WalkExitStatus); a run-time
// error leaves by RunTimeError.
int RebuilderBody(const platform::CommandLine& commandLine, platform::Platform& platform);
// The same body committing its batches by `bounds`: the shipped program keeps the
// defaults; tests set small bounds to cut a run between many batches.
platform::ProgramBody RebuilderBodyCommittingBy(platform::BatchBounds bounds);

// RebuilderBody through platform::RunBody: returns the exit code, having written the
// run-time error report to standard output when there was one.
int RunRebuilder(const platform::CommandLine& commandLine, platform::Platform& platform);

}  // namespace rebuilder
