/*
 * Moves keyboard focus between the entries of a window and lists those entries. Focus is held as
 * flags on the window, the views and the web views; focusView asks the platform first and then
 * rewrites the flags of that window. Stepping to a neighbour and restoring focus both pick an
 * entry from the focusable part of the list and go through focusView. The list order, which is the
 * main web view, then views, then web views, is therefore also the focus order.
 */
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_checks.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/view_tree_walk.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

constexpr std::uint32_t kFocusSearchDepth = 47;

// Sets a view's focused flag and lets the canvas layer redraw a GPU surface
// whose focus changed.
Status setViewFocused(Runtime& runtime, std::uint32_t index, bool focused) {
  RuntimeView& view = runtime.views[index];
  const bool was_focused = view.focused;
  view.focused = focused;
  if (was_focused == focused || view.kind != ViewKind::gpu_surface) return {};
  if (runtime.hooks.view_focus_changed == nullptr) return {};
  // The flag is already updated when the hook runs; the hook gets the previous value as its last
  // argument.
  return runtime.hooks.view_focus_changed(runtime, index, was_focused);
}

// Puts the focus flags of a window on `label` (none when empty).
Status applyFocusFlags(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  if (RuntimeWindow* window = findWindowById(runtime, window_id)) window->main_web_view_focused = label == "main";
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    if (runtime.views[i].window_id != window_id) continue;
    // The test for an empty label makes clearing explicit: no record can match it.
    TRY(setViewFocused(runtime, i, !label.empty() && runtime.views[i].label == label));
  }
  for (std::uint32_t i = 0; i < runtime.web_view_count; ++i) {
    RuntimeWebView& web_view = runtime.web_views[i];
    if (web_view.window_id == window_id) web_view.focused = !label.empty() && web_view.label == label;
  }
  return {};
}

bool isFocusable(const ViewInfo& info) { return isFocusableEntry(info.open, info.visible, info.enabled); }

// The focusable entries of a window's list, in list order.
std::size_t focusableViews(const Runtime& runtime, std::uint64_t window_id, std::span<ViewInfo> out) {
  ViewInfo all[kViewListCapacity];
  const std::size_t count = listViews(runtime, window_id, all);
  std::size_t kept = 0;
  // Stops when the output is full, so the result never exceeds the size of the span.
  for (std::size_t i = 0; i < count && kept < out.size(); ++i) {
    if (isFocusable(all[i])) out[kept++] = all[i];
  }
  return kept;
}

}  // namespace

Status focusView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  if (findOpenWindow(runtime, window_id) == nullptr) return fail(Error::WindowNotFound);
  TRY(checkViewLabel(label));
  if (!viewLabelExists(runtime, window_id, label)) return fail(Error::ViewNotFound);
  // The label is a view of memory the caller owns. It is copied so that the steps after the
  // platform call do not depend on that memory.
  FixedString<kViewLabelBytes> kept;
  TRY(kept.assign(label, Error::ViewLabelTooLarge));
  const PlatformServices& services = runtime.platform.services;
  if (services.focusView == nullptr) return fail(Error::UnsupportedViewFocus);
  // Comes before the flags, so a refusal by the platform leaves the focus as it was recorded.
  TRY(services.focusView(services.context, window_id, kept.view()));
  TRY(applyFocusFlags(runtime, window_id, kept.view()));
  runtime.frame_needed = true;
  return {};
}

// Wraps at both ends. With four entries and the last focused, next gives (3 + 1) % 4 = 0; with the
// first focused, previous gives 3.
Result<ViewInfo> focusAdjacentView(Runtime& runtime, std::uint64_t window_id, FocusDirection direction) {
  if (findOpenWindow(runtime, window_id) == nullptr) return fail(Error::WindowNotFound);
  ViewInfo entries[kViewListCapacity];
  const std::size_t count = focusableViews(runtime, window_id, entries);
  if (count == 0) return fail(Error::UnsupportedViewFocus);
  std::optional<std::size_t> focused;
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].focused) focused = i;
  }
  std::size_t target = 0;
  if (direction == FocusDirection::next) {
    // Without a focused entry, next starts at the first entry.
    target = focused ? (*focused + 1) % count : 0;
  } else {
    // The last entry serves both the step back from the first and the case where nothing is
    // focused.
    target = focused && *focused > 0 ? *focused - 1 : count - 1;
  }
  // Copied because the entries are overwritten by the second listing below.
  FixedString<kViewLabelBytes> label;
  TRY(label.assign(entries[target].label, Error::ViewLabelTooLarge));
  TRY(focusView(runtime, window_id, label.view()));

  // Answer from a fresh listing: records may have changed during the call.
  const std::size_t after = listViews(runtime, window_id, entries);
  for (std::size_t i = 0; i < after; ++i) {
    if (entries[i].label == label.view()) {
      // Changes the returned copy, not the record.
      entries[i].focused = true;
      return entries[i];
    }
  }
  // Reached when the entry is no longer listed after the focus call.
  return fail(Error::ViewNotFound);
}

// Keeps the present focus if its entry can still hold it. A focused view that was hidden or
// disabled is not among the entries, so focus then moves to the first one that is.
Status ensureFocusableViewFocused(Runtime& runtime, std::uint64_t window_id) {
  ViewInfo entries[kViewListCapacity];
  const std::size_t count = focusableViews(runtime, window_id, entries);
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].focused) return {};
  }
  if (count > 0) {
    FixedString<kViewLabelBytes> label;
    if (label.assign(entries[0].label, Error::ViewLabelTooLarge) && focusView(runtime, window_id, label.view())) {
      return {};
    }
  }
  // With no focusable entry, or when focusing the first one fails, the flags are cleared instead
  // of reporting that failure.
  return clearFocusedView(runtime, window_id);
}

// Changes the recorded flags without calling the platform's focusView.
Status clearFocusedView(Runtime& runtime, std::uint64_t window_id) {
  return applyFocusFlags(runtime, window_id, {});
}

// Answers whether the labelled entry or one below it has focus. The record itself is tested first,
// then the visits from walkViewTree.
bool viewTreeHasFocusedDepth(const Runtime& runtime, std::uint64_t window_id, std::string_view label,
                             std::uint32_t depth) {
  if (depth > kFocusSearchDepth) return false;
  const auto focusedRecord = [&](std::string_view name) {
    if (auto view = findViewIndex(runtime, window_id, name); view && runtime.views[*view].focused) return true;
    auto web_view = findWebViewIndex(runtime, window_id, name);
    return web_view && runtime.web_views[*web_view].focused;
  };
  if (focusedRecord(label)) return true;
  ViewTreeVisit visits[kViewTreeVisitCapacity];
  const std::size_t count =
      walkViewTree(runtime, window_id, label, depth, kFocusSearchDepth - 1, ViewTreeRoots::all, visits);
  for (std::size_t i = 0; i < count; ++i) {
    // Visits marked as leave are skipped.
    if (!visits[i].leave && focusedRecord(visits[i].label.view())) return true;
  }
  return false;
}

// Returns the number of entries written. Entries that do not fit are dropped without an error, and
// a missing or closed window gives 0.
std::size_t listViews(const Runtime& runtime, std::uint64_t window_id, std::span<ViewInfo> out) {
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr || !window->open) return 0;
  std::size_t written = 0;
  const auto add = [&](const ViewInfo& info) {
    if (written < out.size()) out[written++] = info;
  };
  // A window without a source has no main web view entry, so its list starts with its views.
  if (window->source.present) {
    ViewInfo main = mainWebViewInfo(*window).viewInfo();
    add(main);
  }
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    const RuntimeView& view = runtime.views[i];
    if (view.open && view.window_id == window_id) add(view.info());
  }
  for (std::uint32_t i = 0; i < runtime.web_view_count; ++i) {
    const RuntimeWebView& web_view = runtime.web_views[i];
    if (web_view.open && web_view.window_id == window_id) add(web_view.info().viewInfo());
  }
  return written;
}

}  // namespace teskar
