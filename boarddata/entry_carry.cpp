/*
 * Finds a listing's first file entry, leaving the reader just behind that line's head.
 */
#include "boarddata/entry_carry.h"

namespace boarddata {

bool SkipToFirstEntry(platform::TextReader& source, std::string_view& head,
                      std::int64_t& lineNumber) {
  for (;;) {
    ++lineNumber;
    if (source.AtEnd()) return false;
    head = source.ReadLineHead(kListingLineCapacity);
    if (StartsFileEntries(head)) return true;
    // Without this, the rest of a long line would be tested as a line of its own.
    source.SkipRestOfLine();
  }
}

}  // namespace boarddata
