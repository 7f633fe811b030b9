// A listing whose new content is what it already holds is left as it is: same file, same
// time of its last change, no new file beside it, not even for a moment. Any difference,
// however small or late, and any difference in length, still writes the whole new
// content. On a real folder, where files have inodes and times; what the caller knows of
// a listing's content, and the owner a new file cannot take, in memory.
#include "boarddata/listing_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "boarddata/listing_backup.h"
#include "platform/dosfs/text_file.h"
#include "platform/host/host_files.h"
#include "platform/replace/commit_batch.h"
#include "tests/support/faulty_host_files.h"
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

// Counts the new files made.
class CreateCounter : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;
  int CreateNewAt(int directory, const std::string& name, int* fd) override {
    ++creates;
    return HostFilesWrapper::CreateNewAt(directory, name, fd);
  }
  int creates = 0;
};

class ListingWriterTest : public ::testing::Test {
 protected:
  ListingWriterTest()
      : files_(host_, platform::Environment({{"DOSDRIVE_C", dir_.Path()}}), dir_.Path()) {}

  std::vector<std::string> NamesInPcb() const {
    std::vector<std::string> names;
    EXPECT_EQ(platform::PosixHostFiles().ListDirectory(dir_.Join("PCB"), &names), 0);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  CreateCounter host_{platform::PosixHostFiles()};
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
    const int createsBefore = host_.creates;
    Rewrite(files_, c.next);
    EXPECT_EQ(host_.creates - createsBefore, c.rewritten ? 1 : 0);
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

// What the caller knows the listing holds: `head`, then `body`, then `behind` (a 1Ah
// and what follows it, or nothing). The backup, which holds the same bytes, is the file
// the body is copied from.
struct KnownCase {
  const char* what;
  std::string head;
  std::string body;
  std::string behind;
  std::string newHead;  // the new content: newHead, the body (copied), newTail
  std::string newTail;
  bool copied;           // the body is copied from the backup's range; false: written
  bool readsListing;     // the comparison has to read the listing
  bool promised = true;  // KnownContent::copiesBody
};

class KnownContentTest : public ::testing::Test {
 protected:
  struct Outcome {
    bool rewritten = false;
    int listingReads = 0;
    int creates = 0;
  };

  Outcome Write(const KnownCase& c) {
    const std::string current = c.head + c.body + c.behind;
    dir_.WriteFile("PCB/DIR1", current);
    dir_.WriteFile("PCB/BACKUP", current);
    platform::HostFileStatus before;
    EXPECT_EQ(dir_.files.Status(dir_.Join("PCB/DIR1"), &before), 0);
    platform::TextReader backup(files_);
    EXPECT_EQ(backup.Open("C:\\PCB\\BACKUP"), platform::DosError::None);
    const boarddata::KnownContent known{c.head, &backup.File(), c.head.size() + c.body.size(),
                                        c.behind.empty(), c.promised};
    const std::size_t from = host_.log.size();
    platform::CommitBatch batch(files_);
    boarddata::ListingWriter writer(files_, batch);
    platform::TextWriter text(files_);
    writer.WalkThenCommit([&] {
      writer.Begin(kListing, text, kCreatePlace, nullptr, {}, &known);
      text.Write(c.newHead);
      if (!c.copied || !text.CopyFrom(backup.File(), c.head.size(), c.body.size()))
        text.Write(c.body);
      text.Write(c.newTail);
      writer.Finish(text, {});
    });
    backup.Close();
    Outcome outcome;
    for (std::size_t n = from; n < host_.log.size(); ++n) {
      const testsupport::FileCall& call = host_.log[n];
      outcome.listingReads += call.op == FileOp::Read && call.path == dir_.Join("PCB/DIR1");
      outcome.creates += call.op == FileOp::Create;
    }
    platform::HostFileStatus after;
    EXPECT_EQ(dir_.files.Status(dir_.Join("PCB/DIR1"), &after), 0);
    outcome.rewritten = after.inode != before.inode;
    EXPECT_EQ(dir_.ReadFile("PCB/DIR1"), c.newHead + c.body + c.newTail);
    EXPECT_EQ(dir_.files.Names(dir_.Join("PCB")), (std::vector<std::string>{"BACKUP", "DIR1"}));
    return outcome;
  }

  using FileOp = testsupport::FileOp;
  testsupport::MemoryDir dir_;
  testsupport::FaultyHostFiles host_{dir_.files};
  platform::DosFiles files_{host_, platform::Environment({{"DOSDRIVE_C", dir_.Path()}}),
                            dir_.Path()};
};

TEST_F(KnownContentTest, DecidesInMemoryWhereItCanAndReadsTheListingOnlyWhereItCannot) {
  const std::string head = "@X0F An old header\r\n \r\n";
  // Longer than a write block, so that the copy is not one of the writer's blocks.
  const std::string body = Bytes(70 * 1024);
  std::string otherHead = head;
  otherHead[5] ^= 1;
  const KnownCase kCases[] = {
      {"the same", head, body, "", head, "", true, false},
      {"the same, no bytes before the body", "", body, "", "", "", true, false},
      {"the header differs", head, body, "", otherHead, "", true, false},
      {"the header one byte shorter", head, body, "", head.substr(0, head.size() - 1), "", true,
       false},
      {"the header longer", head, body, "", head + "x", "", true, false},
      {"a header where there was none", "", body, "", head, "", true, false},
      {"the header longer, a 1Ah behind", head, body, "\x1A", head + "x", "", true, true},
      {"the header longer, the copy not promised", head, body, "", head + "x", "", true, true,
       false},
      {"the listing has a 1Ah behind", head, body, "\x1A", head, "", true, true},
      {"a line end behind the body", head, body, "", head, "\r\n", true, true},
      {"the body written, not copied", head, body, "", head, "", false, true, false},
  };
  for (const KnownCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string current = c.head + c.body + c.behind;
    const bool same = current == c.newHead + c.body + c.newTail;
    const Outcome outcome = Write(c);
    EXPECT_EQ(outcome.rewritten, !same);
    EXPECT_EQ(outcome.creates, same ? 0 : 1);
    EXPECT_EQ(outcome.listingReads > 0, c.readsListing);
  }
}

// A listing of the run's own user whose group a new file cannot be given: that shows only
// once the new file is made, at the first difference; the listing is then rewritten in
// place, its linked backup made a copy of its own first.
TEST(ListingWriterOwner, ANewFileMadeLateThatCannotKeepTheGroupRewritesInPlace) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "unchanged" : "changed");
    testsupport::MemoryDir dir;
    dir.WriteFile("PCB/DIR1", "old\r\n");
    dir.files.mayGiveAnyOwner = false;
    dir.files.SetOwner(dir.Join("PCB/DIR1"), dir.files.newOwner, 3000, 0664);
    platform::DosFiles files(dir.files, platform::Environment({{"DOSDRIVE_C", dir.Path()}}),
                             dir.Path());
    platform::HostFileStatus before;
    ASSERT_EQ(dir.files.Status(dir.Join("PCB/DIR1"), &before), 0);
    boarddata::ListingBackup backup =
        boarddata::MakeListingBackup(files, kListing, "C:\\PCB\\DIR1.old");
    ASSERT_EQ(backup.result, boarddata::CopyResult::Complete);
    ASSERT_TRUE(backup.linked);
    platform::CommitBatch batch(files);
    boarddata::ListingWriter writer(files, batch);
    platform::TextWriter text(files);
    writer.WalkThenCommit([&] {
      writer.Begin(kListing, text, kCreatePlace, &backup, "C:\\PCB\\DIR1.old");
      text.Write(same ? "old\r\n" : "new\r\n");
      writer.Finish(text, {});
    });
    platform::HostFileStatus listing;
    platform::HostFileStatus old;
    ASSERT_EQ(dir.files.Status(dir.Join("PCB/DIR1"), &listing), 0);
    ASSERT_EQ(dir.files.Status(dir.Join("PCB/DIR1.old"), &old), 0);
    EXPECT_EQ(dir.ReadFile("PCB/DIR1"), same ? "old\r\n" : "new\r\n");
    EXPECT_EQ(dir.ReadFile("PCB/DIR1.old"), "old\r\n");
    EXPECT_EQ(listing.inode, before.inode);
    EXPECT_EQ(listing.group, 3000u);
    EXPECT_EQ(old.inode == listing.inode, same);
    EXPECT_EQ(dir.files.Names(dir.Join("PCB")), (std::vector<std::string>{"DIR1", "DIR1.old"}));
  }
}

}  // namespace
