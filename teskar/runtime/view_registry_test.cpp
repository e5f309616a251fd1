#include "teskar/runtime/view_registry.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "teskar/runtime/lazy_tls.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::RuntimeHarness;

TEST(RegistryLookups, TakeTheFirstOpenMatchOfTheWindow) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  h.addWindow(1, "duplicate");
  h.addView(1, "side", ViewKind::button).open = false;
  h.addView(2, "side", ViewKind::button);
  h.addView(1, "side", ViewKind::label);
  h.addView(1, "side", ViewKind::toggle);

  EXPECT_EQ(findWindowIndex(h.runtime(), 1), 0u);
  EXPECT_FALSE(findWindowIndex(h.runtime(), 3));
  EXPECT_EQ(findViewIndex(h.runtime(), 1, "side"), 2u);
  EXPECT_EQ(findViewIndex(h.runtime(), 2, "side"), 1u);
  EXPECT_FALSE(findViewIndex(h.runtime(), 1, "Side"));
  EXPECT_FALSE(findWebViewIndex(h.runtime(), 1, "side"));
}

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
