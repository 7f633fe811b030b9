// The rebuild from the statistics pass's one read of a backup: the lines from the first
// entry on copied file to file where they can be taken as they stand, carried line by
// line otherwise and where the host refuses the copy. Whichever way, the new listing
// holds the bytes the two-pass rebuild (statistics, then the carry of a second read)
// writes, and a failed copy stops the run as a failed write does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include "boarddata/listing_line.h"
#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/text_file.h"
#include "platform/pcscreen/console.h"
#include "platform/pcscreen/screen.h"
#include "rebuilder/line_layout.h"
#include "rebuilder/listing_rebuild.h"
#include "rebuilder/statistics.h"
#include "rebuilder/status_box.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/screen_text.h"

namespace {

using testsupport::EntryLine;
using testsupport::FileOp;

// What a rebuild wrote, and what else it told.
struct Rebuilt {
  std::string bytes;
  bool found = false;
  std::int64_t linesDropped = 0;
  std::string progress;  // the progress row at the end
  int backupOpens = 0;
  std::optional<platform::RunTimeError> error;
};

class OneRead : public ::testing::Test {
 protected:
  // The rebuild as the run makes it: one scan, then RebuildFromScan.
  Rebuilt Once(const std::string& content) {
    return Rebuild(content, [&](platform::TextReader& backup, platform::TextWriter& out,
                                rebuilder::LineProgress& reading, rebuilder::LineProgress& writing,
                                Rebuilt& result) {
      const rebuilder::BackupScan scan = rebuilder::ScanBackup(backup, reading);
      result.linesDropped = scan.LinesDropped();
      if (rebuilder::ReadsBackupAgain(scan)) {
        backup.Close();
        Reopen(backup);
      }
      result.found = rebuilder::RebuildFromScan(
          backup, scan, [&] { Reopen(backup); }, Header(scan.totals), out, writing);
    });
  }

  // The rebuild as it was made before: the statistics, then the backup read again and
  // carried line by line.
  Rebuilt TwoPasses(const std::string& content) {
    return Rebuild(content, [&](platform::TextReader& backup, platform::TextWriter& out,
                                rebuilder::LineProgress& reading, rebuilder::LineProgress& writing,
                                Rebuilt& result) {
      const boarddata::AreaTotals totals = rebuilder::GatherStatistics(backup, reading);
      Reopen(backup);
      result.found =
          rebuilder::RebuildListing(backup, Header(totals), out, writing, &result.linesDropped);
    });
  }

  static rebuilder::AreaHeader Header(const boarddata::AreaTotals& totals) {
    return {"THE BOARD", "An area", nullptr, totals};
  }

  void Reopen(platform::TextReader& backup) {
    ASSERT_EQ(backup.Open("BACKUP"), platform::DosError::None);
  }

  template <typename Passes>
  Rebuilt Rebuild(const std::string& content, Passes passes) {
    dir_.WriteFile("BACKUP", content);
    static_cast<void>(dir_.files.Erase(dir_.Join("OUT")));
    const int opensBefore = BackupOpens();
    Rebuilt result;
    platform::Screen screen(25);
    platform::Console console(screen);
    rebuilder::LineProgress reading(console, rebuilder::kReadingLine);
    rebuilder::LineProgress writing(console, rebuilder::kWritingLine);
    platform::TextReader backup(test_.platform.files);
    platform::TextWriter out(test_.platform.files);
    EXPECT_EQ(backup.Open("BACKUP"), platform::DosError::None);
    EXPECT_EQ(out.Create("OUT"), platform::DosError::None);
    try {
      passes(backup, out, reading, writing, result);
      EXPECT_FALSE(backup.IsOpen());
      out.Close();
    } catch (const platform::RunTimeError& error) {
      result.error = error;
    }
    result.bytes = dir_.files.FileBytes(dir_.Join("OUT")).value_or("");
    result.progress = testsupport::RowText(screen, rebuilder::kProgressRow);
    result.backupOpens = BackupOpens() - opensBefore;
    return result;
  }

  int BackupOpens() const {
    int opens = 0;
    for (const testsupport::FileCall& call : host_.log)
      if (call.op == FileOp::Open && call.path.ends_with("/BACKUP")) ++opens;
    return opens;
  }

  testsupport::MemoryDir dir_;
  testsupport::FaultyHostFiles host_{dir_.files};
  testsupport::TestPlatform test_{dir_, 25, {}, host_};
};

std::string Entries(int count, const std::string& lineEnd = "\r\n") {
  std::string lines;
  for (int n = 1; n <= count; ++n)
    lines +=
        EntryLine("F" + std::to_string(n) + ".ZIP", 100 * n, "File " + std::to_string(n)) + lineEnd;
  return lines;
}

// Entries whose CR LF after the first block's last byte but one: the CR is the block's
// last byte, its LF the next block's first.
std::string CrLfAcrossTheBlock() {
  std::string lines;
  const std::string entry = EntryLine("F.ZIP", 1, "x");
  while (lines.size() + entry.size() + 2 < platform::TextReader::kBlockSize)
    lines += entry + "\r\n";
  lines += std::string(platform::TextReader::kBlockSize - 1 - lines.size(), 'y');
  return lines + "\r\n" + entry + "\r\n";
}

TEST_F(OneRead, GivesTheBytesOfTheTwoPassRebuildWhateverTheListingsShape) {
  const std::string header = "@X0F Old header\r\n\r\n";
  const std::string entry = EntryLine("ONE.ZIP", 5, "One");
  static const struct {
    const char* name;
    std::string content;
    bool copied;  // the lines from the first entry on are copied as they stand
  } kCases[] = {
      {"CR LF lines after an old header", header + Entries(30), true},
      {"a CR alone in the dropped header", "Old\rheader\r\n" + Entries(3), true},
      {"the first line an entry", Entries(3), true},
      {"line feeds alone: one long line", Entries(4, "\n"), true},
      {"no line end after the last line", Entries(3) + entry, true},
      {"a 1Ah behind the last line end, bytes behind it",
       Entries(3) + "\x1A"
                    "lost\r\n",
       true},
      {"a 1Ah closing the file", Entries(3) + "\x1A", true},
      {"a 1Ah in the middle of a line",
       Entries(3) + "ab\x1A"
                    "cd\r\n",
       true},
      {"a line past the capacity, carried whole",
       Entries(2) + entry + std::string(600, 'z') + "\r\n" + Entries(1), true},
      {"CR LF across the block boundary", CrLfAcrossTheBlock(), true},
      {"a CR alone in the entries", Entries(2) + entry + "\r" + Entries(2), false},
      {"CR CR LF", Entries(2) + entry + "\r\r\n", false},
      {"a CR alone at the very end", Entries(2) + entry + "\r", false},
      {"a CR alone before a 1Ah", Entries(2) + entry + "\r\x1A", false},
      {"an empty listing", "", false},
      {"a listing of only a header", header + "More header\r\n", false},
  };
  for (const std::size_t readChunk : {testsupport::FaultyHostFiles::kUnlimited, std::size_t{7}}) {
    host_.readChunk = readChunk;
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readChunk));
      host_.refuseCopyRange = 0;
      const Rebuilt before = TwoPasses(c.content);
      ASSERT_FALSE(before.error.has_value());
      const Rebuilt once = Once(c.content);
      host_.refuseCopyRange = EXDEV;
      const Rebuilt refused = Once(c.content);
      for (const Rebuilt* rebuilt : {&once, &refused}) {
        ASSERT_FALSE(rebuilt->error.has_value());
        EXPECT_EQ(rebuilt->bytes, before.bytes);
        EXPECT_EQ(rebuilt->found, before.found);
        EXPECT_EQ(rebuilt->linesDropped, before.linesDropped);
        EXPECT_EQ(rebuilt->progress, before.progress);
      }
      // Read once when copied, and when there is nothing to carry.
      const bool hasEntry = before.found;
      EXPECT_EQ(once.backupOpens, c.copied || !hasEntry ? 1 : 2);
      EXPECT_EQ(refused.backupOpens, hasEntry ? 2 : 1);
    }
  }
}

// What the scan of `bytes` must find, worked out line by line from the line model.
rebuilder::BackupScan ModelScan(const std::string& bytes) {
  rebuilder::BackupScan scan;
  const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
  scan.end = end;
  scan.markAtEnd = end < bytes.size();
  std::size_t start = 0;
  while (start < end) {
    const std::size_t cr = std::min(bytes.find('\r', start), end);
    const std::string_view line = std::string_view(bytes).substr(start, cr - start);
    const std::string_view head = line.substr(0, boarddata::kListingLineCapacity);
    ++scan.lines;
    const std::int32_t value = boarddata::SizeValue(head);
    scan.totals.byteCount += value;
    if (boarddata::CountsAsFile(value)) ++scan.totals.fileCount;
    if (!scan.hasEntry && boarddata::StartsFileEntries(head)) {
      scan.hasEntry = true;
      scan.entryLine = scan.lines;
      scan.entryOffset = start;
    }
    const bool crLf = cr + 1 < end && bytes[cr + 1] == '\n';
    if (scan.hasEntry && cr < end && !crLf) scan.loneCr = true;
    if (scan.hasEntry) scan.lastLineUnended = cr == end;
    start = cr + (cr < end ? 1 : 0) + (crLf ? 1 : 0);
  }
  return scan;
}

void ExpectSameScan(const rebuilder::BackupScan& got, const rebuilder::BackupScan& want) {
  EXPECT_EQ(got.totals, want.totals);
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.hasEntry, want.hasEntry);
  EXPECT_EQ(got.entryLine, want.entryLine);
  EXPECT_EQ(got.entryOffset, want.entryOffset);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.loneCr, want.loneCr);
  EXPECT_EQ(got.lastLineUnended, want.lastLineUnended);
  EXPECT_EQ(got.markAtEnd, want.markAtEnd);
}

TEST_F(OneRead, TheScanFindsTheSameHoweverItsLinesAreCutIntoPieces) {
  const std::string entry = EntryLine("ONE.ZIP", 5, "One");
  const std::string description = std::string(31, ' ') + "| more about it";
  // A listing of many blocks: entries and their descriptions, with a line end of each
  // kind here and there and lines the block's edges cut.
  std::string large = "@X0F An old header\r\n\r\n";
  std::uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  while (large.size() < 3 * platform::TextReader::kBlockSize) {
    large += next() % 3 == 0 ? description : EntryLine("F.ZIP", next() % 5000000, "A file");
    const unsigned kind = next() % 400;
    large += kind == 0   ? "\r"
             : kind == 1 ? "\n"
             : kind == 2 ? std::string(300, 'z') + "\r\n"
                         : "\r\n";
  }
  static const struct {
    const char* name;
    std::string content;
  } kCases[] = {
      {"a large listing", large},
      {"a large listing after a long header", std::string(5000, ' ') + "\r\n" + large},
      {"its entries only behind the first block",
       std::string(platform::TextReader::kBlockSize + 100, 'h') + "\r\n" + large},
      {"a 1Ah in its second block", large.substr(0, 300000) + "\x1A" + large.substr(300000)},
      {"no line end at its end", large + entry},
      {"a CR alone at its end", large + entry + "\r"},
      {"short lines of CRs alone", std::string(200000, '\r') + entry + "\r\n"},
      {"an entry and little else", "x\r\n" + entry + "\r\n\r\n"},
      {"no entry", "just a header\r\n\r\n"},
      {"empty", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const rebuilder::BackupScan want = ModelScan(c.content);
    dir_.WriteFile("BACKUP", c.content);
    // A whole stretch at once, then cut into more and more pieces.
    std::optional<rebuilder::BackupScan> whole;
    std::string wholeProgress;
    for (const std::size_t pieces : {1, 2, 3, 5, 8}) {
      SCOPED_TRACE(std::to_string(pieces) + " pieces");
      platform::Screen screen(25);
      platform::Console console(screen);
      rebuilder::LineProgress reading(console, rebuilder::kReadingLine);
      platform::TextReader backup(test_.platform.files);
      ASSERT_EQ(backup.Open("BACKUP"), platform::DosError::None);
      const rebuilder::BackupScan scan =
          rebuilder::ScanBackup(backup, reading, {.minBytes = 1, .pieces = pieces});
      ExpectSameScan(scan, want);
      EXPECT_EQ(backup.Offset(), want.end);
      EXPECT_EQ(backup.LinesRead(), want.lines);
      const std::string progress = testsupport::RowText(screen, rebuilder::kProgressRow);
      if (want.lines > 0) {
        EXPECT_NE(progress.find(std::to_string(want.lines)), std::string::npos) << progress;
      }
      if (!whole) {
        whole = scan;
        wholeProgress = progress;
      }
      EXPECT_EQ(scan.headKept, whole->headKept);
      EXPECT_EQ(scan.head, whole->head);
      EXPECT_EQ(progress, wholeProgress);
      backup.Close();
    }
    if (want.hasEntry && want.entryOffset < 1000) {
      EXPECT_TRUE(whole->headKept);
      EXPECT_EQ(whole->head, c.content.substr(0, want.entryOffset));
    }
  }
}

TEST_F(OneRead, AFailedCopyStopsTheRunAsAFailedWriteDoes) {
  // Each write and each copy call stores at most 4 KiB: the header block goes in one
  // write, the 20 KiB of entries in five. The third call on the new file fails: the
  // second piece of the copy, or the third piece of the one write of the carry.
  const std::string content = "Old header\r\n" + Entries(400);
  host_.writeChunk = 4096;
  static const struct {
    const char* name;
    int err;  // 0: that call stores half its bytes, and the disk is full from then on
  } kCases[] = {{"a full disk", 0}, {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG}, {"EIO", EIO}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::size_t stored[2] = {};
    for (const int refuse : {0, EXDEV}) {
      SCOPED_TRACE(refuse == 0 ? "copied" : "copy refused");
      host_.refuseCopyRange = refuse;
      int writes = 0;
      host_.fault = [&](const testsupport::FileCall& call) {
        if (call.op != FileOp::Write || !call.path.ends_with("/OUT") || ++writes != 3) return 0;
        if (c.err == 0) host_.ShortWriteAt(call.number);
        return c.err;
      };
      const Rebuilt rebuilt = Once(content);
      host_.fault = nullptr;
      host_.writeBudget = testsupport::FaultyHostFiles::kUnlimited;
      ASSERT_TRUE(rebuilt.error.has_value());
      EXPECT_GE(writes, 3);
      EXPECT_EQ(rebuilt.error->Number(), platform::DosError::DiskWriteError);
      EXPECT_EQ(rebuilt.error->Place().segment, 0x0002);
      EXPECT_EQ(rebuilt.error->Place().offset, 0x0050);
      // What was stored before the failure stays in the file, the same either way: the
      // header block and the first piece of the entries (and half the failing one).
      stored[refuse == 0 ? 0 : 1] = rebuilt.bytes.size();
    }
    EXPECT_EQ(stored[0], stored[1]);
    EXPECT_GT(stored[0], 4096u + (c.err == 0 ? 2048u : 0u));
  }
}

}  // namespace
