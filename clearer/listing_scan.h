// One pass over a listing's old content before it is written anew: where its first file
// entry starts and whether the lines from there on can go over as they stand, so that
// they are copied file to file instead of line by line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dosfs/text_file.h"

namespace clearer {

struct ListingScan {
  bool hasEntry = false;          // a line starts the file entries
  std::int64_t linesDropped = 0;  // the lines before it, all of them when there is none
  std::uint64_t entryOffset = 0;  // where in the file the first entry's line starts
  std::string entryHead;          // the first bytes of that line (at most 80)
  std::uint64_t end = 0;          // where the text ends: the file's size, or its first 1Ah
  bool loneCr = false;            // a line from the first entry on ends in a CR alone
  bool lastLineUnended = false;   // the last line ends at the end of the text
  bool markAtEnd = false;         // a 1Ah stands at `end`: the file goes on behind it
  std::int64_t lineFeeds = 0;     // line feeds without a CR before them, up to `end`
  // The file's bytes up to the end of entryHead, kept where the first block read holds
  // them all: what the listing holds is then known without reading it again.
  bool headKept = false;
  std::string head;

  // True when carrying the lines from the first entry on, each ended with CR LF, gives
  // the bytes from entryOffset to end as they stand, followed by CR LF when
  // lastLineUnended: every line there ends in CR LF but perhaps the last, which ends at
  // the end of the text.
  bool TakenAsItStands() const { return hasEntry && !loneCr; }
  // True when StripListing copies them so, file to file: as they stand, and without line
  // feeds that a CR does not go before (whose note counts the lines of a reading from the
  // start).
  bool CopiedAsTheyStand() const { return TakenAsItStands() && lineFeeds == 0; }
};

// Reads `source` from where it stands to the end of its text, line by line up to the
// first file entry and a block at a time behind it. `source` stays open, at its end.
ListingScan ScanListing(platform::TextReader& source);

}  // namespace clearer
