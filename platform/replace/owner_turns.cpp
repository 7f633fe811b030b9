#include "platform/replace/owner_turns.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

namespace {

// The name of `uid` in the password database, or nothing.
std::optional<std::string> UserName(std::uint32_t uid) {
  if (const passwd* entry = ::getpwuid(static_cast<uid_t>(uid));
      entry != nullptr && entry->pw_name != nullptr)
    return std::string(entry->pw_name);
  return std::nullopt;
}

// "root" or "uid 4321"
std::string OwnerText(std::uint32_t uid) {
  return UserName(uid).value_or("uid " + std::to_string(uid));
}

}  // namespace

int CheckRewritableInPlace(HostFiles& host, const Replacement& replacement) {
  if (replacement.keepsOwnership) return 0;
  int fd = -1;
  if (const int err = host.Open(replacement.targetPath, OpenAccess::ReadWrite, &fd); err != 0)
    return err;
  // Only the open was asked: a close that fails has changed nothing.
  static_cast<void>(host.Close(fd));
  return 0;
}

std::optional<std::string> OwnerTurnsHint(HostFiles& host, const std::string& path,
                                          const HintWords& words) {
  HostFileStatus status;
  if (host.Status(path, &status) != 0 || !status.isRegular) return std::nullopt;
  const std::uint32_t running = ::geteuid();
  if (status.owner == running) return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.mode & 07777));
  const std::optional<std::string> runningName = UserName(running);
  const std::string runningText = runningName
                                      ? *runningName + " (uid " + std::to_string(running) + ")"
                                      : "uid " + std::to_string(running);
  // "sysop:" gives the file the user's login group too; a user without a name has none.
  const std::string chownTo = runningName
                                  ? *runningName + ":"
                                  : std::to_string(running) + ":" + std::to_string(::getegid());
  return path + " belongs to " + OwnerText(status.owner) + " (mode " + mode +
         "; a run as another user, such as root, left it): " + runningText +
         ", who runs the program, can neither write it nor give a new file that owner; give "
         "it to " +
         std::string(words.workUser) + " (chown " + chownTo + " " + path +
         ") and run again: nothing of it was changed";
}

}  // namespace platform
