// The configuration reader against a model: PCBoard.dat's lines 31 and 94, then the
// conference records file read record by record up to record N, which must exist.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "boarddata/board_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/dosfs/dos_error.h"
#include "platform/process/command_line.h"

namespace {

// A line for PCBoard.dat: any bytes but the CR and the 1Ah that would end it early.
std::string PlainLine(FuzzedDataProvider& input, std::size_t most) {
  std::string line = input.ConsumeRandomLengthString(most);
  for (char& c : line)
    if (c == '\r' || c == '\x1A') c = '?';
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int conference = input.ConsumeIntegralInRange<int>(-2, 6);
  const int pcboardLines = input.ConsumeIntegralInRange<int>(0, 100);
  const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(1, 300);
  std::string pcboard;
  for (int line = 1; line <= pcboardLines; ++line) {
    if (line == 31)
      pcboard += std::string(input.ConsumeIntegralInRange(0, 3), ' ') + "CNAMES" +
                 std::string(input.ConsumeIntegralInRange(0, 3), ' ');
    else if (line == 94)
      pcboard += PlainLine(input, 300);
    else
      pcboard += PlainLine(input, 8);
    pcboard += input.ConsumeBool() ? "\r\n" : "\r";
  }
  const std::string records = input.ConsumeRemainingBytesAsString();

  fuzzing::Scratch& scratch = fuzzing::Scratch::Get();
  scratch.Clear();
  scratch.Write("PCBOARD.DAT", pcboard);
  scratch.Write("CNAMES", records);
  fuzzing::ConfinedFiles host(scratch.Path());
  host.readChunk = chunk;
  fuzzing::FuzzPlatform fuzz(host);

  const platform::CommandLine commandLine({"C:", std::to_string(conference), "0"});
  auto config = std::make_unique<boarddata::BoardConfig>(commandLine, fuzz.platform.files,
                                                         fuzz.platform.console);
  // The model's outcome.
  int wantError = 0;
  std::string confName, upload, mainList, dirList;
  const std::vector<std::string> lines = fuzzing::ModelLines(records);
  auto line = [&lines](std::size_t index) {
    return index < lines.size() ? lines[index].substr(0, 255) : std::string();
  };
  if (pcboardLines < 31) {
    wantError = 2;  // an empty ConfNamesPath names no file
  } else {
    for (int record = 0; record <= conference && wantError == 0; ++record) {
      const std::size_t first = 33 * static_cast<std::size_t>(record);
      if (first >= lines.size()) {
        wantError = 100;  // the file ends before record N
        break;
      }
      confName = fuzzing::Trim(line(first));
      upload = fuzzing::Trim(line(first + 14));
      mainList = line(first + 29);
      dirList = line(first + 30);
    }
  }

  int gotError = 0;
  try {
    config->ReadBoardConfig();
  } catch (const platform::RunTimeError& error) {
    gotError = static_cast<int>(error.Number());
  }
  fuzzing::Require(gotError == wantError, "the outcome", records);
  fuzzing::Require(config->ConfNamesPath.View() == (pcboardLines >= 31 ? "CNAMES" : ""),
                   "ConfNamesPath", pcboard);
  // By the line model: an LF that starts a line behind a lone CR belongs to that CR.
  const std::vector<std::string> pcboardModel = fuzzing::ModelLines(pcboard);
  const std::string wantTitle(
      pcboardModel.size() >= 94 ? fuzzing::Trim(pcboardModel[93].substr(0, 255)) : "");
  fuzzing::Require(config->HeaderTitle.View() == wantTitle, "HeaderTitle", pcboard);
  if (wantError != 0) return 0;
  fuzzing::Require(config->ConfName.View() == confName, "ConfName", records);
  fuzzing::Require(config->UploadDirPath.View() == upload, "UploadDirPath", records);
  fuzzing::Require(config->MainListPath.View() == mainList, "MainListPath", records);
  fuzzing::Require(config->DirListPath.View() == dirList, "DirListPath", records);
  return 0;
}
