#pragma once

// Automation commands that act on canvas widgets, the widget operations the
// accessibility actions share with them, and the provenance command.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/automation/automation_commands.hpp"
#include "teskar/base/result.hpp"
#include "teskar/interaction/widget_actions.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/automation_server.hpp"

namespace teskar {

struct Runtime;

// A view's address as the snapshots print it, "@w<window id>/<label>": the
// id in plain decimal digits, the label everything after the first "/" (not
// empty). None for any other text.
struct AutomationViewAddress {
  std::uint64_t window_id = 0;
  std::string_view label;
};
std::optional<AutomationViewAddress> parseAutomationViewAddress(std::string_view text);

// The view a command's label names: the first open GPU-surface view in
// registry order with exactly this label whose window is in the window table
// and open, whatever the window; when none carries it and the label is an
// address (parseAutomationViewAddress), the first such view of that window
// with the address's label. InvalidViewOptions for an empty label,
// ViewLabelTooLarge for one (or an address's) over 64 bytes, ViewNotFound
// when none matches.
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

// The file of the automation directory that answers a provenance request:
// the application's answer when it gives one (it writes the file whole,
// replaceAutomationFile, and sets runtime.provenance_answered while it
// handles the automation_provenance event), else an error line.
inline constexpr std::string_view kProvenanceFileName = "provenance.txt";

// The line "provenance.txt" holds after a failed or unanswered provenance
// request; built in a 1,024-byte buffer (NoSpaceLeft when it does not fit).
Result<std::string_view> provenanceErrorLine(std::string_view view_label, std::uint64_t widget_id,
                                             std::string_view message, std::span<char, 1024> buffer);
// Writes the line as the whole file "provenance.txt" of the automation
// directory; when it cannot, removes the file an earlier request left.
Status publishAutomationProvenanceError(const Server& server, std::string_view view_label, std::uint64_t widget_id,
                                        std::string_view message);

inline constexpr std::uint64_t kAutomationHoldTimerId = 0xFFFFFFFF2E70601Dull;

inline constexpr std::string_view kNoViewProvenanceMessage =
    "no open gpu_surface view with this label - `teskar automate list` names the open views";
inline constexpr std::string_view kNoWidgetAtPointMessage =
    "no widget at the given point (view-local points; the snapshot's bounds= fields name each widget's rectangle)";
inline constexpr std::string_view kNoWidgetWithIdMessage =
    "no widget with this id in the view - ids go stale across rebuilds, re-read the snapshot";
inline constexpr std::string_view kProvenanceHandlerFailedMessage =
    "the app failed to answer - the snapshot's error line names its error";
inline constexpr std::string_view kNoProvenanceMessage =
    "the app exposes no widget provenance - it needs the markup interpreter (UiAppFeatures.runtime_markup) running "
    "under automation; compiled-only (release) views report none";

// Asks the application which source produced a widget.
Status dispatchAutomationProvenance(Runtime& runtime, const AppHandle& app, const AutomationProvenanceTarget& target);

}  // namespace teskar
