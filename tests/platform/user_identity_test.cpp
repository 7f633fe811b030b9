// The host's identity switch, in a child process each (a switch cannot be undone): as
// root it becomes the user with that user's groups and no way back; refused, it names
// the call. Needs root and a second user of the machine; skips otherwise.
#include "platform/host/user_identity.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "tests/support/system_user.h"

namespace {

using platform::PosixUserIdentity;
using platform::UserAccount;
using testsupport::SystemUser;

// Runs `check` in a child process; its result is the child's exit code (0: all held).
int InChild(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(check());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(PosixUserIdentity, RootBecomesTheUserWithItsGroupsAndNoWayBack) {
  if (const auto reason = SystemUser::SkipReason()) GTEST_SKIP() << *reason;
  SystemUser user;
  if (!user.Made()) GTEST_SKIP() << "useradd could not make a second user";
  const int result = InChild([&] {
    platform::UserIdentity& identity = PosixUserIdentity();
    UserAccount account;
    if (identity.LookUpUser(user.Uid(), &account) != 0) return 1;
    if (account.name != user.Name() || account.uid != user.Uid() || account.gid != user.Gid())
      return 2;
    std::string failedCall;
    if (identity.BecomeUser(account, &failedCall) != 0) return 3;
    uid_t real = 0, effective = 0, saved = 0;
    if (::getresuid(&real, &effective, &saved) != 0 || real != user.Uid() ||
        effective != user.Uid() || saved != user.Uid())
      return 4;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
    if (::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0 || realGroup != user.Gid() ||
        effectiveGroup != user.Gid() || savedGroup != user.Gid())
      return 5;
    // The user's own groups, none of root's.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 1)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    if (std::find(groups.begin(), groups.end(), user.Gid()) == groups.end()) return 6;
    if (std::find(groups.begin(), groups.end(), 0) != groups.end()) return 7;
    if (identity.EffectiveUser() != user.Uid()) return 8;
    // No way back.
    if (::setuid(0) == 0 || ::seteuid(0) == 0 || ::setgid(0) == 0) return 9;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(PosixUserIdentity, ASwitchThatIsRefusedNamesTheCall) {
  if (const auto reason = SystemUser::SkipReason()) GTEST_SKIP() << *reason;
  SystemUser user;
  if (!user.Made()) GTEST_SKIP() << "useradd could not make a second user";
  const int result = InChild([&] {
    // No longer root: the groups cannot be changed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 1;
    UserAccount account{user.Name(), user.Uid(), user.Gid()};
    std::string failedCall;
    const int err = PosixUserIdentity().BecomeUser(account, &failedCall);
    if (err != EPERM) return 2;
    if (failedCall != "initgroups") return 3;
    if (::geteuid() != 65534) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(PosixUserIdentity, AUidWithoutAnEntryIsNotFound) {
  // An id far above what useradd hands out.
  UserAccount account;
  EXPECT_EQ(PosixUserIdentity().LookUpUser(3999999999u, &account), ENOENT);
  ASSERT_EQ(PosixUserIdentity().LookUpUser(0, &account), 0);
  EXPECT_EQ(account.name, "root");
}

}  // namespace
