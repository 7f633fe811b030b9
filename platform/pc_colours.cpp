#include "platform/pc_colours.h"

#include <array>

namespace platform {

namespace {

// PC colour order: black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int AnsiColour(int pc) {
  return kAnsiOfPc[static_cast<std::size_t>(pc & 0x07)];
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
