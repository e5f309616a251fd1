#pragma once

// Render state, display refresh, invalidation, scrolling and text editing of
// canvas views, as the runtime and the widget drawing layer call them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;
struct WidgetRenderTheme;

struct OptionalWidgetId {
  std::uint64_t id = 0;
  bool present = false;

  bool operator==(const OptionalWidgetId&) const = default;
};

struct CanvasWidgetRenderState {
  OptionalWidgetId focused;        // only while the view holds keyboard focus
  OptionalWidgetId focus_visible;  // only when it is also the focused widget
  OptionalWidgetId hovered;
  OptionalWidgetId pressed;  // resolved to its nearest interaction target
  OptionalWidgetId pointer;
  float pointer_x = 0;
  float pointer_y = 0;
  bool pointer_position_present = false;
  BoundedList<std::uint64_t, 8> expanded_disclosure_ids;
  OptionalWidgetId chart_hover;
  float chart_hover_x = 0;
  bool chart_hover_x_present = false;
};
static_assert(std::is_trivially_copyable_v<CanvasWidgetRenderState>);

CanvasWidgetRenderState canvasWidgetRenderState(const RuntimeView& view);

Status invalidateForCanvasWidgetRenderStateChange(Runtime& runtime, std::uint32_t view_index,
                                                  const CanvasWidgetRenderState& old_state,
                                                  const CanvasWidgetRenderState& new_state);

// Rebuilds the view's display list from its widget tree; the retained list is
// replaced only after a successful rebuild.
Status refreshCanvasWidgetDisplayList(Runtime& runtime, std::uint32_t view_index);

// Clips `rect` to the view, records it as dirty, sets the frame-needed flag
// and refreshes the view's display list.
Status invalidateForCanvasWidgetDirty(Runtime& runtime, std::uint32_t view_index, Rect rect);

std::optional<Rect> canvasWidgetDirtyBounds(const RuntimeView& view, std::size_t node_index, Rect frame);

Status flushDeferredCanvasWidgetAccessibility(Runtime& runtime);

// Scrolling.
float canvasWidgetScrollContentExtent(const RuntimeView& view, std::size_t node_index, Rect viewport);

struct VirtualListRequest {
  std::uint64_t item_count = 0;
  std::uint64_t overscan = 0;
  float item_extent = 0;
  float gap = 0;
  float viewport_extent = 0;
  float scroll_offset = 0;
};

struct VirtualListRange {
  std::uint64_t first_rendered = 0;
  std::uint64_t end = 0;
  std::uint64_t first_visible = 0;
  std::uint64_t last_visible = 0;
  float item_extent = 0;
  float gap = 0;
  float clamped_offset = 0;
  float elastic_offset = 0;
  float content_extent = 0;
  float space_before = 0;
  float space_after = 0;
};

VirtualListRange virtualListRange(const VirtualListRequest& request);

void reconcileCanvasWidgetRenderStateAfterScroll(RuntimeView& view, bool flag);

Status dispatchPendingCanvasWidgetScrollEvents(Runtime& runtime, void* app_context, std::uint32_t view_index);

// Text editing.
inline constexpr std::size_t kEditableTextLimitBytes = 65536;

std::optional<std::string_view> editableSelectionText(Runtime& runtime, std::uint32_t view_index,
                                                      std::uint64_t widget_id);
std::optional<std::string_view> canvasWidgetSelectionSliceById(const RuntimeView& view, std::uint64_t widget_id,
                                                               std::uint8_t mode);
Status updateCanvasWidgetTextFromKeyboard(Runtime& runtime, CanvasWidgetKeyboardInput& event);
Status applyEditKeyboardEvent(Runtime& runtime, void* app_context, CanvasWidgetKeyboardInput& event);
// Cuts pasted text at a character boundary so the edited text stays within
// 65,536 bytes.
std::string_view clampCanvasWidgetPasteText(std::string_view text, std::size_t current_length);

// Text-input geometry of the field emitters.
enum class TextInputLayout : std::uint8_t { single_line = 0, wrapping = 1 };

struct TextInputInset {
  float inset = 0;
  float padding = 0;      // unscaled horizontal padding
  float size_factor = 1;  // 0.875 small, 1.125 large, else 1
};

TextInputInset widgetTextInputInset(const WidgetNode& node, const WidgetRenderTheme& theme);
Rect widgetTextInputClipRect(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                             TextInputLayout layout);
Point widgetTextInputOrigin(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                             TextInputLayout layout);
bool widgetTextInputClipsText(const WidgetNode& node, const WidgetRenderTheme& theme, TextInputLayout layout,
                              float text_size, float inset);
std::optional<Rect> textInputClearButtonRect(const WidgetNode& node, const WidgetRenderTheme& theme);
std::uint64_t widgetTextInputLineCount(std::string_view text, const TextMeasureProvider& provider,
                                       TextInputLayout layout, float text_size);
float textInputMaxScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme);
float textInputCaretVisibleScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                 float offset);
float clampedTextInputHorizontalScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                      float offset);

// The node with the view's retained text-editing state for its widget id.
WidgetLayoutNode canvasWidgetLayoutNodeWithTextReconcileState(Runtime& runtime, const RuntimeView& view,
                                                              const WidgetLayoutNode& node, std::size_t node_index);

}  // namespace teskar
