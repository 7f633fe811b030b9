// The conference's main directory listing: its fixed texts and the entry text of the
// numbered two-column index. RunState::WriteMainListing (main_listing.cpp) writes it.
#pragma once

#include <cstddef>
#include <string_view>

#include "boarddata/short_text.h"
#include "rebuilder/line_layout.h"

namespace rebuilder {

inline constexpr FixedLine kMainHeadingFirstPiece =
    FixedLine().Add(kClosingBar.View()).Add(" @X09##   @X09Directory Name").Repeat(' ', 19);
inline constexpr FixedLine kMainHeadingSecondPiece = FixedLine()
                                                         .Add("@X09##   @X09Directory Name")
                                                         .Repeat(' ', 5)
                                                         .Add("@X0C")
                                                         .Add(kVersionText)
                                                         .Add(" ")
                                                         .Add(kClosingBar.View());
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

}  // namespace rebuilder
