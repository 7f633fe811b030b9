/*
 * Composes a two-column index and a totals line from the given descriptions and sums, and writes
 * them under boxed headings to an open writer. WriteMainListing fixes the order of the lines;
 * MainIndexLines pairs the entries, and each entry's text comes from EntryText by way of
 * IndexEntry. No state is kept between calls, but the header text reader is used up by the write.
 */
#include "rebuilder/main_listing.h"

#include <string>

#include "boarddata/text_utils.h"

namespace rebuilder {

using boarddata::ShortText;

namespace {

// The index entry of `number` composed on its template and stripped by `mode`.
ShortText IndexEntry(int number, std::string_view description, char mode) {
  const ShortText entry = EntryText(number, description);
  return boarddata::Strip(mode, ' ', Insert(entry.View(), kIndexTemplate, 1).View());
}

}  // namespace

ShortText EntryText(int number, std::string_view description) {
  // Entries 1 to 99 come to 8 stored characters up to the number's last digit: 4 + 3 + 1 for 7, 4
  // + 2 + 2 for 42. From 100 on the text shifts right.
  ShortText text = ShortText::Of(number < 10 ? "@X0E   " : "@X0E  ");
  text.Append(boarddata::LongToText(number).View());
  text.Append("@X0C - ");
  text.Append("@X0A");
  text.Append(description);
  return text;
}

// Bytes come first here, files first in TotalsText; both are 64-bit integers, so swapped arguments
// would still compile.
ShortText MainTotalsText(std::int64_t byteCount, std::int64_t fileCount) {
  ShortText totals = ShortText::Of("@X06Totals: ");
  totals.Append("@X02");
  totals.Append(boarddata::LongToText(byteCount).View());
  totals.Append("@X06 Bytes in ");
  totals.Append("@X02");
  totals.Append(boarddata::LongToText(fileCount).View());
  totals.Append("@X06 Files");
  const std::string spaces(kMainTotalsTemplateLength, ' ');
  return boarddata::Strip('R', ' ', Insert(totals.View(), spaces, kTotalsPosition).View());
}

std::vector<std::string> MainIndexLines(std::span<const std::string_view> descriptions) {
  std::vector<std::string> lines;
  // Exact for both parities: 3 entries give 2 lines, 4 give 2 and the lone space.
  lines.reserve(descriptions.size() / 2 + 1);
  const int count = static_cast<int>(descriptions.size());
  int number = 1;
  while (number <= count) {
    const ShortText left = IndexEntry(number, descriptions[number - 1], 'R');
    std::string line(left.View());
    // Pads but never cuts: 19 characters stand before the description up to entry 99, so one
    // longer than 31 pushes the right column along.
    if (line.size() < kLeftColumnWidth) line.resize(kLeftColumnWidth, ' ');
    ++number;
    if (number <= count) {
      line += IndexEntry(number, descriptions[number - 1], 'B').View();
      ++number;
    } else {
      // Completes the last line, which holds one entry.
      line += ' ';
    }
    lines.push_back(std::move(line));
  }
  // After an even count the single space stands alone.
  if (count % 2 == 0) lines.emplace_back(" ");
  return lines;
}

void WriteMainListing(const MainListing& listing, platform::TextWriter& target) {
  target.WriteLine("");
  target.WriteLine(kBoxTopLine.View());
  CentredBoxLine(listing.title, target);
  target.WriteLine(kBoxBottomLine.View());
  CopyHeaderLines(listing.headerText, target);
  target.WriteLine(kBoxTopLine.View());
  // Written in pieces because the version is known only at run time.
  target.Write(kMainHeadingFirstPiece.View());
  target.Write(kMainHeadingSecondLead.View());
  target.Write(listing.version);
  target.Write(" ");
  target.WriteLine(kClosingBar.View());
  target.WriteLine(kBoxBottomLine.View());
  target.WriteLine(" ");
  for (const std::string& line : MainIndexLines(listing.descriptions)) target.WriteLine(line);
  target.WriteLine("");
  target.WriteLine(MainTotalsText(listing.totals.byteCount, listing.totals.fileCount).View());
}

}  // namespace rebuilder
