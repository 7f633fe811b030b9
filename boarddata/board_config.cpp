#include "boarddata/board_config.h"

#include "boarddata/board_diagnostics.h"
#include "boarddata/board_places.h"
#include "boarddata/text_utils.h"
#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/text_file.h"

namespace boarddata {

namespace {

using platform::DosError;
using platform::ErrorPlaceInfo;

constexpr std::size_t kLineCapacity = 255;
constexpr int kPcboardDatLines = 94;
constexpr int kConfNamesPathLine = 31;
constexpr int kHeaderTitleLine = 94;

constexpr int kRecordLines = 33;
constexpr int kConfNameLine = 1;
constexpr int kUploadDirPathLine = 15;
constexpr int kMainListPathLine = 30;
constexpr int kDirListPathLine = 31;

// The places the run-time error report names for this module's own failures.
constexpr ErrorPlaceInfo kPcboardDatMissing{
    .place = {0x0008, 0x0010},
    .doing = "opening PCBoard.dat in DIR",
    .fix =
        "DIR is the DOS name of the directory that holds PCBoard.dat (such as C:\\PCB); check "
        "it and the DOSDRIVE_X variable that maps its drive",
    .onName = true};
constexpr ErrorPlaceInfo kRecordsOpen{
    .place = {0x0008, 0x0020},
    .doing = "opening the conference records file named on line 31 of PCBoard.dat",
    .fix = "fix line 31 of PCBoard.dat or the file's permissions, or map its drive",
    .onName = true};
constexpr ErrorPlaceInfo kRecordsEnded{
    .place = {0x0008, 0x0030},
    .doing = "reading the conference's record from the conference records file",
    .fix = "check the conference number CONF",
    .onName = true};
constexpr ErrorPlaceInfo kPlaces[] = {kPcboardDatMissing, kRecordsOpen, kRecordsEnded};

ShortText Trimmed(std::string_view line) {
  return Strip('B', ' ', line);
}

}  // namespace

platform::PlaceTable BoardConfigPlaces() {
  return {"boarddata/board_config", kPlaces};
}

BoardConfig::BoardConfig(const platform::CommandLine& commandLine, platform::DosFiles& files,
                         platform::Console& console)
    : commandLine_(commandLine), files_(files), console_(console) {}

ShortText BoardConfig::PcboardDatName(std::string_view boardDirectory) {
  ShortText name = ShortText::Of(boardDirectory);
  name.Append("\\PCBoard.dat");
  return name;
}

void BoardConfig::ReadBoardConfig() {
  ConfNamesPath.Assign({});
  HeaderTitle.Assign({});

  platform::TextReader pcboard(files_);
  if (const platform::DosResult opened = pcboard.Open(PcboardDatName(BoardDirectory()).View());
      opened != DosError::None) {
    ShortText message = ShortText::Of(BoardDirectory());
    message.Append("PCBoard.dat file not found!");
    console_.WriteLine(message.View());
    // Going on would only read an empty directory list path; the run ends here instead,
    // before any listing is touched.
    platform::RaiseRunTimeError(DosError::FileNotFound, kPcboardDatMissing, opened.Failure());
  }
  // Lines past the end read as empty, so a short file leaves the fields empty.
  for (int line = 1; line <= kPcboardDatLines; ++line) {
    const std::string_view text = pcboard.ReadLine(kLineCapacity);
    if (line == kConfNamesPathLine) ConfNamesPath.Assign(Trimmed(text).View());
    if (line == kHeaderTitleLine) HeaderTitle.Assign(Trimmed(text).View());
  }
  pcboard.Close();

  // An empty path names no file: the open fails with error 2 like a missing file.
  platform::TextReader reader(files_);
  const platform::DosResult opened = reader.Open(ConfNamesPath.View());
  if (opened != DosError::None) platform::RaiseRunTimeError(opened, kRecordsOpen);

  ConfName.Assign({});
  UploadDirPath.Assign({});
  MainListPath.Assign({});
  DirListPath.Assign({});
  const int conference = TextToInt(commandLine_.Parameter(2));
  for (int record = 0; record <= conference; ++record) {
    // Record N is expected to exist; a file that ends before it would leave the values
    // of another conference in place, so the run stops instead.
    if (reader.AtEnd()) {
      // Records 0 to record - 1 were there: the hint says how many the file holds.
      files_.Failure().SetHint(MissingConferenceHint(conference, ConfNamesPath.View(), record,
                                                     commandLine_.Parameter(2)));
      platform::RaiseRunTimeError(DosError::DiskReadError, kRecordsEnded);
    }
    // All 33 lines are read even when the file ends inside the record: the lines it
    // lacks read as empty.
    for (int line = 1; line <= kRecordLines; ++line) {
      const std::string_view text = reader.ReadLine(kLineCapacity);
      switch (line) {
        case kConfNameLine:
          ConfName.Assign(Trimmed(text).View());
          break;
        case kUploadDirPathLine:
          UploadDirPath.Assign(Trimmed(text).View());
          break;
        case kMainListPathLine:
          MainListPath.Assign(text);
          break;
        case kDirListPathLine:
          DirListPath.Assign(text);
          break;
        default:
          break;
      }
    }
  }
  reader.Close();
}

}  // namespace boarddata
