// Who the process runs as, and the one change of it the programs make: a run as root
// takes the identity of the user who owns the board, as a job that cron or a log rotation
// starts for a user does, so that every file it makes and replaces is that user's. The
// real one is the host's (POSIX); in-process tests give a Platform none, so they never
// switch, or a test one that records what it was asked.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An entry of the password database.
struct UserAccount {
  std::string name;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;  // the user's primary group
};

class UserIdentity {
 public:
  virtual ~UserIdentity() = default;

  // The effective user id the process runs as now.
  virtual std::uint32_t EffectiveUser() = 0;
  // Looks `uid` up in the password database: 0 and the entry in `account`, ENOENT when
  // the database has no entry for it, or the errno of a look-up that failed.
  [[nodiscard]] virtual int LookUpUser(std::uint32_t uid, UserAccount* account) = 0;
  // Becomes `account` for the rest of the process: its supplementary groups (initgroups),
  // its group (setgid), then the user (setuid), each checked, and then makes sure there is
  // no way back to root (setuid(0) must fail). Returns 0, or the errno of the call that
  // failed, named in `failedCall`; a way back that stays open is EPERM with failedCall
  // "setuid(0)".
  [[nodiscard]] virtual int BecomeUser(const UserAccount& account, std::string* failedCall) = 0;
};

// The host's own: geteuid, getpwuid_r, initgroups, setgid, setuid. Changes the whole
// process, every thread of it.
UserIdentity& PosixUserIdentity();

}  // namespace platform
