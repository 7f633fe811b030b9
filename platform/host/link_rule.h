// When a symbolic link may be followed. In a directory that a user other than the one
// running the program and root can write, whoever can write it can put a link at any name
// there, pointing anywhere: a program that follows it writes where that user could not.
// So there a link is followed only when it belongs to the running user or to root, the
// rule the kernel's protected_symlinks setting applies to sticky world-writable
// directories, here applied to every directory that others can write.
//
// Decided on plain data, so that the rule is tested without a host; the look-ups of the
// running user and its groups are in platform/host/running_user.h.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/host_files.h"

namespace platform {

// Who runs the program, as far as the rule needs it.
struct RunningIdentity {
  std::uint32_t user = 0;  // the effective user id
  // The user's private group: its primary group when that group bears the user's name
  // and no other user is in it (as a member or by having it as primary group); nothing
  // when it has none.
  std::optional<std::uint32_t> privateGroup;
};

// True when a user other than `who` and root can add, rename or remove names in the
// directory of status `directory`: it is world-writable, sticky (a sticky directory is
// one that others share), group-writable for a group other than `who`'s private group, or
// it belongs to another user (who may give themselves write access at any time).
bool OthersCanWrite(const HostFileStatus& directory, const RunningIdentity& who);

// True when the symbolic link of status `link` in the directory of status `directory`
// may be followed: the directory is `who`'s and root's alone, or the link belongs to
// `who` or to root.
bool MayFollowLink(const HostFileStatus& link, const HostFileStatus& directory,
                   const RunningIdentity& who);

}  // namespace platform
