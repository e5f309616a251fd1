#include "teskar/base/lazy_tls.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace teskar {
namespace {

struct Scratch {
  int uses = 0;
  char bytes[1 << 16];
};

TEST(LazyTls, OneInstancePerThread) {
  Scratch& mine = LazyTls<Scratch>::get();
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
  EXPECT_EQ(LazyTls<Scratch>::get().uses, 1);
}

}  // namespace
}  // namespace teskar
