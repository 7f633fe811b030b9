// SORVIK: removes the header from every directory listing of a conference, keeping each
// listing's previous content in its ".old" backup.
#include "clearer/clearer_run.h"
#include "platform/program.h"

// BOARD_DOC_DIR: where the installation puts the documentation (the build sets it).

namespace {

constexpr const char* kVersion = "SORVIK v1.10";

constexpr const char* kUsage =
    "Usage: sorvik [OPTION]... DIR CONF UPLOAD\n"
    "Removes every line before the first file entry of each directory listing of one\n"
    "conference; the previous content stays in the listing's name followed by \".old\".\n"
    "  DIR     the directory that holds PCBoard.dat (a DOS name, e.g. C:\\PCB)\n"
    "  CONF    the conference number (0 is the main board)\n"
    "  UPLOAD  0: the upload area is \"<name> Conference Uploads\",\n"
    "          above 0: \"<name> Board Conference Uploads\", below 0: no description\n"
    "Options, only in front of DIR:\n"
    "  --verbose  a line per listing on standard error (its entries and bytes, the lines\n"
    "             dropped before the first entry, whether its backup was kept), a summary\n"
    "  --strict   exit status 1 when the walk stopped early at a listing it could not\n"
    "             copy; a CONF or UPLOAD that is missing or not a number, or a parameter\n"
    "             after UPLOAD, is a usage error (64) and nothing is done\n"
    "  --wait=SECONDS  while another process holds a lock on PCBoard.dat, wait at most\n"
    "             SECONDS (0: not at all), then end with exit status 75, nothing done;\n"
    "             without it the run waits as long as it takes\n"
    "  --dry-run  reads and checks all, writes nothing (also -n): says on standard\n"
    "             output what a run would do with each listing, where its walk stops\n"
    "  --help     this text (also -h and /?)\n"
    "  --version  the version\n"
    "  --         ends the options\n"
    "Drive letters are mapped through DOSDRIVE_X, e.g. DOSDRIVE_C=/srv/bbs.\n"
    "OVCRT set to a value that is not empty: the messages use rows 1 to 25 whatever the\n"
    "screen's height (an empty OVCRT counts as not set).\n"
    "Exit status:\n"
    "  0    success, also when the walk stopped early at a listing it could not copy\n"
    "  1    the walk stopped early, with --strict\n"
    "  64   a usage error: an unknown option, or with --strict a wrong command line\n"
    "  75   the board's lock was not had within --wait; nothing was done\n"
    "  NNN  any other: a failure, reported as \"Runtime error NNN at SSSS:OOOO.\" on\n"
    "       standard output (NNN the DOS error number), with what went wrong on\n"
    "       standard error\n"
    "The table of run-time errors in sorvik(1) and in README.md says for each place what\n"
    "failed and the likely fix; README.md is in " BOARD_DOC_DIR ".\n";

}  // namespace

int main(int argc, char** argv) {
  return platform::RunProcess(argc, argv, {kVersion, kUsage, "sorvik"}, clearer::ClearerMain);
}
