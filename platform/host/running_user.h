// The user running the program, looked up in the host's account data: what the link rule
// (platform/host/link_rule.h) needs to know of it, and names of users and groups for the
// diagnostics.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/link_rule.h"

namespace platform {

// The running process's effective user and its private group (see RunningIdentity). The
// account data is read once per effective user and group.
RunningIdentity ProcessIdentity();

// "uploader (uid 1001)", "uid 1001" for a user without a name.
std::string DescribeUser(std::uint32_t uid);
// "uploader (gid 1001)", "gid 1001" for a group without a name.
std::string DescribeGroup(std::uint32_t gid);

}  // namespace platform
