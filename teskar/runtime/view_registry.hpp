#pragma once

// The view registry: a window's labelled native views (32 slots), its child
// web views (16 slots) and its own main web view ("main"). Views are found
// by window id and label; labels are unique within a window across views and
// web views. Frames are stored relative to the parent view; child web views
// are placed on the platform in window coordinates.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/runtime_window.hpp"
#include "teskar/runtime/view_info.hpp"
#include "teskar/widgets/model/widget_targets.hpp"  // FocusDirection

namespace teskar {

struct Runtime;
struct RuntimeWindow;
struct RuntimeView;
struct RuntimeWebView;

// Deepest parent chain a geometry walk follows.
inline constexpr std::uint32_t kViewChainDepthLimit = 48;
// Every entry a window can list: its main web view, 32 views, 16 web views.
inline constexpr std::size_t kViewListCapacity = 49;

// ---------------------------------------------------------------- look-ups
// Slot indexes stay valid only until the next table change or platform call.

// First window with the id.
std::optional<std::uint32_t> findWindowIndex(const Runtime& runtime, std::uint64_t window_id);
// First open view / child web view of the window with exactly this label.
std::optional<std::uint32_t> findViewIndex(const Runtime& runtime, std::uint64_t window_id, std::string_view label);
// Whether the slot holds a view (open or not) of kind gpu_surface; false past
// the used slots.
bool isGpuSurface(const Runtime& runtime, std::uint32_t view_index);
std::optional<std::uint32_t> findWebViewIndex(const Runtime& runtime, std::uint64_t window_id,
                                              std::string_view label);

// True for "main" in a window of the table (open or not) and for the label
// of an open view or web view of the window.
bool viewLabelExists(const Runtime& runtime, std::uint64_t window_id, std::string_view label);

// ---------------------------------------------------------------- creation

// Validates the options, creates the view on the platform and records it.
// Kind webview makes a child web view placed in window coordinates.
Result<ViewInfo> createView(Runtime& runtime, const ViewOptions& options);

// A child web view's address: its origin (scheme "://" host) must be in the
// allowed-origins list or the list must hold "*"; "about:" addresses count
// as the origin "about://local".
Status validateWebViewUrl(const Runtime& runtime, std::string_view url);

// Writes the next web-view slot; NoSpaceLeft (count unchanged) when a text
// does not fit. The caller makes sure a slot is free.
Status reserveWebView(Runtime& runtime, std::uint64_t id, std::uint64_t window_id, std::string_view label,
                      std::optional<std::string_view> parent, std::string_view url, Rect requested_frame,
                      Rect applied_frame, std::int32_t layer, bool transparent, bool bridge);

// ---------------------------------------------------------------- updates and geometry

// Applies the given members on the platform first, then stores them.
Result<ViewInfo> updateView(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                            const ViewUpdate& update);

// A label's frame in window coordinates, following the parent chain from
// `depth` (callers pass 0); past depth 48, or when the summed origin
// overflows, the chain is InvalidViewOptions.
Result<Rect> absoluteViewFrame(const Runtime& runtime, std::uint64_t window_id, std::string_view label,
                               std::uint32_t depth = 0);

// `frame` moved by the window origin of `parent` when one is given;
// InvalidWebViewOptions when that origin overflows.
Result<Rect> platformFrameForView(const Runtime& runtime, std::uint64_t window_id,
                                  std::optional<std::string_view> parent, Rect frame);

// Places every child web view below `label` again from its requested frame,
// parents before their children. The walk visits each record once and goes
// no deeper than 47 levels below `depth` 0. A web view whose place would
// overflow stays where it is and ends the walk with InvalidWebViewOptions.
Status relayoutDescendantWebViewBackendsDepth(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                              std::uint32_t depth = 0);

// ---------------------------------------------------------------- removal

// Closes a view or child web view with everything placed inside it, on the
// platform and in the tables, and keeps the window's focus on something
// usable. "main" cannot be closed.
Status closeView(Runtime& runtime, std::uint64_t window_id, std::string_view label);

// Closes on the platform every child web view below `label`, deepest first;
// views themselves are not closed here.
Status closeDescendantWebViewBackendsDepth(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                           std::uint32_t depth = 0);

// Drop from the tables the views (and everything inside them), or the web
// views (likewise), placed directly below `label`; no platform call.
void removeDescendantViewsForParent(Runtime& runtime, std::uint64_t window_id, std::string_view label);
void removeDescendantWebViewsForParent(Runtime& runtime, std::uint64_t window_id, std::string_view label);

// Remove one slot; later slots move down. An index past the count does
// nothing.
void removeViewAt(Runtime& runtime, std::uint32_t index);
void removeWebViewAt(Runtime& runtime, std::uint32_t index);

// ---------------------------------------------------------------- focus and listing

Status focusView(Runtime& runtime, std::uint64_t window_id, std::string_view label);
Result<ViewInfo> focusAdjacentView(Runtime& runtime, std::uint64_t window_id, FocusDirection direction);
// Focuses the first focusable entry unless one already holds focus; clears
// the window's focus when none can take it.
Status ensureFocusableViewFocused(Runtime& runtime, std::uint64_t window_id);
Status clearFocusedView(Runtime& runtime, std::uint64_t window_id);
// True when the labelled view or web view, or anything below it, holds
// focus.
bool viewTreeHasFocusedDepth(const Runtime& runtime, std::uint64_t window_id, std::string_view label,
                             std::uint32_t depth = 0);

// The window's main web view (when it has web content), its open views and
// its open web views, in that order; 0 for a missing or closed window.
std::size_t listViews(const Runtime& runtime, std::uint64_t window_id, std::span<ViewInfo> out);

WebViewInfo mainWebViewInfo(const RuntimeWindow& window);

// The windows a reload did not load, in table order.
struct UnreloadedWindows {
  std::uint64_t ids[kWindowCapacity] = {};
  std::uint32_t count = 0;
};

// Takes the application's content source again and loads every open window
// anew: one that follows the application's source (or has none of its own)
// shows that source, the others their own. Closed windows are left alone. A
// window the platform refuses keeps what it showed and the others are still
// loaded; the first refusal is answered and every refused window is noted
// in `unreloaded`.
Status reloadWindows(Runtime& runtime, const AppHandle& app, UnreloadedWindows* unreloaded = nullptr);

}  // namespace teskar
