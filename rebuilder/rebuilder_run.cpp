#include "rebuilder/rebuilder_run.h"

#include <memory>

#include "boarddata/file_copy.h"
#include "boarddata/text_utils.h"
#include "platform/dos_error.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

namespace {

constexpr platform::ErrorPlace kReopenBackupPlace{0x0010, 0x0010};
constexpr platform::ErrorPlace kCreateListingPlace{0x0010, 0x0020};

}  // namespace

RunState::RunState(const boarddata::BoardConfig& config, const boarddata::DirectoryTable& table,
                   platform::Platform& platform)
    : Backup(platform.files),
      NewListing(platform.files),
      config_(config),
      table_(table),
      platform_(platform) {}

boarddata::ShortText RunState::BackupName(int entry) const {
  boarddata::ShortText name = boarddata::ShortText::Of(table_.DirFileName(entry).View());
  name.Append(".old");
  return name;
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

  TotalByteCount = 0;
  TotalFileCount = 0;
  AreaIndex = 0;
  CompletedAreas = 0;
  ProcessAreas();
  WriteMainListing();

  ShowBoxRow(console, kAreaRow, kTotalBytesText, boarddata::LongToText(TotalByteCount).View());
  ShowBoxRow(console, kProgressRow, kTotalFilesText, boarddata::LongToText(TotalFileCount).View());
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
    const boarddata::ShortText backupName = BackupName(AreaIndex);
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
  }
}

void RebuilderBody(const platform::CommandLine& commandLine, platform::Platform& platform) {
  // The configuration and the directory table are large; they live on the heap for the
  // whole run.
  auto config =
      std::make_unique<boarddata::BoardConfig>(commandLine, platform.files, platform.console);
  config->ReadBoardConfig();
  auto table = std::make_unique<boarddata::DirectoryTable>(*config, commandLine, platform.files,
                                                           platform.console);
  table->ReadDirectoryList();
  auto run = std::make_unique<RunState>(*config, *table, platform);
  run->MainRoutine();
}

int RunRebuilder(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return platform::RunBody(RebuilderBody, commandLine, platform);
}

}  // namespace rebuilder
