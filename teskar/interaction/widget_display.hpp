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
#include "teskar/widgets/model/widget_render_state.hpp"
#include "teskar/widgets/model/widget_tree.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/virtual_list.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;
struct WidgetRenderTheme;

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

// The node with the view's retained text-editing state for its widget id.
WidgetLayoutNode canvasWidgetLayoutNodeWithTextReconcileState(Runtime& runtime, const RuntimeView& view,
                                                              const WidgetLayoutNode& node, std::size_t node_index);

}  // namespace teskar
