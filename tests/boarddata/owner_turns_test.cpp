// A listing that another user owns and the running user may not write, in a directory
// that user can write: a new file cannot take its owner and it cannot be rewritten in
// place, so the writer stops before it touches it; one the user may write is rewritten
// in place as before. In memory, with a host that refuses what such a listing refuses.
#include <gtest/gtest.h>

#include <string>

#include "boarddata/listing_writer.h"
#include "platform/dosfs/text_file.h"
#include "platform/replace/commit_batch.h"
#include "tests/support/memory_dir.h"

namespace {

using platform::DosError;
using platform::RunTimeError;
using testsupport::MemoryDir;

constexpr platform::ErrorPlace kCreatePlace{0x0014, 0x0010};

// A new file is never given another owner; the file `unwritable` may be read, never
// opened for writing; and it belongs to uid 4321.
class ForeignFileHost : public platform::HostFilesWrapper {
 public:
  ForeignFileHost(platform::HostFiles& target, std::string unwritable)
      : HostFilesWrapper(target), unwritable_(std::move(unwritable)) {}

  int SetOwnership(int, const platform::HostFileStatus&) override { return EPERM; }
  int Open(const std::string& path, platform::OpenAccess access, int* fd) override {
    if (path == unwritable_ && access == platform::OpenAccess::ReadWrite) return EACCES;
    return HostFilesWrapper::Open(path, access, fd);
  }
  int Create(const std::string& path, int* fd) override {
    if (path == unwritable_) return EACCES;
    return HostFilesWrapper::Create(path, fd);
  }
  int Status(const std::string& path, platform::HostFileStatus* status) override {
    const int err = HostFilesWrapper::Status(path, status);
    if (err == 0 && path == unwritable_) {
      status->owner = 4321;
      status->mode = 0644;
    }
    return err;
  }

 private:
  std::string unwritable_;
};

// Writes "new content" as the listing `relative`'s new content through a ListingWriter,
// as the programs do.
void Rewrite(platform::DosFiles& files, const std::string& dosName) {
  platform::CommitBatch batch(files);
  boarddata::ListingWriter writer(files, batch);
  platform::TextWriter text(files);
  writer.WalkThenCommit([&] {
    writer.Begin(dosName, text, kCreatePlace);
    text.WriteLine("new content");
    writer.Finish(text, {});
  });
}

TEST(OwnerTurns, AListingTheUserMayNotWriteIsLeftUntouchedWithTheCreatesError) {
  MemoryDir dir;
  dir.WriteFile("PCB/DIR", "old content\r\n");
  ForeignFileHost host(dir.files, dir.Join("PCB/DIR"));
  platform::DosFiles files(host, platform::Environment({{"DOSDRIVE_C", dir.Path()}}), dir.Path());
  try {
    Rewrite(files, "C:\\PCB\\DIR");
    FAIL() << "the listing was written";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), DosError::AccessDenied);
    EXPECT_EQ(error.Place().segment, kCreatePlace.segment);
    EXPECT_EQ(error.Place().offset, kCreatePlace.offset);
  }
  EXPECT_EQ(dir.ReadFile("PCB/DIR"), "old content\r\n");
  // Neither a new file nor the complete content for a rewrite in place stays beside it.
  EXPECT_EQ(dir.files.Names(dir.Join("PCB")), std::vector<std::string>{"DIR"});
  const std::string& hint = files.Failure().Hint();
  EXPECT_NE(hint.find(dir.Join("PCB/DIR") + " belongs to uid 4321 (mode 644"), std::string::npos)
      << hint;
  EXPECT_NE(hint.find("give it to the board's user (chown "), std::string::npos) << hint;
  EXPECT_NE(hint.find(" " + dir.Join("PCB/DIR") + ")"), std::string::npos) << hint;
}

TEST(OwnerTurns, AListingTheUserMayWriteIsStillRewrittenInPlace) {
  MemoryDir dir;
  dir.WriteFile("PCB/DIR", "old content\r\n");
  // Another file is the foreign one: this listing only cannot take a new file's owner.
  ForeignFileHost host(dir.files, dir.Join("PCB/OTHER"));
  platform::DosFiles files(host, platform::Environment({{"DOSDRIVE_C", dir.Path()}}), dir.Path());
  Rewrite(files, "C:\\PCB\\DIR");
  EXPECT_EQ(dir.ReadFile("PCB/DIR"), "new content\r\n");
  EXPECT_EQ(dir.files.Names(dir.Join("PCB")), std::vector<std::string>{"DIR"});
}

}  // namespace
