// Building small boards in a temporary folder, and running a program's whole run
// in-process on an in-memory screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/bios_video.h"
#include "platform/host_files.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/standard_output.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// PCBoard.dat: 94 lines of CR LF; line 31 and line 94 as given, the others filler.
std::string PcboardDat(std::string_view confNamesPath, std::string_view headerTitle);
// One 33-line record of the conference records file (CR LF lines).
std::string ConferenceRecord(std::string_view confName, std::string_view uploadPath,
                             std::string_view mainListPath, std::string_view dirListPath);
// One 96-byte record of a directory list file: the name in columns 1 to 30, the
// description in columns 61 to 95, blanks elsewhere.
std::string DirRecord(std::string_view name, std::string_view description);
// Lines joined, each followed by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

// A platform on an in-memory screen with standard output captured; drive C: and the
// current directory are the given folder.
class TestPlatform {
 public:
  explicit TestPlatform(const TempDir& dir, int rows = 25, platform::BiosOptions bios = {},
                        platform::HostFiles& host = platform::PosixHostFiles());

  // Runs `body` with the arguments (as the process would get them) through RunBody.
  int Run(const platform::ProgramBody& body, const std::vector<std::string>& arguments);

  platform::Screen screen;
  platform::BiosVideo bios;
  platform::CapturedOutput output;
  platform::Platform platform;
};

}  // namespace testsupport
