// TALVEN: gives every directory listing of a conference a fresh header and writes the
// conference's main directory listing.
#include <string>

#include "boarddata/board_usage.h"
#include "platform/process/program.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/rebuilder_run.h"

// BOARD_DOC_DIR: where the installation puts the documentation (the build sets it).

namespace {

constexpr const char* kSummary =
    "Rebuilds the headers of the directory listings of one conference and writes its\n"
    "main directory listing.\n";
constexpr const char* kSettings =
    "AreaHdr.txt and MainHdr.txt are taken from the current directory.\n";

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo info{
      std::string(rebuilder::kVersionText),
      boarddata::UsageText({"talven", kSummary, kSettings, BOARD_DOC_DIR}), "talven"};
  return platform::RunProcess(argc, argv, info, rebuilder::RebuilderBody);
}
