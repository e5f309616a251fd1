#pragma once

// Automation commands that act on canvas widgets, the widget operations the
// accessibility actions share with them, and the provenance command.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/automation/automation_commands.hpp"
#include "teskar/base/result.hpp"
#include "teskar/interaction/model/accessibility_element.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// The first open GPU-surface view in registry order with exactly this label
// whose window is in the window table and open, whatever the window.
// InvalidViewOptions for an empty label, ViewLabelTooLarge for one over 64
// bytes, ViewNotFound when none matches.
Result<std::uint32_t> automationGpuSurfaceViewIndexByLabel(const Runtime& runtime, std::string_view label);

// Each builds synthetic input and dispatches it nested.
Status dispatchAutomationWidgetAction(Runtime& runtime, const AppHandle& app, const AutomationWidgetAction& command);
Status dispatchAutomationWidgetClick(Runtime& runtime, const AppHandle& app, const AutomationWidgetTarget& target);
Status dispatchAutomationWidgetHold(Runtime& runtime, const AppHandle& app, const AutomationWidgetTarget& target);
Status dispatchAutomationWidgetContextPress(Runtime& runtime, const AppHandle& app,
                                            const AutomationWidgetTarget& target);
Status dispatchAutomationWidgetContextMenuItem(Runtime& runtime, const AppHandle& app,
                                               const AutomationWidgetContextMenuItem& item);
Status dispatchAutomationWidgetPointerDrag(Runtime& runtime, const AppHandle& app,
                                           const AutomationWidgetPointerDrag& drag);
Status dispatchAutomationWidgetWheel(Runtime& runtime, const AppHandle& app, const AutomationWidgetWheel& wheel);
Status dispatchAutomationWidgetKeyInput(Runtime& runtime, const AppHandle& app, const AutomationWidgetKey& key);

struct CanvasWidgetActionsLookup {
  WidgetSemanticActions actions;
  bool found = false;
};

// The action flags of the widget's semantics record.
CanvasWidgetActionsLookup canvasWidgetActionsForId(const Runtime& runtime, std::uint32_t view_index,
                                                   std::uint64_t widget_id);
Status focusAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id);
Status dispatchAutomationWidgetKey(Runtime& runtime, void* app_context, std::uint32_t view_index,
                                   std::uint64_t widget_id, std::string_view key_name);
Status setAutomationCanvasWidgetText(Runtime& runtime, void* app_context, std::uint32_t view_index,
                                     std::uint64_t widget_id, std::string_view text);

enum class CanvasWidgetTextEditKind : std::uint8_t {
  set_selection = 0,
  set_composition = 1,
  commit_composition = 2,
  cancel_composition = 3,
};

struct CanvasWidgetTextEdit {
  CanvasWidgetTextEditKind kind = CanvasWidgetTextEditKind::set_selection;
  std::uint64_t start = 0;  // selection range (byte offsets)
  std::uint64_t end = 0;
  std::string_view text;  // composition text
};

Status editAutomationCanvasWidgetText(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id,
                                      const CanvasWidgetTextEdit& edit);
Status selectAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id);
Status dispatchAutomationCanvasWidgetDrag(Runtime& runtime, void* app_context, std::uint32_t view_index,
                                          std::uint64_t widget_id, std::string_view text);
Status dispatchAutomationCanvasWidgetFileDrop(Runtime& runtime, void* app_context, std::uint32_t view_index,
                                              std::uint64_t widget_id, std::string_view text);
Status dismissAutomationCanvasWidget(Runtime& runtime, void* app_context, std::uint32_t view_index,
                                     std::uint64_t widget_id);

inline constexpr std::string_view kNoProvenanceMessage =
    "the app exposes no widget provenance - it needs the markup interpreter (UiAppFeatures.runtime_markup) running "
    "under automation; compiled-only (release) views report none";

// Asks the application which source produced a widget.
Status dispatchAutomationProvenance(Runtime& runtime, const AppHandle& app, const AutomationProvenanceTarget& target);

}  // namespace teskar
