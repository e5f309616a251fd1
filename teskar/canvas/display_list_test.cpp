#include "teskar/canvas/display_list.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::fillRect;

class ViewFramePlan : public ::testing::Test {
 protected:
  ViewFramePlan() {
    RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
    view.gpu_width = 200;
    view.gpu_height = 100;
    view.frame = {0, 0, 200, 100};
    inputs.scale = 2;
  }

  RuntimeView& view() { return harness.runtime().views[0]; }
  void store(const std::vector<CanvasCommand>& list) {
    ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, list));
  }
  Result<CanvasFrame> plan() { return planCanvasFrameForView(harness.runtime(), 0, inputs); }
  // Plans and records that the surface now holds the frame.
  void present() {
    const auto frame = plan();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(recordPresentedCanvasFrame(harness.runtime(), 0, *frame));
  }

  testing::RuntimeHarness harness;
  CanvasFrameInputs inputs;
};

TEST_F(ViewFramePlan, WithoutAPresentedFrameEveryPlanIsAFullRepaintOfUploads) {
  store({fillRect(1, {0, 0, 10, 10}), fillRect(2, {10, 0, 10, 10})});
  for (int i = 0; i < 2; ++i) {
    const auto frame = plan();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->full_repaint);
    EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 200, 100}));  // the view's surface size
    ASSERT_EQ(frame->pass.pipeline_actions.size(), 1u);
    EXPECT_EQ(frame->pass.pipeline_actions[0].action, CacheActionKind::upload);
  }
  EXPECT_EQ(retainedCanvasFrame(harness.runtime(), 0), nullptr);
}

TEST_F(ViewFramePlan, PresentedFramesGiveTheShortcutThenChangesWithinTheSurface) {
  store({fillRect(1, {0, 0, 10, 10}), fillRect(2, {190, 90, 30, 30})});
  present();
  ASSERT_TRUE(view().canvas.retained_frame);
  auto frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->unchanged);
  EXPECT_FALSE(frame->dirty_bounds.present);
  EXPECT_TRUE(frame->pass.commands.empty());

  store({fillRect(2, {195, 95, 30, 30}), fillRect(3, {50, 50, 5, 5})});
  frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->full_repaint);
  ASSERT_EQ(frame->changes.size(), 3u);
  EXPECT_EQ(frame->changes[0].kind, CanvasFrameChangeKind::removed);
  EXPECT_EQ(frame->changes[1].kind, CanvasFrameChangeKind::updated);
  EXPECT_EQ(frame->changes[2].kind, CanvasFrameChangeKind::inserted);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 200, 100}));  // (0, 0, 225, 125) within the surface
  // The surface still holds the pipeline.
  EXPECT_EQ(frame->pass.pipeline_actions[0].action, CacheActionKind::retain);

  // A changed list with a drawing command that has no id cannot be matched.
  store({fillRect(2, {195, 95, 30, 30}), fillRect(0, {50, 50, 5, 5})});
  frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->full_repaint);
  EXPECT_TRUE(frame->changes.empty());

  // A surface of another size holds nothing usable: a full repaint.
  inputs.width = 300;
  inputs.height = 100;
  EXPECT_TRUE(plan()->full_repaint);
}

TEST_F(ViewFramePlan, ResidentResourcesAreRetainedOrEvicted) {
  const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  store({testing::gradientRect(1, stops), testing::gradientRect(2, stops)});
  present();
  store({testing::gradientRect(2, stops), fillRect(3, {0, 0, 1, 1})});
  const auto frame = plan();
  ASSERT_TRUE(frame);
  const auto actions = frame->resources.actions;
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].action, CacheActionKind::retain);
  EXPECT_EQ(actions[0].previous, 1u);  // its place in what the surface holds
  EXPECT_EQ(actions[1].action, CacheActionKind::evict);
  EXPECT_EQ(actions[1].previous, 0u);
}

TEST_F(ViewFramePlan, AFailedPlanRecordsNothingAndLeavesTheViewAlone) {
  store({fillRect(1, {0, 0, 10, 10})});
  present();
  const CanvasRetainedFrame before = *retainedCanvasFrame(harness.runtime(), 0);
  store({testing::makeCommand(CanvasCommandKind::pop_clip)});
  EXPECT_EQ(plan().error(), Error::RenderStackUnderflow);
  const CanvasRetainedFrame& after = *retainedCanvasFrame(harness.runtime(), 0);
  EXPECT_TRUE(view().canvas.retained_frame);
  EXPECT_EQ(after.planned_revision, before.planned_revision);
  EXPECT_EQ(after.pipelines.size(), before.pipelines.size());
  EXPECT_EQ(planCanvasFrameForView(harness.runtime(), 5, inputs).error(), Error::ViewNotFound);
}

TEST_F(ViewFramePlan, RegisteredImagePixelsAreFingerprintedOnce) {
  Runtime& rt = harness.runtime();
  RegisteredCanvasImage& image = rt.canvas_images[0];
  image.id = 77;
  std::memset(image.description, 0, sizeof image.description);
  image.description[0] = 4;
  image.byte_count = 4;
  std::memset(image.pixels, 9, 4);
  image.pixel_fingerprint_present = 0;
  rt.canvas_image_count = 1;
  CanvasCommand draw = testing::makeCommand(CanvasCommandKind::draw_image, 5);
  draw.image = 77;
  draw.dst = {0, 0, 8, 8};
  store({draw});

  const std::uint8_t pixels[4] = {9, 9, 9, 9};
  const RenderImageResource expected{77, {4, 0}, 0, pixels};
  const std::uint64_t want = renderImageFingerprintForResource(77, &expected);
  auto frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->images.plans[0].fingerprint, want);
  EXPECT_EQ(frame->images.plans[0].pixels.size(), 4u);
  EXPECT_TRUE(image.pixel_fingerprint_present);
  EXPECT_EQ(image.pixel_fingerprint, want);

  // The kept fingerprint is what later frames use.
  image.pixel_fingerprint = 1234;
  frame = plan();
  EXPECT_EQ(frame->images.plans[0].fingerprint, 1234u);
}

}  // namespace
}  // namespace teskar
