// When the terminal view draws its next frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// Says when the view's next frame is due; its drawing thread waits on it between frames.
class FrameTicker {
 public:
  virtual ~FrameTicker() = default;
  // Returns true when the next frame is due, false once Stop was called.
  virtual bool WaitForFrame() = 0;
  // Makes WaitForFrame return false, at once and from then on. Any thread may call it.
  virtual void Stop() = 0;
};

// A frame every `interval` by the steady clock (the time a frame takes comes on top).
class SteadyTicker : public FrameTicker {
 public:
  explicit SteadyTicker(std::chrono::milliseconds interval);
  bool WaitForFrame() override;
  void Stop() override;

 private:
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
};

}  // namespace platform
