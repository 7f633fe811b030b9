// Reads the PNG pictures the browser tests take (8-bit RGB or RGBA, not interlaced), so
// that a test can look at the pixels the browser drew. Self-contained: its own inflate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Pixel {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;  // row by row from the top
  const Pixel& At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// The picture in `bytes`; nothing when it is no PNG of the kind above, or damaged.
std::optional<PngImage> ReadPng(const std::string& bytes);

// The zlib stream's data inflated; nothing when it is damaged.
std::optional<std::string> Inflate(const std::string& zlib);

}  // namespace testsupport
