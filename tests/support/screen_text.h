// Reading the in-memory screen in tests: whole rows as text, attributes of cells.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pcscreen/screen.h"

namespace testsupport {

// The 80 bytes of `row`, trailing blanks removed.
std::string RowText(const platform::Screen& screen, int row);
// The 80 bytes of `row` as they stand.
std::string RawRow(const platform::Screen& screen, int row);
std::uint8_t AttrAt(const platform::Screen& screen, int column, int row);

}  // namespace testsupport
