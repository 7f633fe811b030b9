// Pinning a file's name on the real file system: the links at the name followed one by
// one, each by the link rule of its own directory; what a pinned name tells once
// something is renamed over it.
#include "platform/dosfs/pinned_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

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

}  // namespace
