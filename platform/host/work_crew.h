// A crew of threads that stays for the life of the process and takes up short jobs: a
// job is a number of shares, each run once by the caller or a thread of the crew, and
// the caller gets its answer when every share is done. The threads are started as jobs
// first ask for them, are woken on futexes of the crew's own counters (a lock and its
// condition would cost several system calls per job), and are ended and joined when the
// process exits.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform {

// How long the shares of a job take: Brief (microseconds: a scan of a block in memory)
// or Long (milliseconds: an fsync). After a Brief job the caller and the crew spin for
// a moment rather than sleep, as the next share or job is near; after a Long one they
// sleep at once.
enum class ShareLength { Brief, Long };

// A reference to the work of a job, `void(std::size_t share)`: two words, no allocation.
// It refers to the callable it was made from, which must live until the call it is
// passed to returns (a lambda written in the call does).
class ShareWork {
 public:
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, ShareWork> &&
           std::invocable<std::remove_reference_t<F>&, std::size_t>) ShareWork(F&& work)
  noexcept  // NOLINT(google-explicit-constructor): passed as a lambda
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(work)))),
        call_([](void* object, std::size_t share) noexcept {
          (*static_cast<std::remove_reference_t<F>*>(object))(share);
        }) {}

  // An exception that escapes the work ends the program (std::terminate): the work is
  // declared not to throw, and a job cannot be left with a share half done.
  void operator()(std::size_t share) const noexcept { call_(object_, share); }

 private:
  void* object_;
  void (*call_)(void*, std::size_t) noexcept;
};

class WorkCrew {
 public:
  static constexpr std::size_t kMaxThreads = 8;  // the caller's included

  // The crew of this process, made when first asked for. A forked child has none of its parent's
  // threads: it gets a crew of its own (the parent's is left as it is, never used again).
  static WorkCrew& Current();

  WorkCrew(const WorkCrew&) = delete;
  WorkCrew& operator=(const WorkCrew&) = delete;
  ~WorkCrew();

  // Runs work(0) .. work(count - 1), each exactly once, on the caller and on up to
  // `threads - 1` threads of the crew (at most kMaxThreads in all), and returns when
  // every one is done. The work must not throw (its callers catch inside it) and must
  // not start a job itself. One job at a time: a second caller waits until the first
  // one's job is done. Where no thread can be started the caller does every share.
  void RunShares(std::size_t count, std::size_t threads, ShareWork work, ShareLength length);

 private:
  struct Job;

  WorkCrew() = default;

  void Wake(std::size_t seats);
  void StartThreads(std::size_t wanted, std::uint32_t seen);
  static void TakeShares(Job& job);
  void WaitUntilNoneWorks(ShareLength length);
  void StopWorking();
  std::uint32_t WaitForNextJob(std::uint32_t seen);
  void Run(std::uint32_t seen);

  static inline std::atomic<WorkCrew*> current_ = nullptr;

  std::mutex caller_;                 // one job at a time
  std::vector<std::thread> threads_;  // started and ended by the callers only
  std::atomic<bool> ending_ = false;
  std::atomic<Job*> job_ = nullptr;            // the job being run, while it is
  std::atomic<std::uint32_t> generation_ = 0;  // counts the jobs started: the crew's futex
  std::atomic<bool> brief_ = false;            // the last job started was Brief
  std::atomic<std::uint32_t> spinning_ = 0;    // the threads spinning for the next job
  std::atomic<std::uint32_t> sleeping_ = 0;    // the threads asleep, or about to be
  std::atomic<std::uint32_t> working_ = 0;     // the threads that took the job up: a futex
  std::atomic<bool> callerSleeps_ = false;     // the caller sleeps on `working_`
};

}  // namespace platform
