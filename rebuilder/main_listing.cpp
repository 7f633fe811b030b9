#include "rebuilder/main_listing.h"

#include <string>

#include "boarddata/text_utils.h"
#include "platform/dos_error.h"
#include "rebuilder/rebuilder_run.h"
#include "rebuilder/status_box.h"

namespace rebuilder {

using boarddata::ShortText;

namespace {

constexpr platform::ErrorPlace kCreateMainListingPlace{0x0014, 0x0010};

// The index entry of `number` composed on its template and stripped by `mode`.
ShortText IndexEntry(int number, std::string_view description, char mode) {
  const ShortText entry = EntryText(number, description);
  return boarddata::Strip(mode, ' ', Insert(entry.View(), kIndexTemplate, 1).View());
}

}  // namespace

ShortText EntryText(int number, std::string_view description) {
  ShortText text = ShortText::Of(number < 10 ? "@X0E   " : "@X0E  ");
  text.Append(boarddata::LongToText(number).View());
  text.Append("@X0C - ");
  text.Append("@X0A");
  text.Append(description);
  return text;
}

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

void RunState::WriteMainListing() {
  platform::Console& console = platform_.console;
  console.GoToXY(1, kProgressRow);
  console.WriteLine(kStatusBlankLine.View());
  console.GoToXY(1, kProgressRow);
  console.WriteLine(kWritingMainDirectory);

  platform::TextWriter listing(platform_.files);
  // MainListPath is taken as read; an empty one names no file and ends the run here.
  platform::CheckDos(listing.Create(config_.MainListPath.View()), kCreateMainListingPlace);
  listing.WriteLine("");
  listing.WriteLine(kBoxTopLine.View());
  CentredBoxLine(config_.HeaderTitle.View(), listing);
  listing.WriteLine(kBoxBottomLine.View());
  CopyHeaderText(platform_.files, "MainHdr.txt", listing);
  listing.WriteLine(kBoxTopLine.View());
  listing.Write(kMainHeadingFirstPiece.View());
  listing.WriteLine(kMainHeadingSecondPiece.View());
  listing.WriteLine(kBoxBottomLine.View());
  listing.WriteLine(" ");

  // Two entries a line; the left one is filled to a fixed number of stored characters,
  // so with three colour codes in each entry the right column starts in display column 39.
  int number = 1;
  while (number <= CompletedAreas) {
    const ShortText left = IndexEntry(number, table_.DirDescription(number).View(), 'R');
    listing.Write(left.View());
    for (std::size_t length = left.Length(); length < kLeftColumnWidth; ++length)
      listing.Write(" ");
    ++number;
    if (number <= CompletedAreas) {
      listing.WriteLine(IndexEntry(number, table_.DirDescription(number).View(), 'B').View());
      ++number;
    }
  }
  // Completes a last line that holds one entry, or stands alone after an even count.
  listing.WriteLine(" ");
  listing.WriteLine("");
  listing.WriteLine(MainTotalsText(TotalByteCount, TotalFileCount).View());
  listing.Close();
}

}  // namespace rebuilder
