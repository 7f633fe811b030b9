/*
 * Turns the bytes of a PNG into rows of RGB pixels. ReadPng walks the chunks, joins the image data
 * into one zlib stream, has Inflate unpack it, then undoes the filter of each row with the help of
 * the row above. Inflate goes through the stream block by block with a single BitReader, builds
 * two Huffman codes for a compressed block and lets InflateBlock append to the output. The blocks
 * share that output, since a back-reference may reach into the data of an earlier block.
 */
#include "tests/support/png_image.h"

#include <array>
#include <cstdlib>

namespace testsupport {

namespace {

// Keeps a reference to the string, which must outlive the reader. The position is the byte at_ and
// the number of its bits already used, bit_, which stays between 0 and 7 from call to call.
class BitReader {
 public:
  explicit BitReader(const std::string& bytes, std::size_t start) : bytes_(bytes), at_(start) {}
  // The next `count` bits, least significant first; false past the end.
  bool Bits(int count, unsigned* value) {
    *value = 0;
    // A count of 0 gives 0 and succeeds even at the end of the data; symbols without extra bits
    // rely on that.
    for (int i = 0; i < count; ++i) {
      if (at_ >= bytes_.size()) return false;
      const unsigned bit = (static_cast<unsigned char>(bytes_[at_]) >> bit_) & 1u;
      *value |= bit << i;
      if (++bit_ == 8) {
        bit_ = 0;
        ++at_;
      }
    }
    return true;
  }
  // With bit_ at 0 nothing is skipped, because Bits has already moved on after an eighth bit.
  void AlignToByte() {
    if (bit_ != 0) {
      bit_ = 0;
      ++at_;
    }
  }
  // Takes no notice of bit_, so AlignToByte has to come first when bits were read before.
  bool Byte(unsigned char* value) {
    if (at_ >= bytes_.size()) return false;
    *value = static_cast<unsigned char>(bytes_[at_++]);
    return true;
  }

 private:
  const std::string& bytes_;
  std::size_t at_;
  int bit_ = 0;
};

// A canonical Huffman code by its code lengths.
class Huffman {
 public:
  // Sorts the used symbols by code length, then by value, the order in which canonical codes are
  // given out. Lengths must be below 16. Lengths {2, 1, 0, 2} make symbols_ start with 1, 0, 3.
  bool Build(const unsigned* lengths, int count) {
    counts_.fill(0);
    for (int i = 0; i < count; ++i) ++counts_[lengths[i]];
    // Length 0 marks an unused symbol; if it stayed counted, the offsets of the real lengths would
    // start too high.
    counts_[0] = 0;
    std::array<int, 16> offsets{};
    for (int length = 1; length < 16; ++length)
      offsets[length] = offsets[length - 1] + counts_[length - 1];
    symbols_.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i)
      if (lengths[i] != 0) symbols_[static_cast<std::size_t>(offsets[lengths[i]]++)] = i;
    return true;
  }
  // Adds a bit at a time; `first` is the lowest code of the current length and `index` the place
  // of its symbol. With lengths {2, 1, 0, 2} and the bits 1, 1: code 1 is past the only 1-bit
  // code, so index becomes 1 and first 2; then code 3 picks symbols_[1 + 1], symbol 3.
  bool Decode(BitReader& in, int* symbol) const {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length < 16; ++length) {
      unsigned bit = 0;
      if (!in.Bits(1, &bit)) return false;
      code |= static_cast<int>(bit);
      const int count = counts_[length];
      if (code - count < first) {
        *symbol = symbols_[static_cast<std::size_t>(index + (code - first))];
        return true;
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return false;
  }

 private:
  std::array<int, 16> counts_{};
  std::vector<int> symbols_;
};

// Indexed by the symbol less 257: symbol 266 is entry 9, base 13 with one extra bit, so a length
// of 13 or 14.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool InflateBlock(BitReader& in, const Huffman& literals, const Huffman& distances,
                  std::string& out) {
  for (;;) {
    int symbol = 0;
    if (!literals.Decode(in, &symbol)) return false;
    if (symbol < 256) {
      out.push_back(static_cast<char>(symbol));
      continue;
    }
    if (symbol == 256) return true;
    symbol -= 257;
    // The fixed code can also yield 286 and 287, which have no entry in the tables.
    if (symbol >= 29) return false;
    unsigned extra = 0;
    if (!in.Bits(kLengthExtra[static_cast<std::size_t>(symbol)], &extra)) return false;
    const int length = kLengthBase[static_cast<std::size_t>(symbol)] + static_cast<int>(extra);
    int distanceSymbol = 0;
    if (!distances.Decode(in, &distanceSymbol) || distanceSymbol >= 30) return false;
    if (!in.Bits(kDistanceExtra[static_cast<std::size_t>(distanceSymbol)], &extra)) return false;
    const std::size_t distance = static_cast<std::size_t>(
        kDistanceBase[static_cast<std::size_t>(distanceSymbol)] + static_cast<int>(extra));
    if (distance > out.size()) return false;
    // Copies byte by byte because the source may overlap the bytes being added: distance 1 with
    // length 5 repeats the last byte five times.
    for (int i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
}

// Picks the neighbour nearest to a + b - c; a tie goes to a, then b, as the PNG filter demands.
// For 10, 20, 15 the estimate is 15, so c wins.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Does not check the range: callers make sure that four bytes follow `at`.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::optional<std::string> Inflate(const std::string& zlib) {
  if (zlib.size() < 2 || (zlib[1] & 0x20) != 0) return std::nullopt;  // no preset dictionary
  BitReader in(zlib, 2);
  std::string out;
  for (;;) {
    unsigned last = 0;
    unsigned type = 0;
    if (!in.Bits(1, &last) || !in.Bits(2, &type)) return std::nullopt;
    if (type == 0) {
      // A stored block's length starts on a byte boundary, so the rest of the current byte is
      // padding.
      in.AlignToByte();
      unsigned char b[4];
      for (unsigned char& byte : b)
        if (!in.Byte(&byte)) return std::nullopt;
      const unsigned length = b[0] | (b[1] << 8u);
      for (unsigned i = 0; i < length; ++i) {
        unsigned char byte = 0;
        if (!in.Byte(&byte)) return std::nullopt;
        out.push_back(static_cast<char>(byte));
      }
    } else if (type == 1 || type == 2) {
      // Literal lengths fill the first 288 places and distance lengths start at 288. The largest
      // counts a dynamic block can state, 288 and 32, fit exactly.
      unsigned lengths[320] = {};
      int literalCount = 288;
      int distanceCount = 30;
      if (type == 1) {
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (int i = 0; i < 30; ++i) lengths[288 + i] = 5;
      } else {
        unsigned hlit = 0;
        unsigned hdist = 0;
        unsigned hclen = 0;
        if (!in.Bits(5, &hlit) || !in.Bits(5, &hdist) || !in.Bits(4, &hclen)) return std::nullopt;
        literalCount = static_cast<int>(hlit) + 257;
        distanceCount = static_cast<int>(hdist) + 1;
        // The 3-bit lengths arrive in this order, and those not sent stay 0, so their symbols are
        // unused.
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
        unsigned codeLengths[19] = {};
        for (unsigned i = 0; i < hclen + 4; ++i)
          if (!in.Bits(3, &codeLengths[kOrder[i]])) return std::nullopt;
        Huffman lengthCode;
        lengthCode.Build(codeLengths, 19);
        int filled = 0;
        unsigned all[320] = {};
        // Both sets of lengths are read as one run, because a repeat may cross from the literals
        // into the distances.
        while (filled < literalCount + distanceCount) {
          int symbol = 0;
          if (!lengthCode.Decode(in, &symbol)) return std::nullopt;
          unsigned repeat = 0;
          unsigned value = 0;
          if (symbol < 16) {
            all[filled++] = static_cast<unsigned>(symbol);
            continue;
          }
          if (symbol == 16) {
            // Symbol 16 repeats the length before it 3 to 6 times, so it cannot come first.
            if (filled == 0 || !in.Bits(2, &repeat)) return std::nullopt;
            value = all[filled - 1];
            repeat += 3;
          } else if (symbol == 17) {
            if (!in.Bits(3, &repeat)) return std::nullopt;
            repeat += 3;
          } else {
            if (!in.Bits(7, &repeat)) return std::nullopt;
            repeat += 11;
          }
          // Keeps a long repeat from writing past the lengths announced, and so past the array.
          if (filled + static_cast<int>(repeat) > literalCount + distanceCount) return std::nullopt;
          for (unsigned i = 0; i < repeat; ++i) all[filled++] = value;
        }
        for (int i = 0; i < literalCount; ++i) lengths[i] = all[i];
        for (int i = 0; i < distanceCount; ++i) lengths[288 + i] = all[literalCount + i];
      }
      Huffman literals;
      Huffman distances;
      literals.Build(lengths, literalCount);
      distances.Build(lengths + 288, distanceCount);
      if (!InflateBlock(in, literals, distances, out)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (last != 0) return out;
  }
}

std::optional<PngImage> ReadPng(const std::string& bytes) {
  static const std::string kSignature = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, kSignature.size(), kSignature) != 0) return std::nullopt;
  PngImage image;
  int channels = 0;
  std::string data;
  for (std::size_t at = kSignature.size(); at + 12 <= bytes.size();) {
    const std::uint32_t length = BigEndian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    // The 12 bytes are the length, type and checksum around a chunk's data; a chunk that claims
    // more than is left ends the read.
    if (at + 12 + length > bytes.size()) return std::nullopt;
    const std::string chunk = bytes.substr(at + 8, length);
    at += 12 + length;
    if (type == "IHDR") {
      if (chunk.size() < 13) return std::nullopt;
      image.width = static_cast<int>(BigEndian(chunk, 0));
      image.height = static_cast<int>(BigEndian(chunk, 4));
      const int depth = static_cast<unsigned char>(chunk[8]);
      const int colour = static_cast<unsigned char>(chunk[9]);
      const int interlace = static_cast<unsigned char>(chunk[12]);
      if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return std::nullopt;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // The zlib stream may be cut between chunks at any byte, so it is inflated only once joined.
      data += chunk;
    } else if (type == "IEND") {
      break;
    }
  }
  // No channels means that no header chunk was seen; a size too large for int shows up as
  // negative.
  if (channels == 0 || image.width <= 0 || image.height <= 0) return std::nullopt;
  const std::optional<std::string> raw = Inflate(data);
  const std::size_t stride = static_cast<std::size_t>(image.width) * channels;
  // Each row has a filter byte ahead of its samples: 2 RGB pixels take 1 + 6 bytes.
  if (!raw || raw->size() < (stride + 1) * static_cast<std::size_t>(image.height))
    return std::nullopt;
  // The row above the first one counts as all zeros.
  std::vector<int> previous(stride, 0);
  std::vector<int> line(stride, 0);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * (stride + 1);
    const int filter = static_cast<unsigned char>((*raw)[start]);
    for (std::size_t x = 0; x < stride; ++x) {
      const int value = static_cast<unsigned char>((*raw)[start + 1 + x]);
      // The left neighbour is the same channel of the pixel before, hence `channels` bytes back;
      // it is 0 for the first pixel.
      const int a = x >= static_cast<std::size_t>(channels) ? line[x - channels] : 0;
      const int b = previous[x];
      const int c = x >= static_cast<std::size_t>(channels) ? previous[x - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = Paeth(a, b, c);
          break;
        default:
          return std::nullopt;
      }
      // Sums wrap at 256, so 200 + 100 gives 44. The restored byte is stored at once, as later
      // bytes of the row predict from it.
      line[x] = (value + predicted) & 0xFF;
    }
    for (int x = 0; x < image.width; ++x) {
      const std::size_t p = static_cast<std::size_t>(x) * channels;
      image.pixels.push_back({static_cast<std::uint8_t>(line[p]),
                              static_cast<std::uint8_t>(line[p + 1]),
                              static_cast<std::uint8_t>(line[p + 2])});
    }
    // The finished row becomes the row above; the old one is overwritten from the left before its
    // bytes are read.
    previous.swap(line);
  }
  return image;
}

}  // namespace testsupport
