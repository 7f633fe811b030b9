#include "viewer/listing_view.h"

#include "platform/pcscreen/code_page_437.h"
#include "platform/pcscreen/pc_colours.h"

namespace viewer {

void OutputBuffer::Flush() {
  if (bytes_.empty()) return;
  const platform::DosError error = out_.Write(bytes_);
  bytes_.clear();
  if (error != platform::DosError::None) throw OutputError();
}

void ViewListing(platform::TextReader& reader, ListingRenderer& renderer) {
  ColourCodeScanner scanner;
  while (!reader.AtEnd()) {
    // The head is as long as the reader allows; the rest of a longer line follows in
    // pieces, so a line of any length is drawn whole.
    scanner.Feed(reader.ReadLineHead(platform::TextReader::kMaxCapacity), renderer);
    reader.ReadRestOfLine([&](std::string_view piece) { scanner.Feed(piece, renderer); });
    scanner.EndLine(renderer);
    renderer.LineEnd();
  }
}

void TerminalRenderer::Text(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pending_) {
    pending_ = false;
    // A code that repeats the colours in force needs no sequence.
    if (!coloured_ || !(wanted_ == inForce_)) {
      out_.Append(platform::SgrForColours(wanted_.foreground, wanted_.background, depth_));
      inForce_ = wanted_;
      coloured_ = true;
    }
  }
  glyphs_.clear();
  for (const char c : bytes) glyphs_.append(platform::Cp437Glyph(static_cast<std::uint8_t>(c)));
  out_.Append(glyphs_);
  midLine_ = true;
}

void TerminalRenderer::Colour(PcColours colours) {
  if (depth_ == platform::ColourDepth::None) return;
  // Background 8 to 15 is blink on the PC; like the terminal view, the viewer ignores it
  // and shows the background's low three bits. Only the last of several codes in a row
  // matters, so the sequence waits for text.
  wanted_ = PcColours{static_cast<std::uint8_t>(colours.background & 0x07), colours.foreground};
  pending_ = true;
}

void TerminalRenderer::ResetColours() {
  if (coloured_) out_.Append("\x1b[0m");
  coloured_ = false;
  pending_ = false;
}

void TerminalRenderer::LineEnd() {
  // The reset comes before the line feed, so a background colour never fills the rest
  // of the terminal's row.
  ResetColours();
  out_.Append("\n");
  midLine_ = false;
}

void TerminalRenderer::AbortLine() {
  if (midLine_ || coloured_) LineEnd();
  pending_ = false;
}

}  // namespace viewer
