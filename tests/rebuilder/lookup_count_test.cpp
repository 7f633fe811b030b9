// How many host look-ups a whole run makes for each listing: the number of directory
// reads must not grow with the areas (a name in another letter case found by reading
// its directory again for every listing is a run quadratic in the areas), and the
// look-ups of each further listing stay within a small bound, for both programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "clearer/clearer_run.h"
#include "platform/process/command_line.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/support/board_fixture.h"
#include "tests/support/memory_dir.h"

namespace {

// Counts the look-ups that reach the host, and the directory reads among them.
class CountingHost : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    ++directoryReads;
    ++lookUps;
    return HostFilesWrapper::ListDirectory(directory, names);
  }
  int Status(const std::string& path, platform::HostFileStatus* status) override {
    ++lookUps;
    return HostFilesWrapper::Status(path, status);
  }
  int LinkStatus(const std::string& path, platform::HostFileStatus* status) override {
    ++lookUps;
    return HostFilesWrapper::LinkStatus(path, status);
  }
  int RealPath(const std::string& path, std::string* real) override {
    // The host's own resolution reads every link on the way: one look-up per component.
    lookUps += 1 + static_cast<int>(std::count(path.begin(), path.end(), '/'));
    return HostFilesWrapper::RealPath(path, real);
  }
  int ReadLink(const std::string& path, std::string* target) override {
    ++lookUps;
    return HostFilesWrapper::ReadLink(path, target);
  }
  int StatusAt(int directory, const std::string& name, platform::HostFileStatus* status) override {
    ++lookUps;
    return HostFilesWrapper::StatusAt(directory, name, status);
  }
  int DescriptorStatus(int fd, platform::HostFileStatus* status) override {
    ++lookUps;
    return HostFilesWrapper::DescriptorStatus(fd, status);
  }
  int OpenDirectory(const std::string& path, int* directory) override {
    ++lookUps;
    return HostFilesWrapper::OpenDirectory(path, directory);
  }
  int directoryReads = 0;
  int lookUps = 0;
};

struct Counts {
  int directoryReads = 0;
  int lookUps = 0;
};

using Program = std::function<int(const platform::CommandLine&, platform::Platform&)>;

// One run of `program` on a board of `areas` listings in one directory, each with a
// backup left by an earlier run in another letter case on every other one.
Counts CountRun(const Program& program, int areas) {
  testsupport::MemoryDir dir;
  CountingHost host(dir.files);
  testsupport::TestPlatform test(dir, 25, {}, host);
  testsupport::Board board = testsupport::FaultBoard();
  for (int n = 1; n <= areas; ++n) {
    const std::string name = "DIR" + std::to_string(n);
    board.areas.push_back({name, "Area " + std::to_string(n),
                           "A banner\r\n" + testsupport::Entries(3, 100, "FILE", true)});
    if (n % 2 == 0) board.extraFiles.push_back({"PCB/dir" + std::to_string(n) + ".OLD", "old"});
  }
  board.upload.content = testsupport::Entries(1, 50, "UP", true);
  testsupport::WriteBoard(dir, board);
  host.directoryReads = 0;
  host.lookUps = 0;
  EXPECT_EQ(program(platform::CommandLine(testsupport::BoardArguments()), test.platform), 0)
      << test.output.text;
  // A backup that was there in another letter case was found and took its place: no
  // second name beside it.
  EXPECT_FALSE(dir.Exists("PCB/DIR2.old"));
  return {host.directoryReads, host.lookUps};
}

class LookUpCount : public ::testing::TestWithParam<const char*> {
 protected:
  Program TheProgram() const {
    if (std::string(GetParam()) == "talven") return rebuilder::RunRebuilder;
    return clearer::RunClearer;
  }
};

TEST_P(LookUpCount, DirectoryReadsDoNotGrowWithTheAreas) {
  const Counts few = CountRun(TheProgram(), 5);
  const Counts many = CountRun(TheProgram(), 50);
  EXPECT_GT(few.directoryReads, 0);
  EXPECT_EQ(many.directoryReads, few.directoryReads);
}

TEST_P(LookUpCount, EachFurtherListingTakesAFewLookUps) {
  const Counts few = CountRun(TheProgram(), 5);
  const Counts many = CountRun(TheProgram(), 50);
  const double perListing = static_cast<double>(many.lookUps - few.lookUps) / 45;
  // The check of the names, the backup, its reads and the new file of a listing, with
  // each directory held open where a name in it is used: under 30 when a name found is
  // not looked up again and no link that is not there is resolved.
  EXPECT_LE(perListing, 30.0) << few.lookUps << " look-ups for 5 areas, " << many.lookUps
                              << " for 50";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LookUpCount, ::testing::Values("talven", "sorvik"));

}  // namespace
