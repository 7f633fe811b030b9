// The conference's main directory listing: its fixed texts, the entry text and the lines
// of the numbered two-column index, and the listing as a whole written from its inputs.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boarddata/area_totals.h"
#include "boarddata/short_text.h"
#include "platform/dosfs/text_file.h"
#include "rebuilder/line_layout.h"

namespace rebuilder {

inline constexpr FixedLine kMainHeadingFirstPiece =
    FixedLine().Add(kClosingBar.View()).Add(" @X09##   @X09Directory Name").Repeat(' ', 19);
// The heading's second piece up to the version text, which follows with a space and the
// stroke.
inline constexpr FixedLine kMainHeadingSecondLead =
    FixedLine().Add("@X09##   @X09Directory Name").Repeat(' ', 5).Add("@X0C");
inline constexpr FixedLine kMainHeadingSecondPiece =
    FixedLine(kMainHeadingSecondLead).Add(kVersionText).Add(" ").Add(kClosingBar.View());
static_assert(kMainHeadingFirstPiece.Length() == 52 && kMainHeadingSecondPiece.Length() == 54);

inline constexpr std::string_view kIndexTemplate = " ";
// A left index entry is filled with spaces to this many characters, colour codes counted.
inline constexpr std::size_t kLeftColumnWidth = 50;
inline constexpr int kTotalsPosition = 23;
inline constexpr std::size_t kMainTotalsTemplateLength = 94;

// The index text of entry `number`: its number right-aligned under "##" (up to 99), a
// dash and the description, in their colours.
boarddata::ShortText EntryText(int number, std::string_view description);

// The grand totals line: 22 spaces, then "Totals: ", the bytes and the files.
boarddata::ShortText MainTotalsText(std::int64_t byteCount, std::int64_t fileCount);

// The lines of the two-column index (without line ends) of the areas whose descriptions
// are given, numbered from 1 in that order: two entries a line, the left one filled with
// spaces to 50 stored characters, so with three colour codes in each entry the right
// column starts in display column 39. A last line with one entry ends in a space; after
// an even count (none included) a line of a single space stands alone.
std::vector<std::string> MainIndexLines(std::span<const std::string_view> descriptions);

// What the main directory listing is made of.
struct MainListing {
  std::string_view title;  // the board's header title, centred in the first box
  // The main header text (MainHdr.txt) open at its start, or nullptr when there is none;
  // it is read to its end and closed.
  platform::TextReader* headerText = nullptr;
  // The descriptions of the completed areas, entry 1 first.
  std::span<const std::string_view> descriptions;
  boarddata::AreaTotals totals;             // the grand totals of the completed areas
  std::string_view version = kVersionText;  // at the end of the heading
};

// Writes the main directory listing of `listing` into `target`: an empty line, the box
// with the title, the header text, the boxed heading, the index and the totals line.
void WriteMainListing(const MainListing& listing, platform::TextWriter& target);

}  // namespace rebuilder
