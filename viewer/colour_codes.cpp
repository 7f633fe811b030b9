#include "viewer/colour_codes.h"

namespace viewer {
namespace {

// The value of a hexadecimal digit, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void ColourCodeScanner::ReleaseHeld(ColourCodeHandler& handler) {
  if (heldCount_ > 0) handler.Text(std::string_view(held_, heldCount_));
  heldCount_ = 0;
  state_ = State::Text;
}

void ColourCodeScanner::Feed(std::string_view bytes, ColourCodeHandler& handler) {
  // Plain text is handed on as runs of the caller's bytes; only the bytes of a code that
  // has begun are copied, since the piece they came from may be gone by the next Feed.
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    switch (state_) {
      case State::Text:
        if (c == '@') {
          if (i > runStart) handler.Text(bytes.substr(runStart, i - runStart));
          held_[0] = c;
          heldCount_ = 1;
          state_ = State::At;
        }
        ++i;
        continue;
      case State::At:
        if (c == 'X') {
          held_[heldCount_++] = c;
          state_ = State::AtX;
          ++i;
          continue;
        }
        break;
      case State::AtX:
        if (HexValue(c) >= 0) {
          held_[heldCount_++] = c;
          state_ = State::AtXDigit;
          ++i;
          continue;
        }
        break;
      case State::AtXDigit:
        if (HexValue(c) >= 0) {
          handler.Colour(PcColours{static_cast<std::uint8_t>(HexValue(held_[2])),
                                   static_cast<std::uint8_t>(HexValue(c))});
          heldCount_ = 0;
          state_ = State::Text;
          ++i;
          runStart = i;
          continue;
        }
        break;
    }
    // Not a code: what was held is text, and this byte is looked at again as text, since
    // it may begin a code itself ("@@X0E").
    ReleaseHeld(handler);
    runStart = i;
  }
  if (state_ == State::Text && runStart < bytes.size()) handler.Text(bytes.substr(runStart));
}

void ColourCodeScanner::EndLine(ColourCodeHandler& handler) {
  ReleaseHeld(handler);
}

namespace {

class PieceCollector : public ColourCodeHandler {
 public:
  void Text(std::string_view bytes) override {
    if (pieces.empty() || pieces.back().isColour) pieces.push_back(ScanPiece{});
    pieces.back().text.append(bytes);
  }
  void Colour(PcColours colours) override { pieces.push_back(ScanPiece{true, {}, colours}); }
  std::vector<ScanPiece> pieces;
};

}  // namespace

std::vector<ScanPiece> ScanColourCodes(std::string_view line) {
  ColourCodeScanner scanner;
  PieceCollector collector;
  scanner.Feed(line, collector);
  scanner.EndLine(collector);
  return std::move(collector.pieces);
}

}  // namespace viewer
