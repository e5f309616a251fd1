#include "teskar/base/parallel_for.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "teskar/base/process_fixture.hpp"

namespace teskar {
namespace {

// What the thread holding one slot of a call saw.
struct SlotReport {
  bool ran = false;
  std::thread::id thread;
  unsigned cpus = 0;
  bool blocks_interrupt = false;
  bool blocks_segv = false;
};

// One call of parallelThreadCount() indices whose bodies each wait until
// every thread of the call holds one, so it needs every worker: a pool
// that lends fewer leaves the first body waiting out a minute, then runs
// the rest on the caller. Each slot's report.
std::vector<SlotReport> callOnEveryThread() {
  const unsigned threads = parallelThreadCount();
  std::vector<SlotReport> reports(threads);
  std::atomic<unsigned> arrived = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  parallelFor(threads, [&](std::uint64_t, unsigned slot) {
    arrived.fetch_add(1);
    while (arrived.load() < threads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    SlotReport& report = reports[slot];
    report.ran = true;
    report.thread = std::this_thread::get_id();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) report.cpus = static_cast<unsigned>(CPU_COUNT(&cpus));
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    report.blocks_interrupt = sigismember(&blocked, SIGINT) == 1;
    report.blocks_segv = sigismember(&blocked, SIGSEGV) == 1;
  });
  return reports;
}

// Every slot ran, each on a thread of its own.
void expectEveryThreadUsed(const std::vector<SlotReport>& reports) {
  std::set<std::thread::id> threads;
  for (std::size_t slot = 0; slot < reports.size(); ++slot) {
    EXPECT_TRUE(reports[slot].ran) << "slot " << slot;
    threads.insert(reports[slot].thread);
  }
  EXPECT_EQ(threads.size(), reports.size());
}

// Every index runs exactly once, whatever the count, and the call returns
// only after all of them.
TEST(ParallelFor, RunsEveryIndexOnce) {
  for (const std::uint64_t count : {0u, 1u, 2u, 7u, 64u, 1000u}) {
    std::vector<std::atomic<int>> runs(count);
    parallelFor(count, [&](std::uint64_t i) { runs[i].fetch_add(1); });
    for (std::uint64_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "count " << count << " index " << i;
  }
}

// Calls from several threads at once: one gets the workers, the others run
// on their own threads; none loses or repeats an index.
TEST(ParallelFor, ConcurrentCallsEachFinishTheirOwnJob) {
  constexpr int kCallers = 4;
  constexpr std::uint64_t kCount = 500;
  std::vector<std::vector<std::atomic<int>>> runs(kCallers);
  for (auto& r : runs) r = std::vector<std::atomic<int>>(kCount);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        parallelFor(kCount, [&](std::uint64_t i) { runs[c][i].fetch_add(1); });
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (int c = 0; c < kCallers; ++c) {
    for (std::uint64_t i = 0; i < kCount; ++i) ASSERT_EQ(runs[c][i].load(), 20) << "caller " << c << " index " << i;
  }
  EXPECT_GE(parallelThreadCount(), 1u);
}

// A slot is below the thread count and, within one call, belongs to one
// thread (slot 0 to the caller): per-slot scratch is never shared.
TEST(ParallelFor, EachSlotBelongsToOneThreadOfTheCall) {
  const unsigned threads = parallelThreadCount();
  for (int round = 0; round < 50; ++round) {
    std::mutex lock;
    std::vector<std::set<std::thread::id>> users(threads);
    std::atomic<bool> slot_in_range = true;
    parallelFor(256, [&](std::uint64_t, unsigned slot) {
      if (slot >= threads) {
        slot_in_range = false;
        return;
      }
      const std::lock_guard hold(lock);
      users[slot].insert(std::this_thread::get_id());
    });
    ASSERT_TRUE(slot_in_range);
    for (unsigned slot = 0; slot < threads; ++slot) ASSERT_LE(users[slot].size(), 1u) << "slot " << slot;
    ASSERT_EQ(users[0].size(), users[0].count(std::this_thread::get_id())) << "slot 0 is the caller's";
  }
}

// A call from inside a body runs wholly on the thread of that body, with
// slot 0, whether the body runs on the caller or on a worker.
TEST(ParallelFor, NestedCallsRunOnTheThreadOfTheirBody) {
  constexpr std::uint64_t kOuter = 32;
  constexpr std::uint64_t kInner = 16;
  std::vector<std::atomic<int>> runs(kOuter * kInner);
  std::atomic<int> strays = 0;
  parallelFor(kOuter, [&](std::uint64_t i) {
    const std::thread::id outer = std::this_thread::get_id();
    parallelFor(kInner, [&](std::uint64_t j, unsigned slot) {
      if (std::this_thread::get_id() != outer || slot != 0) strays.fetch_add(1);
      runs[i * kInner + j].fetch_add(1);
    });
  });
  EXPECT_EQ(strays.load(), 0);
  for (std::uint64_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "index " << k;
}

// The pool is sized from the CPUs the process may use, not from the
// machine: on a one-CPU mask it starts no thread and every index runs on
// the caller.
TEST(ParallelFor, OnOneCpuNoWorkerStarts) {
  if (process_fixture::role() == "one-cpu") {
    ASSERT_EQ(process_fixture::allowedCpus(), 1u);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere = 0;
    parallelFor(1000, [&](std::uint64_t, unsigned slot) {
      if (std::this_thread::get_id() != caller || slot != 0) elsewhere.fetch_add(1);
    });
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(parallelThreadCount(), 1u);
    EXPECT_EQ(process_fixture::threadCount(), 1u);
    return;
  }
  EXPECT_EQ(process_fixture::runOnOneCpu(*::testing::UnitTest::GetInstance(), "one-cpu"), 0);
  const unsigned cpus = process_fixture::allowedCpus();
  EXPECT_EQ(parallelThreadCount(), std::min(cpus, 8u));
}


// A body that throws anyway, on the calling thread or on a worker: the
// exception reaches the caller only after every worker has left the call
// (no body runs on the call's frame once it has gone), the process goes on,
// and the next call has every worker again.
TEST(ParallelFor, AThrowLeavesTheCallAfterEveryWorkerAndTheNextCallHasThemAll) {
  if (parallelThreadCount() < 2) GTEST_SKIP() << "no worker threads on one CPU";
  constexpr std::uint64_t kCount = 256;
  for (const bool on_caller : {true, false}) {
    SCOPED_TRACE(on_caller ? "thrown on the caller" : "thrown on a worker");
    std::atomic<bool> thrown = false;
    std::atomic<bool> left = false;
    std::atomic<int> after_leaving = 0;
    // The call's frame: the other bodies wait for the throw, then go on
    // writing into it while the thrower unwinds.
    const auto call = [&] {
      std::array<std::uint64_t, kCount> frame{};
      parallelFor(kCount, [&](std::uint64_t i, unsigned slot) {
        if ((slot == 0) == on_caller && !thrown.exchange(true)) throw std::runtime_error("body failed");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!thrown.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        for (std::uint64_t k = 0; k < 2000; ++k) frame[i] += k;
        if (left.load()) after_leaving.fetch_add(1);
      });
    };
    std::string message;
    try {
      call();
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    left = true;
    EXPECT_EQ(message, "body failed");
    expectEveryThreadUsed(callOnEveryThread());
    EXPECT_EQ(after_leaving.load(), 0);
  }
}

// The pool is sized from the process's CPUs, not from the thread that
// calls first: a first call from a thread pinned to one CPU, with its own
// signal mask, still gets one worker per further CPU (up to 7), and each
// worker runs on every CPU of the process with the workers' own mask.
TEST(ParallelFor, SizedFromTheProcessNotFromTheFirstCaller) {
  if (process_fixture::role() != "pinned-first-caller") {
    if (process_fixture::allowedCpus() < 2) GTEST_SKIP() << "one CPU only";
    EXPECT_EQ(process_fixture::runAgain(*::testing::UnitTest::GetInstance(), "pinned-first-caller", false), 0);
    return;
  }
  const unsigned cpus = process_fixture::allowedCpus();
  std::vector<SlotReport> reports;
  std::thread([&] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &segv, nullptr), 0);
    reports = callOnEveryThread();
  }).join();
  ASSERT_EQ(reports.size(), std::min(cpus, 8u));
  expectEveryThreadUsed(reports);
  EXPECT_EQ(reports[0].cpus, 1u) << "the caller stays pinned";
  for (std::size_t slot = 1; slot < reports.size(); ++slot) {
    EXPECT_EQ(reports[slot].cpus, cpus) << "slot " << slot;
    EXPECT_TRUE(reports[slot].blocks_interrupt) << "slot " << slot;
    EXPECT_FALSE(reports[slot].blocks_segv) << "slot " << slot;
  }
}

}  // namespace
}  // namespace teskar
