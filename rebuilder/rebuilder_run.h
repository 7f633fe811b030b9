// The rebuilder's run: the run state that the whole run shares (the entry being worked
// on, the counters, the two listing streams, the current line) and its routines, which
// take no arguments and work on that state. `RunRebuilder` runs the whole program
// in-process: the board data library's start-up steps, then the main routine.
//
// The routines live in the sources named for what they do: ProcessAreas and the main
// routine in rebuilder_run.cpp, GatherStatistics in statistics.cpp, RebuildListing in
// listing_rebuild.cpp, WriteAreaHeader in line_layout.cpp, WriteMainListing in
// main_listing.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "boarddata/listing_line.h"
#include "boarddata/short_text.h"
#include "platform/command_line.h"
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
  // and CompletedAreas the number of entries processed to the end.
  void ProcessAreas();

  // Backup is open at the start of the current backup: counts its file entries and sums
  // their sizes into the entry's counters and the grand totals; on return Backup is
  // closed.
  void GatherStatistics();

  // Backup is open at the start of the backup and NewListing freshly created: writes the
  // header block, then the backup's lines from its first file entry on. When the entries
  // were found the new listing is brought to disk and then the backup erased; otherwise
  // the backup stays. On return Backup is closed and NewListing still open.
  void RebuildListing();

  // Appends the area header block of entry AreaIndex to NewListing.
  void WriteAreaHeader();

  // Writes the main directory listing anew: title, MainHdr.txt, the two-column index of
  // the completed areas, the grand totals. Nothing of it stays open.
  void WriteMainListing();

  // The backup's name: the entry's listing name followed by ".old".
  boarddata::ShortText BackupName(int entry) const;

  int AreaIndex = 0;
  int CompletedAreas = 0;
  // Kept exactly in 64 bits: sums past the 32-bit range are counted and shown as they are.
  std::int64_t TotalByteCount = 0;
  std::int64_t TotalFileCount = 0;
  // Indexed by entry number, 1 to kAreaLimit.
  std::array<std::int64_t, kAreaLimit + 1> AreaFileCount{};
  std::array<std::int64_t, kAreaLimit + 1> AreaByteCount{};
  platform::TextReader Backup;
  platform::TextWriter NewListing;
  // The line being worked on, its first 80 characters where the reader holds them: valid
  // until Backup's next call, which is all the passes need, and no copy per line.
  std::string_view Line;
  std::int64_t LineCounter = 0;

 private:
  const boarddata::BoardConfig& config_;
  const boarddata::DirectoryTable& table_;
  platform::Platform& platform_;
};

// The program's run after the console has started: ReadBoardConfig, ReadDirectoryList,
// then the main routine. A run-time error leaves by RunTimeError.
void RebuilderBody(const platform::CommandLine& commandLine, platform::Platform& platform);

// RebuilderBody through platform::RunBody: returns the exit code, having written the
// run-time error report to standard output when there was one.
int RunRebuilder(const platform::CommandLine& commandLine, platform::Platform& platform);

}  // namespace rebuilder
