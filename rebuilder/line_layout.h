// How TALVEN lays out the lines it writes into listings: the fixed lines as compile-time
// constants, insertion of a text at a position, the centred box line, the totals line,
// the copy of an optional header text file, and the area header block. Every composed
// text is cut at 255 characters; nothing here ever reports a length error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "boarddata/area_totals.h"
#include "boarddata/short_text.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"

namespace rebuilder {

inline constexpr std::string_view kVersionText = "TALVEN v1.10";

// A line of bytes put together at compile time from pieces and runs of one character.
class FixedLine {
 public:
  static constexpr std::size_t kCapacity = 128;

  constexpr FixedLine& Add(std::string_view text) {
    for (char c : text) bytes_[length_++] = c;
    return *this;
  }
  constexpr FixedLine& Put(char c) { return Repeat(c, 1); }
  constexpr FixedLine& Repeat(char c, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) bytes_[length_++] = c;
    return *this;
  }
  constexpr std::string_view View() const { return {bytes_.data(), length_}; }
  constexpr std::size_t Length() const { return length_; }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t length_ = 0;
};

// Code page 437 box characters used in the listings.
namespace cp437 {
inline constexpr char kDoubleDownRight = '\xD5';       // ╒
inline constexpr char kDoubleHorizontal = '\xCD';      // ═
inline constexpr char kDoubleDownLeft = '\xB8';        // ╕
inline constexpr char kVertical = '\xB3';              // │
inline constexpr char kDoubleUpRight = '\xD4';         // ╘
inline constexpr char kDoubleUpLeft = '\xBE';          // ╛
inline constexpr char kDoubleVerticalRight = '\xC6';   // ╞
inline constexpr char kDoubleHorizontalDown = '\xD1';  // ╤
inline constexpr char kDoubleVerticalLeft = '\xB5';    // ╡
inline constexpr char kDoubleHorizontalUp = '\xCF';    // ╧
}  // namespace cp437

inline constexpr FixedLine kBoxTopLine = FixedLine()
                                             .Add("@X0D")
                                             .Put(cp437::kDoubleDownRight)
                                             .Repeat(cp437::kDoubleHorizontal, 76)
                                             .Put(cp437::kDoubleDownLeft);
inline constexpr FixedLine kBoxBottomLine = FixedLine()
                                                .Add("@X0D")
                                                .Put(cp437::kDoubleUpRight)
                                                .Repeat(cp437::kDoubleHorizontal, 76)
                                                .Put(cp437::kDoubleUpLeft);
inline constexpr FixedLine kBoxSideTemplate =
    FixedLine().Add("@X0D").Put(cp437::kVertical).Repeat(' ', 85);
inline constexpr FixedLine kClosingBar = FixedLine().Add("@X0D").Put(cp437::kVertical);

// The three lines of the boxed column heading; their strokes and joints stand in display
// columns 1, 14, 22, 33 and 78.
inline constexpr FixedLine kColumnBoxTop = FixedLine()
                                               .Add("@X0D")
                                               .Put(cp437::kDoubleVerticalRight)
                                               .Repeat(cp437::kDoubleHorizontal, 12)
                                               .Put(cp437::kDoubleHorizontalDown)
                                               .Repeat(cp437::kDoubleHorizontal, 7)
                                               .Put(cp437::kDoubleHorizontalDown)
                                               .Repeat(cp437::kDoubleHorizontal, 10)
                                               .Put(cp437::kDoubleHorizontalDown)
                                               .Repeat(cp437::kDoubleHorizontal, 44)
                                               .Put(cp437::kDoubleVerticalLeft);
// The column heading up to the version text, which follows with a space and the stroke.
inline constexpr FixedLine kColumnHeadingLead = FixedLine()
                                                    .Add(kClosingBar.View())
                                                    .Add(" @X0CFile Name  ")
                                                    .Add(kClosingBar.View())
                                                    .Add(" @X0CSize  ")
                                                    .Add(kClosingBar.View())
                                                    .Add("   @X0CDate   ")
                                                    .Add(kClosingBar.View())
                                                    .Add(" @X0CFile Description  ")
                                                    .Repeat(' ', 12);
inline constexpr FixedLine kColumnHeading =
    FixedLine(kColumnHeadingLead).Add(kVersionText).Add(" ").Add(kClosingBar.View());
inline constexpr FixedLine kColumnBoxBottom = FixedLine()
                                                  .Add("@X0D")
                                                  .Put(cp437::kDoubleUpRight)
                                                  .Repeat(cp437::kDoubleHorizontal, 12)
                                                  .Put(cp437::kDoubleHorizontalUp)
                                                  .Repeat(cp437::kDoubleHorizontal, 7)
                                                  .Put(cp437::kDoubleHorizontalUp)
                                                  .Repeat(cp437::kDoubleHorizontal, 10)
                                                  .Put(cp437::kDoubleHorizontalUp)
                                                  .Repeat(cp437::kDoubleHorizontal, 44)
                                                  .Put(cp437::kDoubleUpLeft);

static_assert(kBoxTopLine.Length() == 82 && kBoxBottomLine.Length() == 82);
static_assert(kBoxSideTemplate.Length() == 90 && kClosingBar.Length() == 5);
static_assert(kColumnBoxTop.Length() == 82 && kColumnBoxBottom.Length() == 82);
static_assert(kColumnHeadingLead.Length() == 96 && kColumnHeading.Length() == 114);

// `text` inserted into `into` before its character at `position` (counted from 1): a
// position of 1 or less puts it in front, one beyond the end appends it; cut at 255.
boarddata::ShortText Insert(std::string_view text, std::string_view into, int position);

// The box side line with `text` centred in it: for texts up to 76 characters 90 bytes with
// the text starting in display column 40 - length/2 and the closing stroke in column 78.
// Longer texts are inserted by the same positions and push the stroke out.
boarddata::ShortText CentredBoxText(std::string_view text);
// Writes CentredBoxText of `text` and a line end.
void CentredBoxLine(std::string_view text, platform::TextWriter& target);

// The boxed line with an area's totals: 94 bytes for numbers of up to 11 characters,
// "Total Files: " in display column 16, "Total Bytes: " in column 49, the stroke in 78.
boarddata::ShortText TotalsText(std::int64_t fileCount, std::int64_t byteCount);

// The optional header text file `dosName` opened in `reader`: `reader` when it opened,
// nullptr when it cannot be opened, whatever the reason (the header texts are optional).
platform::TextReader* OpenHeaderText(platform::TextReader& reader, std::string_view dosName);

// Copies the lines of the open header text `header` (first 255 bytes of each, up to its
// end or a 1Ah) into `target`, each with a line end, and closes it; nullptr adds nothing.
// A failed read or close raises the run-time error.
void CopyHeaderLines(platform::TextReader* header, platform::TextWriter& target);

// The bytes CopyHeaderLines would write from the open header text `header`, appended to
// `lines`, when they come to at most `bound` bytes: then `header` has been read to its
// end and closed, and the result is true. When they would come to more, `header` is
// closed where the reading stopped, `lines` holds a part and the result is false. A
// failed read or close raises the run-time error.
bool KeepHeaderLines(platform::TextReader& header, std::size_t bound, std::string& lines);

// OpenHeaderText of `dosName`, then CopyHeaderLines.
void CopyHeaderText(platform::DosFiles& files, std::string_view dosName,
                    platform::TextWriter& target);

// What an area header block is made of.
struct AreaHeader {
  std::string_view title;        // the board's header title, centred in the first box
  std::string_view description;  // the area's description, centred under it
  // The area header text (AreaHdr.txt) open at its start, or nullptr when there is none;
  // it is read to its end and closed.
  platform::TextReader* headerText = nullptr;
  boarddata::AreaTotals totals;             // shown in the totals box
  std::string_view version = kVersionText;  // at the end of the column heading
  // When headerText is nullptr: the header text's lines as KeepHeaderLines kept them,
  // written as they stand (empty when there is no header text).
  std::string_view headerLines = {};
};

// Writes the area header block of `header` into `target`: the box with the title and
// the description, the header text, the totals box, the boxed column heading and the
// single-space line that separates the block from the file entries.
void WriteAreaHeader(const AreaHeader& header, platform::TextWriter& target);

}  // namespace rebuilder
