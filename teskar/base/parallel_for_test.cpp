#include "teskar/base/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "teskar/base/process_fixture.hpp"

namespace teskar {
namespace {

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

}  // namespace
}  // namespace teskar
