// The start-up both programs share: the board configuration, then the directory table,
// each read by its own start-up step in that order.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "platform/dosfs/dos_file.h"
#include "platform/host/user_identity.h"
#include "platform/pcscreen/console.h"
#include "platform/process/command_line.h"
#include "platform/process/diagnostics.h"
#include "platform/replace/board_lock.h"

namespace boarddata {

// The board as the start-up read it. Both objects are large, so they live on the heap;
// the table refers to the configuration, which therefore goes last.
struct BoardData {
  // One run per board: held until the run ends.
  platform::BoardLock lock;
  std::unique_ptr<BoardConfig> config;
  std::unique_ptr<DirectoryTable> table;
};

// A run as root first takes the identity of the board's owner (WorkAsBoardOwner, through
// `identity`; none: the run stays who it is). Then locks the board by its PCBoard.dat
// (waiting, and saying so on `console` and at once on `diagnostics`, while another
// process holds it; for at most `lockWait` when given, after which the run ends with
// RunNotStarted, exit status 75, nothing touched), then ReadBoardConfig, then
// ReadDirectoryList, with what they write going to `console`; a failure of either leaves
// by the run-time error it raises. `commandLine` must outlive the result, which refers
// to it.
BoardData StartUpBoard(const platform::CommandLine& commandLine, platform::DosFiles& files,
                       platform::Console& console, platform::Diagnostics* diagnostics = nullptr,
                       std::optional<std::chrono::milliseconds> lockWait = std::nullopt,
                       platform::UserIdentity* identity = nullptr);

// The start-up step ReadDirectoryList as the programs take it: opens the directory list
// (a failure raises the run-time error with the screen as it was, so the report stands
// below it), clears the screen on `console`, then reads the records into `table`.
void ReadDirectoryListOnScreen(DirectoryTable& table, platform::Console& console);

}  // namespace boarddata
