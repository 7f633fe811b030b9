#include "clearer/clearer_run.h"

#include <memory>

#include "boarddata/board_diagnostics.h"
#include "boarddata/board_start_up.h"
#include "boarddata/entry_carry.h"
#include "boarddata/name_clash.h"
#include "boarddata/short_text.h"
#include "clearer/clearer_places.h"
#include "clearer/listing_scan.h"

namespace clearer {

platform::PlaceTable ClearerRunPlaces() {
  static constexpr platform::ErrorPlaceInfo kPlaces[] = {kCreateListingPlace, kReopenBackupPlace};
  return {"clearer/clearer_run", kPlaces};
}

void AddClearerPlaces(platform::ErrorPlaceRegistry& registry) {
  registry.Add(BiosConsolePlaces());
  registry.Add(ClearerRunPlaces());
}

Clearer::Clearer(platform::Platform& platform, const boarddata::DirectoryTable& table,
                 TextStream& output, platform::BatchBounds bounds)
    : files_(platform.files),
      diagnostics_(platform.diagnostics),
      table_(table),
      output_(output),
      backup_(platform.files),
      listing_(platform.files),
      batch_(platform.files, bounds),
      writer_(platform.files, batch_) {}

boarddata::WalkResult Clearer::ClearAreas() {
  writer_.SetDryRun(diagnostics_.dryRun);
  const boarddata::ListingPass pass{
      [this](int area, std::string_view listing) {
        output_.WriteLine(
            {"Clearing header from ", listing, ", ", table_.DirDescription(area).View()});
      },
      [this](boarddata::WalkListing& area) { return ClearListing(area); }};
  return boarddata::WalkListings(files_, table_, writer_, diagnostics_, backup_, pass,
                                 {.testOpenFirst = true});
}

boarddata::ListingDone Clearer::ClearListing(boarddata::WalkListing& area) {
  // No progress is shown: the clearer names each listing once and says nothing per line.
  const ListingScan scan = ScanListing(backup_);
  // Where the lines go over as they stand from the backup, which is what the listing
  // holds, whether the new content is the listing's is told without reading it again.
  boarddata::KnownContent known;
  const bool knows =
      !area.fromListing && !area.backup.kept && scan.CopiedAsTheyStand() && scan.headKept;
  if (knows) known = {scan.head, &backup_.File(), scan.end, !scan.markAtEnd, /*copiesBody=*/true};
  // The listing itself is untouched until its new file is on disk and renamed over it.
  writer_.Begin(area.listing, listing_, kCreateListingPlace, &area.backup, area.backupName,
                knows ? &known : nullptr);
  StripListing(area, scan);
  writer_.Finish(listing_, {});
  // The old content was read whole: a listing saved with Linux line ends is told here.
  boarddata::NoteLineFeeds(files_, diagnostics_, area.listing, backup_);
  // The entries of the cleared listing are those of the old one: only lines without a
  // size were dropped. Counting reads the listing once more: only --verbose and a dry
  // run pay for it. Its backups stay.
  const boarddata::AreaTotals totals = diagnostics_.verbose || diagnostics_.dryRun
                                           ? boarddata::CountEntries(files_, area.listing)
                                           : boarddata::AreaTotals{};
  return {totals, linesDropped_, /*backupKept=*/true, backup_.LineFeedsWithoutCr()};
}

void Clearer::StripListing(boarddata::WalkListing& area, const ListingScan& scan) {
  linesDropped_ = scan.linesDropped;
  if (!scan.hasEntry) {
    backup_.Close();
    return;
  }
  auto readAgain = [&] {
    backup_.Close();
    platform::CheckDos(
        boarddata::OpenOldContent(files_, area.backup, backup_, area.oldContent, area.fromListing),
        kReopenBackupPlace);
  };
  // A line that needs its end, or line feeds without a CR (whose note counts the lines
  // read): carried line by line, read again from the start.
  if (!scan.CopiedAsTheyStand()) {
    readAgain();
    boarddata::CarryFromFirstEntry(backup_, listing_, boarddata::NoLineProgress{}, &linesDropped_);
    return;
  }
  // The lines go over as they stand, from file to file. The entry's head is written
  // first, so that a comparison with the listing as it stands sees where they differ.
  listing_.Write(scan.entryHead);
  const std::uint64_t from = scan.entryOffset + scan.entryHead.size();
  if (!listing_.CopyFrom(backup_.File(), from, scan.end - from)) {
    // The host cannot copy between these files, or the comparison must see every byte
    // (a rerun): the same range, read and written block by block.
    readAgain();
    backup_.CopyRangeTo(listing_, from, scan.end);
  }
  if (scan.lastLineUnended) listing_.Write("\r\n");
  backup_.Close();
}

namespace {

int ClearBoard(const platform::CommandLine& commandLine, platform::Platform& platform,
               platform::BatchBounds bounds) {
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
  auto clearer = std::make_unique<Clearer>(platform, *board.table, output, bounds);
  const boarddata::WalkResult walk = clearer->ClearAreas();
  boarddata::ReportWalkEnd(platform.files, platform.diagnostics, walk, /*rebuilder=*/false);
  boarddata::ReportSummary(platform.diagnostics, walk, /*rebuilder=*/false);

  // Standard output is closed at the end of the program: nothing is waiting, since
  // every output statement flushes.
  output.Close();
  board.lock.Release(platform.files);
  return boarddata::WalkExitStatus(walk, platform.diagnostics);
}

}  // namespace

int ClearerMain(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return ClearBoard(commandLine, platform, {});
}

platform::ProgramBody ClearerMainCommittingBy(platform::BatchBounds bounds) {
  return [bounds](const platform::CommandLine& commandLine, platform::Platform& platform) {
    return ClearBoard(commandLine, platform, bounds);
  };
}

int RunClearer(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return platform::RunBody(ClearerMain, commandLine, platform);
}

}  // namespace clearer
