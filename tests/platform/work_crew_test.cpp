#include "platform/host/work_crew.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using platform::ShareLength;
using platform::WorkCrew;
using namespace std::chrono_literals;

// A small number for the thread a share runs on, the same for every share on it.
int ThisThread() {
  static std::atomic<int> next = 0;
  thread_local const int mine = next.fetch_add(1);
  return mine;
}

// Waits until `done` holds; false when `limit` passed first.
template <typename Done>
bool WaitFor(Done done, std::chrono::steady_clock::duration limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50us);
  }
  return true;
}

// Runs one job and checks that each share ran exactly once, and on no more threads
// than the job was given. Returns false (after the failures) when it did not.
bool RunsEachShareOnce(std::size_t count, std::size_t threads, ShareLength length) {
  std::vector<std::atomic<int>> runs(count);
  std::vector<std::atomic<int>> ranOn(count);
  WorkCrew::Current().RunShares(
      count, threads,
      [&](std::size_t n) {
        runs[n].fetch_add(1);
        ranOn[n] = ThisThread();
      },
      length);
  bool once = true;
  std::set<int> onThreads;
  for (std::size_t n = 0; n < count; ++n) {
    EXPECT_EQ(runs[n].load(), 1) << "share " << n << " of " << count << " on " << threads
                                 << " threads";
    once = once && runs[n].load() == 1;
    onThreads.insert(ranOn[n].load());
  }
  const std::size_t allowed = std::clamp<std::size_t>(threads, 1, WorkCrew::kMaxThreads);
  EXPECT_LE(onThreads.size(), allowed) << count << " shares on " << threads << " threads";
  return once && onThreads.size() <= allowed;
}

TEST(WorkCrew, RunsEveryShareExactlyOnceForAnyCountAndThreads) {
  constexpr std::size_t kCounts[] = {0, 1, 2, 3, 7, 8, 9, 100};
  constexpr std::size_t kThreads[] = {0, 1, 2, 3, 8, 9, 64};
  for (ShareLength length : {ShareLength::Brief, ShareLength::Long})
    for (std::size_t count : kCounts)
      for (std::size_t threads : kThreads)
        for (int round = 0; round < 20; ++round)
          ASSERT_TRUE(RunsEachShareOnce(count, threads, length))
              << "round " << round << (length == ShareLength::Brief ? " Brief" : " Long");
}

// Thousands of jobs back to back find the crew spinning for them; jobs after a pause
// find it asleep or about to fall asleep. A wake-up lost would leave shares to the
// caller only (not seen here), a share taken twice or a job left early would show.
TEST(WorkCrew, RunsJobsBackToBackAndAfterPauses) {
  for (std::size_t job = 0; job < 5000; ++job)
    ASSERT_TRUE(RunsEachShareOnce(1 + job % 17, 1 + job % 9, ShareLength::Brief)) << "job " << job;
  const std::chrono::microseconds kPauses[] = {0us, 10us, 40us, 60us, 200us, 1000us, 3000us};
  for (std::size_t job = 0; job < 400; ++job) {
    std::this_thread::sleep_for(kPauses[job % std::size(kPauses)]);
    const ShareLength length = job % 5 == 0 ? ShareLength::Long : ShareLength::Brief;
    ASSERT_TRUE(RunsEachShareOnce(1 + job % 13, WorkCrew::kMaxThreads, length)) << "job " << job;
  }
}

// The caller holds on to its share until a thread of the crew has begun one, so the job
// is shared for sure; the crew's shares are slow, and the job must not end before them.
TEST(WorkCrew, WaitsForTheSlowSharesOfTheCrew) {
  for (ShareLength length : {ShareLength::Brief, ShareLength::Long}) {
    for (int round = 0; round < 5; ++round) {
      const int caller = ThisThread();
      std::atomic<int> crewBegun = 0;
      std::atomic<int> done = 0;
      std::atomic<bool> callerWaited = true;
      WorkCrew::Current().RunShares(
          6, 4,
          [&](std::size_t) {
            if (ThisThread() == caller) {
              if (!WaitFor([&] { return crewBegun.load() != 0; })) callerWaited = false;
            } else {
              crewBegun.fetch_add(1);
              std::this_thread::sleep_for(20ms);
            }
            done.fetch_add(1);
          },
          length);
      ASSERT_TRUE(callerWaited.load()) << "no thread of the crew took a share";
      EXPECT_EQ(done.load(), 6) << "round " << round;
    }
  }
}

// Runs a job of `threads` shares on as many threads, each share waiting (up to WaitFor's
// limit) until all of them run; true when they all ran at once.
bool RunsAllAtOnce(std::size_t threads, ShareLength length) {
  std::atomic<std::size_t> running = 0;
  std::atomic<bool> allAtOnce = true;
  WorkCrew::Current().RunShares(
      threads, threads,
      [&](std::size_t) {
        running.fetch_add(1);
        if (!WaitFor([&] { return running.load() == threads; })) allAtOnce = false;
      },
      length);
  return allAtOnce.load();
}

// All the threads a job is given run its shares at the same time, whether the crew
// spins for the job (none or a short pause before it), has just fallen asleep or has
// slept long: a wake-up lost would leave a share waiting for a thread that never comes.
TEST(WorkCrew, RunsSharesOnAsManyThreadsAsGiven) {
  const std::chrono::microseconds kPauses[] = {0us, 20us, 60us, 200us, 5000us};
  for (ShareLength length : {ShareLength::Brief, ShareLength::Long})
    for (std::chrono::microseconds pause : kPauses)
      for (std::size_t threads : {2u, 4u, 8u, 3u}) {
        std::this_thread::sleep_for(pause);
        ASSERT_TRUE(RunsAllAtOnce(threads, length))
            << threads << " threads after " << pause.count() << " us did not all run";
      }
}

// Two callers at once: the second waits for the first one's job, and neither loses or
// doubles a share.
TEST(WorkCrew, TakesTheJobsOfTwoCallersOneAtATime) {
  std::atomic<bool> allOnce = true;
  auto caller = [&](std::size_t threads) {
    for (std::size_t job = 0; job < 500 && allOnce.load(); ++job)
      if (!RunsEachShareOnce(1 + job % 11, threads, ShareLength::Brief)) allOnce = false;
  };
  std::thread first(caller, 3);
  std::thread second(caller, 8);
  first.join();
  second.join();
  EXPECT_TRUE(allOnce.load());
}

// A forked child has none of its parent's threads: it starts a crew of its own.
TEST(WorkCrew, RunsJobsInAForkedChild) {
  // Every thread of the parent's crew has run a share, so none is still starting when
  // the process forks: under the address sanitizer a thread its runtime is still setting
  // up at the fork leaves that runtime's lock held in the child, whose threads then never
  // start (seen under load in CI).
  ASSERT_TRUE(RunsAllAtOnce(8, ShareLength::Brief));
  ASSERT_TRUE(RunsEachShareOnce(8, 8, ShareLength::Brief));
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer starts no thread in the child of a process with threads.
  GTEST_SKIP() << "a forked child cannot start threads under the thread sanitizer";
#endif
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::alarm(20);  // a child that hangs is killed, and the test fails
    bool once = RunsAllAtOnce(2, ShareLength::Long);
    for (int job = 0; job < 200 && once; ++job)
      once =
          RunsEachShareOnce(1 + job % 10, 8, job % 2 == 0 ? ShareLength::Brief : ShareLength::Long);
    ::_exit(once ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Where no thread can be started (here: the user may have no more processes), the
// caller runs every share itself.
TEST(WorkCrew, RunsEveryShareOnTheCallerWhenNoThreadCanBeStarted) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a forked child cannot start threads under the thread sanitizer";
#endif
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::alarm(20);
    // The limit binds no superuser: the child first becomes the user nobody (65534).
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(2);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(2);
    // No thread to be had, or the test shows nothing.
    try {
      std::thread([] {}).join();
      ::_exit(3);
    } catch (const std::system_error&) {
    }
    const int caller = ThisThread();
    std::vector<std::atomic<int>> runs(16);
    bool onCaller = true;
    WorkCrew::Current().RunShares(
        runs.size(), 8,
        [&](std::size_t n) {
          runs[n].fetch_add(1);
          if (ThisThread() != caller) onCaller = false;
        },
        ShareLength::Long);
    bool once = onCaller;
    for (const std::atomic<int>& ran : runs) once = once && ran.load() == 1;
    ::_exit(once ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Work that throws ends the program rather than leaving the caller waiting for a share
// that never ends.
TEST(WorkCrewDeathTest, EndsTheProgramWhenWorkThrows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(WorkCrew::Current().RunShares(
                   8, 4,
                   [](std::size_t n) {
                     if (n == 5) throw std::runtime_error("share 5");
                   },
                   ShareLength::Brief),
               "");
}

}  // namespace
