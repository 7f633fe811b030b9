// TALVEN: gives every directory listing of a conference a fresh header and writes the
// conference's main directory listing.
#include <string>

#include "platform/program.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/rebuilder_run.h"

namespace {

constexpr const char* kUsage =
    "Usage: talven DIR CONF UPLOAD\n"
    "Rebuilds the headers of the directory listings of one conference and writes its\n"
    "main directory listing.\n"
    "  DIR     the directory that holds PCBoard.dat (a DOS name, e.g. C:\\PCB)\n"
    "  CONF    the conference number (0 is the main board)\n"
    "  UPLOAD  0: the upload area is \"<name> Conference Uploads\",\n"
    "          above 0: \"<name> Board Conference Uploads\", below 0: no description\n"
    "Drive letters are mapped through DOSDRIVE_X, e.g. DOSDRIVE_C=/srv/bbs.\n"
    "AreaHdr.txt and MainHdr.txt are taken from the current directory.\n";

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo info{std::string(rebuilder::kVersionText), kUsage};
  return platform::RunProcess(argc, argv, info, rebuilder::RebuilderBody);
}
