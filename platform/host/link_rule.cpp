/*
 * Judges a link by its owner first and its directory second, from ids and mode bits alone, without
 * a system call.
 */
#include "platform/host/link_rule.h"

namespace platform {

namespace {

constexpr std::uint32_t kRoot = 0;
constexpr std::uint32_t kSticky = 01000;
constexpr std::uint32_t kGroupWrite = 0020;
constexpr std::uint32_t kOtherWrite = 0002;

}  // namespace

bool OthersCanWrite(const HostFileStatus& directory, const RunningIdentity& who) {
  if ((directory.mode & (kSticky | kOtherWrite)) != 0) return true;
  if (directory.owner != who.user && directory.owner != kRoot) return true;
  // From here the directory belongs to the running user or root: mode 0755 ends here as false,
  // 0775 goes on to the group test.
  if ((directory.mode & kGroupWrite) == 0) return false;
  return !who.privateGroup || directory.group != *who.privateGroup;
}

bool MayFollowLink(const HostFileStatus& link, const HostFileStatus& directory,
                   const RunningIdentity& who) {
  if (link.owner == who.user || link.owner == kRoot) return true;
  return !OthersCanWrite(directory, who);
}

}  // namespace platform
