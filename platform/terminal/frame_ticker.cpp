/*
 * Paces a loop with timed waits that Stop cuts short.
 */
#include "platform/terminal/frame_ticker.h"

namespace platform {

SteadyTicker::SteadyTicker(std::chrono::milliseconds interval) : interval_(interval) {}

bool SteadyTicker::WaitForFrame() {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns stop_'s value, so a timeout gives true and an earlier Stop false at once.
  return !stopped_.wait_for(lock, interval_, [this] { return stop_; });
}

void SteadyTicker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
}

}  // namespace platform
