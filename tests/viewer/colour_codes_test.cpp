#include "viewer/colour_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace viewer {
namespace {

// The pieces as a compact text: T(...) for text, C(bg,fg) for a colour change.
std::string Describe(const std::vector<ScanPiece>& pieces) {
  std::string out;
  for (const ScanPiece& piece : pieces) {
    if (piece.isColour) {
      out += "C(" + std::to_string(piece.colours.background) + "," +
             std::to_string(piece.colours.foreground) + ")";
    } else {
      out += "T(" + piece.text + ")";
    }
  }
  return out;
}

constexpr struct {
  const char* in;
  const char* want;
} kCases[] = {
    {"", ""},
    {"plain text", "T(plain text)"},
    {"@X0EYellow", "C(0,14)T(Yellow)"},
    {"A@X1fB", "T(A)C(1,15)T(B)"},  // lower-case hex
    {"@Xab", "C(10,11)"},
    {"@XFF@X00", "C(15,15)C(0,0)"},
    {"@X0C@X0EA", "C(0,12)C(0,14)T(A)"},
    {"Hello@X", "T(Hello@X)"},  // "@X" at the end of the line
    {"Hello@", "T(Hello@)"},
    {"@X0", "T(@X0)"},  // cut short by the line end
    {"@X0 x", "T(@X0 x)"},
    {"@XG0", "T(@XG0)"},
    {"@X0G", "T(@X0G)"},
    {"@@X0E", "T(@)C(0,14)"},  // the second "@" begins the code
    {"@X@X0E!", "T(@X)C(0,14)T(!)"},
    {"@X0@X0E", "T(@X0)C(0,14)"},
    {"@x0E", "T(@x0E)"},  // the X itself is upper case only
    {"a@Xz9", "T(a@Xz9)"},
    {"@X0E@", "C(0,14)T(@)"},
    {"mail@@X0Ahost", "T(mail@)C(0,10)T(host)"},
};

TEST(ColourCodes, ScansTableOfCases) {
  for (const auto& c : kCases) {
    EXPECT_EQ(Describe(ScanColourCodes(c.in)), c.want) << "input: " << c.in;
  }
}

// Lines reach the scanner in pieces (a long line in blocks), so a code split between two
// or three pieces must read exactly as one that is not.
TEST(ColourCodes, CodeSplitBetweenPiecesReadsTheSame) {
  class Collector : public ColourCodeHandler {
   public:
    void Text(std::string_view bytes) override {
      if (pieces.empty() || pieces.back().isColour) pieces.push_back(ScanPiece{});
      pieces.back().text.append(bytes);
    }
    void Colour(PcColours colours) override { pieces.push_back(ScanPiece{true, {}, colours}); }
    std::vector<ScanPiece> pieces;
  };
  for (const auto& c : kCases) {
    const std::string line = c.in;
    for (std::size_t a = 0; a <= line.size(); ++a) {
      for (std::size_t b = a; b <= line.size(); ++b) {
        ColourCodeScanner scanner;
        Collector collector;
        scanner.Feed(std::string_view(line).substr(0, a), collector);
        scanner.Feed(std::string_view(line).substr(a, b - a), collector);
        scanner.Feed(std::string_view(line).substr(b), collector);
        scanner.EndLine(collector);
        EXPECT_EQ(Describe(collector.pieces), c.want)
            << "input: " << c.in << " split at " << a << " and " << b;
      }
    }
  }
}

TEST(ColourCodes, UnfinishedCodeDoesNotCarryIntoTheNextLine) {
  ColourCodeScanner scanner;
  std::string seen;
  class Recorder : public ColourCodeHandler {
   public:
    explicit Recorder(std::string& seen) : seen_(seen) {}
    void Text(std::string_view bytes) override { seen_.append(bytes); }
    void Colour(PcColours) override { seen_.append("<colour>"); }

   private:
    std::string& seen_;
  } recorder(seen);
  scanner.Feed("end@X0", recorder);
  scanner.EndLine(recorder);
  seen.append("|");
  scanner.Feed("Ehead", recorder);
  scanner.EndLine(recorder);
  EXPECT_EQ(seen, "end@X0|Ehead");
}

}  // namespace
}  // namespace viewer
