// A UserIdentity for in-process tests: it runs as whoever the test says, knows the
// accounts the test gives it, records every switch it is asked for, and never changes
// who the test process is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/user_identity.h"

namespace testsupport {

class RecordingIdentity : public platform::UserIdentity {
 public:
  std::uint32_t EffectiveUser() override { return effectiveUser; }

  int LookUpUser(std::uint32_t uid, platform::UserAccount* account) override {
    lookedUp.push_back(uid);
    if (lookUpError != 0) return lookUpError;
    const auto found = accounts.find(uid);
    if (found == accounts.end()) return ENOENT;
    *account = found->second;
    return 0;
  }

  int BecomeUser(const platform::UserAccount& account, std::string* failedCall) override {
    became.push_back(account);
    if (onBecome) onBecome();
    if (becomeError != 0) {
      *failedCall = failingCall;
      return becomeError;
    }
    effectiveUser = account.uid;
    return 0;
  }

  // What the test sets.
  std::uint32_t effectiveUser = 0;
  std::map<std::uint32_t, platform::UserAccount> accounts;
  int lookUpError = 0;  // every look-up fails with it when not 0
  int becomeError = 0;  // every switch fails with it when not 0, at `failingCall`
  std::string failingCall = "setgid";
  std::function<void()> onBecome;  // called as a switch is asked for

  // What the code under test asked.
  std::vector<std::uint32_t> lookedUp;
  std::vector<platform::UserAccount> became;
};

}  // namespace testsupport
