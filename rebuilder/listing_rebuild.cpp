// The second pass over a backup: RunState::RebuildListing.
#include "boarddata/listing_line.h"
#include "platform/dos_error.h"
#include "rebuilder/rebuilder_run.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

namespace {

constexpr platform::ErrorPlace kEraseBackupPlace{0x0012, 0x0010};

}  // namespace

void RunState::RebuildListing() {
  platform::Console& console = platform_.console;
  LineCounter = 0;
  ShowPassStart(console, kWritingLineStart, kCreatingNewDirFile);
  WriteAreaHeader();

  // Whatever stands before the first file entry (an older header, a banner) is dropped.
  for (;;) {
    ++LineCounter;
    if (Backup.AtEnd()) {
      // No file entry at all: the listing keeps its header block alone and the backup
      // stays on disk, the only copy of the old lines.
      Backup.Close();
      return;
    }
    Line = Backup.ReadLineHead(boarddata::kListingLineCapacity);
    if (boarddata::StartsFileEntries(Line)) break;
    Backup.SkipRestOfLine();
  }

  // From the first file entry on every line goes over whole: the test looks at its first
  // 80 characters, the rest of a longer line is streamed behind them.
  LineProgress progress(console, kWritingLine);
  for (;;) {
    NewListing.Write(Line);
    Backup.CopyRestOfLine(NewListing);
    NewListing.WriteLine("");
    if (Backup.AtEnd()) break;
    ++LineCounter;
    progress.Show(LineCounter);
    Line = Backup.ReadLineHead(boarddata::kListingLineCapacity);
  }
  Backup.Close();

  // The backup is the only complete copy until the new listing is on disk.
  NewListing.Commit();
  platform::CheckDos(platform_.files.Erase(BackupName(AreaIndex).View()), kEraseBackupPlace);
}

}  // namespace rebuilder
