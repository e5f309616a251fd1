/*
 * Gives input dispatch its label copies, view look-up, clipboard buffer and keyboard record
 * addressing. Records borrow their route from one buffer in the runtime, so a later build rewrites
 * the entries an earlier record still points to.
 */
#include "teskar/interaction/input_support.hpp"

#include <cstring>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

struct ClipboardReadScratch {
  char bytes[kClipboardReadBytes];
};

}  // namespace

// A label of 64 bytes is copied; one of 65 keeps pointing at the caller's memory, which must then
// outlive this object. Copying the object is disabled because view_ points into its own bytes_.
InputLabel::InputLabel(std::string_view label) : view_(label) {
  if (label.size() > kInputLabelBytes) return;
  if (!label.empty()) std::memcpy(bytes_, label.data(), label.size());
  view_ = std::string_view(bytes_, label.size());
}

std::optional<std::uint32_t> findGpuSurfaceView(const Runtime& runtime, std::uint64_t window_id,
                                                std::string_view label) {
  const std::optional<std::uint32_t> index = findViewIndex(runtime, window_id, label);
  if (!index || !isGpuSurface(runtime, *index)) return std::nullopt;
  return index;
}

std::span<char> clipboardReadBuffer() { return LazyTls<ClipboardReadScratch>::get().bytes; }

// Primary and command share one flag, so a record's reader can't tell them apart.
void setKeyboardModifiers(CanvasWidgetKeyboardInput& record, const KeyModifiers& modifiers) {
  record.shift = modifiers.shift;
  record.control = modifiers.control;
  record.option = modifiers.option;
  record.primary_or_command = modifiers.primary || modifiers.command;
}

Result<bool> addressKeyboardRecord(Runtime& runtime, std::uint32_t view_index, std::size_t node_index,
                                   CanvasWidgetKeyboardInput& record) {
  const RuntimeView& view = runtime.views[view_index];
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const std::optional<WidgetFocusTarget> target =
      focusTargetFromLayoutNode(tree, canvasWidgetViewBounds(view), node_index);
  if (!target) return false;
  // Runs before the first write to the record, so a route error also leaves it unchanged.
  TRY(routeWidgetEventPath(tree.data(), tree.size(), node_index, runtime.widget_route));
  record.focused_widget_id = target->widget_id;
  record.has_focused_widget = 1;
  record.focus_target = *target;
  record.route = std::span<const WidgetRouteEntry>(runtime.widget_route.items, runtime.widget_route.size());
  return true;
}

}  // namespace teskar
