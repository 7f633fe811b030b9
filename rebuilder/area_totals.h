// What the statistics pass counts in one listing, and what the run sums over all of them.
#pragma once

#include <cstdint>

namespace rebuilder {

// Kept exactly in 64 bits: sums past the 32-bit range are counted and shown as they are.
struct AreaTotals {
  std::int64_t fileCount = 0;
  std::int64_t byteCount = 0;

  AreaTotals& operator+=(const AreaTotals& other) {
    fileCount += other.fileCount;
    byteCount += other.byteCount;
    return *this;
  }
  friend bool operator==(const AreaTotals&, const AreaTotals&) = default;
};

}  // namespace rebuilder
