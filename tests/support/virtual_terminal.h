// A terminal in memory, for the tests of what a view draws on a real one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A small model of the terminal: it runs the bytes the view sends and holds the glyph
// and the colour sequence of every cell, so the result can be compared with the screen.
// It fails whatever leans on how a terminal wraps or goes past its edges.
class VirtualTerminal {
 public:
  VirtualTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(rows * columns)) {}
  explicit VirtualTerminal(int rows) : VirtualTerminal(80, rows) {}

  // Runs `bytes` as the terminal would.
  void Feed(std::string_view bytes);

  std::string GlyphAt(int column, int row) const { return At(column, row).glyph; }
  std::string SgrAt(int column, int row) const { return At(column, row).sgr; }
  // The row's glyphs, trailing blanks removed.
  std::string RowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += GlyphAt(column, row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  int Column() const { return column_; }
  int Row() const { return row_; }
  int Scrolls() const { return scrolls_; }
  bool CursorVisible() const { return cursorVisible_; }
  const std::string& Sgr() const { return sgr_; }
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  struct VCell {
    std::string glyph = " ";
    std::string sgr;
  };
  const VCell& At(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  void Fail(const std::string& what) { errors_.push_back(what); }

  void Print(const std::string& glyph);

  std::size_t Escape(std::string_view bytes, std::size_t i);

  int columns_;
  int rows_;
  std::vector<VCell> cells_;
  int column_ = 1;
  int row_ = 1;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  int scrolls_ = 0;
  std::string sgr_;
  std::vector<std::string> errors_;
};

}  // namespace testsupport
