#include "platform/host/running_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

namespace {

// The private group of `user`, whose primary group is `primary`: that group when its name
// is the user's name and no other user belongs to it, by membership or as primary group.
std::optional<std::uint32_t> PrivateGroupOf(uid_t user, gid_t primary) {
  const passwd* account = ::getpwuid(user);
  if (account == nullptr || account->pw_name == nullptr) return std::nullopt;
  const std::string name = account->pw_name;
  const group* entry = ::getgrgid(primary);
  if (entry == nullptr || entry->gr_name == nullptr || name != entry->gr_name) return std::nullopt;
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member)
    if (name != *member) return std::nullopt;
  // Another account with this primary group shares it.
  bool shared = false;
  ::setpwent();
  while (const passwd* other = ::getpwent()) {
    if (other->pw_gid == primary && other->pw_uid != user) {
      shared = true;
      break;
    }
  }
  ::endpwent();
  if (shared) return std::nullopt;
  return static_cast<std::uint32_t>(primary);
}

}  // namespace

RunningIdentity ProcessIdentity() {
  // The run takes the board owner's identity once, early; a cache keyed by the ids keeps
  // the account look-ups to one per identity.
  static std::mutex lock;
  static std::optional<std::pair<uid_t, gid_t>> cachedIds;
  static RunningIdentity cached;
  const uid_t user = ::geteuid();
  const gid_t primary = ::getegid();
  std::lock_guard<std::mutex> guard(lock);
  if (!cachedIds || cachedIds->first != user || cachedIds->second != primary) {
    cached.user = static_cast<std::uint32_t>(user);
    cached.privateGroup = PrivateGroupOf(user, primary);
    cachedIds.emplace(user, primary);
  }
  return cached;
}

std::string DescribeUser(std::uint32_t uid) {
  const std::string id = "uid " + std::to_string(uid);
  const passwd* account = ::getpwuid(static_cast<uid_t>(uid));
  if (account == nullptr || account->pw_name == nullptr) return id;
  return std::string(account->pw_name) + " (" + id + ")";
}

std::string DescribeGroup(std::uint32_t gid) {
  const std::string id = "gid " + std::to_string(gid);
  const group* entry = ::getgrgid(static_cast<gid_t>(gid));
  if (entry == nullptr || entry->gr_name == nullptr) return id;
  return std::string(entry->gr_name) + " (" + id + ")";
}

}  // namespace platform
