// The directory list reader against a model of the table it must fill: 96-byte
// records up to the first 1Ah (a short last one, CR and LF bytes included), at most
// 499 of them, names and descriptions trimmed, then the upload entry, blank names after.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "fuzz/fuzz_support.h"
#include "platform/process/command_line.h"

// The first two bytes steer the run and the rest is the list file itself, so any input of two
// bytes or more is a valid case, an empty list included.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // From 1 to 128 bytes a read, so that 96-byte records get split across reads: a first byte of
  // 200 gives 73.
  const std::size_t chunk = 1 + data[0] % 128;
  const int choice = static_cast<int>(data[1] % 3) - 1;  // -1, 0 or 1
  const std::string list(reinterpret_cast<const char*>(data) + 2, size - 2);

  fuzzing::Scratch& scratch = fuzzing::Scratch::Get();
  scratch.Clear();
  scratch.Write("DIRLIST", list);
  fuzzing::ConfinedFiles host(scratch.Path());
  host.readChunk = chunk;
  fuzzing::FuzzPlatform fuzz(host);

  const platform::CommandLine commandLine({"C:", "0", std::to_string(choice)});
  auto config = std::make_unique<boarddata::BoardConfig>(commandLine, fuzz.platform.files,
                                                         fuzz.platform.console);
  config->DirListPath.Assign("C:\\DIRLIST");
  config->ConfName.Assign("Fuzzed Conference Name");
  // 36 characters, so that the cut to a name's 30 is put to the test.
  const std::string uploadPath = "C:\\AN\\UPLOAD\\PATH\\LONGER\\THAN\\THIRTY";
  config->UploadDirPath.Assign(uploadPath);
  auto table =
      std::make_unique<boarddata::DirectoryTable>(*config, commandLine, fuzz.platform.files);
  // Nothing is caught here: an exception on any list content ends the run as a finding.
  table->ReadDirectoryList(table->OpenDirectoryList());

  const std::string records = list.substr(0, list.find('\x1A'));
  // Rounded up so that a short last record counts: 96 bytes give 1, 97 give 2, none give 0. The
  // cap of 499 leaves room for the upload entry behind them.
  std::size_t count = (records.size() + 95) / 96;
  if (count > 499) count = 499;
  fuzzing::Require(table->DirCount() == static_cast<int>(count) + 1, "DirCount", list);
  for (std::size_t k = 1; k <= count; ++k) {
    const std::string record = records.substr(96 * (k - 1), 96);
    const std::string name(fuzzing::Trim(record.substr(0, 30)));
    // The description is bytes 61 to 95 of the record. A record cut off before byte 61 has none,
    // and substr would throw on a start beyond its end.
    const std::string description(
        fuzzing::Trim(record.size() > 60 ? record.substr(60, 35) : std::string()));
    fuzzing::Require(table->DirFileName(static_cast<int>(k)).View() == name, "DirFileName", record);
    fuzzing::Require(table->DirDescription(static_cast<int>(k)).View() == description,
                     "DirDescription", record);
  }
  const int upload = static_cast<int>(count) + 1;
  fuzzing::Require(table->DirFileName(upload).View() == uploadPath.substr(0, 30),
                   "the upload entry's name");
  // Both wordings are longer than 35 characters, so the cut shows: choice 0 ends in "Conference
  // U", choice 1 in "Board Confer".
  const std::string_view uploadDescription = table->DirDescription(upload).View();
  if (choice < 0)
    fuzzing::Require(uploadDescription.empty(), "the upload entry's description");
  else
    fuzzing::Require(
        uploadDescription == std::string(choice == 0
                                             ? "Fuzzed Conference Name Conference Uploads"
                                             : "Fuzzed Conference Name Board Conference Uploads")
                                 .substr(0, 35),
        "the upload entry's description");
  // Entries behind the upload entry hold 30 spaces as their name, whereas a blank name read from a
  // record is trimmed to an empty one; the comparison keeps the two apart.
  for (int k = upload + 1; k <= boarddata::DirectoryTable::kEntries; ++k) {
    fuzzing::Require(table->DirFileName(k).View() == std::string(30, ' '), "a blank name");
    fuzzing::Require(table->DirDescription(k).View().empty(), "an empty description");
  }
  return 0;
}
