#include "tests/support/board_fixture.h"

namespace testsupport {

std::string PcboardDat(std::string_view confNamesPath, std::string_view headerTitle) {
  std::string text;
  for (int line = 1; line <= 94; ++line) {
    if (line == 31)
      text.append(confNamesPath);
    else if (line == 94)
      text.append(headerTitle);
    else
      text.append("setting " + std::to_string(line));
    text.append("\r\n");
  }
  return text;
}

std::string ConferenceRecord(std::string_view confName, std::string_view uploadPath,
                             std::string_view mainListPath, std::string_view dirListPath) {
  std::string text;
  for (int line = 1; line <= 33; ++line) {
    switch (line) {
      case 1: text.append(confName); break;
      case 15: text.append(uploadPath); break;
      case 30: text.append(mainListPath); break;
      case 31: text.append(dirListPath); break;
      default: text.append("0"); break;
    }
    text.append("\r\n");
  }
  return text;
}

std::string DirRecord(std::string_view name, std::string_view description) {
  std::string record(96, ' ');
  record.replace(0, std::min<std::size_t>(name.size(), 30), name.substr(0, 30));
  record.replace(60, std::min<std::size_t>(description.size(), 35), description.substr(0, 35));
  return record;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

TestPlatform::TestPlatform(const TempDir& dir, int rows, platform::BiosOptions biosOptions,
                           platform::HostFiles& host)
    : screen(rows),
      bios(screen, biosOptions),
      platform(host, platform::Environment({{"DOSDRIVE_C", dir.Path()}}), screen, bios, output,
               dir.Path()) {}

int TestPlatform::Run(const platform::ProgramBody& body,
                      const std::vector<std::string>& arguments) {
  return platform::RunBody(body, platform::CommandLine(arguments), platform);
}

}  // namespace testsupport
