// Micro-benchmarks of the inner loops of both programs, in bytes per second: the line
// reader (the statistics pass and the rebuild pass, as bare loops and as the programs'
// own pass functions), SizeValue, and the per-line progress on the status screen
// (written whole, counting up, and paced to a frame as the passes show it). The files live in
// memory, so only the line work is measured, not the file system.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "boarddata/entry_carry.h"
#include "boarddata/listing_line.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"
#include "platform/host/host_files.h"
#include "platform/host/testing/memory_host_files.h"
#include "platform/pcscreen/console.h"
#include "platform/pcscreen/screen.h"
#include "platform/terminal/terminal_view.h"
#include "rebuilder/statistics.h"
#include "rebuilder/status_box.h"

namespace {

// A listing like the benchmark board's: two thirds file entries, the rest continuation
// lines, one line in 500 far longer than 80 characters. Deterministic.
std::string MakeListing(std::size_t lines) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state](std::uint64_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % below;
  };
  static constexpr std::string_view kProse =
      "archiver utility disk tools text editor viewer game adventure arcade shareware "
      "freeware update patch driver printer modem terminal program fast small simple "
      "complete manual source code library graphics sound music player converter backup";
  std::string listing;
  char head[64];
  for (std::size_t n = 0; n < lines; ++n) {
    if (next(3) < 2) {
      std::snprintf(head, sizeof head, "FILE%04u.ZIP %8u  %02u-%02u-%02u  ",
                    static_cast<unsigned>(next(10000)), static_cast<unsigned>(1000 + next(3000000)),
                    static_cast<unsigned>(1 + next(12)), static_cast<unsigned>(1 + next(28)),
                    static_cast<unsigned>(90 + next(8)));
      listing += head;
      listing += kProse.substr(next(100), 21 + next(26));
    } else {
      listing.append(31, ' ');
      listing += "| ";
      listing += kProse.substr(next(100), 14 + next(34));
      if (next(500) == 0) listing += kProse.substr(0, 60 + next(140));
    }
    listing += "\r\n";
  }
  return listing;
}

// The files in memory, with every write taken and dropped: only the line work is
// measured, not the keeping of the copy's bytes.
class DroppedWrites : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  [[nodiscard]] int Write(int, const void*, std::size_t size, std::size_t* put) override {
    *put = size;
    return 0;
  }
};

// One listing to read, in memory.
struct ListingHost {
  explicit ListingHost(std::string content) : size(content.size()) {
    memory.AddFile("listing", content);
  }
  platform::MemoryHostFiles memory;
  DroppedWrites host{memory};
  std::size_t size;
};

constexpr std::size_t kLines = 5000;

// The statistics pass: every line read at its first 80 bytes and its size summed.
void BM_StatisticsPass(benchmark::State& state) {
  ListingHost listing(MakeListing(kLines));
  platform::DosFiles files(listing.host, platform::Environment());
  platform::TextReader reader(files);
  std::int64_t sum = 0;
  for (auto _ : state) {
    platform::CheckDos(reader.Open("listing"), {0, 0});
    while (!reader.AtEnd())
      sum += boarddata::SizeValue(reader.ReadLine(boarddata::kListingLineCapacity));
    reader.Close();
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size));
}
BENCHMARK(BM_StatisticsPass);

// The rebuild pass: every line carried whole into a writer, its first 80 bytes apart.
void BM_CarryLines(benchmark::State& state) {
  ListingHost listing(MakeListing(kLines));
  platform::DosFiles files(listing.host, platform::Environment());
  platform::TextReader reader(files);
  platform::TextWriter writer(files);
  for (auto _ : state) {
    platform::CheckDos(reader.Open("listing"), {0, 0});
    platform::CheckDos(writer.Create("copy"), {0, 0});
    while (!reader.AtEnd()) {
      writer.Write(reader.ReadLineHead(boarddata::kListingLineCapacity));
      reader.CopyRestOfLine(writer);
      writer.Write("\r\n");
    }
    reader.Close();
    writer.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size));
}
BENCHMARK(BM_CarryLines);

// The passes as the programs run them, on a screen in memory: the rebuilder's statistics
// pass and its carry with the per-line progress, and the clearer's carry without any.
void BM_GatherStatisticsPass(benchmark::State& state) {
  ListingHost listing(MakeListing(kLines));
  platform::DosFiles files(listing.host, platform::Environment());
  platform::TextReader reader(files);
  platform::Screen screen(25);
  platform::Console console(screen);
  std::int64_t sum = 0;
  for (auto _ : state) {
    platform::CheckDos(reader.Open("listing"), {0, 0});
    rebuilder::LineProgress progress(console, rebuilder::kReadingLine);
    sum += rebuilder::GatherStatistics(reader, progress).byteCount;
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size));
}
BENCHMARK(BM_GatherStatisticsPass);

void BM_CarryWithProgress(benchmark::State& state) {
  ListingHost listing(MakeListing(kLines));
  platform::DosFiles files(listing.host, platform::Environment());
  platform::TextReader reader(files);
  platform::TextWriter writer(files);
  platform::Screen screen(25);
  platform::Console console(screen);
  for (auto _ : state) {
    platform::CheckDos(reader.Open("listing"), {0, 0});
    platform::CheckDos(writer.Create("copy"), {0, 0});
    rebuilder::LineProgress progress(console, rebuilder::kWritingLine);
    rebuilder::PacedLineProgress paced(progress);  // as RebuildListing shows it
    boarddata::CarryFromFirstEntry(reader, writer, paced);
    writer.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size));
}
BENCHMARK(BM_CarryWithProgress);

void BM_CarryWithoutProgress(benchmark::State& state) {
  ListingHost listing(MakeListing(kLines));
  platform::DosFiles files(listing.host, platform::Environment());
  platform::TextReader reader(files);
  platform::TextWriter writer(files);
  for (auto _ : state) {
    platform::CheckDos(reader.Open("listing"), {0, 0});
    platform::CheckDos(writer.Create("copy"), {0, 0});
    boarddata::CarryFromFirstEntry(reader, writer, boarddata::NoLineProgress{});
    writer.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size));
}
BENCHMARK(BM_CarryWithoutProgress);

// SizeValue alone, over the lines of a listing.
void BM_SizeValue(benchmark::State& state) {
  const std::string listing = MakeListing(kLines);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < listing.size();) {
    std::size_t end = listing.find('\r', start);
    lines.push_back(std::string_view(listing).substr(
        start, std::min<std::size_t>(end - start, boarddata::kListingLineCapacity)));
    start = end + 2;
  }
  std::int64_t sum = 0;
  for (auto _ : state)
    for (std::string_view line : lines) sum += boarddata::SizeValue(line);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}
BENCHMARK(BM_SizeValue);

// The status box's per-line progress, on a screen in memory (Arg 0) and shown by a
// terminal view that draws into a sink from its own thread (Arg 1): items are lines.
class NullSink : public platform::TerminalSink {
 public:
  bool Write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

// A console on a screen, shown by a drawing terminal view when `shown`.
class ProgressScreen {
 public:
  explicit ProgressScreen(bool shown)
      : console(screen), view(screen, lock, sink), ticker(platform::TerminalView::kFrameInterval) {
    if (shown) {
      console.Show(&lock, &view);
      view.StartDrawing(ticker);
    }
    console.ClearScreen();
  }
  ~ProgressScreen() {
    view.Finish();
    console.Show(nullptr, nullptr);
  }

  platform::Screen screen{25};
  platform::ScreenLock lock;
  platform::Console console;
  NullSink sink;
  platform::TerminalView view;
  platform::SteadyTicker ticker;
};

void BM_LineProgress(benchmark::State& state) {
  ProgressScreen shown(state.range(0) != 0);
  std::int64_t line = 0;
  for (auto _ : state) rebuilder::ShowLineProgress(shown.console, rebuilder::kReadingLine, ++line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineProgress)->Arg(0)->Arg(1);

// The same progress as the passes show it, counting up line by line: only the digits
// that changed are put on the screen.
void BM_LineProgressCounting(benchmark::State& state) {
  ProgressScreen shown(state.range(0) != 0);
  rebuilder::LineProgress progress(shown.console, rebuilder::kReadingLine);
  std::int64_t line = 0;
  for (auto _ : state) progress.Show(++line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineProgressCounting)->Arg(0)->Arg(1);

// The progress as the passes show it: numbers kept, and put on the screen at most once a
// frame.
void BM_PacedLineProgress(benchmark::State& state) {
  ProgressScreen shown(state.range(0) != 0);
  rebuilder::LineProgress progress(shown.console, rebuilder::kReadingLine);
  rebuilder::PacedLineProgress paced(progress);
  std::int64_t line = 0;
  for (auto _ : state) paced.Show(++line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PacedLineProgress)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
