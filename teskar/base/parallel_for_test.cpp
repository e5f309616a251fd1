#include "teskar/base/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace teskar
