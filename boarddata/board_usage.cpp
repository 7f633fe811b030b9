/*
 * Builds the --help text by joining two fixed blocks, the same for either program, with the pieces
 * the caller passes in. Control runs straight down UsageText, so the order of its appends is the
 * order on the screen. No separator is put between the pieces: each block ends its own last line,
 * and the caller's summary and settings must do the same.
 */
#include "boarddata/board_usage.h"

namespace boarddata {

namespace {

// Plain text, not derived from the code that reads the options, so a changed option or default has
// to be changed here by hand.
constexpr std::string_view kParametersAndOptions =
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
    "Drive letters are mapped through DOSDRIVE_X, e.g. DOSDRIVE_C=/srv/bbs.\n";

// The 75 is what StartUpBoard ends with when the lock wait runs out; it stands here as digits, so
// a change to kExitBoardBusy does not reach this text.
constexpr std::string_view kExitStatuses =
    "Exit status:\n"
    "  0    success, also when the walk stopped early at a listing it could not copy\n"
    "  1    the walk stopped early, with --strict\n"
    "  64   a usage error: an unknown option, or with --strict a wrong command line\n"
    "  75   the board's lock was not had within --wait; nothing was done\n"
    "  NNN  any other: a failure, reported as \"Runtime error NNN at SSSS:OOOO.\" on\n"
    "       standard output (NNN the DOS error number), with what went wrong on\n"
    "       standard error\n";

}  // namespace

std::string UsageText(const UsageParts& parts) {
  std::string text = "Usage: ";
  text.append(parts.program);
  text += " [OPTION]... DIR CONF UPLOAD\n";
  // A summary without a final line end would run into the DIR line that follows.
  text.append(parts.summary);
  text.append(kParametersAndOptions);
  text.append(parts.settings);
  text.append(kExitStatuses);
  text += "The table of run-time errors in ";
  text.append(parts.program);
  // Joined to the name without a blank, this gives the manual page form, "talven(1)".
  text +=
      "(1) and in README.md says for each place what\nfailed and the likely fix; README.md is in ";
  text.append(parts.docDir);
  text += ".\n";
  return text;
}

}  // namespace boarddata
