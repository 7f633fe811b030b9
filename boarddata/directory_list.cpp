#include "boarddata/directory_list.h"

#include <memory>
#include <string>

#include "boarddata/board_places.h"
#include "boarddata/text_utils.h"
#include "platform/dosfs/dos_error.h"

namespace boarddata {

namespace {

using platform::DosError;
using platform::ErrorPlaceInfo;

constexpr std::size_t kNameWidth = 30;
constexpr std::size_t kDescriptionWidth = 35;
constexpr std::size_t kNameColumn = 1;  // columns counted from 1
constexpr std::size_t kDescriptionColumn = 61;
constexpr char kCtrlZ = '\x1a';
constexpr char kLf = '\n';

constexpr ErrorPlaceInfo kListOpen{
    .place = {0x0009, 0x0010},
    .doing = "opening the conference's directory list (line 31 of its record)",
    .fix = "fix line 31 of the conference record, or the file it names",
    .onName = true};
constexpr ErrorPlaceInfo kListRead{
    {0x0009, 0x0020}, "reading the conference's directory list", "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kListClose{
    {0x0009, 0x0030}, "closing the conference's directory list", "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kPlaces[] = {kListOpen, kListRead, kListClose};

// The directory list read as a stream of bytes in blocks. Nothing is special but the
// 1Ah that ends the list: a CR or an LF is an ordinary byte of a record.
class ByteStream {
 public:
  static constexpr std::size_t kBlockSize = 16 * 1024;

  ByteStream(platform::DosFiles& files, platform::DosFile& file)
      : files_(files), file_(file), buffer_(std::make_unique<char[]>(kBlockSize)) {}

  // The next byte, or false at the physical end. A failed read raises the run-time error.
  bool Peek(char* byte) {
    if (position_ == filled_ && !Fill()) return false;
    *byte = buffer_[position_];
    return true;
  }
  void Skip() { ++position_; }

  // True at the physical end or before a 1Ah.
  bool AtEnd() {
    char byte;
    return !Peek(&byte) || byte == kCtrlZ;
  }

 private:
  bool Fill() {
    if (physicalEnd_) return false;
    std::size_t got = 0;
    const platform::DosResult error = files_.Read(file_, buffer_.get(), kBlockSize, &got);
    if (error != DosError::None) platform::RaiseRunTimeError(error, kListRead);
    position_ = 0;
    filled_ = got;
    physicalEnd_ = got == 0;
    return got > 0;
  }

  platform::DosFiles& files_;
  platform::DosFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool physicalEnd_ = false;
};

// Columns `first` .. `first + width - 1` of the record, blanks removed at both ends.
// A record that ended early has blanks in the columns it lacks; they go with the strip.
std::string_view Field(std::string_view record, std::size_t first, std::size_t width) {
  if (record.size() < first) return {};
  std::string_view field = record.substr(first - 1, width);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

}  // namespace

platform::PlaceTable DirectoryListPlaces() {
  return {"boarddata/directory_list", kPlaces};
}

DirectoryTable::DirectoryTable(const BoardConfig& config, const platform::CommandLine& commandLine,
                               platform::DosFiles& files)
    : config_(config), commandLine_(commandLine), files_(files) {
  for (auto& name : fileNames_) name = ShortText(kNameWidth, std::string(kNameWidth, ' '));
  for (auto& description : descriptions_) description = ShortText(kDescriptionWidth);
}

platform::DosFile DirectoryTable::OpenDirectoryList() {
  // Trailing blanks of the path are dropped, and an empty path names no file, by the
  // DOS name rules of the platform.
  platform::DosFile file;
  const platform::DosResult opened =
      files_.Open(config_.DirListPath.View(), platform::OpenAccess::Read, &file);
  if (opened != DosError::None) {
    // A conference below 0 read no record: what to fix is the number, not the record.
    const std::string conference = commandLine_.Parameter(2);
    if (TextToInt(conference) < 0)
      files_.Failure().SetHint("CONF \"" + conference + "\" is conference " +
                               std::to_string(TextToInt(conference)) +
                               ", and conferences are numbered from 0: give the number of one "
                               "of the board's conferences (0 is the main one)");
    platform::RaiseRunTimeError(opened, kListOpen);
  }
  return file;
}

void DirectoryTable::ReadDirectoryList(platform::DosFile file) {
  // A name of 30 blanks names no file: the walks stop at the first entry behind the
  // upload entry.
  const std::string blankName(kNameWidth, ' ');
  for (auto& name : fileNames_) name.Assign(blankName);
  for (auto& description : descriptions_) description.Assign({});

  // A run-time error while reading leaves the file open; its handle closes it then.
  ByteStream stream(files_, file);
  int k = 1;
  lineFeeds_ = 0;
  // Room for 499 areas and the upload entry; records behind the 499th are not read.
  while (k < kEntries && !stream.AtEnd()) {
    // A record is the next 96 bytes, or fewer when the file ends or a 1Ah comes first.
    char record[kRecordSize];
    std::size_t length = 0;
    char byte;
    while (length < static_cast<std::size_t>(kRecordSize) && stream.Peek(&byte) && byte != kCtrlZ) {
      record[length++] = byte;
      if (byte == kLf) ++lineFeeds_;
      stream.Skip();
    }
    const std::string_view bytes(record, length);
    fileNames_[k - 1].Assign(Field(bytes, kNameColumn, kNameWidth));
    descriptions_[k - 1].Assign(Field(bytes, kDescriptionColumn, kDescriptionWidth));
    ++k;
  }
  platform::CheckDos(files_.Close(file), kListClose);

  // The upload entry. Its description is cut to 35 bytes after the join, so a long
  // conference name shortens the suffix.
  const int choice = TextToInt(commandLine_.Parameter(3));
  if (choice >= 0) {
    ShortText description = config_.ConfName;
    description.Append(choice == 0 ? " Conference Uploads" : " Board Conference Uploads");
    descriptions_[k - 1].Assign(description.View());
  }
  fileNames_[k - 1].Assign(config_.UploadDirPath.View());
  dirCount_ = k;
}

}  // namespace boarddata
