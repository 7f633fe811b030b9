#include "boarddata/board_start_up.h"

#include <string>
#include <string_view>

#include "boarddata/board_owner.h"
#include "boarddata/board_places.h"
#include "boarddata/short_text.h"
#include "platform/process/exit_status.h"

namespace boarddata {

namespace {

constexpr std::string_view kWaitingText = "Waiting for another run on this board to end...";
constexpr std::string_view kWaitingNote = "Waiting for another run on this board to end: ";

std::string HolderText(const std::string& hostPath) {
  return "another process holds a lock on " + hostPath +
         " (perhaps another run of talven or sorvik)";
}

std::string BoardBusyLine(const std::string& hostPath, std::chrono::milliseconds waited) {
  std::string line = HolderText(hostPath);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  if (seconds > 0)
    line += " and still held it after " + std::to_string(seconds) +
            (seconds == 1 ? " second" : " seconds");
  return line + ": nothing was done (--wait=" + std::to_string(seconds) +
         "); run again later, or wait longer";
}

}  // namespace

BoardData StartUpBoard(const platform::CommandLine& commandLine, platform::DosFiles& files,
                       platform::Console& console, platform::Diagnostics* diagnostics,
                       std::optional<std::chrono::milliseconds> lockWait,
                       platform::UserIdentity* identity) {
  BoardData board;
  // The board layer's places get their words from here on.
  if (diagnostics != nullptr) {
    AddBoardPlaces(diagnostics->places);
    diagnostics->hintWords = kBoardHintWords;
  }
  // The same name ReadBoardConfig opens; a board without it is not locked, and the
  // configuration's own step reports it.
  const ShortText pcboardDat = BoardConfig::PcboardDatName(commandLine.Parameter(1));
  // Before anything of the board is opened: a run as root works as the board's owner.
  WorkAsBoardOwner(files, pcboardDat.View(), identity, diagnostics);
  board.lock = platform::LockBoard(
      files, pcboardDat.View(),
      [&](const std::string& hostPath) {
        console.WriteLine(kWaitingText);
        // Said at once, also while the terminal view holds standard error back: a run
        // that waits must say why while it waits.
        if (diagnostics != nullptr)
          diagnostics->WriteNow(std::string(kWaitingNote) + HolderText(hostPath));
      },
      lockWait);
  if (board.lock.Busy()) {
    if (diagnostics != nullptr)
      diagnostics->Write(
          BoardBusyLine(board.lock.BusyPath(), lockWait.value_or(std::chrono::milliseconds(0))));
    throw platform::RunNotStarted(platform::kExitBoardBusy);
  }
  board.config = std::make_unique<BoardConfig>(commandLine, files, console);
  board.config->ReadBoardConfig();
  board.table = std::make_unique<DirectoryTable>(*board.config, commandLine, files);
  ReadDirectoryListOnScreen(*board.table, console);
  return board;
}

void ReadDirectoryListOnScreen(DirectoryTable& table, platform::Console& console) {
  platform::DosFile list = table.OpenDirectoryList();
  console.ClearScreen();
  table.ReadDirectoryList(std::move(list));
}

}  // namespace boarddata
