// The board's colour codes in a line of text: "@X" followed by two hexadecimal digits
// (background, then foreground; either letter case) is a colour change that takes no
// room on the display. "@X" followed by anything else is ordinary text. The scanner is
// fed a line in pieces of any size and holds back at most the three bytes of a code that
// has begun, so a code may straddle two pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// A colour pair as the code gives it: background 0..15, foreground 0..15.
struct PcColours {
  std::uint8_t background = 0;
  std::uint8_t foreground = 7;
  bool operator==(const PcColours&) const = default;
};

// Receives what the scanner finds, in order.
class ColourCodeHandler {
 public:
  virtual ~ColourCodeHandler() = default;
  virtual void Text(std::string_view bytes) = 0;
  virtual void Colour(PcColours colours) = 0;
};

class ColourCodeScanner {
 public:
  // Scans the next piece of the current line.
  void Feed(std::string_view bytes, ColourCodeHandler& handler);
  // The line has ended: a code that was begun and not finished is text after all.
  void EndLine(ColourCodeHandler& handler);

 private:
  enum class State : std::uint8_t { Text, At, AtX, AtXDigit };
  void ReleaseHeld(ColourCodeHandler& handler);

  State state_ = State::Text;
  char held_[3] = {};  // the bytes of the code begun so far ("@", "@X" or "@Xh")
  std::uint8_t heldCount_ = 0;
};

// One piece of a scanned line, for callers that want the whole line at once.
struct ScanPiece {
  bool isColour = false;
  std::string text;     // when !isColour; adjacent text is joined into one piece
  PcColours colours{};  // when isColour
  bool operator==(const ScanPiece&) const = default;
};

// Scans a whole line.
std::vector<ScanPiece> ScanColourCodes(std::string_view line);

}  // namespace viewer
