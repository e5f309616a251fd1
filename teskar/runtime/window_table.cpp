/*
 * Keeps the runtime's window records packed at the front of a fixed array and in step with the
 * windows the platform shows. Creation validates the options, reserves a record, asks the platform
 * for a window, copies the reported state back and then loads the source, undoing the earlier
 * steps when a later one fails. Closing only marks a record closed; the record goes away when a
 * new window claims its label or id. Removal shifts later records down, so code here looks a
 * window up again by id after a platform call instead of keeping an index or pointer.
 */
#include "teskar/runtime/window_table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/shell_views.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {
namespace {

// Serves as a ceiling: takeFreeWindowId refuses to hand it out, and raiseNextWindowId stops the
// counter there instead of wrapping to 0.
constexpr std::uint64_t kLargestWindowId = std::numeric_limits<std::uint64_t>::max();
constexpr Rect kDefaultWindowFrame{0, 0, 720, 480};

bool hasWindowLabel(const Runtime& runtime, std::string_view label) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].label == label) return true;
  }
  return false;
}

std::optional<std::uint32_t> windowIndexByLabel(const Runtime& runtime, std::string_view label) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].label == label) return i;
  }
  return std::nullopt;
}

// Removes the first window matching, when it is closed.
void dropClosedWindow(Runtime& runtime, std::optional<std::uint32_t> index) {
  // An open window is left in place, so the duplicate checks in createWindowWithSourceMode can
  // still refuse its label or id.
  if (index && !runtime.windows[*index].open) removeWindowAt(runtime, *index);
}

// The next-window-id counter advanced past every id in use. Refuses once
// the counter would have to pass the largest id.
Result<std::uint64_t> takeFreeWindowId(Runtime& runtime) {
  std::uint64_t id = runtime.next_window_id;
  for (std::uint32_t i = 0; i < runtime.window_count;) {
    if (runtime.windows[i].id != id) {
      ++i;
      continue;
    }
    if (id == kLargestWindowId) return fail(Error::WindowLimitReached);
    ++id;
    // The scan restarts because a record already passed may hold the new id. With the counter at 3
    // and ids 4, 3 in the table, 3 is taken, then 4 is found in the first slot, so 5 is returned
    // and the counter becomes 6.
    i = 0;
  }
  // Handing out the largest id would wrap the counter to 0, the value that asks
  // createWindowWithSourceMode to pick an id.
  if (id == kLargestWindowId) return fail(Error::WindowLimitReached);
  runtime.next_window_id = id + 1;
  return id;
}

// NaN and infinities fail in any field, and a width or height of zero or less fails too. Negative
// positions pass.
bool validWindowGeometry(const WindowOptions& options) {
  return std::isfinite(options.x) && std::isfinite(options.y) && std::isfinite(options.width) &&
         std::isfinite(options.height) && options.width > 0 && options.height > 0;
}

// Text comes from the stored record, but geometry comes from the options, because a newly reserved
// record still holds the default frame.
PlatformWindowOptions platformOptions(const RuntimeWindow& window, const WindowOptions& options) {
  PlatformWindowOptions out;
  out.id = window.id;
  out.label = window.label.view();
  out.title = window.title.view();
  out.x = options.x;
  out.y = options.y;
  out.width = options.width;
  out.height = options.height;
  out.min_content_width = options.min_content_width;
  out.min_content_height = options.min_content_height;
  out.resizable = options.resizable;
  out.restore_frame = options.restore_frame;
  out.reserved_flag = options.reserved_flag;
  out.title_bar_style = options.title_bar_style;
  out.show_policy = options.show_policy;
  return out;
}

// Loads the window's source: loadWindowWebView, or loadWebView for window 1.
Status loadWindowSource(Runtime& runtime, std::uint64_t window_id, const WindowSource& source) {
  const PlatformServices& services = runtime.platform.services;
  // The per-window service wins even for window 1; the single-view service knows no window id, so
  // it can serve that window alone.
  if (services.loadWindowWebView != nullptr) return services.loadWindowWebView(services.context, window_id, source);
  if (window_id == 1 && services.loadWebView != nullptr) return services.loadWebView(services.context, source);
  return fail(Error::UnsupportedService);
}

void removeWindowById(Runtime& runtime, std::uint64_t window_id) {
  if (auto index = findWindowIndex(runtime, window_id)) removeWindowAt(runtime, *index);
}

}  // namespace

RuntimeWindow* findWindowById(Runtime& runtime, std::uint64_t window_id) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].id == window_id) return &runtime.windows[i];
  }
  return nullptr;
}

const RuntimeWindow* findWindowById(const Runtime& runtime, std::uint64_t window_id) {
  // Casting const away is sound here because the other overload only reads, and the result becomes
  // const again on return.
  return findWindowById(const_cast<Runtime&>(runtime), window_id);
}

std::optional<std::uint32_t> findWindowIndex(const Runtime& runtime, std::uint64_t window_id) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].id == window_id) return i;
  }
  return std::nullopt;
}

RuntimeWindow* findOpenWindow(Runtime& runtime, std::uint64_t window_id) {
  RuntimeWindow* window = findWindowById(runtime, window_id);
  return window != nullptr && window->open ? window : nullptr;
}

// Moves the counter past an id chosen by the caller and never lowers it. With the counter at 3, id
// 7 raises it to 8, and a later id 2 leaves it at 8.
void raiseNextWindowId(Runtime& runtime, std::uint64_t id) {
  const std::uint64_t after = id == kLargestWindowId ? kLargestWindowId : id + 1;
  if (after > runtime.next_window_id) runtime.next_window_id = after;
}

// Fills the slot just past the last counted record. Callers must rule out duplicate ids and labels
// first, since only capacity and an empty label are checked here.
Result<std::uint32_t> reserveWindow(Runtime& runtime, std::uint64_t id, std::string_view label,
                                    std::string_view title, const WindowSource* source, bool follows_app_source) {
  if (runtime.window_count >= kWindowCapacity) return fail(Error::WindowLimitReached);
  if (label.empty()) return fail(Error::InvalidWindowOptions);
  const std::uint32_t index = runtime.window_count;
  // Starts from a fresh record because a removal can leave an old copy in this slot.
  RuntimeWindow& window = *new (&runtime.windows[index]) RuntimeWindow();
  TRY(window.label.assign(label, Error::NoSpaceLeft));
  TRY(window.title.assign(title, Error::NoSpaceLeft));
  window.id = id;
  window.open = true;
  window.focused = runtime.window_count == 0;
  window.x = kDefaultWindowFrame.x;
  window.y = kDefaultWindowFrame.y;
  window.width = kDefaultWindowFrame.width;
  window.height = kDefaultWindowFrame.height;
  window.scale = 1;
  window.source.clear();
  if (source != nullptr) TRY(window.source.assign(*source));
  window.has_main_web_view_parent = false;
  window.main_web_view_zoom = 1.0;
  window.main_web_view_frame = kDefaultWindowFrame;
  window.main_web_view_layer = 0;
  window.main_web_view_frame_explicit = false;
  window.main_web_view_focused = window.focused;
  window.follows_app_source = follows_app_source;
  // This counter is separate from window ids, so a window recreated under an old id still gets a
  // new object id.
  window.object_id = runtime.next_object_id++;
  // Counting the slot comes after everything that can fail, so an early return leaves the
  // half-filled record outside the table.
  runtime.window_count = index + 1;
  raiseNextWindowId(runtime, id);
  return index;
}

Result<WindowStateRecord> createWindowWithSourceMode(Runtime& runtime, const WindowOptions& options,
                                                     bool follows_app_source, bool source_optional) {
  // The window's own source comes first, then the runtime default; having neither is an error
  // unless source_optional is set.
  std::optional<WindowSource> source = options.source;
  if (!source && runtime.default_source.present) source = runtime.default_source.view();
  if (!source && !source_optional) return fail(Error::MissingWindowSource);
  if (options.label.empty()) return fail(Error::InvalidWindowOptions);

  dropClosedWindow(runtime, windowIndexByLabel(runtime, options.label));
  std::uint64_t id = options.id;
  if (id != 0) {
    // The index is looked up only now, because dropping a record by label may have shifted the
    // others.
    dropClosedWindow(runtime, findWindowIndex(runtime, id));
  } else {
    id = TRY(takeFreeWindowId(runtime));
  }
  if (!validWindowGeometry(options)) return fail(Error::InvalidWindowOptions);
  if (findWindowIndex(runtime, id)) return fail(Error::DuplicateWindowId);
  if (hasWindowLabel(runtime, options.label)) return fail(Error::DuplicateWindowLabel);

  const std::uint32_t index =
      TRY(reserveWindow(runtime, id, options.label, options.title, source ? &*source : nullptr, follows_app_source));
  const bool has_source = runtime.windows[index].source.present;
  if (has_source && !runtime.config.has_web_content) {
    removeWindowAt(runtime, index);
    return fail(Error::WebViewLayerNotBuilt);
  }
  const PlatformServices& services = runtime.platform.services;
  if (services.createWindow == nullptr) {
    removeWindowAt(runtime, index);
    return fail(Error::UnsupportedService);
  }
  auto created = services.createWindow(services.context, platformOptions(runtime.windows[index], options));
  if (!created) {
    // Removes by id, not by the earlier index, in case the table changed during the platform call.
    removeWindowById(runtime, id);
    return fail(created.error());
  }

  RuntimeWindow* window = findWindowById(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  window->x = created->x;
  window->y = created->y;
  window->setContentSize(created->width, created->height);
  window->scale = created->scale;
  window->open = created->open;
  window->focused = created->focused;
  // Keeps at most one window focused when the new one takes focus; otherwise the others keep their
  // state.
  if (created->focused) {
    for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
      if (runtime.windows[i].id != id) runtime.windows[i].focused = false;
    }
  }

  if (window->source.present) {
    // The source is read from the record, which does not move during the
    // platform call.
    const Status loaded = loadWindowSource(runtime, id, window->source.view());
    if (!loaded) {
      // The platform window already exists, so it is closed before its record goes. The result is
      // ignored because the caller needs the load error.
      if (services.closeWindow != nullptr) (void)services.closeWindow(services.context, id);
      removeWindowById(runtime, id);
      return fail(loaded.error());
    }
  }
  runtime.frame_needed = true;
  window = findWindowById(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  return window->state();
}

void removeWindowAt(Runtime& runtime, std::uint32_t index) {
  if (index >= runtime.window_count) return;
  // Must run before the shift, which overwrites this slot and its id.
  removeShellRecord(runtime, runtime.windows[index].id);
  // Preserves order: removing index 1 of 4 moves records 2 and 3 to 1 and 2. Indices and pointers
  // at or past the removed slot no longer name the same window.
  for (std::uint32_t i = index + 1; i < runtime.window_count; ++i) runtime.windows[i - 1] = runtime.windows[i];
  --runtime.window_count;
}

// Gives the window's area in its own coordinates, less the insets if the last main surface belongs
// to it. An unknown id yields an empty rectangle.
Rect shellBoundsForWindow(const Runtime& runtime, std::uint64_t window_id) {
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr) return {};
  const float w = std::max(window->width, 0.0f);
  const float h = std::max(window->height, 0.0f);
  const PlatformSurface& surface = runtime.last_main_surface;
  if (surface.surface_id != window_id) return {0, 0, w, h};
  // Safe area and keyboard insets overlap, so each edge takes the larger, not the sum. A 400 by
  // 800 window with a top inset of 50, a bottom safe area of 34 and a keyboard of 300 gives {0,
  // 50, 400, 450}.
  const float left = std::max(surface.safe_area_left, surface.keyboard_left);
  const float top = std::max(surface.safe_area_top, surface.keyboard_top);
  const float right = std::max(surface.safe_area_right, surface.keyboard_right);
  const float bottom = std::max(surface.safe_area_bottom, surface.keyboard_bottom);
  return {std::min(left, w), std::min(top, h), std::max(w - left - right, 0.0f), std::max(h - top - bottom, 0.0f)};
}

Status closeWindow(Runtime& runtime, std::uint64_t window_id) {
  // A closed window keeps its record but has nothing on screen to close.
  RuntimeWindow* window = findOpenWindow(runtime, window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  const bool was_open = window->open;
  const bool was_focused = window->focused;
  // Marked closed before the platform call, so a nested closeWindow for the same id during it gets
  // WindowNotFound.
  window->open = false;
  window->focused = false;
  const PlatformServices& services = runtime.platform.services;
  const Status closed = services.closeWindow != nullptr ? services.closeWindow(services.context, window_id)
                                                        : Status(fail(Error::UnsupportedService));
  window = findWindowById(runtime, window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  // A missing close service also lands here, and the window gets its former state back.
  if (!closed) {
    window->open = was_open;
    window->focused = was_focused;
    return closed;
  }
  // What the platform reported of the window while it closed it (still the
  // key window, say) does not make the closed window open or focused.
  window->open = false;
  window->focused = false;
  // Views go only after the close has succeeded, so a failed close leaves them in place.
  removeWindowRuntimeViews(runtime, window_id);
  runtime.frame_needed = true;
  return {};
}

}  // namespace teskar
