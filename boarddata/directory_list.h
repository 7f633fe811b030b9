// The directory table: one entry per 96-byte record of the conference's directory list
// file, then the upload entry; entries behind it hold names of 30 blanks.
#pragma once

#include <array>
#include <cstdint>

#include "boarddata/board_config.h"
#include "boarddata/short_text.h"
#include "platform/dosfs/dos_file.h"
#include "platform/process/command_line.h"

namespace boarddata {

class DirectoryTable {
 public:
  static constexpr int kEntries = 500;
  static constexpr int kRecordSize = 96;

  DirectoryTable(const BoardConfig& config, const platform::CommandLine& commandLine,
                 platform::DosFiles& files);

  // The start-up step ReadDirectoryList, in two parts, so that the caller can clear the
  // screen between them: a failed open must be reported below whatever the screen showed.
  // Opens the directory list; a failure raises the run-time error.
  platform::DosFile OpenDirectoryList();
  // Fills the table from the opened `list`, closes it and appends the upload entry.
  // Records past 499 are ignored.
  void ReadDirectoryList(platform::DosFile list);

  // Entries 1 to 500.
  const ShortText& DirFileName(int entry) const { return fileNames_[entry - 1]; }
  const ShortText& DirDescription(int entry) const { return descriptions_[entry - 1]; }
  int DirCount() const { return dirCount_; }
  // The line feeds among the bytes of the records read: the records have no line ends,
  // so a directory list saved as text lines has them.
  std::int64_t LineFeeds() const { return lineFeeds_; }

 private:
  const BoardConfig& config_;
  const platform::CommandLine& commandLine_;
  platform::DosFiles& files_;
  std::array<ShortText, kEntries> fileNames_;
  std::array<ShortText, kEntries> descriptions_;
  int dirCount_ = 0;
  std::int64_t lineFeeds_ = 0;
};

}  // namespace boarddata
