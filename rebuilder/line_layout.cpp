/*
 * Builds the boxed header block that stands above a listing's file entries and sends it to a
 * TextWriter. Box lines come from inserting text into a fixed side template at 1-based positions;
 * an insertion shifts what stands behind it, so the insertions run from left to right. Header text
 * goes between the boxes, either straight from an open reader or from lines KeepHeaderLines
 * gathered before.
 */
#include "rebuilder/line_layout.h"

#include <algorithm>

#include "boarddata/text_utils.h"

namespace rebuilder {

using boarddata::ShortText;

namespace {

// A header text line holds at most 255 characters; the rest of a longer one is skipped.
constexpr std::size_t kHeaderTextCapacity = 255;

// Insertion positions in the box side template.
constexpr int kCentreColumn = 44;
constexpr int kCentredClosingPosition = 86;
constexpr int kFilesPosition = 20;
constexpr int kBytesPosition = 57;
// Counted in characters of the finished string: a totals line carries two four-character @X
// prefixes, a centred line one, and this position is four higher.
constexpr int kTotalsClosingPosition = 90;

ShortText Joined(std::string_view first, std::string_view second) {
  ShortText text = ShortText::Of(first);
  text.Append(second);
  return text;
}

}  // namespace

// Position 3 in "abcd" gives "ab", the text, then "cd". A position of 1 or less puts the text in
// front, one past the end appends it.
ShortText Insert(std::string_view text, std::string_view into, int position) {
  const std::size_t headLength =
      position <= 1 ? 0 : std::min(static_cast<std::size_t>(position - 1), into.size());
  ShortText result = ShortText::Of(into.substr(0, headLength));
  result.Append(text);
  result.Append(into.substr(headLength));
  return result;
}

ShortText CentredBoxText(std::string_view text) {
  // The @X0F prefix is left out of the halving: ten characters give half 5 and position 39.
  const int half = static_cast<int>(text.size()) / 2;
  const ShortText piece = Joined("@X0F", text);
  // A long text gives a position of 1 or less and lands in front of the template's own
  // stroke; the line is still produced, cut at 255.
  const ShortText withText = Insert(piece.View(), kBoxSideTemplate.View(), kCentreColumn - half);
  const ShortText closed = Insert(kClosingBar.View(), withText.View(), kCentredClosingPosition);
  return boarddata::Strip('B', ' ', closed.View());
}

void CentredBoxLine(std::string_view text, platform::TextWriter& target) {
  target.WriteLine(CentredBoxText(text).View());
}

ShortText TotalsText(std::int64_t fileCount, std::int64_t byteCount) {
  const ShortText files = Joined("@X03Total Files: ", boarddata::LongToText(fileCount).View());
  const ShortText bytes = Joined("@X03Total Bytes: ", boarddata::LongToText(byteCount).View());
  const ShortText withFiles = Insert(files.View(), kBoxSideTemplate.View(), kFilesPosition);
  const ShortText withBytes = Insert(bytes.View(), withFiles.View(), kBytesPosition);
  const ShortText closed = Insert(kClosingBar.View(), withBytes.View(), kTotalsClosingPosition);
  return boarddata::Strip('B', ' ', closed.View());
}

// The result borrows `reader`; any open error, not just a missing file, gives null, which
// CopyHeaderLines takes as no header.
platform::TextReader* OpenHeaderText(platform::TextReader& reader, std::string_view dosName) {
  return reader.Open(dosName) == platform::DosError::None ? &reader : nullptr;
}

void CopyHeaderLines(platform::TextReader* header, platform::TextWriter& target) {
  if (header == nullptr) return;
  while (!header->AtEnd()) target.WriteLine(header->ReadLine(kHeaderTextCapacity));
  header->Close();
}

bool KeepHeaderLines(platform::TextReader& header, std::size_t bound, std::string& lines) {
  while (!header.AtEnd()) {
    const std::string_view line = header.ReadLine(kHeaderTextCapacity);
    // The 2 is for CR and LF. The inner min keeps the unsigned subtraction from wrapping when
    // `lines` is already past the bound. With bound 100 and 90 held, 8 characters fit and 9 do
    // not; lines gathered so far then stay in `lines`.
    if (line.size() + 2 > bound - std::min(bound, lines.size())) {
      header.Close();
      return false;
    }
    lines.append(line);
    lines.append("\r\n");
  }
  header.Close();
  return true;
}

void CopyHeaderText(platform::DosFiles& files, std::string_view dosName,
                    platform::TextWriter& target) {
  platform::TextReader header(files);
  CopyHeaderLines(OpenHeaderText(header, dosName), target);
}

void WriteAreaHeader(const AreaHeader& header, platform::TextWriter& target) {
  target.WriteLine(kBoxTopLine.View());
  CentredBoxLine(header.title, target);
  CentredBoxLine(header.description, target);
  target.WriteLine(kBoxBottomLine.View());
  if (header.headerText != nullptr)
    CopyHeaderLines(header.headerText, target);
  else
    target.Write(header.headerLines);
  target.WriteLine(kBoxTopLine.View());
  target.WriteLine(TotalsText(header.totals.fileCount, header.totals.byteCount).View());
  target.WriteLine(kColumnBoxTop.View());
  // Written without a line end: the version and closing bar complete the same line.
  target.Write(kColumnHeadingLead.View());
  target.Write(header.version);
  target.Write(" ");
  target.WriteLine(kClosingBar.View());
  target.WriteLine(kColumnBoxBottom.View());
  // A single space, never an empty line, separates the block from the file entries.
  target.WriteLine(" ");
}

}  // namespace rebuilder
