#pragma once

// Generated views of canvas widgets, and the view "canvas" with a view
// "fresh" of the same size that is given the canvas's tree afresh. Frames of
// the canvas are presented on two surfaces, one limited to what each plan
// says to repaint, one whole: after a frame the two show the same, and the
// canvas's list is the list a fresh install of its tree draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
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
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_info.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"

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

// Words and lines of a text; long ones draw past their frame. With
// `unbroken`, now and then a word longer than most fields are wide.
inline std::string randomText(std::mt19937& random, std::size_t words, bool lines, bool unbroken = false) {
  static constexpr const char* kWords[] = {"alpha", "Wide", "gx", "MMMM", "text", "q", "lorem", "ÄÖ"};
  static constexpr const char* kUnbroken[] = {"mmmmmmmmmmmmmmmmmmlorem", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                                              "ÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖÄÖ"};
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) text += lines && random() % 4 == 0 ? "\n" : " ";
    text += unbroken && random() % 4 == 0 ? kUnbroken[random() % std::size(kUnbroken)]
                                          : kWords[random() % std::size(kWords)];
  }
  return text;
}

inline std::uint64_t pick(std::mt19937& random, const std::vector<std::uint64_t>& ids) {
  return ids.empty() ? 0 : ids[random() % ids.size()];
}

// What a generated view holds beyond panels, scroll views, columns and cards
// of fields, labels and controls with transforms at any angle.
struct RandomViewForm {
  // Skeletons and spinners among the leaves, transforms that scale and
  // mirror, and panels over the others that blur what lies behind them.
  bool effects = false;
  Rect root{0, 0, 400, 300};
  // Places pushed to the edges of what is drawn: a root that clips to the
  // view or does not, containers at opacity 0 (or all but clear), every
  // kind of text input (search inputs too), fields as narrow as 1 point and
  // wrapping ones 1 to 5 lines high, texts with long unbroken words, and
  // transforms up to what can be drawn and past it (a scale of 65,536 or
  // 0.002, a move by infinity, a scale of 1e20, values that are not
  // numbers). Transforms that flatten what they draw (a determinant of
  // 1e-6 or less) are left out: a list holding one is refused whole.
  bool places = false;
};

// One generated view: its tree, the texts its nodes view, and the ids of
// its text inputs, sliders, scroll views and focusable leaves.
struct RandomView {
  std::vector<std::string> texts;
  std::vector<WidgetLayoutNode> nodes;
  std::vector<std::uint64_t> inputs, sliders, scrolls, leaves;
};

// A transform at the extremes: magnified 65,536 times or shrunk to 0.002
// about a point of the frame, or past what can be drawn.
inline void extremeTransform(std::mt19937& random, WidgetLayoutNode& node) {
  std::uniform_real_distribution<float> unit(0, 1);
  const Rect f = node.frame;
  const float px = f.x + f.width * unit(random);
  const float py = f.y + f.height * unit(random);
  switch (random() % 6) {
    case 0:
    case 1: placeAbout(node, 0, 65536, 65536, px, py); break;
    case 2: placeAbout(node, 0, 0.002f, 0.002f, px, py); break;
    case 3: setTransform(node, {1, 0, 0, 1, std::numeric_limits<float>::infinity(), 0}); break;
    case 4: setTransform(node, {1e20f, 0, 0, 1e20f, 0, 0}); break;
    default: setTransform(node, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0}); break;
  }
}

// A transform about the frame's centre (a turn at any angle, with `form`
// now and then a scale or a mirror), a move, or none; a frame laid out
// `away` to the right is always moved back, turned or not. With `places`,
// now and then one at the extremes.
inline void randomTransform(std::mt19937& random, WidgetLayoutNode& node, float away, const RandomViewForm& form) {
  std::uniform_real_distribution<float> unit(0, 1);
  if (form.places && away == 0 && random() % 8 == 0) {
    extremeTransform(random, node);
    return;
  }
  const Rect f = node.frame;
  const float angle = 2 * std::numbers::pi_v<float> * unit(random);
  const float cx = f.x + f.width / 2;
  const float cy = f.y + f.height / 2;
  const auto scale = [&] {
    const float s = 0.5f + 1.1f * unit(random);
    return random() % 4 == 0 ? -s : s;
  };
  if (away != 0) {
    const float turn = random() % 2 == 0 ? 0 : angle;
    if (form.effects && random() % 2 == 0) {
      const float sx = scale();
      placeAbout(node, turn, sx, scale(), cx, cy, -away, 0);
    } else {
      turnAbout(node, turn, cx, cy, -away, 0);
    }
    return;
  }
  switch (random() % (form.effects ? 4 : 3)) {
    case 0: turnAbout(node, angle, cx, cy); break;
    case 1: turnAbout(node, 0, 0, 0, -60 + 120 * unit(random), -60 + 120 * unit(random)); break;
    case 3: {
      const float sx = scale();
      placeAbout(node, random() % 2 == 0 ? 0 : angle, sx, scale(), cx, cy);
      break;
    }
    default: break;
  }
}

// View `seed`: one to three containers under a root stack, each holding a
// few leaves, some in a scroll view of their own; nodes and containers now
// and then laid out 1,200 points to the right and moved back in.
inline RandomView randomView(std::uint32_t seed, const RandomViewForm& form = {}) {
  using enum WidgetKind;
  // The kinds a leaf takes, text inputs first; with effects, skeletons and
  // spinners too.
  static constexpr WidgetKind kLeafKinds[] = {text_field, input_field, text_area, search_field, text,
                                              slider,     checkbox,    button,    toggle,       skeleton,
                                              spinner};
  const std::size_t leaf_kinds = form.effects ? std::size(kLeafKinds) : std::size(kLeafKinds) - 2;
  // With `places`, every kind of text input, and more of them.
  static constexpr WidgetKind kPlaceLeafKinds[] = {text_field, input_field, text_area, search_field, search_input,
                                                   text_field, input_field, text_area, text,         slider,
                                                   checkbox,   button,      toggle,    skeleton,     spinner};
  // Widths of narrow fields, and the lines a wrapping input is high.
  static constexpr float kNarrow[] = {1, 8, 24, 40, 64};
  static constexpr float kLines[] = {1, 2, 5};
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  RandomView v;
  v.texts.reserve(64);
  std::uint64_t id = 1;
  v.nodes = layoutTree({{0, stack, id++, form.root}});
  const auto add = [&](std::size_t parent, WidgetKind kind, Rect frame, std::string_view text) {
    WidgetLayoutNode n = layoutTree({{0, kind, id++, frame, text}})[0];
    n.depth = v.nodes[parent].depth + 1;
    n.parent_index = {static_cast<std::uint32_t>(parent), true};
    v.nodes.push_back(n);
    return v.nodes.size() - 1;
  };
  const auto leaf = [&](std::size_t parent, Rect area, float away) {
    const WidgetKind kind =
        form.places ? kPlaceLeafKinds[random() % std::size(kPlaceLeafKinds)] : kLeafKinds[random() % leaf_kinds];
    float w = 60 + 160 * unit(random);
    float h = kind == text_area || kind == text ? 30 + 90 * unit(random) : 24 + 12 * unit(random);
    if (form.places && isEditableTextKind(kind) && random() % 3 == 0) w = kNarrow[random() % std::size(kNarrow)];
    if (form.places && (kind == text_area || kind == input_field) && random() % 3 == 0) {
      h = 1.25f * 14 * kLines[random() % std::size(kLines)] + 12;
    }
    Rect frame{area.x - 40 + (area.width + 40) * unit(random), area.y - 30 + (area.height + 30) * unit(random), w, h};
    frame.x += away;
    const bool long_text = random() % 3 == 0;
    const bool textless = kind == slider || kind == toggle || kind == skeleton || kind == spinner ||
                          (form.places && random() % 8 == 0);
    const bool single_line = kind == text_field || kind == search_field || kind == search_input;
    v.texts.push_back(textless ? std::string{}
                               : randomText(random, long_text ? 12 + random() % 30 : 1 + random() % 3,
                                            !single_line, form.places));
    const std::size_t at = add(parent, kind, frame, v.texts.back());
    WidgetLayoutNode& n = v.nodes[at];
    if (kind == slider) n.node.value = unit(random);
    if (away != 0 || random() % 3 == 0) randomTransform(random, n, away, form);
    if (isEditableTextKind(kind)) v.inputs.push_back(n.node.widget_id);
    if (kind == slider) v.sliders.push_back(n.node.widget_id);
    v.leaves.push_back(n.node.widget_id);
  };
  const std::size_t containers = 1 + random() % 3;
  for (std::size_t c = 0; c < containers; ++c) {
    static constexpr WidgetKind kContainers[] = {panel, scroll_view, column, card};
    const WidgetKind kind = kContainers[random() % std::size(kContainers)];
    const Rect frame{-20 + 300 * unit(random), -20 + 200 * unit(random), 80 + 220 * unit(random),
                     60 + 160 * unit(random)};
    // Now and then a container laid out far right and moved back in.
    const float away = random() % 4 == 0 ? 1200.0f : 0.0f;
    const std::size_t at = add(0, kind, Rect{frame.x + away, frame.y, frame.width, frame.height}, {});
    v.nodes[at].node.clips_children = random() % 3 != 0;
    if (form.places && random() % 5 == 0) v.nodes[at].node.opacity = random() % 2 == 0 ? 0.0f : 0.02f;
    if (kind == scroll_view) v.scrolls.push_back(v.nodes[at].node.widget_id);
    if (away != 0 || random() % 3 == 0) randomTransform(random, v.nodes[at], away, form);
    const Rect area = v.nodes[at].frame;
    std::size_t holder = at;
    // A scroll view in the container holds some of its leaves.
    if (random() % 3 == 0) {
      const Rect inner{area.x + 10, area.y + 10, area.width * 0.7f, area.height * 0.7f};
      holder = add(at, scroll_view, inner, {});
      v.scrolls.push_back(v.nodes[holder].node.widget_id);
      if (random() % 3 == 0) randomTransform(random, v.nodes[holder], 0, form);
    }
    // Leaves of the scroll view first, then of the container (the tree
    // is in pre-order); leaves laid out far right are moved in by their
    // own transform.
    const std::size_t leaves = 1 + random() % 3;
    for (std::size_t k = 0; k < leaves; ++k) {
      const std::size_t parent = k < (leaves + 1) / 2 ? holder : at;
      const Rect parent_frame = v.nodes[parent].frame;
      leaf(parent, parent_frame, random() % 5 == 0 ? 1200.0f : 0.0f);
    }
  }
  if (!form.effects) return v;
  // The root clips to the view or not: what lies past the view's edges is
  // out of sight either way.
  v.nodes[0].node.clips_children = form.places ? random() % 2 : 1;
  // Panels drawn over the others (each with its shadow), some blurring
  // what lies behind them, some turned or scaled.
  const std::size_t glasses = random() % 3;
  for (std::size_t g = 0; g < glasses; ++g) {
    const Rect frame{-20 + 320 * unit(random), -20 + 220 * unit(random), 40 + 160 * unit(random),
                     30 + 100 * unit(random)};
    const std::size_t at = add(0, panel, frame, {});
    static constexpr float kRadii[] = {0, 3, 8, 16};
    v.nodes[at].node.backdrop_blur_radius = kRadii[random() % std::size(kRadii)];
    v.nodes[at].node.opacity = random() % 3 == 0 ? 0.5f + 0.5f * unit(random) : 1.0f;
    if (random() % 3 == 0) randomTransform(random, v.nodes[at], 0, form);
  }
  return v;
}

class DrawnViewTest : public GpuSurfaceInputTest {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    harness().addView(1, "fresh", ViewKind::gpu_surface);
    resize(SurfaceSize{400, 300, 1});
    clock_ns_ = kClockStartNs;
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

  // The window resized as the host resizes it: the canvas told through the
  // platform's gpu_surface_resized event, the view "fresh" (where lists are
  // compared) and the two surfaces given the same size.
  std::string resizeByPlatform(SurfaceSize size) {
    GpuSurfaceResized resized;
    resized.window_id = 1;
    resized.view_label = "canvas";
    resized.width = size.width;
    resized.height = size.height;
    resized.scale = size.scale;
    const Status sent =
        dispatchPlatformEvent(runtime(), harness().app().handle(), PlatformEvent::gpuSurfaceResized(resized));
    if (!sent) return "resize: refused " + std::string(errorName(sent.error()));
    size_ = size;
    view(1).frame = Rect{0, 0, size.width, size.height};
    view(1).gpu_width = size.width;
    view(1).gpu_height = size.height;
    view(1).gpu_scale = size.scale;
    return {};
  }

  // Installs the tree afresh in both views and shows its first frame.
  void start(const std::vector<WidgetLayoutNode>& nodes) {
    showTree(nodes);
    EXPECT_EQ(frame(true), "");
  }

  // Installs the tree afresh in the canvas, to be shown on two new surfaces.
  void showTree(const std::vector<WidgetLayoutNode>& nodes) {
    install(root());
    view().canvas.hovered_widget_id = 0;
    view().canvas.focused_widget_id = 0;
    view().canvas.focus_visible_widget_id = 0;
    install(nodes);
    incremental_ = std::make_unique<SurfaceCanvas>(std::vector<testing::TestImage>{});
    whole_ = std::make_unique<SurfaceCanvas>(std::vector<testing::TestImage>{});
  }

  // The next frame presented on both surfaces, on the first whole on both
  // (new surfaces hold nothing); what differs by more than `tolerance`
  // grey levels in a channel, or empty.
  std::string frame(bool first = false, int tolerance = 0) {
    return present(plannedInputs(frame_index_ + 1, 0), first, tolerance);
  }

  // A gpu_surface_frame tick of the canvas `interval_ns` after the last, as
  // the host gives it on a display refreshing every `display_ns` (every
  // `interval_ns` when 0), then its frame presented as `frame` presents one
  // (`first`: whole on both surfaces).
  std::string tick(std::uint64_t interval_ns, int tolerance, std::uint64_t display_ns = 0, bool first = false) {
    clock_ns_ += interval_ns;
    GpuSurfaceFrame f;
    f.window_id = 1;
    f.view_label = "canvas";
    f.frame_index = frame_index_ + 1;
    f.timestamp_ns = clock_ns_;
    f.frame_interval_ns = display_ns != 0 ? display_ns : interval_ns;
    f.width = size_.width;
    f.height = size_.height;
    f.scale = size_.scale;
    const Status ticked = dispatchGpuSurfaceFrame(runtime(), harness().app().handle(), f);
    if (!ticked) return std::string("the tick failed: ") + std::string(errorName(ticked.error()));
    // The tick planned the frame at its motion clock; the same plan again.
    return present(plannedInputs(f.frame_index, motionClockNow(motionClockOf(view().gpu_frame))), first, tolerance);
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
  // The time of the last tick, on the test clock (kClockStartNs at first).
  std::uint64_t clockNs() const { return clock_ns_; }

  static constexpr std::uint64_t kClockStartNs = 1'000'000'000;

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
      whole_->presentWhole(*planned, size_);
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
    if (std::memcmp(a.data(), b.data(), a.size()) == 0) return {};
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
  std::uint64_t clock_ns_ = kClockStartNs;
};

}  // namespace teskar
