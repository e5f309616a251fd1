#pragma once

// The view "canvas" and a view "fresh" of the same size that is given the
// canvas's tree afresh. Frames of the canvas are presented on two surfaces,
// one limited to what each plan says to repaint, one whole: after a frame
// the two show the same, and the canvas's list is the list a fresh install
// of its tree draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/frame_tick.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/canvas/surface_canvas_fixture.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_info.hpp"

namespace teskar {

inline void setTransform(WidgetLayoutNode& node, const float (&m)[6]) { std::copy(m, m + 6, node.node.transform); }

// Scales by (sx, sy) (a negative scale mirrors) and turns by `angle`
// (radians) about (cx, cy), then moves by (dx, dy).
inline void placeAbout(WidgetLayoutNode& node, float angle, float sx, float sy, float cx, float cy, float dx = 0,
                       float dy = 0) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float a = sx * c;
  const float b = sx * s;
  const float d = -sy * s;
  const float e = sy * c;
  const float m[6] = {a, b, d, e, cx - (a * cx + d * cy) + dx, cy - (b * cx + e * cy) + dy};
  setTransform(node, m);
}

// Turns by `angle` (radians) about (cx, cy), then moves by (dx, dy).
inline void turnAbout(WidgetLayoutNode& node, float angle, float cx, float cy, float dx = 0, float dy = 0) {
  placeAbout(node, angle, 1, 1, cx, cy, dx, dy);
}

class DrawnViewTest : public GpuSurfaceInputTest {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    harness().addView(1, "fresh", ViewKind::gpu_surface);
    resize(SurfaceSize{400, 300, 1});
  }

  // Both views and their surfaces at `size`.
  void resize(SurfaceSize size) {
    size_ = size;
    for (std::uint32_t v : {0u, 1u}) {
      view(v).frame = Rect{0, 0, size.width, size.height};
      view(v).gpu_width = size.width;
      view(v).gpu_height = size.height;
      view(v).gpu_scale = size.scale;
    }
  }

  // Installs the tree afresh in both views and shows its first frame.
  void start(const std::vector<WidgetLayoutNode>& nodes) {
    install(root());
    view().canvas.hovered_widget_id = 0;
    view().canvas.focused_widget_id = 0;
    view().canvas.focus_visible_widget_id = 0;
    install(nodes);
    incremental_ = std::make_unique<SurfaceCanvas>(std::vector<testing::TestImage>{});
    whole_ = std::make_unique<SurfaceCanvas>(std::vector<testing::TestImage>{});
    EXPECT_EQ(frame(true), "");
  }

  // The next frame presented on both surfaces, on the first whole on both
  // (new surfaces hold nothing); what differs by more than `tolerance`
  // grey levels in a channel, or empty.
  std::string frame(bool first = false, int tolerance = 0) {
    return present(plannedInputs(frame_index_ + 1, 0), first, tolerance);
  }

  // A gpu_surface_frame tick of the canvas `interval_ns` after the last, as
  // the host gives it, then its frame presented as `frame` presents one.
  std::string tick(std::uint64_t interval_ns, int tolerance) {
    clock_ns_ += interval_ns;
    GpuSurfaceFrame f;
    f.window_id = 1;
    f.view_label = "canvas";
    f.frame_index = frame_index_ + 1;
    f.timestamp_ns = clock_ns_;
    f.frame_interval_ns = interval_ns;
    f.width = size_.width;
    f.height = size_.height;
    f.scale = size_.scale;
    const Status ticked = dispatchGpuSurfaceFrame(runtime(), harness().app().handle(), f);
    if (!ticked) return std::string("the tick failed: ") + std::string(errorName(ticked.error()));
    // The tick planned the frame at its motion clock; the same plan again.
    return present(plannedInputs(f.frame_index, motionClockNow(motionClockOf(view().gpu_frame))), false, tolerance);
  }

  // The canvas's tree and render state given to the view "fresh"; where its
  // list differs from the canvas's, or empty.
  std::string againstFreshInstall() const {
    const WidgetLayoutTree tree = canvasWidgetTree(view());
    const std::vector<WidgetLayoutNode> nodes(tree.begin(), tree.end());
    if (!installCanvasWidgetTree(runtime(), 1, root())) return "no reset";
    const Status installed = installCanvasWidgetTree(runtime(), 1, nodes);
    if (!installed) return std::string("the fresh install failed: ") + std::string(errorName(installed.error()));
    view(1).focused = view().focused;
    ViewCanvasState& fresh = view(1).canvas;
    const ViewCanvasState& shown = view().canvas;
    fresh.hovered_widget_id = shown.hovered_widget_id;
    fresh.pressed_widget_id = shown.pressed_widget_id;
    fresh.focused_widget_id = shown.focused_widget_id;
    fresh.focus_visible_widget_id = shown.focus_visible_widget_id;
    fresh.text_selection_owner_id = shown.text_selection_owner_id;
    if (!refreshCanvasWidgetDisplayList(runtime(), 1)) return "the fresh view was not drawn";
    const RetainedDisplayList& a = shown.display_list;
    const RetainedDisplayList& b = fresh.display_list;
    for (std::size_t i = 0; i < std::max(a.count, b.count); ++i) {
      if (i >= a.count || i >= b.count) {
        return "the lists hold " + std::to_string(a.count) + " and " + std::to_string(b.count) + " commands";
      }
      if (!commandsEqual(displayListCommand(a, i), displayListCommand(b, i))) {
        return "command " + std::to_string(i) + " differs from a fresh install's";
      }
    }
    return {};
  }

  static bool listDraws(std::string_view text) {
    const RetainedDisplayList& list = view().canvas.display_list;
    for (std::size_t i = 0; i < list.count; ++i) {
      const CanvasCommand c = displayListCommand(list, i);
      if (c.kind == CanvasCommandKind::draw_text && c.text.text.find(text) != std::string_view::npos) return true;
    }
    return false;
  }

  const SurfaceSize& surfaceSize() const { return size_; }

 private:
  std::vector<WidgetLayoutNode> root() const {
    return layoutTree({{0, WidgetKind::stack, 1, {0, 0, size_.width, size_.height}}});
  }

  CanvasFrameInputs plannedInputs(std::uint64_t index, std::uint64_t timestamp_ns) const {
    CanvasFrameInputs inputs = planInputs(size_, CanvasFramePainter::surface);
    inputs.frame_index = index;
    inputs.timestamp_ns = timestamp_ns;
    return inputs;
  }

  std::string present(const CanvasFrameInputs& inputs, bool first, int tolerance) {
    frame_index_ = inputs.frame_index;
    const Result<CanvasFrame> planned = planCanvasFrameForView(runtime(), 0, inputs);
    if (!planned) return std::string("the frame was refused: ") + std::string(errorName(planned.error()));
    // The unchanged shortcut draws nothing: both surfaces stay as they are.
    if (planned->unchanged == 0) {
      incremental_->present(*planned, size_, first, true);
      whole_->present(*planned, size_, true, false);
    }
    if (!recordPresentedCanvasFrame(runtime(), 0, *planned)) return "the frame was not recorded";
    if (!recordPresentedPacket(runtime(), 0, *planned)) return "the packet was not recorded";
    return differing(tolerance);
  }

  // Where the surfaces differ by more than `tolerance` in a channel, and by
  // how many bytes; empty when they do not.
  std::string differing(int tolerance) const {
    const auto a = incremental_->pixels();
    const auto b = whole_->pixels();
    if (a.size() != b.size()) return "the surfaces differ in size";
    std::size_t count = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::abs(int{a[i]} - int{b[i]}) <= tolerance) continue;
      if (count++ == 0) first = i;
    }
    if (count == 0) return {};
    const std::uint64_t w = incremental_->pixelWidth();
    return "the surface differs from a whole repaint at (" + std::to_string(first / 4 % w) + ", " +
           std::to_string(first / 4 / w) + "), " + std::to_string(count) + " bytes";
  }

  std::unique_ptr<SurfaceCanvas> incremental_;
  std::unique_ptr<SurfaceCanvas> whole_;
  SurfaceSize size_;
  std::uint64_t frame_index_ = 0;
  std::uint64_t clock_ns_ = 1'000'000'000;
};

}  // namespace teskar
