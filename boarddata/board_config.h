// The board configuration: PCBoard.dat (lines 31 and 94) and the conference's record in
// the conference records file (records of 33 lines, record 0 first).
#pragma once

#include <string>

#include "boarddata/short_text.h"
#include "platform/dosfs/dos_file.h"
#include "platform/pcscreen/console.h"
#include "platform/process/command_line.h"

namespace boarddata {

class BoardConfig {
 public:
  BoardConfig(const platform::CommandLine& commandLine, platform::DosFiles& files,
              platform::Console& console);

  // Start-up step: fills the fields. When PCBoard.dat cannot be opened it writes
  // "<parameter 1>PCBoard.dat file not found!" on the console and raises run-time error 2.
  // A records file that ends before record N raises run-time error 100.
  void ReadBoardConfig();

  ShortText ConfNamesPath{255};
  ShortText HeaderTitle{255};
  ShortText ConfName{255};
  ShortText UploadDirPath{255};
  ShortText MainListPath{255};  // as read, trailing blanks included
  ShortText DirListPath{255};   // as read, trailing blanks included

  // Parameter 1: the DOS name of the directory that holds PCBoard.dat.
  std::string BoardDirectory() const { return commandLine_.Parameter(1); }
  // The DOS name of PCBoard.dat in `boardDirectory` (parameter 1), which is taken
  // exactly as typed: a closing backslash gives two in a row.
  static ShortText PcboardDatName(std::string_view boardDirectory);

 private:
  const platform::CommandLine& commandLine_;
  platform::DosFiles& files_;
  platform::Console& console_;
};

}  // namespace boarddata
