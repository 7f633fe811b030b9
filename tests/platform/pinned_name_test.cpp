// Pinning a file's name on the real file system: the links at the name followed one by
// one, each by the link rule of its own directory; what a pinned name tells once
// something is renamed over it. And the directories a run holds for its pins: one
// descriptor per directory, kept for later pins while the path still leads there.
#include "platform/dosfs/pinned_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dosfs/dos_file.h"
#include "platform/host/environment.h"
#include "tests/support/memory_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::MemoryDir;
using testsupport::TempDir;

// The runner of these pins: not root, no private group, so that links of root's and of a
// third user's tell the rule's cases apart.
constexpr std::uint32_t kRunner = 4242;
constexpr std::uint32_t kOther = 4243;
const platform::RunningIdentity kWho{kRunner, std::nullopt};

class PinnedNameTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving links to other users needs root";
    dir_.WriteFile("shared/FILE", "the listing");
    // Everyone may write the folder of the links.
    ASSERT_EQ(::chmod(dir_.Join("shared").c_str(), 0777), 0);
  }
  void Link(const std::string& relative, const std::string& target, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), dir_.Join(relative).c_str()), 0) << relative;
    ASSERT_EQ(::lchown(dir_.Join(relative).c_str(), owner, owner), 0) << relative;
  }
  int Pin(const std::string& relative, platform::PinnedName* pinned,
          platform::RefusedLink* refused) {
    return platform::PinFile(platform::PosixHostFiles(), dir_.Join(relative), pinned, refused,
                             &kWho);
  }

  TempDir dir_;
};

TEST_F(PinnedNameTest, FollowsAChainOfLinksThatTheRuleAllows) {
  Link("shared/FIRST", "SECOND", 0);
  Link("shared/SECOND", dir_.Join("shared/FILE"), kRunner);
  platform::PinnedName pinned;
  platform::RefusedLink refused;
  ASSERT_EQ(Pin("shared/FIRST", &pinned, &refused), 0);
  EXPECT_EQ(pinned.Name(), "FILE");
  ASSERT_TRUE(pinned.exists);
  struct stat file {};
  ASSERT_EQ(::stat(dir_.Join("shared/FILE").c_str(), &file), 0);
  EXPECT_EQ(pinned.file.inode, static_cast<std::uint64_t>(file.st_ino));
  EXPECT_EQ(pinned.CheckUnchanged(), 0);
}

TEST_F(PinnedNameTest, RefusesAnotherUsersLinkAnywhereInTheChain) {
  Link("shared/FIRST", "SECOND", 0);
  Link("shared/SECOND", dir_.Join("shared/FILE"), kOther);
  platform::PinnedName pinned;
  platform::RefusedLink refused;
  EXPECT_EQ(Pin("shared/FIRST", &pinned, &refused), EACCES);
  EXPECT_FALSE(pinned.IsSet());
  EXPECT_EQ(refused.link, dir_.Join("shared/SECOND"));
  EXPECT_EQ(refused.target, dir_.Join("shared/FILE"));
  EXPECT_EQ(refused.owner, kOther);
  const std::string words = platform::DescribeRefusedLink(refused, kWho);
  EXPECT_NE(words.find("every user may write it"), std::string::npos) << words;
  EXPECT_NE(words.find("protected_symlinks"), std::string::npos) << words;
}

TEST_F(PinnedNameTest, FollowsAnotherUsersLinkWhereOnlyTheRunnerAndRootWrite) {
  dir_.MakeDirectory("own");
  ASSERT_EQ(::chown(dir_.Join("own").c_str(), kRunner, kRunner), 0);
  ASSERT_EQ(::chmod(dir_.Join("own").c_str(), 0755), 0);
  Link("own/LINK", dir_.Join("shared/FILE"), kOther);
  platform::PinnedName pinned;
  platform::RefusedLink refused;
  ASSERT_EQ(Pin("own/LINK", &pinned, &refused), 0);
  EXPECT_EQ(pinned.DirectoryPath(), dir_.Join("shared"));
  EXPECT_EQ(pinned.Name(), "FILE");
}

TEST_F(PinnedNameTest, ALinkToNothingPinsTheNameItPointsTo) {
  Link("shared/LINK", "MISSING", 0);
  platform::PinnedName pinned;
  platform::RefusedLink refused;
  ASSERT_EQ(Pin("shared/LINK", &pinned, &refused), 0);
  EXPECT_EQ(pinned.Name(), "MISSING");
  EXPECT_FALSE(pinned.exists);
  EXPECT_EQ(pinned.CheckUnchanged(), 0);
  // A file made there since is not the nothing that was pinned.
  dir_.WriteFile("shared/MISSING", "planted");
  EXPECT_EQ(pinned.CheckUnchanged(), ESTALE);
}

TEST_F(PinnedNameTest, AChainThatDoesNotEndIsALoop) {
  Link("shared/A", "B", 0);
  Link("shared/B", "A", 0);
  platform::PinnedName pinned;
  platform::RefusedLink refused;
  EXPECT_EQ(Pin("shared/A", &pinned, &refused), ELOOP);
}

TEST_F(PinnedNameTest, TellsWhenSomethingWasRenamedOverTheName) {
  platform::PinnedName pinned;
  platform::RefusedLink refused;
  ASSERT_EQ(Pin("shared/FILE", &pinned, &refused), 0);
  // A link to the very file is another entry all the same.
  Link("shared/NEW", "FILE", 0);
  ASSERT_EQ(::rename(dir_.Join("shared/NEW").c_str(), dir_.Join("shared/FILE").c_str()), 0);
  EXPECT_EQ(pinned.CheckUnchanged(), ESTALE);
  ::unlink(dir_.Join("shared/FILE").c_str());
  EXPECT_EQ(pinned.CheckUnchanged(), ESTALE) << "a name that is gone";
}

TEST_F(PinnedNameTest, PinNameTakesALinkAsItStands) {
  Link("shared/FILE.old", dir_.Join("shared/FILE"), kOther);
  platform::PinnedName pinned;
  ASSERT_EQ(platform::PinName(platform::PosixHostFiles(), dir_.Join("shared/FILE.old"), &pinned),
            0);
  ASSERT_TRUE(pinned.exists);
  EXPECT_TRUE(pinned.file.isSymbolicLink);
  EXPECT_EQ(pinned.file.owner, kOther);
}

// The run's pins of names in one directory share one descriptor of it, also one after
// the other; each pin still tells its own name's changes. The run's end closes what no
// pin holds any more.
TEST(HeldDirectories, PinsInOneDirectoryShareItsDescriptor) {
  MemoryDir dir{"/b"};
  dir.WriteFile("a/ONE", "one");
  dir.WriteFile("a/TWO", "two");
  dir.WriteFile("a/NEW", "new");
  platform::DosFiles files(dir.files, platform::Environment());
  platform::PinnedName one;
  platform::PinnedName two;
  platform::RefusedLink refused;
  ASSERT_EQ(platform::PinName(files, "/b/a/ONE", &one), 0);
  ASSERT_EQ(platform::PinFile(files, "/b/a/TWO", &two, &refused), 0);
  EXPECT_EQ(one.Directory(), two.Directory());
  EXPECT_EQ(dir.files.OpenDirectories(), 1u);
  ASSERT_EQ(dir.files.Rename("/b/a/NEW", "/b/a/TWO"), 0);
  EXPECT_EQ(one.CheckUnchanged(), 0);
  EXPECT_EQ(two.CheckUnchanged(), ESTALE);

  const int descriptor = one.Directory();
  one.Release();
  two.Release();
  EXPECT_EQ(dir.files.OpenDirectories(), 1u) << "kept for the next pin";
  platform::PinnedName again;
  ASSERT_EQ(platform::PinName(files, "/b/a/ONE", &again), 0);
  EXPECT_EQ(again.Directory(), descriptor);
  files.LetGoOfHeldDirectories();
  EXPECT_EQ(dir.files.OpenDirectories(), 1u) << "a pin still holds it";
  EXPECT_EQ(again.CheckUnchanged(), 0);
  again.Release();
  EXPECT_EQ(dir.files.OpenDirectories(), 0u);
}

// A directory renamed away, and another put in its place, is no longer the one its path
// leads to: a pin by that path gets the new one, the pin of the old one keeps its own.
TEST(HeldDirectories, APathLeadingToAnotherDirectoryNowOpensThatOne) {
  MemoryDir dir{"/b"};
  dir.WriteFile("a/ONE", "first");
  platform::DosFiles files(dir.files, platform::Environment());
  platform::PinnedName first;
  ASSERT_EQ(platform::PinName(files, "/b/a/ONE", &first), 0);
  ASSERT_EQ(dir.files.Rename("/b/a", "/b/moved"), 0);
  dir.WriteFile("a/ONE", "second");
  platform::PinnedName second;
  ASSERT_EQ(platform::PinName(files, "/b/a/ONE", &second), 0);
  EXPECT_NE(second.Directory(), first.Directory());
  ASSERT_TRUE(first.exists && second.exists);
  EXPECT_NE(second.file.inode, first.file.inode);
  EXPECT_EQ(first.CheckUnchanged(), 0);
  platform::DosFile file;
  ASSERT_EQ(files.OpenPinned(second, platform::OpenAccess::Read, &file), platform::DosError::None);
  char bytes[16];
  std::size_t got = 0;
  ASSERT_EQ(files.Read(file, bytes, sizeof bytes, &got), platform::DosError::None);
  EXPECT_EQ(std::string(bytes, got), "second");
  EXPECT_EQ(files.Close(file), platform::DosError::None);
}

// Directories pinned one after another, each let go: only the few used last stay open,
// the one used last among them.
TEST(HeldDirectories, KeepsOnlyTheFewDirectoriesUsedLast) {
  MemoryDir dir{"/b"};
  constexpr std::size_t kKept = platform::HeldDirectories::kKept;
  for (std::size_t n = 0; n < kKept + 3; ++n) dir.WriteFile("d" + std::to_string(n) + "/F", "f");
  platform::DosFiles files(dir.files, platform::Environment());
  int last = -1;
  for (std::size_t n = 0; n < kKept + 3; ++n) {
    platform::PinnedName pinned;
    ASSERT_EQ(platform::PinName(files, "/b/d" + std::to_string(n) + "/F", &pinned), 0);
    last = pinned.Directory();
  }
  EXPECT_EQ(dir.files.OpenDirectories(), kKept);
  platform::PinnedName pinned;
  ASSERT_EQ(platform::PinName(files, "/b/d" + std::to_string(kKept + 2) + "/F", &pinned), 0);
  EXPECT_EQ(pinned.Directory(), last);
  EXPECT_EQ(dir.files.OpenDirectories(), kKept);
}

}  // namespace
