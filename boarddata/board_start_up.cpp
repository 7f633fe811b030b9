#include "boarddata/board_start_up.h"

namespace boarddata {

BoardData StartUpBoard(const platform::CommandLine& commandLine, platform::DosFiles& files,
                       platform::Console& console) {
  BoardData board;
  board.config = std::make_unique<BoardConfig>(commandLine, files, console);
  board.config->ReadBoardConfig();
  board.table = std::make_unique<DirectoryTable>(*board.config, commandLine, files, console);
  board.table->ReadDirectoryList();
  return board;
}

}  // namespace boarddata
