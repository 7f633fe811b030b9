// Real full disks under the built programs: a small tmpfs holding the board where the
// machine lets the test mount one, and a file-size limit (RLIMIT_FSIZE with SIGXFSZ
// ignored), which every machine allows. The backup is a second name of the listing and
// takes no room, so the disk fills while a new listing is written (error 101, the
// listing untouched, its backup whole) or while TALVEN writes the main listing (error
// 101, the listings rebuilt, the main listing untouched). Nothing is lost in any of them,
// and no new file is left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "tests/faults/nothing_lost.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::ChildOptions;
using testsupport::ChildRun;
using testsupport::DriveEnvironment;
using testsupport::RunChild;

constexpr std::size_t kPage = 4096;

// A tmpfs of `bytes` mounted on a fresh folder, unmounted when the object goes.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) : path_(scratch_.Join("disk")) {
    scratch_.MakeDirectory("disk");
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

  std::size_t Free() const {
    struct statvfs info;
    if (::statvfs(path_.c_str(), &info) != 0) return 0;
    return static_cast<std::size_t>(info.f_bavail) * info.f_bsize;
  }
  // Takes up all but `left` bytes of the free space with a file outside the board.
  void FillUpTo(std::size_t left) {
    const std::size_t free = Free();
    ASSERT_GE(free, left);
    testsupport::WriteWholeFile(path_ + "/FILLER", std::string(free - left, 'f'));
    ASSERT_EQ(Free(), left);
  }

 private:
  testsupport::TempDir scratch_;
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// File entries without any header, `bytes` long in all (a multiple of the entry line).
std::string ListingOf(std::size_t bytes) {
  const std::string line = Entries(1, 512, "FULL");
  std::string listing;
  while (listing.size() + line.size() <= bytes) listing += line;
  listing.append(bytes - listing.size(), ' ');
  // The last line holds the filling blanks behind the entry's own line end: it is a
  // line of blanks, carried over like any other.
  return listing;
}

class FullDisk : public ::testing::Test {
 protected:
  ChildRun Run(Program program, const std::string& root, long fileSizeLimit = -1,
               std::vector<std::string> extraEnvironment = {}) {
    ChildOptions options;
    options.program = program == Program::Rebuilder ? TALVEN_PROGRAM : SORVIK_PROGRAM;
    options.arguments = BoardArguments();
    options.workingDirectory = root;
    options.environment = DriveEnvironment(root);
    for (std::string& variable : extraEnvironment) options.environment->push_back(variable);
    options.fileSizeLimit = fileSizeLimit;
    return RunChild(options);
  }

  // Checks the outcome of a disk that filled while the first listing, large, was written
  // anew: the run stops there with error 101.
  void ExpectStoppedAtTheFirstListing(Program program, const std::string& root,
                                      const Layout& layout, const Tree& before,
                                      const ChildRun& run) {
    ASSERT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.exitCode, 101) << run.output;
    EXPECT_TRUE(IsReport(run.output, 101)) << run.output;
    const Tree after = ReadTree(root);
    EXPECT_EQ(NothingLost(program, layout, before, after), "");
    const std::string& original = before.at("PCB/DIR1").bytes;
    EXPECT_EQ(after.at("PCB/DIR1").bytes, original);
    ASSERT_EQ(after.count("PCB/DIR1.old"), 1u);
    EXPECT_EQ(after.at("PCB/DIR1.old").bytes, original);
    // The walk stopped there: the areas behind are untouched.
    EXPECT_EQ(after.at("PCB/DIR2"), before.at("PCB/DIR2"));
    EXPECT_EQ(after.count("PCB/DIR2.old"), 0u);
    EXPECT_EQ(after.count("PCB/UPLOADS.old"), 0u);
    ExpectNoNewFiles(after);
  }

  // Checks a TALVEN run that stopped with error 101 while DIR1 was rewritten.
  void ExpectStoppedInTheRebuild(const std::string& root, const Layout& layout, const Tree& before,
                                 const ChildRun& run) {
    ASSERT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.exitCode, 101);
    EXPECT_TRUE(IsReport(run.output, 101)) << run.output;
    const Tree after = ReadTree(root);
    EXPECT_EQ(NothingLost(Program::Rebuilder, layout, before, after), "");
    // The backup is complete, and the listing untouched: its new content never took its
    // name.
    EXPECT_EQ(after.at("PCB/DIR1.old").bytes, before.at("PCB/DIR1").bytes);
    EXPECT_EQ(after.at("PCB/DIR1").bytes, before.at("PCB/DIR1").bytes);
    EXPECT_EQ(after.at("PCB/DIR2"), before.at("PCB/DIR2"));
    ExpectNoNewFiles(after);
  }

  // Checks a TALVEN run that rebuilt every listing and stopped with error 101 while it
  // wrote the main listing.
  void ExpectStoppedInTheMainListing(const std::string& root, const Layout& layout,
                                     const Tree& before, const ChildRun& run) {
    ASSERT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.exitCode, 101);
    EXPECT_TRUE(IsReport(run.output, 101)) << run.output;
    const Tree after = ReadTree(root);
    for (const std::string& listing : layout.listings) {
      const std::string entries = FromFirstEntry(before.at(listing).bytes);
      if (entries.empty()) continue;
      EXPECT_TRUE(after.at(listing).bytes.ends_with(entries)) << listing;
      EXPECT_NE(after.at(listing).bytes.find("TALVEN v1.10"), std::string::npos) << listing;
      EXPECT_EQ(after.count(listing + ".old"), 0u) << listing;
    }
    ExpectNoNewFiles(after);
  }
};

// --- A small tmpfs holding the board.

using testsupport::TwoAreas;

TEST_F(FullDisk, AListingThatFillsTheDiskStopsTheRunAndKeepsItWhole) {
  for (Program program : kBoth) {
    SmallDisk disk(300 * 1024);
    if (!disk.Mounted())
      GTEST_SKIP() << "no tmpfs here (" << disk.Error() << "); see FileSizeLimit";
    // The main listing lives on another drive, so the full disk meets the backup only.
    testsupport::TempDir other;
    Board board = TwoAreas("banner\r\n" + ListingOf(200 * 1024));
    board.mainListPath = "D:\\DIR";
    const Layout layout = WriteBoard(disk.Path(), board);
    const Tree before = ReadTree(disk.Path());
    const ChildRun run = Run(program, disk.Path(), -1, {"DOSDRIVE_D=" + other.Path()});
    ExpectStoppedAtTheFirstListing(program, disk.Path(), layout, before, run);
    // The run stopped before the main listing.
    EXPECT_FALSE(other.Exists("DIR"));
  }
}

TEST_F(FullDisk, ANewListingThatFillsTheDiskStopsTalvenWithTheBackupComplete) {
  SmallDisk disk(300 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs here (" << disk.Error() << "); see FileSizeLimit";
  // The listing takes whole pages, its backup exactly what is left: the copy fits, and
  // the new listing, its header block more, does not.
  const std::size_t pages = 20;
  const Board board = TwoAreas(ListingOf(pages * kPage));
  const Layout layout = WriteBoard(disk.Path(), board);
  disk.FillUpTo(pages * kPage);
  const Tree before = ReadTree(disk.Path());
  const ChildRun run = Run(Program::Rebuilder, disk.Path());
  ExpectStoppedInTheRebuild(disk.Path(), layout, before, run);
}

TEST_F(FullDisk, AMainListingThatFillsTheDiskStopsTalvenAfterCompleteRebuilds) {
  SmallDisk disk(300 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs here (" << disk.Error() << "); see FileSizeLimit";
  // The board on a normal folder, the main listing alone on the full disk.
  testsupport::TempDir board;
  Board layoutBoard = TwoAreas("banner\r\n" + Entries(5, 100));
  layoutBoard.mainListPath = "D:\\DIR";
  const Layout layout = WriteBoard(board.Path(), layoutBoard);
  disk.FillUpTo(0);
  const Tree before = ReadTree(board.Path());
  const ChildRun run = Run(Program::Rebuilder, board.Path(), -1, {"DOSDRIVE_D=" + disk.Path()});
  ExpectStoppedInTheMainListing(board.Path(), layout, before, run);
}

// --- A file-size limit: a write past it fails with EFBIG, as on a full disk.

TEST_F(FullDisk, FileSizeLimitAListingPastTheLimitStopsTheRunAndKeepsItWhole) {
  for (Program program : kBoth) {
    testsupport::TempDir dir;
    const Board board = TwoAreas("banner\r\n" + ListingOf(40000));
    const Layout layout = WriteBoard(dir.Path(), board);
    const Tree before = ReadTree(dir.Path());
    const ChildRun run = Run(program, dir.Path(), 20000);
    ExpectStoppedAtTheFirstListing(program, dir.Path(), layout, before, run);
  }
}

TEST_F(FullDisk, FileSizeLimitANewListingPastTheLimitStopsTalvenWithTheBackupComplete) {
  testsupport::TempDir dir;
  // The backup fits under the limit; the new listing, a header block longer, does not.
  const Board board = TwoAreas(ListingOf(8000));
  const Layout layout = WriteBoard(dir.Path(), board);
  const Tree before = ReadTree(dir.Path());
  const ChildRun run = Run(Program::Rebuilder, dir.Path(), 8100);
  ExpectStoppedInTheRebuild(dir.Path(), layout, before, run);
}

TEST_F(FullDisk, FileSizeLimitAMainListingPastTheLimitStopsTalvenAfterCompleteRebuilds) {
  testsupport::TempDir dir;
  // Many small areas: each rebuilt listing stays under the limit, their index does not.
  Board board = FaultBoard();
  for (int n = 1; n <= 200; ++n)
    board.areas.push_back(
        {"DIR" + std::to_string(n), "Area number " + std::to_string(n), Entries(2, 10 + n)});
  const Layout layout = WriteBoard(dir.Path(), board);
  const Tree before = ReadTree(dir.Path());
  const ChildRun run = Run(Program::Rebuilder, dir.Path(), 6000);
  ExpectStoppedInTheMainListing(dir.Path(), layout, before, run);
  // The main listing never took its name half written.
  EXPECT_EQ(ReadTree(dir.Path()).count("PCB/DIR"), 0u);
}

}  // namespace
}  // namespace faulttest
