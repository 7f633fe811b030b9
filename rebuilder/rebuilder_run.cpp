#include "rebuilder/rebuilder_run.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boarddata/board_diagnostics.h"
#include "boarddata/board_start_up.h"
#include "boarddata/name_clash.h"
#include "boarddata/text_utils.h"
#include "platform/dosfs/dos_error.h"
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
// The most bytes of area header lines kept for the run; a longer text is read anew for
// each listing.
constexpr std::size_t kKeptHeaderBytes = 32 * 1024;

}  // namespace

void AddRebuilderPlaces(platform::ErrorPlaceRegistry& registry) {
  registry.Add(platform::PlaceTable{"rebuilder/rebuilder_run", kPlaces});
}

RunState::RunState(const boarddata::BoardConfig& config, const boarddata::DirectoryTable& table,
                   platform::Platform& platform, platform::BatchBounds bounds)
    : config_(config),
      table_(table),
      platform_(platform),
      batch_(platform.files, bounds),
      writer_(platform.files, batch_),
      backup_(platform.files),
      newListing_(platform.files),
      areaHeaderReader_(platform.files) {
  writer_.SetDryRun(platform.diagnostics.dryRun);
}

const boarddata::WalkResult& RunState::MainRoutine() {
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

  walk_ = {};
  // What interrupted runs left beside the listings goes first, also beside those the
  // walk will not reach. A dry run tells what it would remove or finish.
  boarddata::CleanUpAfterInterruptedRuns(platform_.files, table_, config_.MainListPath.View(),
                                         platform_.diagnostics,
                                         boarddata::CleanUpPlan(platform_.diagnostics));
  ProcessAreas();
  boarddata::ReportWalkEnd(platform_.files, platform_.diagnostics, walk_, /*rebuilder=*/true);
  ReplaceMainListing();

  ShowBoxRow(console, kAreaRow, kTotalBytesText,
             boarddata::LongToText(walk_.totals.byteCount).View());
  ShowBoxRow(console, kProgressRow, kTotalFilesText,
             boarddata::LongToText(walk_.totals.fileCount).View());
  console.GoToXY(1, kReminderRow);
  console.TextBackground(kReminderBackground);
  console.TextColor(kReminderForeground);
  console.WriteLine(kReminderText);
  console.GoToXY(1, kFinalCursorRow);
  return walk_;
}

void RunState::ProcessAreas() {
  const boarddata::ListingPass pass{
      [this](int area, std::string_view listing) {
        ShowBoxRow(platform_.console, kAreaRow, kWorkingOnText, listing, ", ",
                   table_.DirDescription(area).View());
      },
      [this](boarddata::WalkListing& area) { return RebuildArea(area); }};
  walk_ = boarddata::WalkListings(platform_.files, table_, writer_, platform_.diagnostics, backup_,
                                  pass);
}

boarddata::ListingDone RunState::RebuildArea(boarddata::WalkListing& area) {
  CountArea();
  // Read whole once: a listing saved with Linux line ends is told here.
  const std::int64_t lineFeeds = backup_.LineFeedsWithoutCr();
  boarddata::NoteLineFeeds(platform_.files, platform_.diagnostics, area.listing, backup_);

  // From here on every failure is a run-time error; the listing itself is untouched
  // until its new file is complete on disk and renamed over it.
  if (ReadsBackupAgain(scan_)) {
    backup_.Close();
    ReopenBackup(area);
  }
  // What the listing holds is what the statistics pass read, unless it read another file.
  boarddata::KnownContent known;
  const bool knows =
      !area.fromListing && !area.backup.kept && KnownFromScan(scan_, backup_, &known);
  writer_.Begin(area.listing, newListing_, kCreateListingPlace, &area.backup, area.backupName,
                knows ? &known : nullptr);
  WriteArea(area);
  writer_.Finish(newListing_, eraseBackup_ ? area.backup.backupPath : std::string());
  return {scan_.totals, scan_.LinesDropped(), /*backupKept=*/!eraseBackup_, lineFeeds};
}

void RunState::CountArea() {
  platform::Console& console = platform_.console;
  ShowPassStart(console, kReadingLineStart, kCreatingStatistics);
  LineProgress progress(console, kReadingLine);
  scan_ = ScanBackup(backup_, progress);
}

void RunState::ReopenBackup(boarddata::WalkListing& area) {
  platform::CheckDos(boarddata::OpenOldContent(platform_.files, area.backup, backup_,
                                               area.oldContent, area.fromListing),
                     kReopenBackupPlace);
}

void RunState::WriteArea(boarddata::WalkListing& area) {
  platform::Console& console = platform_.console;
  ShowPassStart(console, kWritingLineStart, kCreatingNewDirFile);
  platform::TextReader streamed(platform_.files);
  bool readNow = false;
  platform::TextReader* const headerText = AreaHeaderText(area.listing, streamed, readNow);
  AreaHeader header{config_.HeaderTitle.View(), table_.DirDescription(area.area).View(), headerText,
                    scan_.totals};
  header.headerLines = areaHeaderLines_;
  LineProgress progress(console, kWritingLine);
  // Without any file entry the listing keeps its header block alone and the backup stays
  // on disk, the only copy of the old lines.
  eraseBackup_ =
      RebuildFromScan(
          backup_, scan_, [this, &area] { ReopenBackup(area); }, header, newListing_, progress) &&
      !area.backup.kept;
  // The kept lines' line feeds are told once, after the listing they were read for.
  if (headerText != nullptr || readNow)
    boarddata::NoteLineFeeds(platform_.files, platform_.diagnostics, kAreaHeaderText,
                             headerText != nullptr ? *headerText : areaHeaderReader_);
  if (backup_.EndedBeforeItsBytes()) {
    // The bytes behind the mark are not carried: the backup is their only copy.
    eraseBackup_ = false;
    std::string note(area.listing);
    note += platform_.diagnostics.dryRun ? ": would keep " : ": kept ";
    note.append(area.backupName);
    note += ": the listing has bytes after an end-of-file mark (1Ah), which are not carried";
    platform_.diagnostics.Write(note);
  }
}

platform::TextReader* RunState::AreaHeaderText(std::string_view listing,
                                               platform::TextReader& streamed, bool& readNow) {
  readNow = false;
  if (areaHeaderState_ == HeaderTextState::Unread) {
    if (OpenHeaderText(areaHeaderReader_, kAreaHeaderText) == nullptr) {
      areaHeaderState_ = HeaderTextState::Missing;
    } else if (KeepHeaderLines(areaHeaderReader_, kKeptHeaderBytes, areaHeaderLines_)) {
      areaHeaderState_ = HeaderTextState::Kept;
      readNow = true;
    } else {
      areaHeaderLines_.clear();
      areaHeaderState_ = HeaderTextState::Streamed;
    }
  }
  switch (areaHeaderState_) {
    case HeaderTextState::Missing:
      boarddata::NoteMissingHeaderText(platform_.files, platform_.diagnostics, kAreaHeaderText,
                                       config_.BoardDirectory(), listing);
      return nullptr;
    case HeaderTextState::Streamed:
      return boarddata::NoteHeaderText(OpenHeaderText(streamed, kAreaHeaderText), platform_,
                                       kAreaHeaderText, config_.BoardDirectory(), listing);
    default:
      return nullptr;
  }
}

void RunState::ReplaceMainListing() {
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
    platform_.diagnostics.Plan(
        boarddata::MainListingPlanLine(mainListing, walk_.completed, walk_.totals.fileCount,
                                       walk_.totals.byteCount, listing.BytesWritten()));
}

void RunState::WriteMainIndex(platform::TextWriter& listing) {
  std::vector<std::string_view> descriptions;
  descriptions.reserve(static_cast<std::size_t>(walk_.completed));
  for (int number = 1; number <= walk_.completed; ++number)
    descriptions.push_back(table_.DirDescription(number).View());
  platform::TextReader headerText(platform_.files);
  platform::TextReader* const opened = boarddata::NoteHeaderText(
      OpenHeaderText(headerText, kMainHeaderText), platform_, kMainHeaderText,
      config_.BoardDirectory(), config_.MainListPath.View());
  WriteMainListing({config_.HeaderTitle.View(), opened, descriptions, walk_.totals}, listing);
  if (opened != nullptr)
    boarddata::NoteLineFeeds(platform_.files, platform_.diagnostics, kMainHeaderText, *opened);
}

namespace {

int RebuildBoard(const platform::CommandLine& commandLine, platform::Platform& platform,
                 platform::BatchBounds bounds) {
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
  auto run = std::make_unique<RunState>(*board.config, *board.table, platform, bounds);
  if (platform.diagnostics.dryRun) platform.diagnostics.Plan(boarddata::kDryRunPlanHead);
  const boarddata::WalkResult& walk = run->MainRoutine();
  boarddata::ReportSummary(platform.diagnostics, walk, /*rebuilder=*/true);
  board.lock.Release(platform.files);
  return boarddata::WalkExitStatus(walk, platform.diagnostics);
}

}  // namespace

int RebuilderBody(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return RebuildBoard(commandLine, platform, {});
}

platform::ProgramBody RebuilderBodyCommittingBy(platform::BatchBounds bounds) {
  return [bounds](const platform::CommandLine& commandLine, platform::Platform& platform) {
    return RebuildBoard(commandLine, platform, bounds);
  };
}

int RunRebuilder(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return platform::RunBody(RebuilderBody, commandLine, platform);
}

}  // namespace rebuilder
