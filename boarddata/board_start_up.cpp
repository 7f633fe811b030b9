#include "boarddata/board_start_up.h"

#include <string>
#include <string_view>

#include "boarddata/board_owner.h"
#include "boarddata/short_text.h"

namespace boarddata {

namespace {

constexpr std::string_view kWaitingText = "Waiting for another run on this board to end...";

}  // namespace

BoardData StartUpBoard(const platform::CommandLine& commandLine, platform::DosFiles& files,
                       platform::Console& console, platform::Diagnostics* diagnostics,
                       platform::UserIdentity* identity) {
  BoardData board;
  // The same name ReadBoardConfig opens; a board without it is not locked, and the
  // configuration's own step reports it.
  const ShortText pcboardDat = BoardConfig::PcboardDatName(commandLine.Parameter(1));
  // Before anything of the board is opened: a run as root works as the board's owner.
  WorkAsBoardOwner(files, pcboardDat.View(), identity, diagnostics);
  board.lock = platform::LockBoard(files, pcboardDat.View(), [&] {
    console.WriteLine(kWaitingText);
    if (diagnostics != nullptr) {
      std::string note(kWaitingText);
      note += " (";
      note.append(pcboardDat.View());
      note += " is locked by a run of TALVEN or SORVIK)";
      diagnostics->Write(note);
    }
  });
  board.config = std::make_unique<BoardConfig>(commandLine, files, console);
  board.config->ReadBoardConfig();
  board.table = std::make_unique<DirectoryTable>(*board.config, commandLine, files, console);
  board.table->ReadDirectoryList();
  return board;
}

}  // namespace boarddata
