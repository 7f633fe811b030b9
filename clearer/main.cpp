// SORVIK: removes the header from every directory listing of a conference, keeping each
// listing's previous content in its ".old" backup.
#include "boarddata/board_usage.h"
#include "clearer/clearer_run.h"
#include "platform/process/program.h"

// BOARD_DOC_DIR: where the installation puts the documentation (the build sets it).

namespace {

constexpr const char* kVersion = "SORVIK v1.10";

constexpr const char* kSummary =
    "Removes every line before the first file entry of each directory listing of one\n"
    "conference; the previous content stays in the listing's name followed by \".old\".\n";
constexpr const char* kSettings =
    "OVCRT set to a value that is not empty: the messages use rows 1 to 25 whatever the\n"
    "screen's height (an empty OVCRT counts as not set).\n";

}  // namespace

int main(int argc, char** argv) {
  return platform::RunProcess(
      argc, argv,
      {kVersion, boarddata::UsageText({"sorvik", kSummary, kSettings, BOARD_DOC_DIR}), "sorvik"},
      clearer::ClearerMain);
}
