#include "clearer/clearer_run.h"

#include <memory>

#include "boarddata/board_config.h"
#include "boarddata/file_copy.h"
#include "boarddata/listing_line.h"
#include "boarddata/short_text.h"

namespace clearer {

namespace {

constexpr std::string_view kBackupSuffix = ".old";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

Clearer::Clearer(platform::DosFiles& files, const boarddata::DirectoryTable& table,
                 TextStream& output)
    : files_(files), table_(table), output_(output), backup_(files), listing_(files) {}

void Clearer::ClearAreas() {
  // The table's size bounds the walk, not DirCount: the blank entry behind the upload
  // entry ends a complete conference.
  while (AreaIndex < boarddata::DirectoryTable::kEntries) {
    ++AreaIndex;
    const std::string_view name = table_.DirFileName(AreaIndex).View();

    if (backup_.Open(name) != platform::DosError::None) return;
    backup_.Close();

    // At most 30 + 4 characters: no cut.
    boarddata::ShortText backupName = boarddata::ShortText::Of(name);
    backupName.Append(kBackupSuffix);
    // CopyFile has the backup complete on disk before it returns Complete, so the
    // listing is emptied only while a full copy of it is safe.
    if (boarddata::CopyFile(files_, name, backupName.View()) != boarddata::CopyResult::Complete)
      return;

    output_.WriteLine(
        {"Clearing header from ", name, ", ", table_.DirDescription(AreaIndex).View()});

    if (backup_.Open(backupName.View()) != platform::DosError::None) return;
    platform::CheckDos(listing_.Create(name), kCreateListingPlace);
    StripListing();
    // The cleared listing goes to disk before the walk goes on: the next run copies it
    // over this backup, and must not copy a listing that only the cache holds.
    listing_.Commit();
    listing_.Close();
  }
}

void Clearer::StripListing() {
  // Header part: every line before the first file-entry line is dropped, whatever its
  // length; the test looks at its first 80 characters.
  for (;;) {
    if (backup_.AtEnd()) {
      backup_.Close();
      return;
    }
    const std::string_view head = backup_.ReadLineHead(boarddata::kListingLineCapacity);
    if (boarddata::StartsFileEntries(head)) {
      listing_.Write(head);
      backup_.CopyRestOfLine(listing_);
      listing_.Write(kLineEnd);
      break;
    }
    backup_.SkipRestOfLine();
  }

  // Body part: the lines are not tested and go whole, byte for byte, each ended with
  // CR LF (also a last line that had no line end).
  while (!backup_.AtEnd()) {
    listing_.Write(backup_.ReadLineHead(boarddata::kListingLineCapacity));
    backup_.CopyRestOfLine(listing_);
    listing_.Write(kLineEnd);
  }
  backup_.Close();
}

void ClearerMain(const platform::CommandLine& commandLine, platform::Platform& platform) {
  // 1. Standard output is bound to the screen through the console library.
  TextStream output;
  BindToConsole(output, platform.console);

  // 2. and 3. The board data library's start-up steps; what they write goes through the
  // console library. The table is large, so it lives on the heap.
  auto config =
      std::make_unique<boarddata::BoardConfig>(commandLine, platform.files, platform.console);
  config->ReadBoardConfig();
  auto table = std::make_unique<boarddata::DirectoryTable>(*config, commandLine, platform.files,
                                                           platform.console);
  table->ReadDirectoryList();

  // 4. From here on standard output is carried by the BIOS console writer.
  BiosPort bios(platform.bios);
  BiosConsole writer(bios, platform.environment, platform.standardOutput, output);
  writer.InstallBiosConsole();

  // 5. The walk; an early end is a normal end.
  auto clearer = std::make_unique<Clearer>(platform.files, *table, output);
  clearer->AreaIndex = 0;
  clearer->ClearAreas();

  // Standard output is closed at the end of the program: nothing is waiting, since
  // every output statement flushes.
  output.Close();
}

int RunClearer(const platform::CommandLine& commandLine, platform::Platform& platform) {
  return platform::RunBody(ClearerMain, commandLine, platform);
}

}  // namespace clearer
