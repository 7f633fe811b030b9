// A user account of this machine made for one test and removed again when the object
// goes: the second user of the tests of root runs on a board that others can write (its
// own user private group; no home, no login shell). Making one needs root and useradd;
// where either is missing, SkipReason says why and the test skips.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace testsupport {

class SystemUser {
 public:
  // Makes a new user whose name starts with `prefix` (a few letters); check Made().
  explicit SystemUser(const std::string& prefix = "blt");
  ~SystemUser();
  SystemUser(const SystemUser&) = delete;
  SystemUser& operator=(const SystemUser&) = delete;

  // Why no user can be made here (not root, no useradd), or nothing when one can.
  static std::optional<std::string> SkipReason();

  bool Made() const { return made_; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }  // the user's own private group

 private:
  bool made_ = false;
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace testsupport
