#include "platform/host/work_crew.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

// How long a thread of the crew spins for the next job after a Brief one before it
// sleeps: a sleep and a wake-up cost two system calls and tens of microseconds each, as
// long as a share of a scan takes. Measured on a rerun of a board of 499 listings of 300
// KiB, the scan of one listing's first block follows that of the one before about 150
// microseconds later; a thread that slept in between came too late to help.
constexpr std::chrono::microseconds kSpinForNextJob{250};
// How long the caller of a Brief job spins with nothing but a pause between its looks;
// a share still running after that has lost its processor, and the caller gives its
// own up between looks so that the share can go on.
constexpr std::chrono::milliseconds kSpinBeforeYielding{1};
// The clock is read once every so many spins: a read costs more than a pause.
constexpr unsigned kSpinsPerClockLook = 64;

// Sleeps while `word` holds `value`; wakes for a Wake on it (or at once when it changed).
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}

// Wakes up to `threads` of those asleep on `word`.
void FutexWake(std::atomic<std::uint32_t>& word, int threads) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, threads,
            nullptr, nullptr, 0);
}

// A spin's pause: it tells the processor that this is a wait, which spares the other
// thread of its core and the memory bus.
void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

// A job while it runs. It lives on its caller's stack: the caller returns only when no
// thread of the crew is in it any more.
struct WorkCrew::Job {
  ShareWork work;
  std::size_t count = 0;
  std::atomic<std::size_t> next = 0;      // the next share to take
  std::atomic<std::ptrdiff_t> seats = 0;  // the crew threads that may still take part
};

WorkCrew& WorkCrew::Current() {
  static const bool registered = [] {
    std::atexit([] { delete current_.exchange(nullptr); });
    return ::pthread_atfork(nullptr, nullptr, [] { current_ = nullptr; }) == 0;
  }();
  static_cast<void>(registered);
  if (WorkCrew* crew = current_.load(); crew != nullptr) return *crew;
  // Two threads may ask first at once: one crew is kept, the other (which has started
  // no thread yet) is dropped. No lock, which a forked child could find held.
  auto made = std::unique_ptr<WorkCrew>(new WorkCrew());
  WorkCrew* none = nullptr;
  if (current_.compare_exchange_strong(none, made.get())) return *made.release();
  return *none;
}

WorkCrew::~WorkCrew() {
  ending_ = true;
  generation_.fetch_add(1);
  FutexWake(generation_, INT_MAX);
  for (std::thread& thread : threads_) thread.join();
}

void WorkCrew::RunShares(std::size_t count, std::size_t threads, ShareWork work,
                         ShareLength length) {
  // The threads of the crew the job may use: the caller is one of `threads`.
  const std::size_t inAll = std::min({threads, kMaxThreads, count});
  const std::size_t seats = inAll > 1 ? inAll - 1 : 0;
  if (seats == 0) {
    // Nothing for the crew to do: no thread is woken or waited for.
    for (std::size_t n = 0; n < count; ++n) work(n);
    return;
  }
  const std::lock_guard<std::mutex> oneJobAtATime(caller_);
  Job job{work, count};
  job.seats = static_cast<std::ptrdiff_t>(seats);
  job_ = &job;
  brief_ = length == ShareLength::Brief;
  const std::uint32_t before = generation_.fetch_add(1);
  Wake(seats);
  // Threads started now begin as if asleep before this job, so they take it up at once.
  StartThreads(seats, before);
  TakeShares(job);
  // No thread takes the job up from here on; one that has taken it up is waited for.
  job_ = nullptr;
  WaitUntilNoneWorks(length);
}

// Wakes as many sleeping threads as the job has seats that no spinning thread fills,
// with one system call, and only if some thread sleeps. A thread counted as spinning
// sees the new job before it can fall asleep (it stops counting as spinning before it
// counts as asleep, then looks again), so it is no wake-up lost; one that misses a job
// only leaves the caller more of the shares.
void WorkCrew::Wake(std::size_t seats) {
  if (sleeping_.load() == 0) return;
  const std::size_t spinning = spinning_.load();
  if (spinning >= seats) return;
  FutexWake(generation_, static_cast<int>(seats - spinning));
}

void WorkCrew::StartThreads(std::size_t wanted, std::uint32_t seen) {
  while (threads_.size() < wanted) {
    try {
      threads_.emplace_back([this, seen] { Run(seen); });
    } catch (const std::system_error&) {
      return;  // no thread to be had: the ones there are (or the caller) take the rest
    }
  }
}

void WorkCrew::TakeShares(Job& job) {
  for (;;) {
    const std::size_t n = job.next.fetch_add(1);
    if (n >= job.count) return;
    job.work(n);
  }
}

// The caller's wait for the threads still in the job. After Brief shares it spins:
// they end within microseconds, and a sleep would cost more than the wait. After Long
// ones it sleeps until the last thread wakes it.
void WorkCrew::WaitUntilNoneWorks(ShareLength length) {
  if (length == ShareLength::Brief) {
    const auto yieldFrom = std::chrono::steady_clock::now() + kSpinBeforeYielding;
    bool yielding = false;
    for (unsigned spins = 1; working_.load() != 0; ++spins) {
      if (yielding) {
        std::this_thread::yield();
      } else {
        Pause();
        if (spins % kSpinsPerClockLook == 0)
          yielding = std::chrono::steady_clock::now() >= yieldFrom;
      }
    }
    return;
  }
  for (std::uint32_t now = working_.load(); now != 0; now = working_.load()) {
    callerSleeps_ = true;
    if (working_.load() == now) FutexWait(working_, now);
    callerSleeps_ = false;
  }
}

void WorkCrew::StopWorking() {
  if (working_.fetch_sub(1) == 1 && callerSleeps_.load()) FutexWake(working_, 1);
}

// Returns the generation of the next job (or of the end) once it differs from `seen`.
// After a Brief job the thread spins a short while for the next one, then sleeps.
std::uint32_t WorkCrew::WaitForNextJob(std::uint32_t seen) {
  if (brief_.load()) {
    spinning_.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + kSpinForNextJob;
    for (unsigned spins = 1;; ++spins) {
      if (const std::uint32_t now = generation_.load(); now != seen) {
        spinning_.fetch_sub(1);
        return now;
      }
      Pause();
      if (spins % kSpinsPerClockLook == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    spinning_.fetch_sub(1);
  }
  for (;;) {
    sleeping_.fetch_add(1);
    if (generation_.load() == seen) FutexWait(generation_, seen);
    sleeping_.fetch_sub(1);
    if (const std::uint32_t now = generation_.load(); now != seen) return now;
  }
}

// A thread of the crew: it waits for a job, takes shares of it while it has a seat, and
// waits again.
void WorkCrew::Run(std::uint32_t seen) {
  for (;;) {
    seen = WaitForNextJob(seen);
    if (ending_) return;
    working_.fetch_add(1);
    // A job that is already done has none any more: it is left alone. So is one whose
    // seats are taken.
    if (Job* job = job_.load(); job != nullptr && job->seats.fetch_sub(1) > 0) TakeShares(*job);
    StopWorking();
  }
}

}  // namespace platform
