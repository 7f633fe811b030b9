// The text reader against the line model: every line read (whole, cut at a capacity,
// or as a head with its rest handed on or copied into a writer) is the model's line,
// the end comes where the model's lines end, and reads past the end are empty; the line
// feeds without a CR are the model's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dosfs/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Byte 1: the capacity; byte 2: how much a host read brings; byte 3: the pattern of
  // the ways the lines are read. The rest is the file.
  const std::size_t capacity = 1 + data[0] % 255;
  const std::size_t chunk = 1 + data[1] % 64;
  const std::uint8_t pattern = data[2];
  const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  fuzzing::Scratch& scratch = fuzzing::Scratch::Get();
  scratch.Clear();
  scratch.Write("LISTING", bytes);
  fuzzing::ConfinedFiles host(scratch.Path());
  host.readChunk = chunk;
  fuzzing::FuzzPlatform fuzz(host);

  const std::vector<std::string> lines = fuzzing::ModelLines(bytes);
  std::string copied, expectedCopy;
  {
    platform::TextReader reader(fuzz.platform.files);
    platform::TextWriter writer(fuzz.platform.files);
    fuzzing::Require(reader.Open("LISTING") == platform::DosError::None, "open");
    fuzzing::Require(writer.Create("COPY") == platform::DosError::None, "create");
    std::size_t n = 0;
    while (!reader.AtEnd()) {
      fuzzing::Require(n < lines.size(), "more lines than the model has", bytes);
      const std::string& want = lines[n];
      switch ((pattern >> (2 * (n % 4))) & 3) {
        case 0:
        case 1: {
          const std::string got(reader.ReadLine(capacity));
          fuzzing::Require(got == want.substr(0, capacity), "ReadLine", bytes);
          break;
        }
        case 2: {
          std::string got(reader.ReadLineHead(capacity));
          fuzzing::Require(got == want.substr(0, capacity), "ReadLineHead", bytes);
          reader.ReadRestOfLine([&got](std::string_view piece) { got.append(piece); });
          fuzzing::Require(got == want, "ReadRestOfLine", bytes);
          break;
        }
        case 3: {
          const std::string head(reader.ReadLineHead(capacity));
          fuzzing::Require(head == want.substr(0, capacity), "ReadLineHead", bytes);
          writer.Write(head);
          reader.CopyRestOfLine(writer);
          writer.WriteLine("");
          expectedCopy += want + "\r\n";
          break;
        }
      }
      ++n;
    }
    fuzzing::Require(n == lines.size(), "fewer lines than the model has", bytes);
    // Past the end: empty lines, and still the end.
    fuzzing::Require(reader.ReadLine(capacity).empty(), "a line past the end", bytes);
    fuzzing::Require(reader.AtEnd(), "the end went away", bytes);
    // The line feeds no CR stands in front of, up to the first 1Ah, counted as blocks
    // are scanned, with a CR LF pair perhaps split between two reads.
    const std::string_view text = std::string_view(bytes).substr(0, bytes.find('\x1A'));
    std::int64_t lineFeeds = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      lineFeeds += text[i] == '\n' && (i == 0 || text[i - 1] != '\r') ? 1 : 0;
    fuzzing::Require(reader.LineFeedsWithoutCr() == lineFeeds, "LineFeedsWithoutCr", bytes);
    reader.Close();
    writer.Close();
  }
  copied = scratch.Read("COPY");
  fuzzing::Require(copied == expectedCopy, "CopyRestOfLine", bytes);
  return 0;
}
