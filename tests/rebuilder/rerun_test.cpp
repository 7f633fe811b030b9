// A second run on a board the same program has just rewritten finds every listing's new
// content already there: each listing, and TALVEN's main listing, stays the very file it
// was, with its time of change, and the files of the board come out as after the first
// run. SORVIK's backup is then a second name of its listing, or a copy of it where the
// file system gives no second names. No new file is made for a listing that stays, and
// TALVEN tells whether a listing stays from what it read of its backup, without reading
// the listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "clearer/clearer_run.h"
#include "platform/host/host_files.h"
#include "platform/process/program.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::BoardArguments;
using testsupport::TempDir;

enum class Program { Rebuilder, Clearer };

struct FileId {
  ino_t inode = 0;
  nlink_t links = 0;
  timespec changed{};
  bool operator==(const FileId& other) const {
    return inode == other.inode && links == other.links && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

FileId IdOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_nlink, status.st_mtim};
}

// A file system without hard links.
class NoLinksHost : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int Link(const std::string&, const std::string&) override { return EXDEV; }
  int LinkAt(int, const std::string&, int, const std::string&) override { return EXDEV; }
};

int RunOnce(const TempDir& dir, Program program, platform::HostFiles& host) {
  testsupport::TestPlatform test(dir, 25, {}, host);
  const int status =
      test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                             : platform::ProgramBody(clearer::ClearerMain),
               BoardArguments());
  EXPECT_EQ(test.output.text, "");
  return status;
}

// The board: listings with old banners to drop, one without any file entry (both
// programs keep its backup, which holds what the first run dropped), a listing bigger
// than a write block, and both header texts.
constexpr const char* kHeaderOnly = "PCB/DIR3";
testsupport::Board RerunBoard() {
  testsupport::Board board = testsupport::TwoAreas();
  board.areas.push_back({"DIR3", "Header only", "Just a banner\r\n"});
  board.areas.push_back(
      {"DIR4", "Large", "Banner\r\n" + testsupport::Entries(3000, 4096, "BIG", true)});
  board.extraFiles = {{"AreaHdr.txt", "@X0CArea text\r\n"}, {"MainHdr.txt", "@X0BMain\r\n"}};
  return board;
}

class Rerun : public ::testing::TestWithParam<Program> {};

TEST_P(Rerun, LeavesEveryListingTheFileItWasWithItsTime) {
  TempDir dir;
  const testsupport::BoardLayout layout = testsupport::WriteBoard(dir, RerunBoard());
  platform::HostFiles& host = platform::PosixHostFiles();
  ASSERT_EQ(RunOnce(dir, GetParam(), host), 0);
  std::vector<std::string> written = layout.listings;
  if (GetParam() == Program::Rebuilder) written.push_back(layout.mainListing);
  std::vector<FileId> first;
  for (const std::string& path : written) first.push_back(IdOf(dir.Join(path)));
  const testsupport::Files afterFirst = testsupport::ReadFiles(dir);

  ASSERT_EQ(RunOnce(dir, GetParam(), host), 0);
  for (std::size_t n = 0; n < written.size(); ++n) {
    FileId now = IdOf(dir.Join(written[n]));
    // SORVIK's backup is now a second name of the listing.
    if (GetParam() == Program::Clearer && written[n] != kHeaderOnly) {
      EXPECT_EQ(now.links, 2u) << written[n];
      EXPECT_EQ(IdOf(dir.Join(written[n] + ".old")).inode, now.inode) << written[n];
      now.links = first[n].links;
    }
    EXPECT_EQ(now, first[n]) << written[n] << " was written again";
  }
  testsupport::Files expected = afterFirst;
  if (GetParam() == Program::Clearer)
    for (const std::string& listing : layout.listings)
      if (listing != kHeaderOnly) expected[listing + ".old"] = afterFirst.at(listing);
  EXPECT_EQ(testsupport::FileDifferences(expected, testsupport::ReadFiles(dir)), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, Rerun, ::testing::Values(Program::Rebuilder, Program::Clearer),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           return info.param == Program::Rebuilder ? "Talven" : "Sorvik";
                         });

TEST(RerunWithoutLinks, SorviksBackupIsACopyOfTheListing) {
  TempDir dir;
  const testsupport::BoardLayout layout = testsupport::WriteBoard(dir, RerunBoard());
  NoLinksHost host(platform::PosixHostFiles());
  ASSERT_EQ(RunOnce(dir, Program::Clearer, host), 0);
  std::vector<FileId> first;
  for (const std::string& path : layout.listings) first.push_back(IdOf(dir.Join(path)));
  ASSERT_EQ(RunOnce(dir, Program::Clearer, host), 0);
  for (std::size_t n = 0; n < layout.listings.size(); ++n) {
    const std::string& listing = layout.listings[n];
    EXPECT_EQ(IdOf(dir.Join(listing)), first[n]) << listing << " was written again";
    if (listing == kHeaderOnly) continue;
    EXPECT_NE(IdOf(dir.Join(listing + ".old")).inode, first[n].inode) << listing;
    EXPECT_EQ(dir.ReadFile(listing + ".old"), dir.ReadFile(listing));
  }
}

TEST(TalvenRerun, MakesNoNewFileAndReadsNoListingWhoseBackupTellsItsContent) {
  testsupport::MemoryDir dir;
  testsupport::Board board = RerunBoard();
  // More bytes before the first entry than one block of the statistics pass holds: this
  // listing is compared by reading it.
  constexpr const char* kLongHead = "PCB/DIR5";
  std::string banner;
  while (banner.size() < 70 * 1024) banner += "A long banner line of the area\r\n";
  board.areas.push_back({"DIR5", "Long banner", banner + testsupport::Entries(5, 10)});
  const testsupport::BoardLayout layout = testsupport::WriteBoard(dir, board);
  testsupport::Files afterFirst;
  for (const bool rerun : {false, true}) {
    SCOPED_TRACE(rerun ? "rerun" : "first run");
    testsupport::FaultyHostFiles host(dir.files);
    testsupport::TestPlatform test(dir, 25, {}, host);
    ASSERT_EQ(test.Run(rebuilder::RebuilderBody, BoardArguments()), 0) << test.output.text;
    // The backup is the listing's own file, read through the descriptor its backup was
    // made with: a comparison that read the listing would open it a second time.
    std::map<std::string, int> opened;
    for (const testsupport::FileCall& call : host.log) {
      const std::string name = call.path.substr(call.path.find_last_of('/') + 1);
      if (rerun) {
        EXPECT_FALSE(call.op == testsupport::FileOp::Create && name.ends_with(".lstnew"))
            << call.path;
      }
      if (call.op == testsupport::FileOp::Open) ++opened[call.path];
    }
    for (const std::string& listing : layout.listings) {
      if (listing == kHeaderOnly || listing == kLongHead) continue;
      EXPECT_LE(opened[dir.Join(listing)], 1) << listing;
    }
    if (rerun) {
      EXPECT_EQ(testsupport::FileDifferences(afterFirst, testsupport::ReadFiles(dir)), "");
    }
    afterFirst = testsupport::ReadFiles(dir);
  }
}

// A 1Ah put behind a listing after its rebuild (as a DOS editor saves it) makes the next
// rebuild's content differ, though the header and the lines are those the listing holds.
TEST(TalvenRerun, AMarkAddedBehindARebuiltListingIsDroppedByTheNextRebuild) {
  for (const std::string& behind : {std::string("\x1A"), std::string("\x1A"
                                                                     "old lines\r\n")}) {
    SCOPED_TRACE(behind.size() == 1 ? "a closing mark" : "a mark with bytes behind it");
    testsupport::MemoryDir dir;
    testsupport::WriteBoard(dir, testsupport::TwoAreas());
    const auto run = [&] {
      testsupport::TestPlatform test(dir, 25);
      EXPECT_EQ(test.Run(rebuilder::RebuilderBody, BoardArguments()), 0) << test.output.text;
    };
    run();
    const std::string rebuilt = dir.ReadFile("PCB/DIR1");
    dir.WriteFile("PCB/DIR1", rebuilt + behind);
    run();
    EXPECT_EQ(dir.ReadFile("PCB/DIR1"), rebuilt);
  }
}

}  // namespace
