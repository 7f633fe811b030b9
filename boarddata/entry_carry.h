// Carrying a listing's old content from its first file entry on, as both programs do
// when they write a listing anew: every line before the first file entry is dropped,
// that line and every line after it go over whole, byte for byte, each ended with CR LF.
#pragma once

#include <cstdint>
#include <string_view>

#include "boarddata/listing_line.h"
#include "platform/dosfs/text_file.h"

namespace boarddata {

// A progress that shows nothing, for a carry that has no screen to report to.
struct NoLineProgress {
  void Show(std::int64_t) {}
};

// Reads `source` from where it stands up to its first file entry (the test looks at the
// first 80 characters of a line), passing over the lines before it whatever their
// length. True when there is one: `head` is then its first 80 characters, the rest of it
// still waiting in `source`. `lineNumber` counts the lines looked at from 0 up: on true
// it is the entry's line number, on false one more than the number of lines.
bool SkipToFirstEntry(platform::TextReader& source, std::string_view& head,
                      std::int64_t& lineNumber);

// Carries `source` from its first file entry on into `target` and closes `source`; true
// when there was a file entry, false when nothing was written. `progress.Show(number)` is
// called before each line after the first entry is read, with that line's number counted
// from the start of `source`. `Progress` is a template parameter so that a progress that
// shows nothing costs nothing: this loop runs for every line of every listing. When
// `linesDropped` is given it is set to the number of lines before the first entry (all of
// them when there is none).
template <typename Progress>
bool CarryFromFirstEntry(platform::TextReader& source, platform::TextWriter& target,
                         Progress&& progress, std::int64_t* linesDropped = nullptr) {
  constexpr std::string_view kLineEnd = "\r\n";
  std::int64_t lineNumber = 0;
  std::string_view head;
  const bool found = SkipToFirstEntry(source, head, lineNumber);
  if (linesDropped != nullptr) *linesDropped = lineNumber - 1;
  if (!found) {
    source.Close();
    return false;
  }
  for (;;) {
    // The head is the line's first 80 characters; the rest of a longer line is streamed
    // behind it, never held whole.
    target.Write(head);
    source.CopyRestOfLine(target);
    target.Write(kLineEnd);
    // The lines behind it that end in CR LF go over as they stand, a block at a time.
    const std::int64_t carried = source.CopyCrLfLines(target);
    for (std::int64_t n = 1; n <= carried; ++n) progress.Show(lineNumber + n);
    lineNumber += carried;
    if (source.AtEnd()) break;
    ++lineNumber;
    progress.Show(lineNumber);
    head = source.ReadLineHead(kListingLineCapacity);
  }
  source.Close();
  return true;
}

}  // namespace boarddata
