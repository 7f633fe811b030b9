// The link rule on plain data: which directories others can write, and which links in
// them may be followed.
#include "platform/host/link_rule.h"

#include <gtest/gtest.h>

namespace {

// User and group ids are separate number spaces, so the runner and its private group may both be
// 1000. kUploader also serves as a group id in some rows below.
constexpr std::uint32_t kRunner = 1000;
constexpr std::uint32_t kRunnersGroup = 1000;
constexpr std::uint32_t kUploader = 1001;
constexpr std::uint32_t kStaff = 50;

// The mode takes permission and special bits only (02000 setgid, 01000 sticky); that it is a
// directory is told by isDirectory, not by type bits in the mode.
platform::HostFileStatus Directory(std::uint32_t owner, std::uint32_t group, std::uint32_t mode) {
  platform::HostFileStatus status;
  status.isDirectory = true;
  status.owner = owner;
  status.group = group;
  status.mode = mode;
  return status;
}

platform::HostFileStatus LinkOf(std::uint32_t owner) {
  platform::HostFileStatus status;
  status.isSymbolicLink = true;
  status.owner = owner;
  return status;
}

TEST(LinkRule, TellsWhichDirectoriesOthersCanWrite) {
  const platform::RunningIdentity runner{kRunner, kRunnersGroup};
  // Without a private group, the same directory (group 1000, mode 0775) goes from not writable by
  // others to writable by them.
  const platform::RunningIdentity withoutPrivateGroup{kRunner, std::nullopt};
  const platform::RunningIdentity root{0, 0};
  struct Case {
    const char* what;
    platform::HostFileStatus directory;
    platform::RunningIdentity who;
    bool others;
  };
  // Group write (0020) counts unless the group is the private one of the identity asking: 0775
  // with group 50 expects true, with group 1000 false for the runner. A foreign owner counts even
  // at 0555, since an owner can give itself the write bit back with chmod.
  const Case kCases[] = {
      {"the runner's own, writable by it alone", Directory(kRunner, kStaff, 0755), runner, false},
      {"root's, writable by root alone", Directory(0, 0, 0755), runner, false},
      {"the runner's, group-writable for its private group",
       Directory(kRunner, kRunnersGroup, 0775), runner, false},
      {"root's, group-writable for root's private group", Directory(0, 0, 0775), root, false},
      {"group-writable for a shared group", Directory(0, kStaff, 0775), runner, true},
      {"group-writable for the uploader's group, run by root", Directory(0, kUploader, 02775), root,
       true},
      {"group-writable for the primary group of a runner without a private group",
       Directory(kRunner, kRunnersGroup, 0775), withoutPrivateGroup, true},
      {"world-writable", Directory(kRunner, kRunnersGroup, 0757), runner, true},
      {"sticky, even without a write bit for others", Directory(0, 0, 01755), root, true},
      {"the uploader's own, even without write bits", Directory(kUploader, kUploader, 0555), runner,
       true},
      {"a group without write permission is no writer", Directory(kRunner, kStaff, 0755), runner,
       false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(platform::OthersCanWrite(c.directory, c.who), c.others) << c.what;
}

TEST(LinkRule, FollowsInSharedDirectoriesOnlyTheRunnersAndRootsLinks) {
  const platform::RunningIdentity runner{kRunner, kRunnersGroup};
  // Group 50 has the write bit and is not the runner's private group, so here the link's owner
  // decides; in the 0755 directory below it does not matter.
  const platform::HostFileStatus shared = Directory(0, kStaff, 02775);
  const platform::HostFileStatus own = Directory(kRunner, kRunnersGroup, 0755);
  struct Case {
    const char* what;
    std::uint32_t linkOwner;
    platform::HostFileStatus directory;
    bool follow;
  };
  // In the last row 0755 gives neither group nor others write permission, but the directory's
  // owner, 1001, is neither root nor the runner, so its link is refused.
  const Case kCases[] = {
      {"the uploader's link in a shared directory", kUploader, shared, false},
      {"the runner's link in a shared directory", kRunner, shared, true},
      {"root's link in a shared directory", 0, shared, true},
      // Only the runner and root could have put it there.
      {"the uploader's link in the runner's own directory", kUploader, own, true},
      {"the directory owner's link when that is the uploader", kUploader,
       Directory(kUploader, kUploader, 0755), false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(platform::MayFollowLink(LinkOf(c.linkOwner), c.directory, runner), c.follow)
        << c.what;
}

}  // namespace
