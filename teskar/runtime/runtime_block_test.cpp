#include "teskar/runtime/runtime.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

TEST(RuntimeBlock, CreateGivesInitialValues) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  EXPECT_EQ(runtime.window_count, 0u);
  EXPECT_EQ(runtime.view_count, 0u);
  EXPECT_EQ(runtime.web_view_count, 0u);
  EXPECT_EQ(runtime.shell_count, 0u);
  EXPECT_EQ(runtime.next_window_id, 2u);
  EXPECT_EQ(runtime.next_object_id, 1u);
  EXPECT_EQ(runtime.frame_number, 0u);
  EXPECT_EQ(runtime.dirty_count, 0u);
  EXPECT_EQ(runtime.dispatch_errors.count, 0u);
  EXPECT_EQ(runtime.dispatch_errors.total, 0u);
  EXPECT_FALSE(runtime.frame_needed);
  EXPECT_FALSE(runtime.propagate_dispatch_errors);
  EXPECT_FALSE(runtime.tracing_enabled);
  EXPECT_FALSE(runtime.automation_enabled);
  EXPECT_EQ(runtime.session_recorder, nullptr);
  EXPECT_TRUE(runtime.modules.empty());
  EXPECT_EQ(runtime.pending_bridge_responses.slots[63].label.view(), "main");
  // Slots beyond the counts keep the allocation fill.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&runtime.windows[0])[0], 0xAA);
  destroyRuntime(*created);
}

TEST(RuntimeBlock, DirtyRectanglesStopAtEight) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  for (int i = 0; i < 9; ++i) addDirtyRect(runtime, {float(i), 0, 1, 1});
  EXPECT_EQ(runtime.dirty_count, 8u);
  EXPECT_EQ(runtime.dirty_rects[7].x, 7);
  destroyRuntime(*created);
}

}  // namespace
}  // namespace teskar
