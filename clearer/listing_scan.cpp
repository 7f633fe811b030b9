/*
 * Saves the first entry's place and head between two stages of reading, the search for that entry
 * and the run to the end of the text. The reader's line-end counts, compared across the second
 * stage, tell how the carried lines end.
 */
#include "clearer/listing_scan.h"

#include <string_view>

#include "boarddata/entry_carry.h"

namespace clearer {

ListingScan ScanListing(platform::TextReader& source) {
  ListingScan scan;
  std::int64_t lineNumber = 0;
  std::string_view head;
  scan.hasEntry = boarddata::SkipToFirstEntry(source, head, lineNumber);
  scan.linesDropped = lineNumber - 1;
  if (!scan.hasEntry) {
    scan.end = source.Offset();
    return scan;
  }
  // The head is the first bytes of the entry's line, read from where the line starts.
  scan.entryOffset = source.Offset() - head.size();
  scan.entryHead = head;
  const std::uint64_t headEnd = scan.entryOffset + head.size();
  if (const std::string_view first = source.FirstBlock(); headEnd <= first.size()) {
    scan.headKept = true;
    scan.head.assign(first.data(), static_cast<std::size_t>(headEnd));
  }
  const std::int64_t crLfBefore = source.CrLfLineEnds();
  const std::int64_t loneCrBefore = source.LoneCrLineEnds();
  std::int64_t carried = 1;
  source.SkipRestOfLine();
  for (;;) {
    carried += source.SkipCrLfLines();
    if (source.AtEnd()) break;
    static_cast<void>(source.ReadLineHead(1));
    source.SkipRestOfLine();
    ++carried;
  }
  scan.end = source.Offset();
  scan.markAtEnd = source.EndedAtMark();
  // Taken whole, not as a difference: a bare line feed among the dropped lines also rules out the
  // file-to-file copy.
  scan.lineFeeds = source.LineFeedsWithoutCr();
  const std::int64_t crLfEnds = source.CrLfLineEnds() - crLfBefore;
  const std::int64_t loneCrEnds = source.LoneCrLineEnds() - loneCrBefore;
  scan.loneCr = loneCrEnds > 0;
  // With four lines carried, three CR LF ends and no lone CR, one line is left over: the unended
  // last.
  scan.lastLineUnended = carried - crLfEnds - loneCrEnds > 0;
  return scan;
}

}  // namespace clearer
