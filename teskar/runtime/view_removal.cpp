/*
 * Closes a view or child web view together with everything placed inside it, first on the platform
 * and then in the runtime's tables. closeView checks the request and picks the native or the
 * web-view path; both paths close the web views below the target, then the target, and only
 * afterwards drop the records. The tables are dense arrays, so a removal shifts later slots down
 * and makes earlier indexes stale. For that reason the code carries labels between steps and looks
 * the index up again just before each removal.
 */
#include <cstring>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_checks.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/view_tree_walk.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

// Deepest level the platform-closing walk expands. A call that starts at depth 48 or more does
// nothing and succeeds.
constexpr std::uint32_t kDescendantExpandDepth = 47;

// Prefers an open record and falls back to a closed one. With a closed "a" in slot 0 and an open
// "a" in slot 2 the answer is 2; once that is removed, the next call answers 0.
std::optional<std::uint32_t> viewIndexAnyState(const Runtime& runtime, std::uint64_t window_id,
                                               std::string_view label) {
  if (auto open = findViewIndex(runtime, window_id, label)) return open;
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    if (runtime.views[i].window_id == window_id && runtime.views[i].label == label) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> webViewIndexAnyState(const Runtime& runtime, std::uint64_t window_id,
                                                  std::string_view label) {
  if (auto open = findWebViewIndex(runtime, window_id, label)) return open;
  for (std::uint32_t i = 0; i < runtime.web_view_count; ++i) {
    if (runtime.web_views[i].window_id == window_id && runtime.web_views[i].label == label) return i;
  }
  return std::nullopt;
}

// Removes every record the walk from `label` reaches. Labels are copied out
// first, so removals in between cannot disturb the walk.
void removeReached(Runtime& runtime, std::uint64_t window_id, std::string_view label, ViewTreeRoots roots) {
  ViewTreeVisit visits[kViewTreeVisitCapacity];
  const std::size_t count =
      walkViewTree(runtime, window_id, label, 0, kViewTreeUnlimitedDepth, roots, visits);
  for (std::size_t i = 0; i < count; ++i) {
    const ViewTreeVisit& visit = visits[i];
    // The walk can list a record on entering and again on leaving it; acting on the entry alone
    // avoids a second removal, which could hit another record with the same label.
    if (visit.leave) continue;
    if (visit.web_view) {
      if (auto index = webViewIndexAnyState(runtime, window_id, visit.label.view())) removeWebViewAt(runtime, *index);
    } else {
      if (auto index = viewIndexAnyState(runtime, window_id, visit.label.view())) removeViewAt(runtime, *index);
    }
  }
}

// Closes the native object of a view: closeView, else closeWebView.
Status closePlatformView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const PlatformServices& services = runtime.platform.services;
  // The services are tried in order of preference, and the fallback depends on whether closeView
  // is provided, not on whether it succeeds: a refusal from closeView is returned as it is.
  if (services.closeView != nullptr) return services.closeView(services.context, window_id, label);
  if (services.closeWebView != nullptr) return services.closeWebView(services.context, window_id, label);
  return fail(Error::UnsupportedService);
}

Status closePlatformWebView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const PlatformServices& services = runtime.platform.services;
  if (services.closeWebView == nullptr) return fail(Error::UnsupportedService);
  return services.closeWebView(services.context, window_id, label);
}

// Closes a child web view and everything placed inside it: the web views
// below it first (deepest first), then itself; native views inside it go
// with it on the platform. Only then are the records removed, so a refusal
// leaves the tables as they were.
Status closeChildWebView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  TRY(closeDescendantWebViewBackendsDepth(runtime, window_id, label));
  TRY(closePlatformWebView(runtime, window_id, label));
  removeDescendantViewsForParent(runtime, window_id, label);
  removeDescendantWebViewsForParent(runtime, window_id, label);
  // The removals above may have moved this record to a lower slot, so its index is taken only now.
  if (auto index = findWebViewIndex(runtime, window_id, label)) removeWebViewAt(runtime, *index);
  return {};
}

// Follows the same order as closeChildWebView. The descendants' records go before the view's own,
// while the walk can still start from its label.
Status closeNativeView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  TRY(closeDescendantWebViewBackendsDepth(runtime, window_id, label));
  TRY(closePlatformView(runtime, window_id, label));
  removeDescendantViewsForParent(runtime, window_id, label);
  removeDescendantWebViewsForParent(runtime, window_id, label);
  if (auto index = findViewIndex(runtime, window_id, label)) removeViewAt(runtime, *index);
  return {};
}

}  // namespace

Status closeView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr || !window->open) return fail(Error::WindowNotFound);
  TRY(checkViewLabel(label));
  if (label == "main") return fail(Error::InvalidViewOptions);
  // Web views are looked up first, and the result also chooses the closing path below.
  const bool is_web_view = findWebViewIndex(runtime, window_id, label).has_value();
  if (!is_web_view && !findViewIndex(runtime, window_id, label)) return fail(Error::ViewNotFound);

  // The label is copied: it may point into a record that moves below.
  FixedString<kViewLabelBytes> kept;
  TRY(kept.assign(label, Error::ViewLabelTooLarge));
  // Has to be asked before closing: afterwards the records that would show focus inside the tree
  // are gone.
  const bool held_focus = viewTreeHasFocusedDepth(runtime, window_id, kept.view());
  if (is_web_view) {
    TRY(closeChildWebView(runtime, window_id, kept.view()));
  } else {
    TRY(closeNativeView(runtime, window_id, kept.view()));
  }
  // The view is already closed by now, so a failure to place focus is dropped instead of being
  // reported as a failed close.
  if (held_focus) (void)ensureFocusableViewFocused(runtime, window_id);
  runtime.frame_needed = true;
  return {};
}

Status closeDescendantWebViewBackendsDepth(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                           std::uint32_t depth) {
  if (depth > kDescendantExpandDepth) return {};
  ViewTreeVisit visits[kViewTreeVisitCapacity];
  const std::size_t count =
      walkViewTree(runtime, window_id, label, depth, kDescendantExpandDepth, ViewTreeRoots::all, visits);
  // A web view is left after everything below it: deepest first.
  for (std::size_t i = 0; i < count; ++i) {
    // The first refusal ends the loop, so web views later in the order are not asked to close.
    if (visits[i].web_view && visits[i].leave) TRY(closePlatformWebView(runtime, window_id, visits[i].label.view()));
  }
  return {};
}

void removeDescendantViewsForParent(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  removeReached(runtime, window_id, label, ViewTreeRoots::views);
}

void removeDescendantWebViewsForParent(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  removeReached(runtime, window_id, label, ViewTreeRoots::web_views);
}

// Closes the gap by moving each later slot down one: with three views and index 0, slot 1 goes to
// 0, slot 2 to 1, and the count becomes 2. The check on entry also keeps the count from wrapping
// below 0 in an empty table.
void removeViewAt(Runtime& runtime, std::uint32_t index) {
  if (index >= runtime.view_count) return;
  for (std::uint32_t i = index + 1; i < runtime.view_count; ++i) {
    std::memcpy(&runtime.views[i - 1], &runtime.views[i], sizeof(RuntimeView));  // every byte, padding too
    // A byte copy alone would leave the canvas's slices referring to the old slot. This must run
    // before the next turn, which overwrites slot i, the source it is given.
    rebaseViewCanvasSlices(runtime.views[i - 1].canvas, runtime.views[i].canvas);
    // The pending flags live in arrays beside the views, indexed by slot, so they have to move
    // along or they would apply to the wrong view.
    runtime.refresh_pending[i - 1] = runtime.refresh_pending[i];
    runtime.accessibility_pending[i - 1] = runtime.accessibility_pending[i];
  }
  --runtime.view_count;
}

// Plain assignment is enough to move these records; they have no per-slot flags to carry along
// here.
void removeWebViewAt(Runtime& runtime, std::uint32_t index) {
  if (index >= runtime.web_view_count) return;
  for (std::uint32_t i = index + 1; i < runtime.web_view_count; ++i) runtime.web_views[i - 1] = runtime.web_views[i];
  --runtime.web_view_count;
}

}  // namespace teskar
