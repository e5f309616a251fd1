#include "teskar/automation/automation_widgets.hpp"

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {

namespace {

// Views keep no widget tree yet, so a found view never holds the widget.
Status missingWidget(const Runtime& runtime, std::string_view label) {
  TRY(automationGpuSurfaceViewIndexByLabel(runtime, label));
  return fail(Error::InvalidCommand);
}

Status missingWidget(const Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  return fail(Error::InvalidCommand);
}

}  // namespace

Result<std::uint32_t> automationGpuSurfaceViewIndexByLabel(const Runtime& runtime, std::string_view label) {
  if (label.empty()) return fail(Error::InvalidViewOptions);
  if (label.size() > kViewLabelBytes) return fail(Error::ViewLabelTooLarge);
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    const RuntimeView& view = runtime.views[i];
    if (!view.open || view.kind != ViewKind::gpu_surface || view.label.view() != label) continue;
    const RuntimeWindow* window = findWindowById(runtime, view.window_id);
    if (window != nullptr && window->open) return i;
  }
  return fail(Error::ViewNotFound);
}

Status dispatchAutomationWidgetAction(Runtime& runtime, const AppHandle&, const AutomationWidgetAction& command) {
  return missingWidget(runtime, command.view_label);
}
Status dispatchAutomationWidgetClick(Runtime& runtime, const AppHandle&, const AutomationWidgetTarget& target) {
  return missingWidget(runtime, target.view_label);
}
Status dispatchAutomationWidgetHold(Runtime& runtime, const AppHandle&, const AutomationWidgetTarget& target) {
  return missingWidget(runtime, target.view_label);
}
Status dispatchAutomationWidgetContextPress(Runtime& runtime, const AppHandle&, const AutomationWidgetTarget& target) {
  return missingWidget(runtime, target.view_label);
}
Status dispatchAutomationWidgetContextMenuItem(Runtime& runtime, const AppHandle&,
                                               const AutomationWidgetContextMenuItem& item) {
  return missingWidget(runtime, item.view_label);
}
Status dispatchAutomationWidgetPointerDrag(Runtime& runtime, const AppHandle&,
                                           const AutomationWidgetPointerDrag& drag) {
  return missingWidget(runtime, drag.view_label);
}
Status dispatchAutomationWidgetWheel(Runtime& runtime, const AppHandle&, const AutomationWidgetWheel& wheel) {
  return missingWidget(runtime, wheel.view_label);
}
Status dispatchAutomationWidgetKeyInput(Runtime& runtime, const AppHandle&, const AutomationWidgetKey& key) {
  return missingWidget(runtime, key.view_label);
}

CanvasWidgetActionsLookup canvasWidgetActionsForId(const Runtime&, std::uint32_t, std::uint64_t) { return {}; }

Status focusAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t) {
  return missingWidget(runtime, view_index);
}
Status dispatchAutomationWidgetKey(Runtime& runtime, void*, std::uint32_t view_index, std::uint64_t,
                                   std::string_view) {
  return missingWidget(runtime, view_index);
}
Status setAutomationCanvasWidgetText(Runtime& runtime, void*, std::uint32_t view_index, std::uint64_t,
                                     std::string_view) {
  return missingWidget(runtime, view_index);
}
Status editAutomationCanvasWidgetText(Runtime& runtime, std::uint32_t view_index, std::uint64_t,
                                      const CanvasWidgetTextEdit&) {
  return missingWidget(runtime, view_index);
}
Status selectAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t) {
  return missingWidget(runtime, view_index);
}
Status dispatchAutomationCanvasWidgetDrag(Runtime& runtime, void*, std::uint32_t view_index, std::uint64_t,
                                          std::string_view) {
  return missingWidget(runtime, view_index);
}
Status dispatchAutomationCanvasWidgetFileDrop(Runtime& runtime, void*, std::uint32_t view_index, std::uint64_t,
                                              std::string_view) {
  return missingWidget(runtime, view_index);
}
Status dismissAutomationCanvasWidget(Runtime& runtime, void*, std::uint32_t view_index, std::uint64_t) {
  return missingWidget(runtime, view_index);
}

// The request counter advances whatever the outcome; with no widget trees
// yet the lookup ends at the view. Writing the provenance file lands with
// the automation outputs.
Status dispatchAutomationProvenance(Runtime& runtime, const AppHandle&, const AutomationProvenanceTarget& target) {
  ++runtime.bridge_request_count;
  return missingWidget(runtime, target.view_label);
}

}  // namespace teskar
