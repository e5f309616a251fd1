#include "teskar/interaction/widget_scroll.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "teskar/base/ascii_text.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/model/scroll_physics.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/widget_metrics.hpp"

namespace teskar {

namespace {

bool positive(const Rect& r) { return r.width > 0 && r.height > 0; }

// A scroll view that scrolls at all, with a viewport of positive size.
std::optional<Rect> scrollableViewport(const RuntimeView& view, std::size_t node_index) {
  if (node_index >= canvasWidgetTree(view).size()) return std::nullopt;
  const WidgetLayoutNode& layout = view.canvas.layout_nodes[node_index];
  if (!canvasScrollViewScrolls(layout.node)) return std::nullopt;
  const Rect viewport = canvasWidgetScrollViewport(layout);
  if (!positive(viewport)) return std::nullopt;
  return viewport;
}

// Semantics are collected again after a change; their error comes after the
// change was written.
Result<CanvasWidgetControlChange> changed(RuntimeView& view, std::size_t node_index, Rect rect) {
  TRY(refreshCanvasWidgetSemantics(view));
  const std::optional<Rect> dirty = canvasWidgetDirtyBounds(view, node_index, rect);
  return CanvasWidgetControlChange{.dirty = dirty.value_or(Rect{}), .changed = 1};
}

// Writes a scroll view's new offset: its value, its content moved by the
// difference, and a pending scroll event.
Result<CanvasWidgetControlChange> moveScrollView(RuntimeView& view, std::size_t node_index, float offset) {
  WidgetLayoutNode& layout = view.canvas.layout_nodes[node_index];
  const float old = layout.node.value;
  if (offset == old) return CanvasWidgetControlChange{};
  layout.node.value = offset;
  translateCanvasWidgetScrollDescendants(view, node_index, -(offset - old));
  noteCanvasWidgetScrollEvent(view, layout.node.widget_id);
  return changed(view, node_index, layout.frame);
}

Result<CanvasWidgetControlChange> scrollScrollView(RuntimeView& view, std::size_t node_index, float delta,
                                                   bool from_wheel, bool elastic_allowed) {
  const std::optional<Rect> viewport = scrollableViewport(view, node_index);
  if (!viewport) return CanvasWidgetControlChange{};
  const WidgetNode& node = view.canvas.layout_nodes[node_index].node;
  const ScrollPhysicsTokens tokens = scrollPhysicsTokens(view.canvas.theme);
  const float content = canvasWidgetScrollContentExtent(view, node_index, *viewport);
  const float max_offset = std::max(content - viewport->height, 0.0f);
  const float old = node.value;
  ScrollState& slot = view.canvas.scroll_states[node_index];
  ScrollState next{.offset = old, .velocity = 0, .viewport_extent = viewport->height, .content_extent = content};
  if (from_wheel && elastic_allowed && node.non_elastic == 0) {
    ScrollPhysicsTokens wheel = tokens;
    wheel.elastic = canvasScrollViewElastic(node, tokens.elastic);
    next = applyWheel(ScrollState{old, slot.velocity, viewport->height, content}, wheel, delta);
  } else if (from_wheel) {
    const float d = delta * tokens.wheel_scale;
    next.offset = clampScrollOffset(old + d, max_offset);
    next.velocity = next.offset == old + d ? d * tokens.velocity_scale : 0.0f;
  } else {
    next.offset = clampScrollOffset(old + delta, max_offset);
  }
  slot = next;
  return moveScrollView(view, node_index, next.offset);
}

Result<CanvasWidgetControlChange> scrollTextArea(RuntimeView& view, std::size_t node_index, float delta,
                                                 bool from_wheel) {
  WidgetNode& node = view.canvas.layout_nodes[node_index].node;
  const WidgetRenderTheme& theme = view.canvas.theme;
  const std::optional<Rect> viewport = textInputViewportForWidget(node, theme);
  if (!viewport) return CanvasWidgetControlChange{};
  const float start = clampScrollOffset(node.value, textInputMaxScrollOffsetForWidget(node, theme));
  const float target = start + (from_wheel ? delta * scrollPhysicsTokens(theme).wheel_scale : delta);
  const float content = textInputContentExtentForWidget(node, theme);
  const float offset = clampScrollOffset(target, std::max(content - viewport->height, 0.0f));
  if (offset == start) return CanvasWidgetControlChange{};
  node.value = offset;
  return changed(view, node_index, node.frame);
}

}  // namespace

Rect canvasWidgetScrollViewport(const WidgetLayoutNode& layout) {
  const Rect& f = layout.frame;
  const float* padding = layout.node.padding;  // top, right, bottom, left
  return Rect{f.x + std::min(padding[3], f.width), f.y + std::min(padding[0], f.height),
              std::max(f.width - padding[3] - padding[1], 0.0f), std::max(f.height - padding[0] - padding[2], 0.0f)};
}

float canvasWidgetScrollContentExtent(const RuntimeView& view, std::size_t node_index, Rect viewport) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  if (node_index >= tree.size()) return 0;
  const WidgetNode& node = tree[node_index].node;
  if (node.kind == WidgetKind::text_area) return textInputContentExtentForWidget(node, view.canvas.theme);
  if (node.virtualised != 0) {
    return std::max(viewport.height,
                    virtualWidgetScrollContentExtentWithTokens(node, view.canvas.theme, viewport.height));
  }
  // Descendant frames are stored scrolled; adding the offset unscrolls them.
  float bottom = viewport.y + viewport.height;
  const std::uint64_t depth = tree[node_index].depth;
  for (std::size_t i = node_index + 1; i < tree.size() && tree[i].depth > depth; ++i) {
    bottom = std::max(bottom, tree[i].frame.y + tree[i].frame.height + node.value);
  }
  return std::max(bottom - viewport.y, 0.0f);
}

Result<CanvasWidgetControlChange> applyCanvasWidgetScroll(RuntimeView& view, std::size_t node_index, float delta,
                                                          bool from_wheel, bool elastic_allowed) {
  // A delta that is not finite would spread NaN through every moved frame.
  if (node_index >= canvasWidgetTree(view).size() || !std::isfinite(delta)) return CanvasWidgetControlChange{};
  switch (view.canvas.layout_nodes[node_index].node.kind) {
    case WidgetKind::scroll_view:
      return scrollScrollView(view, node_index, delta, from_wheel, elastic_allowed);
    case WidgetKind::text_area:
      return scrollTextArea(view, node_index, delta, from_wheel);
    default:
      return CanvasWidgetControlChange{};
  }
}

ScrollKeyIntent widgetScrollKeyboardIntent(const WidgetNode& node, const CanvasWidgetKeyboardInput& key) {
  if (key.phase != CanvasWidgetKeyboardPhase::key_down || node.disabled != 0) return {};
  if (key.control != 0 || key.option != 0 || key.primary_or_command != 0) return {};
  if (equalsIgnoringCase(key.key, "home")) return {ScrollKeyAction::to_start, 0, 0, 1, 1};
  if (equalsIgnoringCase(key.key, "end")) return {ScrollKeyAction::to_end, 0, 1, 0, 1};
  const float page = std::max(node.frame.height - node.padding[0] - node.padding[2], 0.0f);
  const float line = std::max(0.35f * page, 24.0f);
  const float page_step = std::max(line, 0.85f * page);
  const struct {
    std::string_view name;
    float delta;
  } keys[] = {{"arrowup", -line},         {"arrowleft", -line},       {"arrowdown", line},
              {"arrowright", line},       {"pageup", -page_step},     {"pagedown", page_step}};
  for (const auto& k : keys) {
    if (!equalsIgnoringCase(key.key, k.name)) continue;
    return {ScrollKeyAction::by_delta, k.delta, static_cast<std::uint8_t>(k.delta > 0),
            static_cast<std::uint8_t>(k.delta < 0), 1};
  }
  return {};
}

Result<CanvasWidgetControlChange> applyCanvasWidgetScrollKeyboardTarget(RuntimeView& view, std::size_t node_index,
                                                                        bool to_end) {
  const std::optional<Rect> viewport = scrollableViewport(view, node_index);
  if (!viewport) return CanvasWidgetControlChange{};
  const float content = canvasWidgetScrollContentExtent(view, node_index, *viewport);
  const float target = to_end ? std::max(content - viewport->height, 0.0f) : 0.0f;
  view.canvas.scroll_states[node_index] = ScrollState{target, 0, viewport->height, content};
  return moveScrollView(view, node_index, target);
}

void translateCanvasWidgetScrollDescendants(RuntimeView& view, std::size_t node_index, float dy) {
  const std::size_t count = canvasWidgetTree(view).size();
  if (node_index >= count) return;
  const std::uint64_t depth = view.canvas.layout_nodes[node_index].depth;
  for (std::size_t i = node_index + 1; i < count && view.canvas.layout_nodes[i].depth > depth; ++i) {
    WidgetLayoutNode& layout = view.canvas.layout_nodes[i];
    layout.frame.y += dy;
    layout.node.frame = layout.frame;
  }
}

void noteCanvasWidgetScrollEvent(RuntimeView& view, std::uint64_t widget_id) {
  auto& pending = view.canvas.pending_scroll_ids;
  for (std::uint64_t id : pending) {
    if (id == widget_id) return;
  }
  (void)pending.push(widget_id, Error::NoSpaceLeft);
}

Status dispatchPendingCanvasWidgetScrollEvents(Runtime& runtime, const AppHandle& app, std::uint32_t view_index) {
  if (!isGpuSurface(runtime, view_index)) return {};
  RuntimeView& view = runtime.views[view_index];
  if (view.canvas.pending_scroll_ids.empty()) return {};
  // Deliveries may change or move the view: work from copies and find the
  // view again before each event.
  const BoundedList<std::uint64_t, kPendingScrollEventCapacity> ids = view.canvas.pending_scroll_ids;
  view.canvas.pending_scroll_ids.clear();
  const std::uint64_t window_id = view.window_id;
  const FixedString<kViewLabelBytes> label = view.label;
  for (std::uint64_t id : ids) {
    const std::optional<std::uint32_t> index = findViewIndex(runtime, window_id, label.view());
    if (!index || !isGpuSurface(runtime, *index)) return {};
    const RuntimeView& current = runtime.views[*index];
    const std::optional<std::size_t> node_index = canvasWidgetNodeIndexById(current, id);
    if (!node_index) continue;
    const WidgetLayoutNode& layout = current.canvas.layout_nodes[*node_index];
    if (layout.node.kind != WidgetKind::scroll_view) continue;
    const Rect viewport = canvasWidgetScrollViewport(layout);
    if (!positive(viewport)) continue;
    const CanvasWidgetScroll event{.window_id = window_id,
                                   .view_label = label.view(),
                                   .widget_id = id,
                                   .offset = layout.node.value,
                                   .velocity = current.canvas.scroll_states[*node_index].velocity,
                                   .viewport_height = viewport.height,
                                   .content_extent = canvasWidgetScrollContentExtent(current, *node_index, viewport)};
    TRY(dispatchEvent(runtime, app, Event::canvasWidgetScroll(event)));
  }
  return {};
}

namespace {

// A node's place seen on the view: the clip in force, within the view's
// bounds.
TextInputSight sightOf(const RuntimeView& view, const WidgetDrawnPlace& place) {
  const Rect bounds{0, 0, std::fabs(view.frame.width), std::fabs(view.frame.height)};
  return TextInputSight{place.transform, place.clip ? intersectRects(*place.clip, bounds) : bounds};
}

}  // namespace

std::optional<TextInputSight> canvasTextInputSight(const RuntimeView& view, std::size_t node_index) {
  const std::optional<WidgetDrawnPlace> place = widgetDrawnPlace(canvasWidgetTree(view), node_index);
  if (!place) return std::nullopt;
  return sightOf(view, *place);
}

namespace {

// The scroll view holding node `index` (innermost first, on its drawn path)
// whose scroll brings `caret` (the node's coordinates, seen through
// `sight`) into the part of the view that shows the scroll view's content,
// and the scroll it takes; none when the caret is seen already or no scroll
// view can bring it in. A scroll view moves the frames of what it holds
// along their own y axes, so the caret moves along the node's y axis,
// turned and scaled as the node is drawn.
std::optional<std::pair<std::size_t, float>> scrollBringingIntoSight(const RuntimeView& view, std::size_t index,
                                                                     const TextInputSight& sight, Rect caret) {
  if (textInputRectInSight(sight, caret)) return std::nullopt;
  constexpr float kUnbounded = std::numeric_limits<float>::max() / 4;
  const Rect anywhere{-kUnbounded, -kUnbounded, 2 * kUnbounded, 2 * kUnbounded};
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const std::optional<WidgetDrawnPath> path = widgetDrawnPath(tree, index);
  if (!path) return std::nullopt;
  for (std::size_t k = 1; k < path->count; ++k) {
    const std::size_t at = path->nodes[k];
    if (tree[at].node.kind != WidgetKind::scroll_view || !scrollableViewport(view, at)) continue;
    // Where the scroll view shows what it holds: within the clip it pushes.
    const std::optional<WidgetDrawnPlace> place = widgetDrawnPlace(tree, at);
    if (!place) continue;
    const TextInputSight holder = sightOf(view, widgetChildrenPlace(tree[at], *place));
    // Scrolling by d moves the frames it holds by -d.
    const std::optional<float> move =
        textInputMoveIntoSight({sight.transform, holder.shown}, caret, anywhere, false, 2);
    if (move && *move != 0) return std::pair{at, -*move};
  }
  return std::nullopt;
}

}  // namespace

Status revealCanvasTextInputCaret(Runtime& runtime, std::uint32_t view_index, std::size_t node_index) {
  // One scroll view a round, innermost first, each moving the content it
  // holds; a path holds at most kWidgetDepthLimit.
  for (std::size_t round = 0; round < kWidgetDepthLimit; ++round) {
    if (view_index >= runtime.view_count) return {};
    RuntimeView& view = runtime.views[view_index];
    if (node_index >= canvasWidgetTree(view).size()) return {};
    const WidgetNode& node = view.canvas.layout_nodes[node_index].node;
    if (!isEditableTextKind(node.kind) || node.disabled != 0 || !node.selection_range.set) return {};
    const std::optional<TextInputSight> sight = canvasTextInputSight(view, node_index);
    if (!sight || textInputClipInSight(node, view.canvas.theme, *sight)) return {};
    // Where the caret stands with the input's own scroll alone, before it
    // reaches past its text for the part that is seen: a scroll view
    // bringing it in comes first.
    WidgetNode own = node;
    own.value = textInputCaretIntoViewScrollOffset(node, view.canvas.theme);
    const std::optional<Rect> caret = textInputShownCaret(own, view.canvas.theme);
    if (!caret) return {};
    const auto scroll = scrollBringingIntoSight(view, node_index, *sight, *caret);
    if (!scroll) return {};
    const CanvasWidgetControlChange change = TRY(applyCanvasWidgetScroll(view, scroll->first, scroll->second, false, false));
    if (change.changed == 0) return {};
    const std::uint8_t cursor = view.canvas.cursor;
    reconcileCanvasWidgetRenderStateAfterScroll(view, {}, false);
    if (view.canvas.cursor != cursor) TRY(syncCanvasWidgetCursorForView(runtime, view_index));
    // The input's own scroll, where the scroll view put it; the scroll
    // view's repaint covers it.
    scrollCanvasTextInputCaretIntoView(runtime.views[view_index], node_index);
    TRY(invalidateForCanvasWidgetDirty(runtime, view_index, change.dirty));
  }
  return {};
}

void scrollCanvasTextInputCaretIntoView(RuntimeView& view, std::size_t node_index) {
  if (node_index >= canvasWidgetTree(view).size()) return;
  WidgetNode& node = view.canvas.layout_nodes[node_index].node;
  if (!isEditableTextKind(node.kind)) return;
  const std::optional<TextInputSight> sight = canvasTextInputSight(view, node_index);
  const float offset = textInputCaretIntoViewScrollOffset(node, view.canvas.theme, sight ? &*sight : nullptr);
  if (offset != node.value) node.value = offset;
}

}  // namespace teskar
