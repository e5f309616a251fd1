#pragma once

// The canvas widget state a GPU-surface view keeps by value: interaction
// state (focus, hover, press, pointer, text, pending widget events) and the
// frame state the frame tick reads, beside the widget layout tree, its
// semantics list, the retained display list with the render animations and
// the view's theme copy, and the running layout tweens.
#include <cstdint>
#include <span>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/failure_run.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/canvas/model/layout_motion.hpp"
#include "teskar/canvas/model/layout_tween.hpp"
#include "teskar/canvas/model/render_animation.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/text/model/text_span.hpp"
#include "teskar/widgets/model/chart_series.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/scroll_physics.hpp"
#include "teskar/widgets/model/widget_semantics.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

inline constexpr std::size_t kViewTextStoreBytes = 65536;
inline constexpr std::size_t kViewTextSpanCapacity = 1024;
inline constexpr std::size_t kViewChartSeriesCapacity = 64;
inline constexpr std::size_t kViewChartValueCapacity = 16384;  // values and lower band edges together
inline constexpr std::size_t kViewChartCategoryLabelCapacity = 512;
inline constexpr std::size_t kViewAnchoredSurfaceCapacity = 16;  // nodes with the anchored (floating) flag
inline constexpr std::size_t kPendingScrollEventCapacity = 8;
inline constexpr std::size_t kPendingResizeEventCapacity = 4;
inline constexpr std::size_t kPendingSliderChangeCapacity = 4;
inline constexpr std::size_t kToggledAccordionCapacity = 8;
inline constexpr std::size_t kExpandedDisclosureCapacity = 8;
inline constexpr std::size_t kWidgetAnimationKeyCapacity = 64;
inline constexpr std::size_t kPublishedScrollDriverCapacity = 16;

// One scroll driver as last published to the host.
struct PublishedScrollDriver {
  std::uint64_t widget_id = 0;
  float offset = 0;
};

// The rich-text spans and chart data of an installed tree; the texts they
// carry live in the view's text store.
struct CanvasTreeArenas {
  std::uint64_t text_span_count = 0;
  TextSpan text_spans[kViewTextSpanCapacity];
  std::uint64_t chart_series_count = 0;
  ChartSeries chart_series[kViewChartSeriesCapacity];
  std::uint64_t chart_value_count = 0;
  float chart_values[kViewChartValueCapacity];
  std::uint64_t chart_category_label_count = 0;
  std::string_view chart_category_labels[kViewChartCategoryLabelCapacity];
};

struct ViewCanvasState {
  // The laid-out widget tree in pre-order, and its semantics list.
  std::uint32_t layout_node_count = 0;
  WidgetLayoutNode layout_nodes[kWidgetNodeCapacity];
  std::uint32_t semantics_count = 0;
  WidgetSemantics semantics[kWidgetSemanticsCapacity];
  RetainedDisplayList display_list;
  CanvasRenderAnimations render_animations;
  WidgetRenderTheme theme;

  // Widget identity state; 0 means none.
  std::uint64_t focused_widget_id = 0;
  std::uint64_t focus_visible_widget_id = 0;
  std::uint64_t hovered_widget_id = 0;
  std::uint64_t pressed_widget_id = 0;
  std::uint64_t text_selection_owner_id = 0;
  std::uint8_t cursor = 0;  // 0 arrow, 1 pointing hand, 2 text, 3 horizontal resize
  // The platform refused the last cursor push: the cursor is owed, and the
  // refusals in a row are recorded once.
  bool cursor_refused = false;

  // Pointer.
  float pointer_x = 0;
  float pointer_y = 0;
  bool pointer_present = false;
  std::uint8_t click_count = 0;
  std::uint64_t last_primary_press_ns = 0;
  float last_primary_press_x = 0;
  float last_primary_press_y = 0;

  // Widget revision: raised after every change that collects semantics again.
  std::uint64_t widget_revision = 0;
  // Display-list refreshes run only while set.
  bool widget_display = false;
  // The form the stored list's text was drawn in: the view's surface (view
  // coordinates) the form was decided for; whether it is the reduced form,
  // where only what can be seen of a long text is drawn for that surface;
  // and whether lines that could be seen were left out because a list
  // cannot hold their text.
  Rect text_form_surface{};
  bool text_cut = false;
  bool text_left_out = false;
  std::uint64_t context_menu_item_count = 0;

  BoundedList<std::uint64_t, kExpandedDisclosureCapacity> expanded_disclosure_ids;
  bool expanded_disclosures_valid = false;

  // Scroll state of the view's scroll views, by node index.
  ScrollState scroll_states[kScrollStateCapacity];

  // Pending widget events, drained after each input or frame. A scroll view
  // is listed once; a ninth distinct one is not recorded.
  BoundedList<std::uint64_t, kPendingScrollEventCapacity> pending_scroll_ids;
  BoundedList<std::uint64_t, kPendingResizeEventCapacity> pending_resize_ids;
  BoundedList<std::uint64_t, kPendingSliderChangeCapacity> pending_slider_ids;
  BoundedList<std::uint64_t, kToggledAccordionCapacity> toggled_accordion_ids;

  // Input latency.
  std::uint64_t pending_input_ns = 0;
  std::uint64_t last_input_ns = 0;

  // What the stored list draws of one node itself (its frame and its texts
  // past it, in its own coordinates), for the edit that changes the node
  // next; it holds while the list and the widgets are those it was kept
  // for.
  struct KeptDrawnExtent {
    bool valid = false;
    std::uint64_t node_index = 0;
    std::uint64_t list_revision = 0;
    std::uint64_t widget_revision = 0;
    Rect extent{};
  } kept_drawn_extent;

  // Animation keys and frame requests.
  std::uint64_t caret_animation_key = 0;
  BoundedList<std::uint64_t, kWidgetAnimationKeyCapacity> widget_animation_keys;
  bool further_frame_requested = false;
  // The platform refused the last frame request (its refusals in a row are
  // warned of once).
  bool frame_request_refused = false;

  // Accessibility publication. The deferred mark says a publication is
  // owed; the refused flag, that the platform refused the view's last one
  // (its refusals in a row are recorded once).
  bool accessibility_published = false;
  std::uint64_t accessibility_hash = 0;
  bool accessibility_deferred = false;
  bool accessibility_refused = false;

  // Frame pipeline. The retained-frame flag says the surface holds the
  // previous frame (what it holds is kept apart, by view id); it is cleared
  // whenever the surface size or scale changes. The budget is the view's
  // stored frame budget.
  bool retained_frame = false;
  CanvasFrameBudget frame_budget;
  // The figures of the last successful plan, and the number of packet
  // commands the surface was last given (reported while it holds the frame).
  CanvasFrameFigures frame_figures;
  std::uint64_t retained_packet_count = 0;
  // The scroll drivers last published to the host (widget id and offset),
  // which host scrolls update so the next tick does not push them back.
  BoundedList<PublishedScrollDriver, kPublishedScrollDriverCapacity> published_scroll_drivers;
  // The platform refused the last driver list (its refusals in a row are
  // warned of once).
  bool scroll_drivers_refused = false;
  // A text budget the view's plans ran past, warned of once while its plans
  // run past it; and the failure of the frame ticks' plans, recorded once
  // while they fail the same way.
  FailureRun text_budget_failure;
  FailureRun tick_plan_failure;

  // Running layout tweens, at most one per split view in practice.
  BoundedList<CanvasWidgetLayoutTween, kLayoutTweenCapacity> layout_tweens;
  CanvasWidgetLayoutTransition layout_transition;
  // Per node position: a native scroll driver was considered for the scroll
  // view there, so settling leaves it to the host.
  std::uint8_t scroll_driver_managed[kWidgetNodeCapacity] = {};

  // Spring parameters of layout tweens.
  float spring_mass = 1.0f;
  float spring_stiffness = 220.0f;
  float spring_damping = 28.0f;

  // Every text slice of the installed tree (texts, labels, commands,
  // placeholders, icons, the labels of menu items, chart series and
  // categories, rich-text span texts and links) lives here; the other slices
  // of nodes and semantics point into this store and the arenas below. The
  // slot holds them all, so a moved slot points them at its new place
  // (rebaseViewCanvasSlices).
  std::uint64_t text_store_length = 0;
  char text_store[kViewTextStoreBytes];
  WidgetMenuItem context_menu_items[kWidgetMenuItemCapacity];
  CanvasTreeArenas tree_arenas;
  // Per node position: the length and wyhash of the text the producer last
  // supplied, beside the node's current (possibly edited) text. The hash is
  // taken for texts and text inputs only, whose text state installs keep;
  // it is 0 for other kinds.
  std::uint64_t supplied_text_length[kWidgetNodeCapacity];
  std::uint64_t supplied_text_hash[kWidgetNodeCapacity];
};

// After a slot was copied from `from` into `moved`, points every slice of the
// moved tree, its arenas and its semantics that referred into the old slot at
// the same bytes of the new one, stores the display list again in its new
// place (raising its revision), and clamps the text inputs' scroll offsets
// again as an install does.
void rebaseViewCanvasSlices(ViewCanvasState& moved, const ViewCanvasState& from);

// Points every slice of `state` (nodes, arenas, semantics) that lies in the
// `bytes` bytes at `old_begin` at the same offset from `new_begin`; slices
// elsewhere (a producer's own data) stay.
void moveViewCanvasSlices(ViewCanvasState& state, const void* old_begin, std::size_t bytes, const void* new_begin);

// The `bytes` bytes at `old_begin`, whose slices are to point at the same
// offsets from `new_begin`.
struct ViewCanvasSliceMove {
  const void* old_begin = nullptr;
  std::size_t bytes = 0;
  const void* new_begin = nullptr;
};

// Makes `nodes` (at most 1024) the state's tree and `semantics` (at most
// kWidgetSemanticsCapacity) its semantics, each record copied once with its
// slices moved as they go, and moves the slices of the state's arenas too:
// moveViewCanvasSlices for each of `moves`, in order, without a pass over
// the tree for each.
void copyViewCanvasNodes(ViewCanvasState& state, std::span<const WidgetLayoutNode> nodes,
                         std::span<const WidgetSemantics> semantics, std::span<const ViewCanvasSliceMove> moves);

// A text input's stored scroll offset (its value) clamped to what its text
// and laid-out frame allow: a text area's to its vertical range, a
// single-line input's so the caret stays visible while it has a selection,
// else to its horizontal range. Other kinds are left alone.
void clampTextInputScrollOffset(WidgetLayoutNode& layout, const WidgetRenderTheme& theme);

static_assert(std::is_trivially_copyable_v<ViewCanvasState>);
static_assert(sizeof(ViewCanvasState::layout_nodes) == kWidgetNodeCapacity * sizeof(WidgetLayoutNode));
static_assert(sizeof(ViewCanvasState::semantics) == kWidgetSemanticsCapacity * sizeof(WidgetSemantics));

}  // namespace teskar
