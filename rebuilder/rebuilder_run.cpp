#include "rebuilder/rebuilder_run.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boarddata/backup_name.h"
#include "boarddata/board_diagnostics.h"
#include "boarddata/board_start_up.h"
#include "boarddata/name_clash.h"
#include "boarddata/text_utils.h"
#include "platform/dos_error.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/listing_rebuild.h"
#include "rebuilder/main_listing.h"
#include "rebuilder/rebuilder_places.h"
#include "rebuilder/statistics.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

namespace {

constexpr platform::ErrorPlaceInfo kReopenBackupPlace{
    .place = {0x0010, 0x0010},
    .doing = "opening a listing's backup again",
    .fix = "something else changed the listing's directory during the run",
    .onName = true};
constexpr platform::ErrorPlaceInfo kCreateListingPlace{
    .place = {0x0010, 0x0020},
    .doing = "creating a listing anew",
    .fix = "make the listing's directory writable",
    .onName = true};
constexpr platform::ErrorPlaceInfo kCreateMainListingPlace{
    .place = {0x0014, 0x0010},
    .doing = "creating the main directory listing (line 30 of the conference record)",
    .fix = "fix line 30 of the conference record or create its directory",
    .onName = true};
constexpr platform::ErrorPlaceInfo kPlaces[] = {kReopenBackupPlace, kCreateListingPlace,
                                                kCreateMainListingPlace};

constexpr std::string_view kAreaHeaderText = "AreaHdr.txt";
constexpr std::string_view kMainHeaderText = "MainHdr.txt";

}  // namespace

void AddRebuilderPlaces(platform::ErrorPlaceRegistry& registry) {
  registry.Add(platform::PlaceTable{"rebuilder/rebuilder_run", kPlaces});
}

RunState::RunState(const boarddata::BoardConfig& config, const boarddata::DirectoryTable& table,
                   platform::Platform& platform)
    : Backup(platform.files),
      NewListing(platform.files),
      config_(config),
      table_(table),
      platform_(platform),
      batch_(platform.files, platform.batchBounds),
      writer_(platform.files, batch_) {
  writer_.SetDryRun(platform.diagnostics.dryRun);
}

void RunState::MainRoutine() {
  platform::Console& console = platform_.console;
  console.TextColor(kBoxForeground);
  console.TextBackground(kBoxBackground);
  console.WriteLine(kStatusTopBorder.View());
  console.WriteLine(kStatusTitleLine.View());
  console.WriteLine(kStatusSeparator.View());
  // A long conference name runs past column 80 and pushes the rest of the box down; the
  // rows written later by position stay where they are.
  ShowBoxRow(console, kConferenceRow, kProcessingText, config_.ConfName.View(), kConferenceSuffix);
  for (int row = 0; row < 4; ++row) console.WriteLine(kStatusBlankLine.View());
  console.WriteLine(kStatusBottomBorder.View());

  Totals = {};
  AreaIndex = 0;
  CompletedAreas = 0;
  // What interrupted runs left beside the listings goes first, also beside those the
  // walk will not reach. A dry run tells what it would remove or finish.
  boarddata::CleanUpAfterInterruptedRuns(platform_.files, table_, config_.MainListPath.View(),
                                         platform_.diagnostics,
                                         boarddata::CleanUpPlan(platform_.diagnostics));
  ProcessAreas();
  boarddata::ReportWalkEnd(platform_.files, platform_.diagnostics, AreaIndex, CompletedAreas,
                           table_.DirFileName(AreaIndex).View(), /*rebuilder=*/true);
  WriteMainListing();

  ShowBoxRow(console, kAreaRow, kTotalBytesText, boarddata::LongToText(Totals.byteCount).View());
  ShowBoxRow(console, kProgressRow, kTotalFilesText,
             boarddata::LongToText(Totals.fileCount).View());
  console.GoToXY(1, kReminderRow);
  console.TextBackground(kReminderBackground);
  console.TextColor(kReminderForeground);
  console.WriteLine(kReminderText);
  console.GoToXY(1, kFinalCursorRow);
}

void RunState::ProcessAreas() {
  // The entries before a failure stay done.
  writer_.WalkThenCommit([this] { WalkAreas(); });
}

void RunState::WalkAreas() {
  platform::Console& console = platform_.console;
  while (AreaIndex < kAreaLimit) {
    ++AreaIndex;
    const std::string_view listingName = table_.DirFileName(AreaIndex).View();
    const boarddata::ShortText backupName = boarddata::BackupName(listingName);
    // A listing named twice is backed up and rebuilt again from what its first pass wrote.
    writer_.CommitIfPending(listingName);
    // A listing that cannot be backed up ends the walk: the blank names behind the
    // upload entry end it there at the latest. The listing is left as it is.
    const bool dryRun = platform_.diagnostics.dryRun;
    backup_ = boarddata::MakeListingBackup(
        platform_.files, listingName, backupName.View(),
        dryRun ? boarddata::BackupKind::DryRun : boarddata::BackupKind::LinkWherePossible);
    if (backup_.result != boarddata::CopyResult::Complete) return;

    ShowBoxRow(console, kAreaRow, kWorkingOnText, listingName, ", ",
               table_.DirDescription(AreaIndex).View());
    // A kept backup is not this listing's, and a dry run makes none: the old content is
    // then read from the listing.
    const std::string_view oldContent = backup_.kept || dryRun ? listingName : backupName.View();
    if (Backup.Open(oldContent) != platform::DosError::None) return;
    GatherStatistics();
    // Read whole once: a listing saved with Linux line ends is told here.
    const std::int64_t lineFeeds = Backup.LineFeedsWithoutCr();
    boarddata::NoteLineFeeds(platform_.files, platform_.diagnostics, listingName, Backup);

    // From here on every failure is a run-time error; the listing itself is untouched
    // until its new file is complete on disk and renamed over it.
    platform::CheckDos(Backup.Open(oldContent), kReopenBackupPlace);
    writer_.Begin(listingName, NewListing, kCreateListingPlace, &backup_, backupName.View());
    RebuildListing();
    writer_.Finish(NewListing, eraseBackup_ ? backup_.backupPath : std::string());
    ++CompletedAreas;
    // The backup goes when the batch is committed, so whether it stays is told as decided.
    boarddata::ReportListing(platform_.diagnostics, AreaIndex, listingName,
                             AreaCounts[AreaIndex].fileCount, AreaCounts[AreaIndex].byteCount,
                             LinesDropped, /*backupKept=*/!eraseBackup_, lineFeeds);
  }
}

void RunState::GatherStatistics() {
  platform::Console& console = platform_.console;
  ShowPassStart(console, kReadingLineStart, kCreatingStatistics);
  LineProgress progress(console, kReadingLine);
  AreaCounts[AreaIndex] = rebuilder::GatherStatistics(Backup, progress);
  Totals += AreaCounts[AreaIndex];
}

void RunState::RebuildListing() {
  platform::Console& console = platform_.console;
  ShowPassStart(console, kWritingLineStart, kCreatingNewDirFile);
  platform::TextReader headerText(platform_.files);
  const AreaHeader header{
      config_.HeaderTitle.View(), table_.DirDescription(AreaIndex).View(),
      boarddata::NoteHeaderText(OpenHeaderText(headerText, kAreaHeaderText), platform_,
                                kAreaHeaderText, config_.BoardDirectory(),
                                table_.DirFileName(AreaIndex).View()),
      AreaCounts[AreaIndex]};
  LineProgress progress(console, kWritingLine);
  // Without any file entry the listing keeps its header block alone and the backup stays
  // on disk, the only copy of the old lines.
  eraseBackup_ = rebuilder::RebuildListing(Backup, header, NewListing, progress, &LinesDropped) &&
                 !backup_.kept;
  if (header.headerText != nullptr)
    boarddata::NoteLineFeeds(platform_.files, platform_.diagnostics, kAreaHeaderText,
                             *header.headerText);
  if (Backup.EndedBeforeItsBytes()) {
    // The bytes behind the mark are not carried: the backup is their only copy.
    eraseBackup_ = false;
    const std::string_view name = table_.DirFileName(AreaIndex).View();
    std::string note(name);
    note += platform_.diagnostics.dryRun ? ": would keep " : ": kept ";
    note.append(boarddata::BackupName(name).View());
    note += ": the listing has bytes after an end-of-file mark (1Ah), which are not carried";
    platform_.diagnostics.Write(note);
  }
}

void RunState::WriteMainListing() {
  platform::Console& console = platform_.console;
  console.GoToXY(1, kProgressRow);
  console.WriteLine(kStatusBlankLine.View());
  console.GoToXY(1, kProgressRow);
  console.WriteLine(kWritingMainDirectory);

  platform::TextWriter listing(platform_.files);
  // MainListPath is taken as read; an empty one names no file and ends the run here. The
  // main listing is replaced like every listing: a new file, renamed over it on disk.
  const std::string_view mainListing = config_.MainListPath.View();
  writer_.Begin(mainListing, listing, kCreateMainListingPlace);
  try {
    WriteMainIndex(listing);
    writer_.Finish(listing, {});
    batch_.Commit();
  } catch (const platform::RunTimeError&) {
    writer_.Abandon();
    throw;
  }
  if (platform_.diagnostics.dryRun)
    platform_.diagnostics.Plan(boarddata::MainListingPlanLine(
        mainListing, CompletedAreas, Totals.fileCount, Totals.byteCount, listing.BytesWritten()));
}

void RunState::WriteMainIndex(platform::TextWriter& listing) {
  std::vector<std::string_view> descriptions;
  descriptions.reserve(static_cast<std::size_t>(CompletedAreas));
  for (int number = 1; number <= CompletedAreas; ++number)
    descriptions.push_back(table_.DirDescription(number).View());
  platform::TextReader headerText(platform_.files);
  platform::TextReader* const opened = boarddata::NoteHeaderText(
      OpenHeaderText(headerText, kMainHeaderText), platform_, kMainHeaderText,
      config_.BoardDirectory(), config_.MainListPath.View());
  rebuilder::WriteMainListing({config_.HeaderTitle.View(), opened, descriptions, Totals}, listing);
  if (opened != nullptr)
    boarddata::NoteLineFeeds(platform_.files, platform_.diagnostics, kMainHeaderText, *opened);
}

void RebuilderBody(const platform::CommandLine& commandLine, platform::Platform& platform) {
  AddRebuilderPlaces(platform.diagnostics.places);
  boarddata::NoteParameters(commandLine, platform.diagnostics);
  boarddata::BoardData board =
      boarddata::StartUpBoard(commandLine, platform.files, platform.console, &platform.diagnostics,
                              platform.lockWait, platform.identity);
  boarddata::NoteDirectoryListLineFeeds(platform.files, platform.diagnostics,
                                        board.config->DirListPath.View(), board.table->LineFeeds(),
                                        board.table->DirCount() - 1);
  // The main listing must not replace a file the run reads: the board's own files, and
  // the header texts when they are there (they are optional, but one that exists would
  // be lost all the same).
  std::vector<boarddata::BoardFile> boardFiles = boarddata::StartUpFiles(*board.config);
  boardFiles.push_back({"the area header text", std::string(kAreaHeaderText)});
  boardFiles.push_back({"the main header text", std::string(kMainHeaderText)});
  boarddata::CheckNameClashes(platform.files, *board.table, board.config->MainListPath.View(),
                              platform.diagnostics, boardFiles);
  // The run state holds the two streams' buffers; it lives on the heap for the whole run.
  auto run = std::make_unique<RunState>(*board.config, *board.table, platform);
  if (platform.diagnostics.dryRun) platform.diagnostics.Plan(boarddata::kDryRunPlanHead);
  run->MainRoutine();
  boarddata::ReportSummary(platform.diagnostics, /*rebuilder=*/true);
  board.lock.Release(platform.files);
}

int RunRebuilder(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return platform::RunBody(RebuilderBody, commandLine, platform);
}

}  // namespace rebuilder
