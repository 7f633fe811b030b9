#include "platform/dosfs/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace {

using platform::DosError;
using platform::TextReader;
using platform::TextWriter;
using testsupport::FaultyHostFiles;
using testsupport::FileOp;
using testsupport::MemoryDir;

class TextFileTest : public testing::Test {
 protected:
  TextFileTest() : files_(host_, platform::Environment(), dir_.Path()) {}

  // Every line of `bytes`, read with `capacity`, asking for the end before each.
  std::vector<std::string> ReadAll(const std::string& bytes, std::size_t capacity) {
    dir_.WriteFile("IN.TXT", bytes);
    TextReader reader(files_);
    EXPECT_EQ(reader.Open("IN.TXT"), DosError::None);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) {
      lines.emplace_back(reader.ReadLine(capacity));
      if (lines.size() > bytes.size() + 1) break;  // a reader that never ends
    }
    // Past the end it yields empty lines and stays at the end.
    EXPECT_EQ(reader.ReadLine(capacity), "");
    EXPECT_TRUE(reader.AtEnd());
    reader.Close();
    return lines;
  }

  // The line model needs no real file system; the real one's behaviour is the file
  // layer's tests' concern.
  MemoryDir dir_;
  FaultyHostFiles host_{dir_.files};
  platform::DosFiles files_;
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineModel) {
  static const struct {
    std::string in;
    std::size_t capacity;
    Lines want;
  } kCases[] = {
      {"", 80, {}},
      {"\x1A", 80, {}},
      {"\x1A"
       "after\r\n",
       80,
       {}},
      {"abc", 80, {"abc"}},
      {"abc\r\n", 80, {"abc"}},
      {"abc\r\ndef\r\n", 80, {"abc", "def"}},
      {"abc\rdef", 80, {"abc", "def"}},
      {"\r\n", 80, {""}},
      {"\r\n\r\n", 80, {"", ""}},
      // CR, CR LF: an empty line between the two CRs.
      {"x\r\r\ny\r\n", 80, {"x", "", "y"}},
      {"ab\r\r", 80, {"ab", ""}},
      // An LF that does not follow a CR is an ordinary byte.
      {"a\nb\r\n", 80, {"a\nb"}},
      {"abc\r\n\nd\r\n", 80, {"abc", "\nd"}},
      {"\n\n\n", 80, {"\n\n\n"}},
      {"ab\n\r\n", 80, {"ab\n"}},
      // The file ends at its first 1Ah, also inside a line or right after a CR.
      {"ab\x1A"
       "cd\r\nef\r\n",
       80,
       {"ab"}},
      {"ab\r\x1A\ncd", 80, {"ab"}},
      {"ab\r\n\x1A\r\n", 80, {"ab"}},
      // Lines are cut at the capacity; the rest and its line end are passed over.
      {"abcdef\r\nxy", 3, {"abc", "xy"}},
      {"abc\r\nd", 3, {"abc", "d"}},
      {"abcd\rxy\r\n", 3, {"abc", "xy"}},
      {"abcd\r\x1A", 2, {"ab"}},
      {"abcdef\x1A", 3, {"abc"}},
      {"a\r\n", 1, {"a"}},
      // Any byte value is kept.
      {std::string("\0\xB3\xFF\x1B\r\n", 6), 80, {std::string("\0\xB3\xFF\x1B", 4)}},
  };
  // Reads cut to a few bytes put block boundaries everywhere in these small files.
  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64 * 1024}}) {
    host_.readChunk = chunk;
    for (const auto& c : kCases)
      EXPECT_EQ(ReadAll(c.in, c.capacity), c.want)
          << testing::PrintToString(c.in) << " capacity " << c.capacity << " chunk " << chunk;
  }
}

TEST_F(TextFileTest, LinesEndingInLineFeedsAloneAreOneLine) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(ReadAll(text, 80), Lines{text.substr(0, 80)});
}

// The plain count the block scan must agree with.
std::size_t LineFeedsWithoutCrByteByByte(std::string_view bytes, char before) {
  std::size_t count = 0;
  for (char c : bytes) {
    if (c == '\n' && before != '\r') ++count;
    before = c;
  }
  return count;
}

// Random bytes drawn from `alphabet`, the same for the same seed.
std::string RandomBytes(std::size_t size, std::string_view alphabet, std::uint32_t& seed) {
  std::string bytes(size, 'a');
  for (char& c : bytes) {
    seed = seed * 1103515245 + 12345;
    c = alphabet[(seed >> 16) % alphabet.size()];
  }
  return bytes;
}

// Every kind of block scan this processor runs agrees with a byte loop: the end at the
// first 1Ah, the CRs before it and no bit from there on, the line feeds without a CR.
TEST(ScanBlock, AgreesWithAByteLoop) {
  constexpr std::size_t kBlock = TextReader::kBlockSize;
  std::uint32_t seed = 2024;
  const std::string_view kMix =
      "\r\n\x1A"
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string_view kNoMark = "\r\n\nab";
  std::vector<std::pair<std::string, std::string>> blocks = {
      {"empty", ""},
      {"one CR", "\r"},
      {"one LF", "\n"},
      {"a mark first", "\x1A\r\n"},
      {"CR CR LF LF", "\r\r\n\n"},
      {"LF CR", "\n\r"},
      {"CR LF across sixteen-byte steps", std::string(15, 'x') + "\r\n" + std::string(15, 'x')},
      {"LF after a sixteen-byte step", std::string(16, 'x') + "\n" + std::string(15, 'x')},
      {"CR then LFs", "\r" + std::string(16, '\n')},
      {"CR at the end of a chunk", std::string(63, 'x') + "\r\n" + std::string(10, 'x')},
      {"LF at the start of a chunk", std::string(64, 'x') + "\n"},
      {"CR LF across chunks", std::string(63, 'x') + "\r\n"},
      {"a mark in the last partial chunk", std::string(100, '\r') + "\x1A\r"},
      {"all CRs, full", std::string(kBlock, '\r')},
      {"all LFs, full", std::string(kBlock, '\n')},
      {"full, CR last", std::string(kBlock - 1, 'x') + "\r"},
      {"full, mark last", std::string(kBlock - 1, '\n') + "\x1A"},
      {"full, no mark", RandomBytes(kBlock, kNoMark, seed)},
  };
  for (std::size_t size : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 1000, 4097})
    blocks.emplace_back("random " + std::to_string(size), RandomBytes(size, kMix, seed));
  for (int n = 0; n < 20; ++n) {
    std::string block = RandomBytes(kBlock, kNoMark, seed);
    block[(seed >> 8) % kBlock] = '\x1A';
    blocks.emplace_back("full, a mark at random " + std::to_string(n), block);
  }
  // A CR LF across every chunk's edge, and a mark first in a chunk.
  {
    std::string block = RandomBytes(kBlock, kNoMark, seed);
    for (std::size_t at = 64; at < kBlock; at += 64) block.replace(at - 1, 2, "\r\n");
    blocks.emplace_back("full, CR LF across every chunk's edge", block);
    for (std::size_t chunk = 1; chunk < kBlock / 64; chunk += 397) {
      std::string marked = block;
      marked[64 * chunk] = '\x1A';
      blocks.emplace_back("full, a mark first in chunk " + std::to_string(chunk), marked);
    }
  }

  for (const auto kind : {platform::BlockScanKind::Portable, platform::BlockScanKind::Sse2,
                          platform::BlockScanKind::Avx2}) {
    if (!platform::BlockScanAvailable(kind)) continue;
    for (const auto& [name, block] : blocks) {
      for (const char before : {'\0', '\r', '\n'}) {
        const std::string what = name + ", kind " + std::to_string(static_cast<int>(kind)) +
                                 ", before " + std::to_string(static_cast<int>(before));
        const std::size_t wantEnd = std::min(block.find('\x1A'), block.size());
        std::vector<std::uint64_t> mask((block.size() + 63) / 64 + 1, ~std::uint64_t{0});
        const platform::BlockScan got =
            platform::ScanBlock(kind, block.data(), block.size(), before, mask.data());
        EXPECT_EQ(got.end, wantEnd) << what;
        EXPECT_EQ(got.lineFeeds,
                  LineFeedsWithoutCrByteByByte(std::string_view(block).substr(0, wantEnd), before))
            << what;
        const std::size_t written = wantEnd / 64 + (wantEnd % 64 != 0 || wantEnd < block.size());
        for (std::size_t i = 0; i < 64 * written; ++i) {
          const bool bit = (mask[i / 64] >> (i % 64)) & 1;
          if (bit != (i < wantEnd && block[i] == '\r')) {
            ADD_FAILURE() << what << ": bit " << i;
            break;
          }
        }
      }
    }
  }
  EXPECT_TRUE(platform::BlockScanAvailable(platform::FastestBlockScan()));
}

// The reader over files of many blocks against the line model, read plainly: lines at
// their first 255 bytes, the line feeds without a CR, the bytes behind a mark. The files
// put CRs, CR LF pairs and marks on and around the block edges.
TEST_F(TextFileTest, ReadsLikeTheLineModelOverRandomBlocks) {
  constexpr std::size_t kBlock = TextReader::kBlockSize;
  struct Model {
    std::vector<std::string> lines;
    std::int64_t lineFeeds = 0;
    bool bytesAfterMark = false;
    platform::LineEnds ends;
  };
  auto model = [](const std::string& bytes) {
    Model m;
    const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
    m.bytesAfterMark = end + 1 < bytes.size();
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < end; ++i) {
      if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++m.lineFeeds;
      if (bytes[i] == '\r') {
        m.lines.push_back(line.substr(0, TextReader::kMaxCapacity));
        line.clear();
        open = false;
        if (i + 1 < end && bytes[i + 1] == '\n') {
          ++i;
          ++m.ends.crLf;
        } else {
          ++m.ends.loneCr;
        }
      } else {
        line += bytes[i];
        open = true;
      }
    }
    if (open) m.lines.push_back(line.substr(0, TextReader::kMaxCapacity));
    return m;
  };
  std::uint32_t seed = 77;
  const std::string_view kText = "\r\n\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  std::vector<std::string> files;
  for (const std::string_view edge : {"\r", "\r\n", "\n", "\x1A", "\r\x1A", "x"}) {
    for (const std::size_t at : {kBlock - 2, kBlock - 1, kBlock, 2 * kBlock - 1}) {
      std::string bytes = RandomBytes(3 * kBlock + 17, kText, seed);
      bytes.replace(at, edge.size(), edge);
      files.push_back(bytes);
      files.push_back(bytes.substr(0, at + edge.size()));  // the edge ends the file
    }
  }
  for (int n = 0; n < 10; ++n) {
    std::string bytes = RandomBytes(2 * kBlock + (seed >> 8) % kBlock,
                                    "\r\n\x1A"
                                    "xx",
                                    seed);
    files.push_back(bytes);
    // Lines longer than a block, with their ends on the edges.
    std::string longLines(kBlock + 5, 'y');
    longLines[kBlock - 1] = '\r';
    longLines += std::string(kBlock, 'z') + "\r\n";
    files.push_back(longLines);
  }
  for (const std::string& bytes : files) {
    const Model want = model(bytes);
    dir_.WriteFile("IN.TXT", bytes);
    TextReader reader(files_);
    ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
    std::vector<std::string> lines;
    while (!reader.AtEnd() && lines.size() <= want.lines.size())
      lines.emplace_back(reader.ReadLine(TextReader::kMaxCapacity));
    EXPECT_EQ(lines, want.lines);
    EXPECT_EQ(reader.LineFeedsWithoutCr(), want.lineFeeds);
    EXPECT_EQ(reader.EndedBeforeItsBytes(), want.bytesAfterMark);
    reader.Close();
    // The same lines where the whole lines of each block are looked at in place, cut into
    // pieces or not, and lines are read only across the blocks' edges.
    for (const std::size_t pieces : {1, 3, 8}) {
      SCOPED_TRACE("stretches in " + std::to_string(pieces) + " pieces");
      ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
      std::vector<std::string> seen;
      platform::LineEnds ends;
      std::uint64_t stretched = 0;
      while (!reader.AtEnd() && seen.size() <= want.lines.size()) {
        const platform::LineStretch stretch = reader.WholeLines();
        if (stretch.Empty()) {
          seen.emplace_back(reader.ReadLine(TextReader::kMaxCapacity));
          continue;
        }
        EXPECT_EQ(stretch.Offset(), reader.Offset());
        platform::LineStretch parts[8];
        const std::size_t count = stretch.Split(parts, pieces);
        ASSERT_GE(count, 1u);
        ASSERT_LE(count, pieces);
        platform::LineEnds stretchEnds;
        std::uint64_t next = stretch.Offset();
        for (std::size_t k = 0; k < count; ++k) {
          EXPECT_EQ(parts[k].Offset(), next) << "the pieces follow one another";
          EXPECT_FALSE(parts[k].Empty());
          next += parts[k].Size();
          stretchEnds +=
              parts[k].ForEachLine([&](std::string_view line, std::uint64_t offset, bool) {
                EXPECT_GE(offset, parts[k].Offset());
                seen.emplace_back(line.substr(0, TextReader::kMaxCapacity));
              });
        }
        EXPECT_EQ(next, stretch.Offset() + stretch.Size());
        ends += stretchEnds;
        stretched += stretch.Size();
        reader.PassLines(stretch, stretchEnds);
      }
      EXPECT_EQ(seen, want.lines);
      EXPECT_EQ(reader.LinesRead(), static_cast<std::int64_t>(want.lines.size()));
      EXPECT_EQ(reader.CrLfLineEnds(), want.ends.crLf);
      EXPECT_EQ(reader.LoneCrLineEnds(), want.ends.loneCr);
      EXPECT_EQ(reader.LineFeedsWithoutCr(), want.lineFeeds);
      const std::size_t textEnd = std::min(bytes.find('\x1A'), bytes.size());
      EXPECT_EQ(reader.Offset(), textEnd);
      // Most lines are looked at in place.
      if (want.lines.size() > 100) {
        EXPECT_GT(stretched, textEnd / 2);
      }
      reader.Close();
    }
  }
}

TEST_F(TextFileTest, AStretchIsPassedOnlyWhereItWasTaken) {
  // The last CR is the file's last byte: whether an LF follows it is not known yet.
  dir_.WriteFile("IN.TXT", "one\r\ntwo\r\nthree\r");
  TextReader reader(files_);
  ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
  ASSERT_FALSE(reader.AtEnd());
  const platform::LineStretch stretch = reader.WholeLines();
  ASSERT_EQ(stretch.Size(), 10u) << "the lines up to the last CR in front of the last byte";
  EXPECT_EQ(reader.ReadLine(80), "one");
  EXPECT_THROW(reader.PassLines(stretch, {2, 0}), std::logic_error);
  reader.Close();
}

TEST_F(TextFileTest, CountsTheLineFeedsWithoutACarriageReturnAndTheLinesRead) {
  constexpr std::size_t kBlock = TextReader::kBlockSize;
  static const struct {
    std::string in;
    std::int64_t lineFeeds;
    std::int64_t lines;
  } kCases[] = {
      {"", 0, 0},
      {"a\r\nb\r\n", 0, 2},
      // A file saved with Linux line ends: one line to the board.
      {"a\nb\nc\n", 3, 1},
      {"\n", 1, 1},
      {"a\r\n\nb\r\n", 1, 2},
      {"x\r\r\n\n", 1, 3},
      {"a\r\x1A\n", 0, 1},
      // Nothing behind a 1Ah is read, and so nothing there is counted.
      {"ab\n\x1A"
       "c\n\n",
       1, 1},
      // In the part of a long line that is passed over.
      {std::string(300, 'z') + "\n\r\n", 1, 1},
      // A CR at the end of one block and the LF at the start of the next are one line end.
      {std::string(kBlock - 1, 'x') + "\r\ny\n", 1, 2},
      {std::string(kBlock - 1, 'x') + "\n\n", 2, 1},
  };
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, kBlock}) {
    host_.readChunk = chunk;
    for (const auto& c : kCases) {
      // Through the whole-line reads and through the head-and-rest reads of the carry.
      for (bool heads : {false, true}) {
        // Short reads make the big cases slow, and the block boundary is theirs anyway.
        if (chunk == 1 && c.in.size() > 1000) continue;
        dir_.WriteFile("IN.TXT", c.in);
        TextReader reader(files_);
        ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
        while (!reader.AtEnd()) {
          if (heads) {
            static_cast<void>(reader.ReadLineHead(80));
            reader.SkipRestOfLine();
          } else {
            static_cast<void>(reader.ReadLine(80));
          }
        }
        static_cast<void>(reader.ReadLine(80));  // past the end: no line
        reader.Close();
        EXPECT_EQ(reader.LineFeedsWithoutCr(), c.lineFeeds)
            << c.in.size() << " chunk " << chunk << " heads " << heads;
        EXPECT_EQ(reader.LinesRead(), c.lines)
            << c.in.size() << " chunk " << chunk << " heads " << heads;
      }
    }
  }
  // The counts are the file's: the next open starts them again.
  dir_.WriteFile("ONE.TXT", "a\nb\n");
  dir_.WriteFile("TWO.TXT", "c\r\n");
  TextReader reader(files_);
  ASSERT_EQ(reader.Open("ONE.TXT"), DosError::None);
  while (!reader.AtEnd()) static_cast<void>(reader.ReadLine(80));
  EXPECT_EQ(reader.LineFeedsWithoutCr(), 2);
  ASSERT_EQ(reader.Open("TWO.TXT"), DosError::None);
  EXPECT_EQ(reader.LineFeedsWithoutCr(), 0);
  EXPECT_EQ(reader.LinesRead(), 0);
  while (!reader.AtEnd()) static_cast<void>(reader.ReadLine(80));
  EXPECT_EQ(reader.LineFeedsWithoutCr(), 0);
  EXPECT_EQ(reader.LinesRead(), 1);
}

TEST_F(TextFileTest, LineEndAcrossTheBlockBoundary) {
  constexpr std::size_t kBlock = TextReader::kBlockSize;
  static const struct {
    std::string in;
    Lines want;
  } kCases[] = {
      // CR as the last byte of the first block, LF as the first of the second.
      {std::string(kBlock - 1, 'x') + "\r\nnext\r\n", {std::string(80, 'x'), "next"}},
      // The LF of the second block belongs to the CR of the first, whatever the capacity.
      {std::string(kBlock - 5, 'y') + "four\r\nz", {std::string(80, 'y'), "z"}},
      // A 1Ah right behind that CR, at the start of the second block.
      {std::string(kBlock - 1, 'x') + "\r\x1A"
                                      "more\r\n",
       {std::string(80, 'x')}},
      // A 1Ah as the first byte of the second block, inside a line.
      {std::string(kBlock, 'w') + "\x1A"
                                  "more\r\n",
       {std::string(80, 'w')}},
      // Short lines that straddle the boundary keep all their bytes.
      {std::string(kBlock - 3, '\n') + "\r\nab\rcd\r\n", {std::string(80, '\n'), "ab", "cd"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(ReadAll(c.in, 80), c.want) << c.in.size();

  std::string longHead = std::string(kBlock - 2, 'a') + "\r";
  std::string text = longHead + "tail";
  dir_.WriteFile("IN.TXT", text);
  TextReader reader(files_);
  ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
  EXPECT_EQ(reader.ReadLine(80), std::string(80, 'a'));
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(80), "tail");
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextFileTest, ManyLinesOverManyBlocks) {
  std::string text;
  Lines want;
  for (int i = 0; i < 40000; ++i) {
    std::string line =
        "entry " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.');
    text += line + "\r\n";
    want.push_back(line.substr(0, 80));
  }
  EXPECT_EQ(ReadAll(text, 80), want);
}

TEST_F(TextFileTest, NothingBehindA1AhIsRead) {
  std::string text = "first\r\n\x1A" + std::string(5 * TextReader::kBlockSize, 'j');
  EXPECT_EQ(ReadAll(text, 80), Lines{"first"});
  EXPECT_EQ(host_.Calls(FileOp::Read), 1);
}

TEST_F(TextFileTest, OpensForReadingOnly) {
  dir_.WriteFile("IN.TXT", "x\r\n");
  TextReader reader(files_);
  ASSERT_EQ(reader.Open("in.txt"), DosError::None);
  ASSERT_EQ(host_.OpenAccesses().size(), 1u);
  EXPECT_EQ(host_.OpenAccesses()[0], platform::OpenAccess::Read);
  EXPECT_EQ(TextReader(files_).Open("MISSING.TXT"), DosError::FileNotFound);
  TextReader hostPath(files_);
  ASSERT_EQ(hostPath.OpenHostPath(dir_.Join("IN.TXT")), DosError::None);
  EXPECT_EQ(hostPath.ReadLine(80), "x");
  EXPECT_EQ(TextReader(files_).OpenHostPath(dir_.Path()), DosError::AccessDenied);
}

TEST_F(TextFileTest, CarriesALongLineWholeBlockByBlock) {
  std::string rest;
  for (int i = 0; rest.size() < 5 * TextReader::kBlockSize; ++i) rest += std::to_string(i) + ",";
  std::string head(80, 'H');
  dir_.WriteFile("IN.TXT", head + rest + "\r\nshort\r\n" + head + "X\r\n");
  TextReader reader(files_);
  TextWriter writer(files_);
  ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
  ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
  while (!reader.AtEnd()) {
    std::string_view line = reader.ReadLineHead(80);
    writer.Write(line);
    reader.CopyRestOfLine(writer);
    writer.WriteLine("");
  }
  writer.Close();
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), head + rest + "\r\nshort\r\n" + head + "X\r\n");

  ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
  EXPECT_EQ(reader.ReadLineHead(80), head);
  reader.SkipRestOfLine();
  EXPECT_EQ(reader.ReadLine(80), "short");
}

TEST_F(TextFileTest, ReadFailuresRaiseTheRunTimeError) {
  static constexpr struct {
    int err;
    DosError want;
  } kCases[] = {{EIO, DosError::DiskReadError}, {EBADF, DosError::InvalidHandle}};
  for (const auto& c : kCases) {
    dir_.WriteFile("IN.TXT", "a\r\nb\r\n");
    FaultyHostFiles host(dir_.files);
    host.readChunk = 2;
    host.FailAt(FileOp::Read, 2, c.err);
    platform::DosFiles files(host, platform::Environment(), dir_.Path());
    TextReader reader(files);
    ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
    EXPECT_FALSE(reader.AtEnd());
    try {
      reader.ReadLine(80);  // the LF behind "a\r" lies in the second read
      FAIL() << "no error for errno " << c.err;
    } catch (const platform::RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.want);
    }
  }
}

TEST_F(TextFileTest, FailedCloseRaisesTheMappedError) {
  dir_.WriteFile("IN.TXT", "a\r\n");
  TextReader reader(files_);
  ASSERT_EQ(reader.Open("IN.TXT"), DosError::None);
  host_.FailAt(FileOp::Close, 1, EBADF);
  try {
    reader.Close();
    FAIL() << "no error";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.Number(), DosError::InvalidHandle);
  }
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(TextFileTest, ReadingAClosedFileIsAnError) {
  TextReader reader(files_);
  EXPECT_THROW(reader.AtEnd(), platform::RunTimeError);
  EXPECT_THROW(reader.ReadLine(80), platform::RunTimeError);
}

TEST_F(TextFileTest, WriterWritesLinesWithCrLfThroughLargeBlocks) {
  TextWriter writer(files_);
  ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
  std::string want;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i);
    writer.WriteLine(line);
    want += line + "\r\n";
  }
  std::string big(3 * TextWriter::kBlockSize + 17, 'b');
  writer.Write(big);
  want += big;
  writer.Close();
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), want);
  // Blocks, not lines, reach the file.
  EXPECT_LT(host_.Calls(FileOp::Write), 10);
}

TEST_F(TextFileTest, WriterCreatesAnExistingFileAnew) {
  dir_.WriteFile("Out.Txt", "a much longer old content\r\n");
  TextWriter writer(files_);
  ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
  writer.WriteLine("new");
  writer.Close();
  EXPECT_EQ(dir_.ReadFile("Out.Txt"), "new\r\n");
  EXPECT_EQ(TextWriter(files_).Create("C:\\X"), DosError::PathNotFound);  // no drive C
}

TEST_F(TextFileTest, WriterTakesEmptyLinesWithoutABuffer) {
  // A default view has no buffer behind it; the sanitizer build catches a copy from it.
  TextWriter writer(files_);
  ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
  writer.WriteLine(std::string_view{});
  writer.Write(std::string_view{});
  writer.WriteLine("x");
  writer.Close();
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "\r\nx\r\n");
}

TEST_F(TextFileTest, ADiscardingWriterCountsTheBytesAndWritesNoFile) {
  TextWriter writer(files_);
  writer.Discard();
  writer.WriteLine("one");
  writer.Write(std::string(3 * TextWriter::kBlockSize, 'b'));
  writer.WriteLine(std::string_view{});
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(writer.BytesWritten(), 5 + 3 * TextWriter::kBlockSize + 2);
  EXPECT_EQ(dir_.files.Names(dir_.Path()), std::vector<std::string>{});
  EXPECT_EQ(host_.Calls(FileOp::Create) + host_.Calls(FileOp::Write), 0);
  // A create ends it: the next file gets its bytes, and only those written since.
  ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
  writer.WriteLine("two");
  EXPECT_EQ(writer.BytesWritten(), 5);
  writer.Close();
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "two\r\n");
}

TEST_F(TextFileTest, WriterFlushesWhatWasWrittenWhenDestroyed) {
  {
    TextWriter writer(files_);
    ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
    writer.WriteLine("kept");
  }
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "kept\r\n");
}

TEST_F(TextFileTest, WriteFailuresRaiseError101) {
  struct Fault {
    FileOp op;
    int err;
    std::size_t budget;
  };
  const Fault kFaults[] = {
      {FileOp::Write, ENOSPC, SIZE_MAX},
      {FileOp::Write, EIO, SIZE_MAX},
      {FileOp::Write, EACCES, SIZE_MAX},
      {FileOp::Write, 0, 10},  // a short write: the disk is full
  };
  for (const auto& fault : kFaults) {
    for (bool viaCommit : {false, true}) {
      FaultyHostFiles host(dir_.files);
      if (fault.err != 0) host.FailAt(fault.op, 1, fault.err);
      host.writeBudget = fault.budget;
      platform::DosFiles files(host, platform::Environment(), dir_.Path());
      TextWriter writer(files);
      ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
      writer.WriteLine("some text that is longer than ten bytes");
      try {
        if (viaCommit)
          writer.Commit();
        else
          writer.Close();
        FAIL() << "no error for errno " << fault.err;
      } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(error.Number(), DosError::DiskWriteError) << "errno " << fault.err;
      }
    }
  }
}

TEST_F(TextFileTest, CommitBringsTheFileToDisk) {
  TextWriter writer(files_);
  ASSERT_EQ(writer.Create("OUT.TXT"), DosError::None);
  writer.WriteLine("on disk");
  writer.Commit();
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "on disk\r\n");
  EXPECT_EQ(host_.Calls(FileOp::Sync), 1);
  EXPECT_EQ(host_.Paths(FileOp::SyncDirectory).size(), 1u);
  writer.Close();

  for (auto op : {FileOp::Sync, FileOp::SyncDirectory}) {
    FaultyHostFiles host(dir_.files);
    host.FailAt(op, 1, EIO);
    platform::DosFiles files(host, platform::Environment(), dir_.Path());
    TextWriter failing(files);
    ASSERT_EQ(failing.Create("OUT.TXT"), DosError::None);
    failing.WriteLine("x");
    EXPECT_THROW(failing.Commit(), platform::RunTimeError);
  }
}

}  // namespace
