#include "platform/host/user_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

class PosixIdentity final : public UserIdentity {
 public:
  std::uint32_t EffectiveUser() override { return ::geteuid(); }

  int LookUpUser(std::uint32_t uid, UserAccount* account) override {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
      passwd entry{};
      passwd* found = nullptr;
      const int err =
          ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
      if (err == ERANGE && buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (err != 0) return err;
      if (found == nullptr || found->pw_name == nullptr) return ENOENT;
      account->name = found->pw_name;
      account->uid = static_cast<std::uint32_t>(found->pw_uid);
      account->gid = static_cast<std::uint32_t>(found->pw_gid);
      return 0;
    }
  }

  int BecomeUser(const UserAccount& account, std::string* failedCall) override {
    const auto failed = [failedCall](const char* call) {
      *failedCall = call;
      return errno != 0 ? errno : EPERM;
    };
    // The groups first: once the user is no longer root, it may not change them.
    errno = 0;
    if (::initgroups(account.name.c_str(), static_cast<gid_t>(account.gid)) != 0)
      return failed("initgroups");
    errno = 0;
    if (::setgid(static_cast<gid_t>(account.gid)) != 0) return failed("setgid");
    errno = 0;
    if (::setuid(static_cast<uid_t>(account.uid)) != 0) return failed("setuid");
    // setuid as root sets the real, the effective and the saved user id; a process that
    // could still become root again has not left it.
    if (::setuid(0) == 0 || ::geteuid() != static_cast<uid_t>(account.uid) ||
        ::getegid() != static_cast<gid_t>(account.gid)) {
      *failedCall = "setuid(0)";
      return EPERM;
    }
    return 0;
  }
};

}  // namespace

UserIdentity& PosixUserIdentity() {
  static PosixIdentity identity;
  return identity;
}

}  // namespace platform
