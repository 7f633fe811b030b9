#include "rebuilder/rebuilder_run.h"

#include <memory>
#include <string_view>
#include <vector>

#include "boarddata/backup_name.h"
#include "boarddata/board_diagnostics.h"
#include "boarddata/board_start_up.h"
#include "boarddata/file_copy.h"
#include "boarddata/name_clash.h"
#include "boarddata/text_utils.h"
#include "platform/dos_error.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/listing_rebuild.h"
#include "rebuilder/main_listing.h"
#include "rebuilder/statistics.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

namespace {

constexpr platform::ErrorPlace kReopenBackupPlace{0x0010, 0x0010};
constexpr platform::ErrorPlace kCreateListingPlace{0x0010, 0x0020};
constexpr platform::ErrorPlace kEraseBackupPlace{0x0012, 0x0010};
constexpr platform::ErrorPlace kCreateMainListingPlace{0x0014, 0x0010};

constexpr std::string_view kAreaHeaderText = "AreaHdr.txt";
constexpr std::string_view kMainHeaderText = "MainHdr.txt";

}  // namespace

RunState::RunState(const boarddata::BoardConfig& config, const boarddata::DirectoryTable& table,
                   platform::Platform& platform)
    : Backup(platform.files),
      NewListing(platform.files),
      config_(config),
      table_(table),
      platform_(platform) {}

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
  platform::Console& console = platform_.console;
  while (AreaIndex < kAreaLimit) {
    ++AreaIndex;
    const std::string_view listingName = table_.DirFileName(AreaIndex).View();
    const boarddata::ShortText backupName = boarddata::BackupName(listingName);
    // A listing that cannot be copied ends the walk: the blank names behind the upload
    // entry end it there at the latest. The listing is left as it is.
    if (boarddata::CopyFile(platform_.files, listingName, backupName.View()) !=
        boarddata::CopyResult::Complete)
      return;

    ShowBoxRow(console, kAreaRow, kWorkingOnText, listingName, ", ",
               table_.DirDescription(AreaIndex).View());
    if (Backup.Open(backupName.View()) != platform::DosError::None) return;
    GatherStatistics();

    // From here on every failure is a run-time error; the backup is complete on disk
    // (the copy brought it there) and is erased only after a complete rebuild.
    platform::CheckDos(Backup.Open(backupName.View()), kReopenBackupPlace);
    platform::CheckDos(NewListing.Create(listingName), kCreateListingPlace);
    RebuildListing();
    NewListing.Close();
    ++CompletedAreas;
    boarddata::ReportListing(platform_.files, platform_.diagnostics, AreaIndex, listingName,
                             AreaCounts[AreaIndex].fileCount, AreaCounts[AreaIndex].byteCount,
                             LinesDropped);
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
  const AreaHeader header{config_.HeaderTitle.View(), table_.DirDescription(AreaIndex).View(),
                          boarddata::NoteHeaderText(OpenHeaderText(headerText, kAreaHeaderText),
                                                    platform_, kAreaHeaderText),
                          AreaCounts[AreaIndex]};
  LineProgress progress(console, kWritingLine);
  // Without any file entry the listing keeps its header block alone and the backup stays
  // on disk, the only copy of the old lines.
  if (!rebuilder::RebuildListing(Backup, header, NewListing, progress, &LinesDropped)) return;

  // The backup is the only complete copy until the new listing is on disk.
  NewListing.Commit();
  platform::CheckDos(
      platform_.files.Erase(boarddata::BackupName(table_.DirFileName(AreaIndex).View()).View()),
      kEraseBackupPlace);
}

void RunState::WriteMainListing() {
  platform::Console& console = platform_.console;
  console.GoToXY(1, kProgressRow);
  console.WriteLine(kStatusBlankLine.View());
  console.GoToXY(1, kProgressRow);
  console.WriteLine(kWritingMainDirectory);

  platform::TextWriter listing(platform_.files);
  // MainListPath is taken as read; an empty one names no file and ends the run here.
  platform::CheckDos(listing.Create(config_.MainListPath.View()), kCreateMainListingPlace);
  std::vector<std::string_view> descriptions;
  descriptions.reserve(static_cast<std::size_t>(CompletedAreas));
  for (int number = 1; number <= CompletedAreas; ++number)
    descriptions.push_back(table_.DirDescription(number).View());
  platform::TextReader headerText(platform_.files);
  rebuilder::WriteMainListing(
      {config_.HeaderTitle.View(),
       boarddata::NoteHeaderText(OpenHeaderText(headerText, kMainHeaderText), platform_,
                                 kMainHeaderText),
       descriptions, Totals},
      listing);
  listing.Close();
}

void RebuilderBody(const platform::CommandLine& commandLine, platform::Platform& platform) {
  boarddata::NoteParameters(commandLine, platform.diagnostics);
  const boarddata::BoardData board =
      boarddata::StartUpBoard(commandLine, platform.files, platform.console);
  boarddata::CheckNameClashes(platform.files, *board.table, board.config->MainListPath.View(),
                              platform.diagnostics);
  // The run state holds the two streams' buffers; it lives on the heap for the whole run.
  auto run = std::make_unique<RunState>(*board.config, *board.table, platform);
  run->MainRoutine();
  boarddata::ReportSummary(platform.diagnostics, /*rebuilder=*/true);
}

int RunRebuilder(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return platform::RunBody(RebuilderBody, commandLine, platform);
}

}  // namespace rebuilder
