// The rebuild from the statistics pass's one read of a backup: the lines from the first
// entry on copied file to file where they can be taken as they stand, carried line by
// line otherwise and where the host refuses the copy. Whichever way, the new listing
// holds the bytes the two-pass rebuild (statistics, then the carry of a second read)
// writes, and a failed copy stops the run as a failed write does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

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
