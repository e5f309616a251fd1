#pragma once

// One runtime block per test suite (it is tens of MB), reset before each
// test to window 1 holding the GPU-surface view "canvas" at (0, 0, 400, 300).
#include <gtest/gtest.h>

#include <vector>

#include "teskar/interaction/widget_install.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {

class CanvasViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness_ = new testing::RuntimeHarness(); }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }

  void SetUp() override {
    Runtime& r = runtime();
    r.view_count = 0;
    r.window_count = 0;
    r.dirty_count = 0;
    r.frame_needed = false;
    r.change_marker = 0;
    r.refresh_batch_depth = 0;
    for (std::size_t i = 0; i < kViewCapacity; ++i) r.refresh_pending[i] = r.accessibility_pending[i] = false;
    harness_->addWindow(1, "main");
    RuntimeView& canvas = harness_->addView(1, "canvas", ViewKind::gpu_surface);
    canvas.frame = Rect{0, 0, 400, 300};
  }

  static Runtime& runtime() { return harness_->runtime(); }
  static testing::RuntimeHarness& harness() { return *harness_; }
  static RuntimeView& view(std::uint32_t index = 0) { return runtime().views[index]; }

  // Installs `nodes` into view 0 and forgets the dirty rectangles it made.
  static void install(const std::vector<WidgetLayoutNode>& nodes) {
    ASSERT_TRUE(installCanvasWidgetTree(runtime(), 0, nodes).has_value());
    runtime().dirty_count = 0;
    runtime().frame_needed = false;
  }

 private:
  static inline testing::RuntimeHarness* harness_ = nullptr;
};

}  // namespace teskar
