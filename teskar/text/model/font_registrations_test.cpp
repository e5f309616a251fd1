#include "teskar/text/model/font_registrations.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace teskar {
namespace {

std::vector<std::uint64_t> idsOf(const FontIdsRegistered& r) { return {r.ids, r.ids + r.count}; }

TEST(FontRegistrationLog, NamesTheFontsRegisteredBetweenTwoCounts) {
  FontRegistrationLog log;
  EXPECT_EQ(log.count(), 0u);
  log.note(7);
  log.note(4);
  log.note(7);
  ASSERT_EQ(log.count(), 3u);
  const FontIdsRegistered since_one = log.between(1, 3);
  EXPECT_FALSE(since_one.all);
  EXPECT_EQ(idsOf(since_one), (std::vector<std::uint64_t>{4, 7}));
  EXPECT_TRUE(since_one.holds(4));
  EXPECT_FALSE(since_one.holds(9));
  EXPECT_EQ(log.between(3, 3).count, 0u);
  EXPECT_FALSE(log.between(3, 3).holds(7));
  // Only up to the later count: a registration after it is not named.
  log.note(9);
  EXPECT_EQ(idsOf(log.between(2, 3)), (std::vector<std::uint64_t>{7}));
}

// Counts the log cannot answer for name every font.
TEST(FontRegistrationLog, CountsItNoLongerHoldsNameEveryFont) {
  FontRegistrationLog log;
  for (std::uint64_t id = 1; id <= kFontRegistrationLogCapacity + 1; ++id) log.note(id);
  const std::uint64_t now = log.count();
  EXPECT_TRUE(log.between(0, now).all);
  EXPECT_TRUE(log.between(0, now).holds(12345));
  const FontIdsRegistered kept = log.between(1, now);
  ASSERT_FALSE(kept.all);
  EXPECT_EQ(kept.count, kFontRegistrationLogCapacity);
  EXPECT_EQ(kept.ids[0], 2u);
  EXPECT_TRUE(log.between(now, now + 1).all);  // a count it never reached
  EXPECT_TRUE(log.between(5, 4).all);
}

// Registrations from several threads at once are each counted and named.
TEST(FontRegistrationLog, RegistrationsFromManyThreadsAreAllCounted) {
  FontRegistrationLog log;
  std::vector<std::thread> threads;
  for (std::uint64_t t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 8; ++i) log.note(100 + t);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(log.count(), 32u);
  const FontIdsRegistered all = log.between(0, 32);
  for (std::uint64_t t = 0; t < 4; ++t) EXPECT_EQ(std::count(all.ids, all.ids + all.count, 100 + t), 8);
}

}  // namespace
}  // namespace teskar
