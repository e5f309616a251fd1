/*
 * Finds windows, views and child web views by scanning the runtime's slot tables from slot 0 up to
 * the used count. The lookups answer a slot index or an empty optional, and the focus calls build
 * on the window lookup to tell a missing or closed window from an open one. Nothing is cached, so
 * an index has to be looked up again after slots move.
 */
#include "teskar/runtime/view_registry.hpp"

#include "teskar/runtime/runtime.hpp"

namespace teskar {

// Closed windows match too, so a caller that needs an open one checks `open` itself, as focusView
// does.
std::optional<std::uint32_t> findWindowIndex(const Runtime& runtime, std::uint64_t window_id) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].id == window_id) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> findViewIndex(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    const RuntimeView& view = runtime.views[i];
    // A closed record may still carry the label; skipping it lets a later open one be found.
    if (view.open && view.window_id == window_id && view.label == label) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> findWebViewIndex(const Runtime& runtime, std::uint64_t window_id,
                                              std::string_view label) {
  for (std::uint32_t i = 0; i < runtime.web_view_count; ++i) {
    const RuntimeWebView& web_view = runtime.web_views[i];
    if (web_view.open && web_view.window_id == window_id && web_view.label == label) return i;
  }
  return std::nullopt;
}

// The view registry's focus, listing and reload behaviour arrives with the
// view registry; these bodies only answer for windows that do not exist.
Status focusView(Runtime& runtime, std::uint64_t window_id, std::string_view) {
  const auto index = findWindowIndex(runtime, window_id);
  if (!index || !runtime.windows[*index].open) return fail(Error::WindowNotFound);
  return fail(Error::UnsupportedViewFocus);
}

Status focusAdjacentView(Runtime& runtime, std::uint64_t window_id, bool) {
  const auto index = findWindowIndex(runtime, window_id);
  if (!index || !runtime.windows[*index].open) return fail(Error::WindowNotFound);
  return fail(Error::UnsupportedViewFocus);
}

std::size_t listViews(const Runtime&, std::uint64_t, std::span<ViewInfo>) { return 0; }

Status reloadWindows(Runtime& runtime, const AppHandle&) {
  if (!runtime.config.has_web_content) return fail(Error::WebViewLayerNotBuilt);
  return {};
}

}  // namespace teskar
