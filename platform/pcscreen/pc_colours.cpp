#include "platform/pcscreen/pc_colours.h"

namespace platform {

namespace {

// PC colour order: black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

// The palette's 256-colour entries, worked out once when the program is built.
constexpr std::array<int, 16> kPalette256 = [] {
  std::array<int, 16> entries{};
  for (std::size_t pc = 0; pc < entries.size(); ++pc) entries[pc] = Nearest256(kPcPalette[pc]);
  return entries;
}();

void AppendRgb(std::string& sgr, Rgb colour) {
  sgr.append(std::to_string(colour.red));
  sgr.push_back(';');
  sgr.append(std::to_string(colour.green));
  sgr.push_back(';');
  sgr.append(std::to_string(colour.blue));
}

}  // namespace

int AnsiColour(int pc) {
  return kAnsiOfPc[static_cast<std::size_t>(pc & 0x07)];
}

std::string SgrForColours(int fg, int bg, ColourDepth depth) {
  const auto foreground = static_cast<std::size_t>(fg & 0x0F);
  const auto background = static_cast<std::size_t>(bg & 0x07);
  std::string sgr;
  switch (depth) {
    case ColourDepth::None:
      break;
    case ColourDepth::Ansi16:
      sgr = SgrForColours(fg, bg);
      break;
    case ColourDepth::Palette256:
      sgr = "\x1b[0;38;5;" + std::to_string(kPalette256[foreground]) + ";48;5;" +
            std::to_string(kPalette256[background]) + "m";
      break;
    case ColourDepth::TrueColour:
      sgr = "\x1b[0;38;2;";
      AppendRgb(sgr, kPcPalette[foreground]);
      sgr.append(";48;2;");
      AppendRgb(sgr, kPcPalette[background]);
      sgr.push_back('m');
      break;
  }
  return sgr;
}

std::string SgrForColours(int fg, int bg) {
  // 90..97 are the bright foregrounds; a bold attribute would change the font too.
  int foreground = ((fg & 0x08) != 0 ? 90 : 30) + AnsiColour(fg);
  int background = 40 + AnsiColour(bg);
  std::string sgr = "\x1b[0;";
  sgr.append(std::to_string(foreground));
  sgr.push_back(';');
  sgr.append(std::to_string(background));
  sgr.push_back('m');
  return sgr;
}

}  // namespace platform
