// Listings as one self-contained HTML page for a board's web site: UTF-8, each listing a
// monospace block on a black background (below a heading with its name when there are
// several), the 16 PC colours as CSS classes ("f0".."f15" for the text, "b1".."b7" for a
// background other than black), every character that HTML gives a meaning to escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/listing_view.h"

namespace viewer {

// Appends `text` (UTF-8) to `out` with &, <, >, " and ' written as character references.
void AppendHtmlEscaped(std::string& out, std::string_view text);

// `bytes` as valid UTF-8: every byte that is not part of a well-formed sequence becomes
// U+FFFD. Host file names are bytes and need not be UTF-8.
std::string SanitisedUtf8(std::string_view bytes);

// The CSS colour of PC colour 0..15, e.g. "#aa5500" for 6 (brown).
std::string_view CssColour(int pc);

// Writes the page: BeginPage, then for each listing BeginListing, the lines through the
// renderer, EndListing; then EndPage. Colour changes become spans; a span never crosses
// a line end, since colours go back to the default there.
class HtmlPageRenderer : public ListingRenderer {
 public:
  explicit HtmlPageRenderer(OutputBuffer& out) : out_(out) {}

  // The page's title names the listings by their base names (host bytes, made valid
  // UTF-8 and escaped).
  void BeginPage(const std::vector<std::string>& names);
  // The base name of `name` is kept in the block's data-file attribute; when the page was
  // begun with several names, a heading with `name` as given stands above the block
  // (class "file").
  void BeginListing(std::string_view name);
  void EndListing();
  void EndPage();

  void Text(std::string_view bytes) override;
  void Colour(PcColours colours) override;
  void LineEnd() override;
  void AbortLine() override;

 private:
  void CloseSpan();

  OutputBuffer& out_;
  bool captions_ = false;  // each block has a heading
  bool midLine_ = false;
  bool pending_ = false;
  bool spanOpen_ = false;
  PcColours wanted_{};
  PcColours inForce_{};
  std::string chunk_;
};

}  // namespace viewer
