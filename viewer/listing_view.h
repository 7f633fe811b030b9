// Shows a listing file as the board's callers see it: each line read by the line model
// (CR ends a line, CR LF is one line end, an LF alone is a byte of the line, 1Ah ends the
// file), its colour codes taken as colour changes, its bytes drawn as code page 437
// glyphs in UTF-8. Long lines are streamed whole, never held in memory at once.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dosfs/text_file.h"
#include "platform/pcscreen/pc_colours.h"
#include "platform/process/standard_output.h"
#include "viewer/colour_codes.h"

namespace viewer {

// A failed write to standard output; it ends the run.
class OutputError : public std::runtime_error {
 public:
  OutputError() : std::runtime_error("cannot write to standard output") {}
};

// Bytes bound for standard output, gathered into large writes. Flush raises OutputError
// when the write fails; what is still buffered when the object goes is dropped.
class OutputBuffer {
 public:
  static constexpr std::size_t kFlushSize = 64 * 1024;

  explicit OutputBuffer(platform::StandardOutput& out) : out_(out) {}
  void Append(std::string_view bytes) {
    bytes_.append(bytes);
    if (bytes_.size() >= kFlushSize) Flush();
  }
  void Flush();

 private:
  platform::StandardOutput& out_;
  std::string bytes_;
};

// What a listing is drawn into: the scanner's text and colour changes, and line ends.
class ListingRenderer : public ColourCodeHandler {
 public:
  // The current line has ended; colours go back to the default.
  virtual void LineEnd() = 0;
  // Reading stopped in the middle of a line (a read error): end what was drawn of it,
  // so nothing stays coloured. Does nothing between lines.
  virtual void AbortLine() = 0;
};

// Draws every line of `reader`, from where it stands to the end of the file, into
// `renderer`. A failed read raises the run-time error; the reader stays open.
void ViewListing(platform::TextReader& reader, ListingRenderer& renderer);

// The terminal's form: glyphs as UTF-8 and each colour change as the SGR sequence of the
// PC colour pair at colour depth `depth` (foreground 8 to 15 bright; background 8 to 15,
// the PC's blink or bright backgrounds, shown as 0 to 7: blink is ignored). At depth None
// the codes are dropped and no escape sequence is written. Lines end with LF.
class TerminalRenderer : public ListingRenderer {
 public:
  TerminalRenderer(OutputBuffer& out, platform::ColourDepth depth) : out_(out), depth_(depth) {}

  void Text(std::string_view bytes) override;
  void Colour(PcColours colours) override;
  void LineEnd() override;
  void AbortLine() override;

 private:
  void ResetColours();

  OutputBuffer& out_;
  platform::ColourDepth depth_;
  bool midLine_ = false;   // something of the current line was drawn
  bool pending_ = false;   // a colour change waits for the next text
  bool coloured_ = false;  // the terminal shows a colour set by a code
  PcColours wanted_{};     // the colours of the latest code
  PcColours inForce_{};    // what the terminal shows when coloured_
  std::string glyphs_;
};

}  // namespace viewer
