// A host that behaves as the real one does with its threads, through the host below it
// (the in-memory files, a fault host), in an order a test can follow.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_files.h"

namespace testsupport {

// Its eraser makes the erases started only when it is waited
// for, as the real eraser's thread would have made them by then, so what the commit does
// before the wait runs while the erases are still to come; and it syncs every file of a
// batch, also those after one that failed, as the real host's threads do.
struct LikeTheRealHost : platform::HostFilesWrapper {
  using HostFilesWrapper::HostFilesWrapper;

  std::vector<int> SyncEach(const std::vector<int>& fds) override {
    std::vector<int> results;
    for (const int fd : fds) results.push_back(Target().Sync(fd));
    return results;
  }

  class Eraser : public platform::BackgroundEraser {
   public:
    explicit Eraser(HostFiles& host) : host_(host) {}
    ~Eraser() override { static_cast<void>(Wait()); }
    void Start(std::string path) override { started_.push_back(std::move(path)); }
    std::vector<Erased> Wait() override {
      std::vector<Erased> tried;
      for (std::string& path : started_) {
        if (failed_) break;
        const int err = host_.Erase(path);
        failed_ = err != 0;
        tried.push_back({std::move(path), err});
      }
      started_.clear();
      return tried;
    }

   private:
    HostFiles& host_;
    std::vector<std::string> started_;
    bool failed_ = false;
  };

  std::unique_ptr<platform::BackgroundEraser> NewBackgroundEraser() override {
    return std::make_unique<Eraser>(Target());
  }
};

}  // namespace testsupport
