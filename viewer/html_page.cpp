#include "viewer/html_page.h"

#include <array>

#include "platform/pcscreen/code_page_437.h"
#include "platform/pcscreen/pc_colours.h"

namespace viewer {
namespace {

// The PC palette as CSS colours, "#rrggbb", worked out when the program is built.
constexpr std::array<std::array<char, 7>, 16> kCssColours = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<std::array<char, 7>, 16> colours{};
  for (std::size_t pc = 0; pc < colours.size(); ++pc) {
    const platform::Rgb rgb = platform::kPcPalette[pc];
    const std::uint8_t channels[3] = {rgb.red, rgb.green, rgb.blue};
    colours[pc][0] = '#';
    for (std::size_t i = 0; i < 3; ++i) {
      colours[pc][1 + 2 * i] = kHex[channels[i] >> 4];
      colours[pc][2 + 2 * i] = kHex[channels[i] & 0x0F];
    }
  }
  return colours;
}();

// Text without a code shows in the PC's default colours, light grey on black.
constexpr int kDefaultForeground = 7;

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;   // the range of the second byte, which rules out overlong
  unsigned char high = 0xBF;  // forms, surrogates and values past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < path.size()) path.remove_prefix(slash + 1);
  return std::string(path);
}

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string SanitisedUtf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

std::string_view CssColour(int pc) {
  const auto& colour = kCssColours[static_cast<std::size_t>(pc & 0x0F)];
  return std::string_view(colour.data(), colour.size());
}

void HtmlPageRenderer::BeginPage(const std::vector<std::string>& names) {
  std::string title;
  for (const std::string& name : names) {
    if (!title.empty()) title.append(", ");
    title.append(BaseName(name));
  }
  std::string head =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>";
  AppendHtmlEscaped(head, SanitisedUtf8(title));
  head.append(
      "</title>\n"
      "<style>\n"
      "body { margin: 0; padding: 1em; background: #000000; }\n"
      "pre.listing { margin: 0 0 1em 0; background: #000000; color: ");
  head.append(CssColour(kDefaultForeground));
  // The lines stand as tall as the font's glyph cell (its ascent and descent, which the
  // monospace fonts give no gap between), so that the box-drawing characters of one
  // line meet those of the next, as on the PC's screen.
  head.append(
      ";\n"
      "  font-family: \"DejaVu Sans Mono\", Consolas, \"Liberation Mono\", monospace;\n"
      "  font-size: 16px; line-height: normal; font-variant-ligatures: none; }\n");
  for (int pc = 0; pc < 16; ++pc) {
    head.append(".f" + std::to_string(pc) + " { color: ");
    head.append(CssColour(pc));
    head.append("; }\n");
  }
  for (int pc = 1; pc < 8; ++pc) {
    head.append(".b" + std::to_string(pc) + " { background-color: ");
    head.append(CssColour(pc));
    head.append("; }\n");
  }
  captions_ = names.size() > 1;
  if (captions_) {
    head.append("h2.file { margin: 1em 0 0.25em 0; color: ");
    head.append(CssColour(kDefaultForeground));
    head.append(
        ";\n"
        "  font-family: \"DejaVu Sans Mono\", Consolas, \"Liberation Mono\", monospace;\n"
        "  font-size: 16px; font-weight: bold; }\n");
  }
  head.append(
      "</style>\n"
      "</head>\n"
      "<body>\n");
  out_.Append(head);
}

void HtmlPageRenderer::BeginListing(std::string_view name) {
  const std::string shownName = SanitisedUtf8(BaseName(name));
  std::string open;
  if (captions_) {
    // The heading is the path as it was given, as the terminal form's caption is.
    open.append("<h2 class=\"file\">");
    AppendHtmlEscaped(open, SanitisedUtf8(name));
    open.append("</h2>\n");
  }
  open.append("<pre class=\"listing\" data-file=\"");
  AppendHtmlEscaped(open, shownName);
  // The parser drops a line feed right after <pre>; this one stands in for it, so a
  // listing that begins with an empty line keeps it.
  open.append("\">\n");
  out_.Append(open);
}

void HtmlPageRenderer::EndListing() {
  AbortLine();
  out_.Append("</pre>\n");
}

void HtmlPageRenderer::EndPage() {
  out_.Append("</body>\n</html>\n");
}

void HtmlPageRenderer::Text(std::string_view bytes) {
  if (bytes.empty()) return;
  chunk_.clear();
  if (pending_) {
    pending_ = false;
    if (!spanOpen_ || !(wanted_ == inForce_)) {
      CloseSpan();
      chunk_.append("<span class=\"f" + std::to_string(wanted_.foreground));
      if (wanted_.background != 0) chunk_.append(" b" + std::to_string(wanted_.background));
      chunk_.append("\">");
      inForce_ = wanted_;
      spanOpen_ = true;
    }
  }
  for (const char c : bytes) {
    AppendHtmlEscaped(chunk_, platform::Cp437Glyph(static_cast<std::uint8_t>(c)));
  }
  out_.Append(chunk_);
  midLine_ = true;
}

void HtmlPageRenderer::Colour(PcColours colours) {
  // Background 8 to 15 is blink on the PC and is ignored, as on the terminal.
  wanted_ = PcColours{static_cast<std::uint8_t>(colours.background & 0x07), colours.foreground};
  pending_ = true;
}

void HtmlPageRenderer::CloseSpan() {
  if (spanOpen_) out_.Append("</span>");
  spanOpen_ = false;
}

void HtmlPageRenderer::LineEnd() {
  CloseSpan();
  pending_ = false;
  out_.Append("\n");
  midLine_ = false;
}

void HtmlPageRenderer::AbortLine() {
  if (midLine_ || spanOpen_) LineEnd();
  pending_ = false;
}

}  // namespace viewer
