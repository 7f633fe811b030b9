// Whole runs on a board built from the input: TALVEN, then SORVIK on what TALVEN left.
// Both must end normally; every listing must come out as the line model says (the
// header block before the carried lines, then the carried lines alone), and every
// original must survive in a listing or in its backup. A backup stays on disk where it
// may be the only copy of something: the listing had no file entry, or bytes after an
// end-of-file mark that the line model does not carry.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clearer/clearer_run.h"
#include "fuzz/fuzz_support.h"
#include "platform/process/command_line.h"
#include "rebuilder/rebuilder_run.h"

namespace {

// A text for a line of a configuration file: no CR and no 1Ah, which would end it.
std::string LineText(FuzzedDataProvider& input, std::size_t most) {
  std::string text = input.ConsumeRandomLengthString(most);
  for (char& c : text)
    if (c == '\r' || c == '\x1A') c = '?';
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int areas = input.ConsumeIntegralInRange(0, 3);
  const int choice = input.ConsumeIntegralInRange(-1, 1);
  const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::string confName = LineText(input, 40);
  const std::string title = LineText(input, 90);
  const bool areaHeader = input.ConsumeBool();
  const bool mainHeader = input.ConsumeBool();
  const std::string areaHeaderText = input.ConsumeRandomLengthString(200);
  const std::string mainHeaderText = input.ConsumeRandomLengthString(200);

  std::vector<std::string> names, originals;
  std::string list;
  for (int n = 1; n <= areas + 1; ++n) {
    const bool upload = n == areas + 1;
    const std::string name = upload ? "UPLOADS" : "DIR" + std::to_string(n);
    std::string description = LineText(input, 40);
    // The directory list ends at a 1Ah; a CR is an ordinary byte there.
    for (char& c : description)
      if (c == '\x1A') c = '?';
    if (!upload) list += Padded("C:\\" + name, 60) + Padded(description, 36);
    names.push_back(name);
    originals.push_back(upload ? input.ConsumeRemainingBytesAsString()
                               : input.ConsumeRandomLengthString(3000));
  }

  fuzzing::Scratch& scratch = fuzzing::Scratch::Get();
  scratch.Clear();
  std::vector<std::string> pcboard(94, "x");
  pcboard[30] = "C:\\CNAMES";
  pcboard[93] = title;
  scratch.Write("PCBOARD.DAT", Lines(pcboard));
  std::vector<std::string> record(33, "0");
  record[0] = confName;
  record[14] = "C:\\UPLOADS";
  record[29] = "C:\\DIR";
  record[30] = "C:\\DIRLIST";
  scratch.Write("CNAMES", Lines(record));
  scratch.Write("DIRLIST", list);
  for (std::size_t k = 0; k < names.size(); ++k) scratch.Write(names[k], originals[k]);
  if (areaHeader) scratch.Write("AreaHdr.txt", areaHeaderText);
  if (mainHeader) scratch.Write("MainHdr.txt", mainHeaderText);

  const platform::CommandLine commandLine({"C:", "0", std::to_string(choice)});
  std::vector<std::string> rebuilt;
  std::vector<bool> backupKept;
  {
    fuzzing::ConfinedFiles host(scratch.Path());
    host.readChunk = chunk;
    fuzzing::FuzzPlatform fuzz(host);
    const int exitCode = rebuilder::RunRebuilder(commandLine, fuzz.platform);
    fuzzing::Require(exitCode == 0, "TALVEN's exit code", fuzz.output.text);
    fuzzing::Require(fuzz.output.text.empty(), "TALVEN wrote to standard output", fuzz.output.text);
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    bool backupExists = false;
    const std::string listing = scratch.Read(names[k]);
    const std::string backup = scratch.Read(names[k] + ".old", &backupExists);
    const std::string carried = fuzzing::ModelFromFirstEntry(originals[k]);
    fuzzing::Require(listing.starts_with("@X0D"),
                     "the rebuilt listing starts with its header block", listing);
    fuzzing::Require(listing.ends_with(carried), "the rebuilt listing carries the entries",
                     originals[k]);
    const std::size_t mark = originals[k].find('\x1A');
    const bool bytesAfterMark = mark != std::string::npos && mark + 1 < originals[k].size();
    if (carried.empty() || bytesAfterMark)
      fuzzing::Require(backupExists && backup == originals[k], "the backup is kept", originals[k]);
    else
      fuzzing::Require(!backupExists, "the backup of a rebuilt listing is erased", originals[k]);
    rebuilt.push_back(listing);
    backupKept.push_back(backupExists);
  }
  bool mainExists = false;
  scratch.Read("DIR", &mainExists);
  fuzzing::Require(mainExists, "the main listing is written");

  {
    fuzzing::ConfinedFiles host(scratch.Path());
    host.readChunk = chunk;
    fuzzing::FuzzPlatform fuzz(host);
    const int exitCode = clearer::RunClearer(commandLine, fuzz.platform);
    fuzzing::Require(exitCode == 0, "SORVIK's exit code", fuzz.output.text);
    // Standard output carries only the bells of the descriptions.
    fuzzing::Require(fuzz.output.text.find_first_not_of('\a') == std::string::npos,
                     "SORVIK wrote more than bells to standard output", fuzz.output.text);
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    bool backupExists = false;
    const std::string listing = scratch.Read(names[k]);
    const std::string backup = scratch.Read(names[k] + ".old", &backupExists);
    // A listing without file entries keeps the backup TALVEN kept.
    const bool keeps = backupKept[k] && fuzzing::ModelFromFirstEntry(rebuilt[k]).empty();
    fuzzing::Require(backupExists && backup == (keeps ? originals[k] : rebuilt[k]),
                     "SORVIK's backup", rebuilt[k]);
    fuzzing::Require(listing == fuzzing::ModelFromFirstEntry(rebuilt[k]), "the cleared listing",
                     rebuilt[k]);
    // The original's entries are still behind whatever header lines looked like entries.
    fuzzing::Require(listing.ends_with(fuzzing::ModelFromFirstEntry(originals[k])),
                     "the cleared listing lost entries", originals[k]);
  }
  return 0;
}
