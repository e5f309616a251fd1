#pragma once

// Records of routed canvas-widget input: hit results, event routes and the
// pointer, drag and keyboard records that the runtime hands to applications.
// Texts and routes are spans valid only for the delivery that carries them.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_targets.hpp"

namespace teskar {

enum class WidgetRoutePhase : std::uint8_t { capture = 0, target = 1, bubble = 2 };

struct WidgetRouteEntry {
  std::uint64_t node_index = 0;
  std::uint64_t widget_id = 0;
  Rect frame{};
  WidgetRoutePhase phase = WidgetRoutePhase::capture;
  std::uint8_t kind = 0;

  bool operator==(const WidgetRouteEntry&) const = default;
};

inline constexpr std::size_t kWidgetRouteCapacity = 64;

// The runtime's one route buffer; every route built overwrites it.
using WidgetRoute = BoundedList<WidgetRouteEntry, kWidgetRouteCapacity>;

// The routed kind of a pointer input.
enum class WidgetPointerKind : std::uint8_t { move = 0, down = 1, drag = 2, up = 3, leave = 4, wheel = 5 };

// The result of routing one pointer input to a canvas widget; the payload of
// the runtime event canvas_widget_pointer.
struct RoutedPointerInput {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t capture_id = 0;
  std::uint8_t capture_present = 0;
  float x = 0;
  float y = 0;
  float delta_x = 0;
  float delta_y = 0;
  WidgetPointerKind kind = WidgetPointerKind::move;
  std::uint8_t click_count = 0;
  WidgetHit target;
  WidgetHit hover_target;
  std::span<const WidgetRouteEntry> route;
  std::uint8_t valid = 0;
  std::uint16_t error = 0;
};

// A pointer drag on a draggable widget; the payload of canvas_widget_drag.
struct CanvasWidgetDragInput {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t pressed_widget_id = 0;
  float x = 0;
  float y = 0;
  float delta_x = 0;
  float delta_y = 0;
  WidgetHit pressed;
  std::span<const WidgetRouteEntry> route;
  std::uint8_t present = 0;
};

// The edit operations of a text input, by code.
enum class CanvasWidgetTextEditOperation : std::uint8_t {
  insert = 0, delete_backward = 1, delete_forward = 2, delete_word_backward = 3, delete_word_forward = 4, clear = 5,
  move_caret = 6, set_selection = 7, set_composition = 8, commit_composition = 9, cancel_composition = 10,
};
inline constexpr std::size_t kCanvasWidgetTextEditOperationCount = 11;

enum class CanvasWidgetCaretMovement : std::uint8_t { left = 0, right = 1, word_left = 2, word_right = 3, start = 4, end = 5 };

// An edit that a key or text input asks of the focused text widget: insert
// and set_composition carry `text` (and set_composition an optional cursor
// into it), set_selection its two byte offsets, move_caret a movement and
// whether it extends the selection.
struct CanvasWidgetTextEditRequest {
  std::string_view text{};
  std::uint64_t composition_cursor = 0;
  std::uint8_t has_composition_cursor = 0;
  std::uint8_t operation = 0;
  std::uint8_t present = 0;
  std::uint8_t movement = 0;
  std::uint8_t extend = 0;
  std::uint64_t selection_start = 0;
  std::uint64_t selection_end = 0;
};

enum class CanvasWidgetKeyboardPhase : std::uint8_t { key_down = 0, key_up = 1, text = 2 };

// One key or text input addressed to the focused widget of a view; the
// payload of canvas_widget_keyboard.
struct CanvasWidgetKeyboardInput {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t focused_widget_id = 0;
  std::uint8_t has_focused_widget = 0;
  std::string_view key;
  std::string_view text;
  CanvasWidgetTextEditRequest edit;
  CanvasWidgetKeyboardPhase phase = CanvasWidgetKeyboardPhase::key_down;
  std::uint8_t focus_moved = 0;
  std::uint8_t paste_truncated = 0;
  std::uint8_t shift = 0;
  std::uint8_t control = 0;
  std::uint8_t option = 0;
  std::uint8_t primary_or_command = 0;
  WidgetFocusTarget focus_target;
  std::span<const WidgetRouteEntry> route;
};

// One item of a context menu shown by the platform.
struct ContextMenuItem {
  std::string_view label;
  std::uint32_t id = 0;
  std::uint8_t enabled = 0;
  std::uint8_t separator = 0;
};

inline constexpr std::size_t kContextMenuItemCapacity = 32;

static_assert(std::is_trivially_copyable_v<WidgetHit>);
static_assert(std::is_trivially_copyable_v<RoutedPointerInput>);
static_assert(std::is_trivially_copyable_v<CanvasWidgetKeyboardInput>);
static_assert(std::is_trivially_copyable_v<CanvasWidgetDragInput>);

}  // namespace teskar
