// What the file entries of one listing come to, and what a run sums over its listings.
#pragma once

#include <cstdint>
#include <string_view>

#include "boarddata/listing_line.h"
#include "platform/dosfs/text_file.h"

namespace boarddata {

// Kept exactly in 64 bits: sums past the 32-bit range are counted and shown as they are.
struct AreaTotals {
  std::int64_t fileCount = 0;
  std::int64_t byteCount = 0;

  // Counts one line of a listing (at most its first 80 characters): its size value goes
  // into the byte sum (a line that is no file entry has the value 0, a negative value
  // lowers the sum), and a line that CountsAsFile counts as a file. Gives the value.
  std::int32_t AddLine(std::string_view line) {
    const std::int32_t value = SizeValue(line);
    byteCount += value;
    if (CountsAsFile(value)) ++fileCount;
    return value;
  }
  AreaTotals& operator+=(const AreaTotals& other) {
    fileCount += other.fileCount;
    byteCount += other.byteCount;
    return *this;
  }
  friend bool operator==(const AreaTotals&, const AreaTotals&) = default;
};

// Reads `listing` from where it stands to its end, each line at its first 80 characters
// counted by AreaTotals::AddLine. Before each line is read, `progress.Show` gets its
// number. The listing stays open.
template <typename Progress>
AreaTotals CountAreaTotals(platform::TextReader& listing, Progress&& progress) {
  AreaTotals totals;
  std::int64_t lineNumber = 0;
  while (!listing.AtEnd()) {
    // The number shown is that of the line about to be read.
    progress.Show(++lineNumber);
    totals.AddLine(listing.ReadLine(kListingLineCapacity));
  }
  return totals;
}

}  // namespace boarddata
