// A listing whose new content is what it already holds is left as it is: same file, same
// time of its last change, no new file beside it. Any difference, however small or late,
// and any difference in length, still writes the whole new content. On a real folder,
// where files have inodes and times.
#include "boarddata/listing_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dosfs/text_file.h"
#include "platform/host/host_files.h"
#include "platform/replace/commit_batch.h"
#include "tests/support/memory_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

constexpr platform::ErrorPlace kCreatePlace{0x0010, 0x0020};
constexpr const char* kListing = "C:\\PCB\\DIR1";

struct FileId {
  ino_t inode = 0;
  timespec changed{};  // the time of the last change of the content
};

FileId IdOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_mtim};
}

// Gives the file a time of change long past, so that any write shows in it.
void MakeOld(const std::string& path) {
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// `count` bytes that differ from block to block, so that a block compared against the
// wrong place of the listing does not match by chance.
std::string Bytes(std::size_t count) {
  std::string bytes;
  bytes.reserve(count);
  for (std::size_t n = 0; bytes.size() < count; ++n) bytes += "line " + std::to_string(n) + "\r\n";
  bytes.resize(count);
  return bytes;
}

// Writes `content` through a ListingWriter as the new content of kListing, in pieces
// as a rebuild writes its lines, with `eraseAfter` to go once it is in place.
void Rewrite(platform::DosFiles& files, const std::string& content,
             const std::string& eraseAfter = {}) {
  platform::CommitBatch batch(files);
  boarddata::ListingWriter writer(files, batch);
  platform::TextWriter text(files);
  writer.WalkThenCommit([&] {
    writer.Begin(kListing, text, kCreatePlace);
    for (std::size_t at = 0; at < content.size(); at += 1000)
      text.Write(std::string_view(content).substr(at, 1000));
    writer.Finish(text, eraseAfter);
  });
}

class ListingWriterTest : public ::testing::Test {
 protected:
  ListingWriterTest()
      : files_(platform::PosixHostFiles(), platform::Environment({{"DOSDRIVE_C", dir_.Path()}}),
               dir_.Path()) {}

  std::vector<std::string> NamesInPcb() const {
    std::vector<std::string> names;
    EXPECT_EQ(platform::PosixHostFiles().ListDirectory(dir_.Join("PCB"), &names), 0);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  platform::DosFiles files_;
};

TEST_F(ListingWriterTest, NewContentIsWrittenExactlyWhenItDiffersFromTheListing) {
  constexpr std::size_t kBlock = platform::TextWriter::kBlockSize;  // the writer's
  const std::string big = Bytes(3 * kBlock + 517);
  std::string lastByte = big;
  lastByte.back() ^= 1;
  std::string inSecondBlock = big;
  inSecondBlock[kBlock + 3] ^= 1;
  std::string firstByte = big;
  firstByte.front() ^= 1;
  struct Case {
    const char* what;
    std::string current;
    std::string next;
    bool rewritten;
  };
  const Case kCases[] = {
      {"the same few bytes", "old\r\n", "old\r\n", false},
      {"the same over several blocks", big, big, false},
      {"both empty", "", "", false},
      {"the last byte differs", big, lastByte, true},
      {"a byte of the second block differs", big, inSecondBlock, true},
      {"the first byte differs", big, firstByte, true},
      {"one byte shorter", big, big.substr(0, big.size() - 1), true},
      {"shorter by exactly a block", big, big.substr(0, big.size() - kBlock), true},
      {"one byte longer", big, big + "x", true},
      {"the listing empty", "", "new\r\n", true},
      {"the new content empty", big, "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.Join("PCB/DIR1");
    dir_.WriteFile("PCB/DIR1", c.current);
    MakeOld(path);
    const FileId before = IdOf(path);
    Rewrite(files_, c.next);
    EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), c.next);
    const FileId after = IdOf(path);
    EXPECT_EQ(after.inode != before.inode, c.rewritten);
    EXPECT_EQ(after.changed.tv_sec != before.changed.tv_sec, c.rewritten);
    EXPECT_EQ(NamesInPcb(), std::vector<std::string>{"DIR1"});
  }
}

TEST_F(ListingWriterTest, AListingNotThereYetIsCreated) {
  dir_.MakeDirectory("PCB");
  Rewrite(files_, "new\r\n");
  EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), "new\r\n");
  EXPECT_EQ(NamesInPcb(), std::vector<std::string>{"DIR1"});
}

TEST_F(ListingWriterTest, TheFileToEraseGoesAlsoWhereTheListingStaysAsItIs) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "unchanged" : "changed");
    dir_.WriteFile("PCB/DIR1", "entries\r\n");
    dir_.WriteFile("PCB/DIR1.old", "entries\r\n");
    Rewrite(files_, same ? "entries\r\n" : "other\r\n", dir_.Join("PCB/DIR1.old"));
    EXPECT_EQ(NamesInPcb(), std::vector<std::string>{"DIR1"});
  }
}

// A host on which the listing may be written but not read.
class UnreadableListingHost : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int OpenAt(int directory, const std::string& name, platform::OpenAccess access,
             int* fd) override {
    if (name == "DIR1" && access == platform::OpenAccess::Read) return EACCES;
    return HostFilesWrapper::OpenAt(directory, name, access, fd);
  }
  int OpenAtWithStatus(int directory, const std::string& name, platform::OpenAccess access, int* fd,
                       platform::HostFileStatus* status) override {
    return HostFiles::OpenAtWithStatus(directory, name, access, fd, status);
  }
};

TEST(ListingWriterUnreadable, AListingThatCannotBeReadIsWrittenAnewWithoutAComparison) {
  testsupport::MemoryDir dir;
  dir.WriteFile("PCB/DIR1", "same\r\n");
  UnreadableListingHost host(dir.files);
  platform::DosFiles files(host, platform::Environment({{"DOSDRIVE_C", dir.Path()}}), dir.Path());
  platform::HostFileStatus before;
  ASSERT_EQ(dir.files.Status(dir.Join("PCB/DIR1"), &before), 0);
  Rewrite(files, "same\r\n");
  platform::HostFileStatus after;
  ASSERT_EQ(dir.files.Status(dir.Join("PCB/DIR1"), &after), 0);
  EXPECT_NE(after.inode, before.inode);
  EXPECT_EQ(dir.ReadFile("PCB/DIR1"), "same\r\n");
}

}  // namespace
