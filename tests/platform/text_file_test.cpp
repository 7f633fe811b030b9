#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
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

// The plain count the block-wise one must agree with.
std::size_t LineFeedsWithoutCrByteByByte(std::string_view bytes, char before) {
  std::size_t count = 0;
  for (char c : bytes) {
    if (c == '\n' && before != '\r') ++count;
    before = c;
  }
  return count;
}

TEST(CountLineFeedsWithoutCr, AgreesWithAByteByByteCount) {
  static const struct {
    std::string bytes;
    char before;
    std::size_t want;
  } kCases[] = {
      {"", '\r', 0},
      {"\n", 0, 1},
      {"\n", '\r', 0},  // the CR in front of the block
      {"a\nb\nc\n", 0, 3},
      {"a\r\nb\r\n", 0, 0},
      {"\r\r\n\n", 0, 1},
      {"\n\r", '\n', 1},
      // The byte in front of a sixteen-byte step lies in the step before.
      {std::string(15, 'x') + "\r\n" + std::string(15, 'x'), 0, 0},
      {std::string(16, 'x') + "\n" + std::string(15, 'x'), 0, 1},
      {"\r" + std::string(16, '\n'), 0, 15},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::CountLineFeedsWithoutCr(c.bytes, c.before), c.want)
        << testing::PrintToString(c.bytes);
  }
  // Every length around the step size, and far past the 255 steps a lane can count.
  std::uint32_t seed = 12345;
  for (std::size_t size : {1, 15, 16, 17, 31, 33, 100, 4081, 4096, 4097, 70000}) {
    std::string bytes(size, 'a');
    for (char& c : bytes) {
      seed = seed * 1103515245 + 12345;
      c = "\r\n\na"[(seed >> 16) % 4];
    }
    for (char before : {'\0', '\r', '\n'})
      EXPECT_EQ(platform::CountLineFeedsWithoutCr(bytes, before),
                LineFeedsWithoutCrByteByByte(bytes, before))
          << size;
  }
  EXPECT_EQ(platform::CountLineFeedsWithoutCr(std::string(TextReader::kBlockSize, '\n'), 0),
            TextReader::kBlockSize);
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
