/*
 * Checks that the lookups answer the first matching slot and keep windows and tables apart.
 */
#include "teskar/runtime/view_registry.hpp"

#include <gtest/gtest.h>

#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::RuntimeHarness;

TEST(RegistryLookups, TakeTheFirstOpenMatchOfTheWindow) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  h.addWindow(1, "duplicate");
  // Slot 0 is closed and slot 1 belongs to window 2, so window 1 is answered with slot 2, ahead of
  // the equal label in slot 3.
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

}  // namespace
}  // namespace teskar
