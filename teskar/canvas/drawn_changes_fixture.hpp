#pragma once

// The view "canvas" and a view "fresh" the same size that is given the
// canvas's tree afresh; frames of the canvas are presented on two surfaces,
// one limited to what each plan says to repaint, one whole. A change is
// drawn right when, after its next frame, both surfaces show the same and
// the canvas's list is the list a fresh install of its tree draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/canvas/surface_canvas_fixture.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

inline void setTransform(WidgetLayoutNode& node, const float (&m)[6]) { std::copy(m, m + 6, node.node.transform); }

// Turns by `angle` (radians) about (cx, cy), then moves by (dx, dy).
inline void turnAbout(WidgetLayoutNode& node, float angle, float cx, float cy, float dx = 0, float dy = 0) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float m[6] = {c, s, -s, c, cx - (c * cx - s * cy) + dx, cy - (s * cx + c * cy) + dy};
  setTransform(node, m);
}

class DrawnChangesTest : public GpuSurfaceInputTest {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    harness().addView(1, "fresh", ViewKind::gpu_surface);
    useSurface({400, 300, 1});
  }

  // Both views take this size; start() afterwards.
  void useSurface(SurfaceSize size) {
    surface_ = size;
    for (std::uint32_t v : {0u, 1u}) {
      view(v).frame = Rect{0, 0, size.width, size.height};
      view(v).gpu_width = size.width;
      view(v).gpu_height = size.height;
      view(v).gpu_scale = size.scale;
    }
  }

  // A tree of one stack the size of the surface, which any tree replaces
  // as a whole.
  std::vector<WidgetLayoutNode> resetTree() const {
    return layoutTree({{0, WidgetKind::stack, 1, {0, 0, surface_.width, surface_.height}}});
  }

  // Installs the tree afresh in both views and shows its first frame.
  void start(const std::vector<WidgetLayoutNode>& nodes) {
    install(resetTree());
    view().canvas.hovered_widget_id = 0;
    view().canvas.focused_widget_id = 0;
    view().canvas.focus_visible_widget_id = 0;
    install(nodes);
    incremental_ = std::make_unique<SurfaceCanvas>(std::vector<testing::TestImage>{});
    whole_ = std::make_unique<SurfaceCanvas>(std::vector<testing::TestImage>{});
    EXPECT_EQ(frame(true), "");
  }

  // The next frame presented on both surfaces, on the first whole on both
  // (new surfaces hold nothing); what differs, or empty.
  std::string frame(bool first = false) {
    CanvasFrameInputs inputs = planInputs(surface_, CanvasFramePainter::surface);
    inputs.frame_index = ++frame_index_;
    const Result<CanvasFrame> planned = planCanvasFrameForView(runtime(), 0, inputs);
    if (!planned) return std::string("the frame was refused: ") + std::string(errorName(planned.error()));
    // The unchanged shortcut draws nothing: both surfaces stay as they are.
    if (planned->unchanged == 0) {
      incremental_->present(*planned, surface_, first, true);
      whole_->present(*planned, surface_, true, false);
    }
    if (!recordPresentedCanvasFrame(runtime(), 0, *planned)) return "the frame was not recorded";
    if (!recordPresentedPacket(runtime(), 0, *planned)) return "the packet was not recorded";
    const auto a = incremental_->pixels();
    const auto b = whole_->pixels();
    if (a.size() != b.size()) return "the surfaces differ in size";
    const auto at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
    if (at == a.size()) return {};
    const std::uint64_t w = incremental_->pixelWidth();
    return "the surface differs from a whole repaint at (" + std::to_string(at / 4 % w) + ", " +
           std::to_string(at / 4 / w) + ")";
  }

  // The canvas's tree and render state given to the view "fresh"; where its
  // list differs from the canvas's, or empty.
  std::string againstFreshInstall() const {
    const WidgetLayoutTree tree = canvasWidgetTree(view());
    const std::vector<WidgetLayoutNode> nodes(tree.begin(), tree.end());
    if (!installCanvasWidgetTree(runtime(), 1, resetTree())) return "no reset";
    const Status installed = installCanvasWidgetTree(runtime(), 1, nodes);
    if (!installed) return std::string("the fresh install failed: ") + std::string(errorName(installed.error()));
    view(1).focused = view().focused;
    ViewCanvasState& fresh = view(1).canvas;
    const ViewCanvasState& shown = view().canvas;
    fresh.hovered_widget_id = shown.hovered_widget_id;
    fresh.pressed_widget_id = shown.pressed_widget_id;
    fresh.focused_widget_id = shown.focused_widget_id;
    fresh.focus_visible_widget_id = shown.focus_visible_widget_id;
    if (!refreshCanvasWidgetDisplayList(runtime(), 1)) return "the fresh view was not drawn";
    const RetainedDisplayList& a = shown.display_list;
    const RetainedDisplayList& b = fresh.display_list;
    for (std::size_t i = 0; i < std::max(a.count, b.count); ++i) {
      if (i >= a.count || i >= b.count) return "the lists hold " + std::to_string(a.count) + " and " +
                                                 std::to_string(b.count) + " commands";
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

  SurfaceSize surface_;
  std::unique_ptr<SurfaceCanvas> incremental_;
  std::unique_ptr<SurfaceCanvas> whole_;
  std::uint64_t frame_index_ = 0;
};

}  // namespace teskar
