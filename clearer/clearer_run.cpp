#include "clearer/clearer_run.h"

#include <memory>

#include "boarddata/backup_name.h"
#include "boarddata/board_diagnostics.h"
#include "boarddata/board_start_up.h"
#include "boarddata/entry_carry.h"
#include "boarddata/listing_backup.h"
#include "boarddata/name_clash.h"
#include "boarddata/short_text.h"
#include "clearer/clearer_places.h"

namespace clearer {

platform::PlaceTable ClearerRunPlaces() {
  static constexpr platform::ErrorPlaceInfo kPlaces[] = {kCreateListingPlace};
  return {"clearer/clearer_run", kPlaces};
}

void AddClearerPlaces(platform::ErrorPlaceRegistry& registry) {
  registry.Add(BiosConsolePlaces());
  registry.Add(ClearerRunPlaces());
}

Clearer::Clearer(platform::DosFiles& files, const boarddata::DirectoryTable& table,
                 TextStream& output, platform::BatchBounds bounds)
    : files_(files),
      table_(table),
      output_(output),
      backup_(files),
      listing_(files),
      batch_(files, bounds),
      writer_(files, batch_) {}

void Clearer::ClearAreas() {
  writer_.SetDryRun(DryRun());
  // The entries before a failure stay cleared.
  writer_.WalkThenCommit([this] { WalkAreas(); });
}

void Clearer::WalkAreas() {
  // The table's size bounds the walk, not DirCount: the blank entry behind the upload
  // entry ends a complete conference.
  while (AreaIndex < boarddata::DirectoryTable::kEntries) {
    ++AreaIndex;
    const std::string_view name = table_.DirFileName(AreaIndex).View();

    if (backup_.Open(name) != platform::DosError::None) return;
    backup_.Close();

    // A listing named twice is backed up and cleared again from what its first pass wrote.
    writer_.CommitIfPending(name);
    const boarddata::ShortText backupName = boarddata::BackupName(name);
    boarddata::ListingBackup backup = boarddata::MakeListingBackup(
        files_, name, backupName.View(),
        DryRun() ? boarddata::BackupKind::DryRun : boarddata::BackupKind::LinkWherePossible);
    if (backup.result != boarddata::CopyResult::Complete) return;

    output_.WriteLine(
        {"Clearing header from ", name, ", ", table_.DirDescription(AreaIndex).View()});

    // A kept backup is not this listing's, and a dry run makes none: the old content is
    // then read from the listing.
    if (backup_.Open(backup.kept || DryRun() ? name : backupName.View()) !=
        platform::DosError::None)
      return;
    // The listing itself is untouched until its new file is on disk and renamed over it.
    writer_.Begin(name, listing_, kCreateListingPlace, &backup, backupName.View());
    StripListing();
    writer_.Finish(listing_, {});
    ++clearedAreas_;
    // The entries of the cleared listing are those of the old one: only lines without a
    // size were dropped. Its backups stay. The old content was read whole: a listing
    // saved with Linux line ends is told here.
    if (diagnostics != nullptr) {
      boarddata::NoteLineFeeds(files_, *diagnostics, name, backup_);
      boarddata::ReportListing(files_, *diagnostics, AreaIndex, name, linesDropped_,
                               backup_.LineFeedsWithoutCr());
    }
  }
}

void Clearer::StripListing() {
  // No progress is shown: the clearer names each listing once and says nothing per line.
  boarddata::CarryFromFirstEntry(backup_, listing_, boarddata::NoLineProgress{}, &linesDropped_);
}

void ClearerMain(const platform::CommandLine& commandLine, platform::Platform& platform) {
  AddClearerPlaces(platform.diagnostics.places);
  boarddata::NoteParameters(commandLine, platform.diagnostics);
  // 1. Standard output is bound to the screen through the console library.
  TextStream output;
  BindToConsole(output, platform.console);

  // 2. and 3. The board data library's start-up steps; what they write goes through the
  // console library.
  boarddata::BoardData board =
      boarddata::StartUpBoard(commandLine, platform.files, platform.console, &platform.diagnostics,
                              platform.lockWait, platform.identity);
  boarddata::NoteDirectoryListLineFeeds(platform.files, platform.diagnostics,
                                        board.config->DirListPath.View(), board.table->LineFeeds(),
                                        board.table->DirCount() - 1);
  boarddata::CheckNameClashes(platform.files, *board.table, std::nullopt, platform.diagnostics);

  // 4. From here on standard output is carried by the BIOS console writer.
  BiosPort bios(platform.bios);
  BiosConsole writer(bios, platform.environment, platform.standardOutput, output);
  writer.InstallBiosConsole();

  // 5. The walk; an early end is a normal end.
  // What interrupted runs left beside the listings goes first, also beside those the walk
  // will not reach, and beside the main listing: it is TALVEN's, but a killed TALVEN may
  // have left its new file, or a rewrite in place half done, there.
  // A dry run tells what it would remove or finish.
  if (platform.diagnostics.dryRun) platform.diagnostics.Plan(boarddata::kDryRunPlanHead);
  boarddata::CleanUpAfterInterruptedRuns(platform.files, *board.table,
                                         board.config->MainListPath.View(), platform.diagnostics,
                                         boarddata::CleanUpPlan(platform.diagnostics));
  auto clearer =
      std::make_unique<Clearer>(platform.files, *board.table, output, platform.batchBounds);
  clearer->AreaIndex = 0;
  clearer->diagnostics = &platform.diagnostics;
  clearer->ClearAreas();
  boarddata::ReportWalkEnd(platform.files, platform.diagnostics, clearer->AreaIndex,
                           clearer->ClearedAreas(),
                           board.table->DirFileName(clearer->AreaIndex).View(),
                           /*rebuilder=*/false);
  boarddata::ReportSummary(platform.diagnostics, /*rebuilder=*/false);

  // Standard output is closed at the end of the program: nothing is waiting, since
  // every output statement flushes.
  output.Close();
  board.lock.Release(platform.files);
}

int RunClearer(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return platform::RunBody(ClearerMain, commandLine, platform);
}

}  // namespace clearer
