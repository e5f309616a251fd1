#include "teskar/canvas/display_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/text/text_drawn_bounds.hpp"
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
  // The shortcut reads no command of the list; presenting it keeps the
  // summary the next change list compares against.
  EXPECT_TRUE(frame->display_list.empty());
  ASSERT_TRUE(recordPresentedCanvasFrame(harness.runtime(), 0, *frame));
  EXPECT_EQ(retainedCanvasFrame(harness.runtime(), 0)->summary.size(), 2u);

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

// Plans and records that the surface was given the frame as a packet.
class ViewPacketPatch : public ViewFramePlan {
 protected:
  void presentPacket() {
    const auto frame = plan();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(recordPresentedCanvasFrame(harness.runtime(), 0, *frame));
    ASSERT_TRUE(recordPresentedPacket(harness.runtime(), 0, *frame));
  }
};

TEST_F(ViewPacketPatch, APatchReplacesTheChangeBox) {
  const CanvasCommand a = fillRect(1, {0, 0, 10, 10});
  const CanvasCommand b = fillRect(2, {150, 50, 10, 10});
  store({a, b});
  presentPacket();
  EXPECT_EQ(view().canvas.retained_packet_count, 2u);
  EXPECT_EQ(view().info().present.retained_commands, 2u);

  // Both recoloured: two rectangles, not one box around both.
  store({fillRect(1, {0, 0, 10, 10}, {0, 1, 0, 1}), fillRect(2, {150, 50, 10, 10}, {0, 1, 0, 1})});
  auto frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->full_repaint);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 160, 60}));
  ASSERT_EQ(frame->dirty_rect_count, 2u);
  EXPECT_EQ(frame->dirty_rects[0], a.rect);
  EXPECT_EQ(frame->dirty_rects[1], b.rect);

  // One rectangle: the dirty bounds alone.
  store({a, fillRect(2, {150, 50, 10, 10}, {0, 0, 1, 1})});
  frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->dirty_bounds.rect, b.rect);
  EXPECT_EQ(frame->dirty_rect_count, 0u);

  // Reordered unchanged commands: the change box of the change list.
  store({b, a});
  frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->dirty_rect_count, 0u);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{0, 0, 160, 60}));

  // Once the surface no longer holds the frame, nothing retained is reported.
  view().canvas.retained_frame = false;
  EXPECT_EQ(view().info().present.retained_commands, 0u);
}

// An unchanged frame given to the surface as a packet sends nothing new:
// the surface keeps the packet it holds, so a later removal is repainted.
TEST_F(ViewPacketPatch, AnUnchangedFramesPacketKeepsTheRetainedOne) {
  const CanvasCommand a = fillRect(1, {0, 0, 10, 10});
  const CanvasCommand b = fillRect(2, {150, 50, 10, 10});
  store({a, b, fillRect(3, {50, 50, 10, 10})});
  presentPacket();
  ASSERT_EQ(view().canvas.retained_packet_count, 3u);
  const auto unchanged = plan();
  ASSERT_TRUE(unchanged);
  ASSERT_TRUE(unchanged->unchanged);
  ASSERT_TRUE(recordPresentedCanvasFrame(harness.runtime(), 0, *unchanged));
  ASSERT_TRUE(recordPresentedPacket(harness.runtime(), 0, *unchanged));
  EXPECT_EQ(view().canvas.retained_packet_count, 3u);
  EXPECT_EQ(retainedCanvasFrame(harness.runtime(), 0)->packet.size(), 3u);

  // B removed, A recoloured: both are repainted, C is not.
  store({fillRect(1, {0, 0, 10, 10}, {0, 1, 0, 1}), fillRect(3, {50, 50, 10, 10})});
  const auto frame = plan();
  ASSERT_TRUE(frame);
  ASSERT_FALSE(frame->full_repaint);
  ASSERT_EQ(frame->dirty_rect_count, 2u);
  EXPECT_EQ(frame->dirty_rects[0], a.rect);
  EXPECT_EQ(frame->dirty_rects[1], b.rect);
}

// A fill recoloured under a blur (40, 40, 20, 20) of radius 4: the patch
// takes in what the blur changes, its bounds as drawn (36, 36, 28, 28) for
// any painter and its rectangle for the surface's; a fill recoloured away
// from it leaves the blur out.
TEST_F(ViewPacketPatch, APatchMeetingABlurTakesInWhatItChanges) {
  CanvasCommand blur = testing::makeCommand(CanvasCommandKind::blur, 9);
  blur.rect = {40, 40, 20, 20};
  blur.radius = 4;
  const CanvasCommand under = fillRect(1, {30, 45, 12, 10});
  const CanvasCommand away = fillRect(2, {100, 5, 10, 10});
  store({under, away, blur});
  presentPacket();

  const CanvasCommand away_green = fillRect(2, {100, 5, 10, 10}, {0, 1, 0, 1});
  store({under, away_green, blur});
  auto frame = plan();
  ASSERT_TRUE(frame);
  ASSERT_FALSE(frame->full_repaint);
  EXPECT_EQ(frame->dirty_bounds.rect, away.rect);
  presentPacket();

  store({fillRect(1, {30, 45, 12, 10}, {0, 1, 0, 1}), away_green, blur});
  frame = plan();
  ASSERT_TRUE(frame);
  ASSERT_FALSE(frame->full_repaint);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{30, 36, 34, 28}));
  inputs.painter = CanvasFramePainter::surface;
  frame = plan();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->dirty_bounds.rect, (Rect{30, 40, 30, 20}));
}

// A frame the surface was given otherwise than as a packet: the packet the
// surface held no longer says what it shows, so the next frame is no patch
// of it. A red as a packet, A green without one, then A red again with C
// moved: A is repainted.
TEST_F(ViewPacketPatch, AFrameWithoutAPacketDropsTheRetainedOne) {
  const CanvasCommand red = fillRect(1, {0, 0, 10, 10});
  const CanvasCommand c = fillRect(3, {50, 50, 10, 10});
  store({red, c});
  presentPacket();
  ASSERT_EQ(view().canvas.retained_packet_count, 2u);

  store({fillRect(1, {0, 0, 10, 10}, {0, 1, 0, 1}), c});
  const auto green = plan();
  ASSERT_TRUE(green);
  ASSERT_TRUE(recordPresentedCanvasFrame(harness.runtime(), 0, *green));
  EXPECT_EQ(view().canvas.retained_packet_count, 0u);
  EXPECT_FALSE(retainedCanvasFrame(harness.runtime(), 0)->retained_packet);

  store({red, fillRect(3, {80, 50, 10, 10})});
  const auto frame = plan();
  ASSERT_TRUE(frame);
  ASSERT_FALSE(frame->full_repaint);
  ASSERT_TRUE(frame->dirty_bounds.present);
  EXPECT_EQ(boundingBox(frame->dirty_bounds.rect, red.rect), frame->dirty_bounds.rect);
  EXPECT_EQ(frame->dirty_rect_count, 0u);  // the change list's box, not a patch
}

TEST_F(ViewFramePlan, EveryPlanRecordsItsFiguresAndAFailedOneKeepsThem) {
  store({fillRect(1, {0, 0, 10, 10}), fillRect(2, {20, 0, 10, 10})});
  present();
  ViewInfo info = view().info();
  EXPECT_TRUE(info.canvas_frame.status.full_repaint);
  EXPECT_EQ(info.canvas_frame.counts.batch_count, 1u);
  EXPECT_EQ(info.canvas_frame.profile_risk, CanvasFrameRisk::high);

  // The unchanged-frame shortcut records an empty frame.
  ASSERT_TRUE(plan()->unchanged);
  info = view().info();
  EXPECT_FALSE(info.canvas_frame.status.requires_render);
  EXPECT_FALSE(info.canvas_frame.status.full_repaint);
  EXPECT_FALSE(info.canvas_frame.status.has_dirty_bounds);
  EXPECT_EQ(info.canvas_frame.counts.batch_count + info.canvas_frame.counts.encoder_command_count +
                info.canvas_frame.counts.pipeline_count + info.canvas_frame.counts.profile_work_units,
            0u);
  EXPECT_EQ(info.canvas_frame.profile_risk, CanvasFrameRisk::idle);
  EXPECT_TRUE(info.canvas_frame.status.budget_ok);

  // A failed plan leaves them; a forced full plan overwrites them.
  store({testing::makeCommand(CanvasCommandKind::pop_clip)});
  EXPECT_FALSE(plan());
  EXPECT_FALSE(view().info().canvas_frame.status.requires_render);
  store({fillRect(1, {0, 0, 10, 10})});
  inputs.force_full = 1;
  ASSERT_TRUE(plan());
  info = view().info();
  EXPECT_TRUE(info.canvas_frame.status.full_repaint);
  EXPECT_EQ(info.canvas_frame.dirty_bounds, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(info.canvas_frame.profile_surface_area, 20000.0f);
}

TEST_F(ViewFramePlan, TheBudgetOfAPlanBecomesTheViewsAndSetsItsFlags) {
  store({fillRect(1, {0, 0, 10, 10}), fillRect(2, {20, 0, 10, 10})});
  inputs.budget.limits[0] = 2;  // render commands: equal is within
  ASSERT_TRUE(plan());
  EXPECT_EQ(view().canvas.frame_budget.limits[0], 2u);
  EXPECT_TRUE(view().info().canvas_frame.status.budget_ok);
  inputs.budget.limits[0] = 1;
  ASSERT_TRUE(plan());
  const ViewInfo info = view().info();
  EXPECT_EQ(info.canvas_frame.over_budget_count, 1u);
  EXPECT_FALSE(info.canvas_frame.status.budget_ok);
  // Inputs without a budget use the view's stored one.
  inputs.budget = {};
  ASSERT_TRUE(plan());
  EXPECT_EQ(view().info().canvas_frame.over_budget_count, 1u);
}

TEST_F(ViewFramePlan, ViewInformationMasksEnumerationsAndReportsTheDisplayList) {
  RuntimeView& button = harness.addView(1, "ok", ViewKind::button);
  ASSERT_TRUE(button.role.assign("AXButton", Error::NoSpaceLeft));
  ASSERT_TRUE(button.accessibility_label.assign("Confirm", Error::NoSpaceLeft));
  ASSERT_TRUE(button.text.assign("OK", Error::NoSpaceLeft));
  ASSERT_TRUE(button.command.assign("app.ok", Error::NoSpaceLeft));
  const ViewInfo native = button.info();
  EXPECT_EQ(native.role, "AXButton");
  EXPECT_EQ(native.accessibility_label, "Confirm");
  EXPECT_EQ(native.text, "OK");
  EXPECT_EQ(native.command, "app.ok");
  EXPECT_TRUE(native.url.empty());

  EXPECT_EQ(view().info().canvas_frame.display_list_revision, 0u);
  store({fillRect(1, {0, 0, 10, 10}), fillRect(2, {20, 0, 10, 10})});
  EXPECT_EQ(view().info().canvas_frame.display_list_revision, 1u);
  EXPECT_EQ(view().info().canvas_frame.display_list_command_count, 2u);

  view().gpu_settings.backend = 3;
  view().gpu_settings.pixel_format = 3;
  view().canvas.frame_figures.profile_risk = static_cast<CanvasFrameRisk>(7);
  const ViewInfo gpu = view().info();
  EXPECT_EQ(gpu.gpu.backend, 3);
  EXPECT_EQ(gpu.gpu.pixel_format, 1);
  EXPECT_EQ(gpu.gpu.present_mode, 0);
  EXPECT_EQ(gpu.gpu.alpha_mode, 0);
  EXPECT_EQ(gpu.canvas_frame.profile_risk, CanvasFrameRisk::high);
}

// Views planned in turn on one thread keep their texts' ink from one plan
// to the next: a round that finds every list as it was measures no text,
// however long; a label edited in one view is the one text measured again.
// Every text's bounds equal those measured afresh outside a plan.
TEST_F(ViewFramePlan, ViewsPlannedInTurnMeasureOnlyTheTextsThatChanged) {
  constexpr std::uint32_t kViews = 3;
  for (std::uint32_t v = 1; v < kViews; ++v) {
    RuntimeView& added = harness.addView(1, "canvas", ViewKind::gpu_surface);
    added.frame = view().frame;
  }
  std::vector<std::vector<std::string>> texts(kViews);
  for (std::uint32_t v = 0; v < kViews; ++v) {
    for (int i = 0; i < 40; ++i) texts[v].push_back("Gr\xC3\xB6\xC3\x9F" "e " + std::to_string(v * 100 + i));
    std::string long_text;
    while (long_text.size() < 5000) long_text += "caf\xC3\xA9 \xCE\xA9 ";
    texts[v].push_back(long_text + std::to_string(v));
  }
  const auto storeView = [&](std::uint32_t v) {
    std::vector<CanvasCommand> list;
    for (std::size_t i = 0; i < texts[v].size(); ++i) list.push_back(testing::drawText(i + 1, texts[v][i]));
    ASSERT_TRUE(copyCanvasDisplayList(harness.runtime().views[v].canvas.display_list, list));
  };
  const auto round = [&] {
    std::uint64_t measured = 0;
    for (std::uint32_t v = 0; v < kViews; ++v) {
      const std::uint64_t before = textInkMeasureCount();
      const auto frame = planCanvasFrameForView(harness.runtime(), v, inputs);
      measured += textInkMeasureCount() - before;
      EXPECT_TRUE(frame);
      if (!frame) continue;
      EXPECT_EQ(frame->pass.commands.size(), texts[v].size());
      for (const RenderCommand& rc : frame->pass.commands) {
        EXPECT_EQ(renderCommandBoundsWithOverride(rc, nullptr), std::optional<Rect>(rc.bounds)) << v << " " << rc.key;
      }
    }
    return measured;
  };
  for (std::uint32_t v = 0; v < kViews; ++v) storeView(v);
  EXPECT_EQ(round(), kViews * texts[0].size());
  EXPECT_EQ(round(), 0u);
  texts[1][3] = "Gr\xC3\xBC\xC3\x9F" "e 103";  // the same length, other bytes
  storeView(1);
  EXPECT_EQ(round(), 1u);
  EXPECT_EQ(round(), 0u);
}

}  // namespace
}  // namespace teskar
