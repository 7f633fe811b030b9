/*
 * Runs terminal output against a grid of cells and records the outcome. Feed splits the bytes into
 * control bytes, escape sequences and glyphs, handing the last two to Escape and Print. They share
 * the cursor, the wrap flag and the colour sequence in force, which persist from one Feed to the
 * next. Misuse is logged through Fail and the run goes on, so a test has to look at Errors().
 */
#include "tests/support/virtual_terminal.h"

#include <string>
#include <vector>

namespace testsupport {

void VirtualTerminal::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      i = Escape(bytes, i);
    } else if (c == '\r') {
      column_ = 1;
      pendingWrap_ = false;
      ++i;
    } else if (c == '\n') {
      // A line feed leaves the column alone; only a carriage return goes back to column 1.
      if (row_ == rows_) {
        // The last row: everything goes up a row, a blank row comes in.
        cells_.erase(cells_.begin(), cells_.begin() + columns_);
        // The erase took one row off the front, so only the new last row is filled here, in the
        // colours in force.
        cells_.resize(static_cast<std::size_t>(rows_ * columns_), VCell{" ", sgr_});
        ++scrolls_;
      } else {
        ++row_;
      }
      pendingWrap_ = false;
      ++i;
    } else if (c < 0x20) {
      Fail("control byte " + std::to_string(c));
      ++i;
    } else {
      std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
      Print(std::string(bytes.substr(i, length)));
      i += length;
    }
  }
}

void VirtualTerminal::Print(const std::string& glyph) {
  // The view must never lean on how a terminal wraps.
  if (pendingWrap_) Fail("glyph printed behind the last column");
  if (row_ < 1 || row_ > rows_ || column_ < 1 || column_ > columns_) {
    Fail("glyph printed outside the terminal");
    return;
  }
  cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)] = {glyph, sgr_};
  // The cursor stays on the last column: at 80 columns the 80th glyph is fine, while an 81st is
  // logged and overwrites it.
  if (column_ == columns_)
    pendingWrap_ = true;
  else
    ++column_;
}

std::size_t VirtualTerminal::Escape(std::string_view bytes, std::size_t i) {
  if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
    Fail("bad escape");
    return i + 1;
  }
  // For ESC[2J at 0, `end` stops at 3, the parameters are "2" and 4 is returned.
  std::size_t end = i + 2;
  while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
  if (end >= bytes.size()) {
    Fail("unfinished escape");
    return bytes.size();
  }
  std::string params(bytes.substr(i + 2, end - i - 2));
  std::string sequence(bytes.substr(i, end - i + 1));
  char final = bytes[end];
  std::vector<int> numbers;
  // std::stoi would throw on the "?" of a private sequence.
  if (!params.empty() && params[0] != '?') {
    std::size_t p = 0;
    // `<=` lets an empty last parameter count: "5;" gives 5 and 0.
    while (p <= params.size()) {
      std::size_t semicolon = params.find(';', p);
      if (semicolon == std::string::npos) semicolon = params.size();
      numbers.push_back(semicolon == p ? 0 : std::stoi(params.substr(p, semicolon - p)));
      p = semicolon + 1;
    }
  }
  auto arg = [&](std::size_t n, int fallback) {
    return n < numbers.size() && numbers[n] != 0 ? numbers[n] : fallback;
  };
  if (params == "?25" && (final == 'l' || final == 'h')) {
    cursorVisible_ = final == 'h';
  } else if (final == 'H') {
    row_ = arg(0, 1);
    column_ = arg(1, 1);
    pendingWrap_ = false;
    if (row_ > rows_ || column_ > columns_) Fail("move outside the terminal: " + params);
  } else if (final == 'G') {
    column_ = arg(0, 1);
    pendingWrap_ = false;
    if (column_ > columns_) Fail("move outside the terminal: " + params);
  } else if (final == 'J' && params == "2") {
    for (auto& cell : cells_) cell = VCell{" ", sgr_};
  } else if (final == 'J' && params.empty()) {
    // From the cursor to the end of the terminal, in the colours in force.
    const auto from = static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1);
    for (std::size_t cell = from; cell < cells_.size(); ++cell) cells_[cell] = VCell{" ", sgr_};
  } else if (final == 'm') {
    // Each sequence replaces the one before it whole; nothing is merged.
    sgr_ = params == "0" ? "" : sequence;
  } else {
    Fail("unknown sequence " + params + final);
  }
  return end + 1;
}

}  // namespace testsupport
