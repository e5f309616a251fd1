#include "teskar/base/lazy_tls.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "teskar/base/page_buffer.hpp"

namespace teskar {
namespace {

struct Scratch {
  int uses = 0;
  char bytes[1 << 16];
};

TEST(LazyTls, OneInstancePerThread) {
  // This thread's instance lives on from an earlier run of the test in the
  // same process; only a change made here is counted.
  Scratch& mine = LazyTls<Scratch>::get();
  const int uses_before = mine.uses;
  ++mine.uses;
  EXPECT_EQ(&LazyTls<Scratch>::get(), &mine);
  Scratch* other = nullptr;
  int other_uses = -1;
  std::thread([&] {
    other = &LazyTls<Scratch>::get();
    other_uses = other->uses;
  }).join();
  EXPECT_NE(other, &mine);
  EXPECT_EQ(other_uses, 0);
  EXPECT_EQ(LazyTls<Scratch>::get().uses, uses_before + 1);
}

// Pages that cannot be had give OutOfMemory and no instance; the next call
// asks again and gets one.
TEST(LazyTls, PagesThatCannotBeHadGiveTheError) {
  std::thread([] {
    {
      const RefuseFreshPages refuse;
      const Result<Scratch*> refused = LazyTls<Scratch>::tryGet();
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error(), Error::OutOfMemory);
    }
    const Result<Scratch*> made = LazyTls<Scratch>::tryGet();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(&LazyTls<Scratch>::get(), *made);
    EXPECT_EQ((*made)->uses, 0);
  }).join();
}

}  // namespace
}  // namespace teskar
