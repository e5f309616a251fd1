/*
 * Applies partial updates to native views, child web views and a window's main web view, and works
 * out where a view lies in its window. updateView checks the request, picks the target and hands
 * over to one helper per kind; a helper asks the platform first and changes the record once that
 * call succeeds. Native records keep frames relative to their parent, while web views keep both
 * the requested frame and the applied one in window coordinates. After a move, the relayout
 * therefore computes the applied frame again for the web views below, and it must run after the
 * new frame is stored.
 */
#include <cmath>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_checks.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/view_tree_walk.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

// Descendant relayouts expand records down to this depth.
constexpr std::uint32_t kDescendantExpandDepth = 47;

enum class UpdateTarget : std::uint8_t { main_web_view, web_view, view };

// Runs before any platform call, so a refusal here changes nothing. Values count only when their
// has_ flag is set; a window that exists but is not open is reported like an unknown one.
Status checkUpdate(const Runtime& runtime, std::uint64_t window_id, std::string_view label,
                   const ViewUpdate& update) {
  const RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr || !window->open) return fail(Error::WindowNotFound);
  TRY(checkViewLabel(label));
  // Applies to all targets. Web views face a second, stricter check later: a zero-width frame
  // passes here but is refused for them.
  if (update.has_frame && !isPlaceableViewFrame(update.frame)) return fail(Error::InvalidViewOptions);
  TRY(checkViewTexts(update.has_role ? update.role : std::string_view(),
                     update.has_accessibility_label ? update.accessibility_label : std::string_view(),
                     update.has_text ? update.text : std::string_view()));
  if (update.has_command && !isValidViewCommand(update.command)) return fail(Error::InvalidCommand);
  return {};
}

Result<UpdateTarget> findUpdateTarget(const Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                      const ViewUpdate& update) {
  // The main web view is known by its label alone and is kept in the window record, so it is
  // matched before the tables are searched.
  if (label == "main") return UpdateTarget::main_web_view;
  if (findWebViewIndex(runtime, window_id, label)) return UpdateTarget::web_view;
  // With both kinds of web view ruled out, no target is left that could take a url. An unknown
  // label with a url thus gives InvalidViewOptions, not ViewNotFound.
  if (update.has_url) return fail(Error::InvalidViewOptions);
  if (findViewIndex(runtime, window_id, label)) return UpdateTarget::view;
  return fail(Error::ViewNotFound);
}

// Members that only native views have.
bool hasNativeOnlyMembers(const ViewUpdate& update) {
  return update.has_visible || update.has_enabled || update.has_role || update.has_accessibility_label ||
         update.has_text || update.has_command;
}

// A child web view's frame moved by its parent's window origin; a place
// that overflows is refused before the platform hears of it.
Result<Rect> placeBelow(Rect frame, Rect origin) {
  // Only the origin's x and y matter: {10, 10, 200, 100} below an origin at 105, 55 becomes {115,
  // 65, 200, 100}.
  const Rect placed{frame.x + origin.x, frame.y + origin.y, frame.width, frame.height};
  if (!std::isfinite(placed.x) || !std::isfinite(placed.y)) return fail(Error::InvalidWebViewOptions);
  return placed;
}

void markUpdated(Runtime& runtime, const ViewUpdate& update) {
  runtime.frame_needed = true;
  if (update.has_frame) addDirtyRect(runtime, update.frame);
}

// Members without their flag keep the stored value, so an update that carries only a text leaves
// frame and layer alone.
void storeNativeMembers(RuntimeView& view, const ViewUpdate& update) {
  if (update.has_frame) view.frame = update.frame;
  if (update.has_layer) view.layer = update.layer;
  if (update.has_visible) view.visible = update.visible;
  if (update.has_enabled) view.enabled = update.enabled;
  // Lengths were checked before the platform call.
  if (update.has_role) (void)view.role.assign(update.role, Error::NoSpaceLeft);
  if (update.has_accessibility_label) {
    (void)view.accessibility_label.assign(update.accessibility_label, Error::NoSpaceLeft);
  }
  if (update.has_text) (void)view.text.assign(update.text, Error::NoSpaceLeft);
  if (update.has_command) (void)view.command.assign(update.command, Error::NoSpaceLeft);
}

// The platform goes first: if it refuses, the record still holds the old values. The record is
// looked up anew after each step that calls out, so no index is carried across such a call.
Result<ViewInfo> updateNativeView(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                  const ViewUpdate& update) {
  const PlatformServices& services = runtime.platform.services;
  if (services.updateView == nullptr) return fail(Error::UnsupportedViewKind);
  TRY(services.updateView(services.context, window_id, label, update));
  auto index = findViewIndex(runtime, window_id, label);
  if (!index) return fail(Error::ViewNotFound);
  // Must come before the relayout, which reads this record's frame again through
  // absoluteViewFrame.
  storeNativeMembers(runtime.views[*index], update);
  if (update.has_frame) TRY(relayoutDescendantWebViewBackendsDepth(runtime, window_id, label));
  markUpdated(runtime, update);

  index = findViewIndex(runtime, window_id, label);
  if (!index) return fail(Error::ViewNotFound);
  const RuntimeView& view = runtime.views[*index];
  // An update that hides or disables the focused view would leave focus on an entry that cannot
  // hold it, so focus is settled before the result is built.
  if (view.focused && !isFocusableEntry(view.open, view.visible, view.enabled)) {
    TRY(ensureFocusableViewFocused(runtime, window_id));
    index = findViewIndex(runtime, window_id, label);
    if (!index) return fail(Error::ViewNotFound);
  }
  // Read from the table at the end, so the answer reflects a focus change made just above.
  return runtime.views[*index].info();
}

// Turns a missing record into an error that callers can pass on with TRY, which they do after each
// platform call.
Result<std::uint32_t> webViewIndex(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const auto index = findWebViewIndex(runtime, window_id, label);
  if (!index) return fail(Error::WebViewNotFound);
  return *index;
}

// `frame` is relative to the parent, if there is one. The platform gets the window position
// instead, and the record keeps both.
Status moveChildWebView(Runtime& runtime, std::uint64_t window_id, std::string_view label, Rect frame) {
  if (!isPlaceableWebViewFrame(frame)) return fail(Error::InvalidWebViewOptions);
  std::uint32_t index = TRY(webViewIndex(runtime, window_id, label));
  const RuntimeWebView& web_view = runtime.web_views[index];
  // Views the label inside the record, so it is used up before the platform call and the new
  // lookup.
  const std::optional<std::string_view> parent =
      web_view.has_parent ? std::optional<std::string_view>(web_view.parent.view()) : std::nullopt;
  const Rect applied = TRY(platformFrameForView(runtime, window_id, parent, frame));
  const PlatformServices& services = runtime.platform.services;
  if (services.setWebViewFrame == nullptr) return fail(Error::UnsupportedService);
  TRY(services.setWebViewFrame(services.context, window_id, label, applied));
  index = TRY(webViewIndex(runtime, window_id, label));
  // Kept relative so that a later move of the parent can start from it again; adding to the
  // applied frame would count the old origin twice.
  runtime.web_views[index].requested_frame = frame;
  runtime.web_views[index].applied_frame = applied;
  // Web views nested in this one take its applied frame as their origin, so that has to be stored
  // by now.
  return relayoutDescendantWebViewBackendsDepth(runtime, window_id, label);
}

// Frame, layer and url are applied in this order, each stored as soon as the platform accepts it.
// An error in a later step returns with the earlier ones already in effect.
Result<ViewInfo> updateChildWebView(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                    const ViewUpdate& update) {
  const PlatformServices& services = runtime.platform.services;
  if (update.has_frame) TRY(moveChildWebView(runtime, window_id, label, update.frame));
  if (update.has_layer) {
    if (services.setWebViewLayer == nullptr) return fail(Error::UnsupportedService);
    TRY(services.setWebViewLayer(services.context, window_id, label, update.layer));
    runtime.web_views[TRY(webViewIndex(runtime, window_id, label))].layer = update.layer;
  }
  if (update.has_url) {
    // Checked before the platform is asked to navigate, so a refused url never reaches it and the
    // record keeps the old one.
    TRY(validateWebViewUrl(runtime, update.url));
    if (services.navigateWebView == nullptr) return fail(Error::UnsupportedService);
    TRY(services.navigateWebView(services.context, window_id, label, update.url));
    (void)runtime.web_views[TRY(webViewIndex(runtime, window_id, label))].url.assign(update.url,
                                                                                       Error::NoSpaceLeft);
  }
  markUpdated(runtime, update);
  return runtime.web_views[TRY(webViewIndex(runtime, window_id, label))].info().viewInfo();
}

// This web view has no entry in the web view table; its frame and layer live in the window record.
// The window pointer is fetched again after platform calls and the relayout.
Result<ViewInfo> updateMainWebView(Runtime& runtime, std::uint64_t window_id, const ViewUpdate& update) {
  RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  if (update.has_url) return fail(Error::InvalidViewOptions);
  const PlatformServices& services = runtime.platform.services;
  // Without a source the platform is not called for the main web view itself; the new values are
  // still stored.
  const bool has_content = window->source.present;
  if (update.has_frame) {
    if (!isPlaceableWebViewFrame(update.frame)) return fail(Error::InvalidWebViewOptions);
    if (has_content) {
      if (services.setWebViewFrame == nullptr) return fail(Error::UnsupportedService);
      TRY(services.setWebViewFrame(services.context, window_id, "main", update.frame));
    }
    window = findWindowById(runtime, window_id);
    if (window == nullptr) return fail(Error::WindowNotFound);
    window->main_web_view_frame = update.frame;
    // From here on absoluteViewFrame uses the stored frame for "main" instead of the full window
    // size.
    window->main_web_view_frame_explicit = true;
    TRY(relayoutDescendantWebViewBackendsDepth(runtime, window_id, "main"));
  }
  if (update.has_layer) {
    if (has_content) {
      if (services.setWebViewLayer == nullptr) return fail(Error::UnsupportedService);
      TRY(services.setWebViewLayer(services.context, window_id, "main", update.layer));
    }
    window = findWindowById(runtime, window_id);
    if (window == nullptr) return fail(Error::WindowNotFound);
    window->main_web_view_layer = update.layer;
  }
  markUpdated(runtime, update);
  window = findWindowById(runtime, window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  return mainWebViewInfo(*window).viewInfo();
}

}  // namespace

Result<ViewInfo> updateView(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                            const ViewUpdate& update) {
  TRY(checkUpdate(runtime, window_id, label, update));
  const UpdateTarget target = TRY(findUpdateTarget(runtime, window_id, label, update));
  // Decided before any helper runs, so a mixed update, such as frame plus text on a web view, is
  // refused whole.
  if (target != UpdateTarget::view && hasNativeOnlyMembers(update)) return fail(Error::InvalidViewOptions);
  switch (target) {
    case UpdateTarget::main_web_view:
      return updateMainWebView(runtime, window_id, update);
    case UpdateTarget::web_view:
      return updateChildWebView(runtime, window_id, label, update);
    case UpdateTarget::view:
      break;
  }
  return updateNativeView(runtime, window_id, label, update);
}

// Climbs from `label` to the top of its chain and adds up the offsets, keeping the size of the
// first frame. A view {5, 5, 200, 40} inside a parent at 200, 80 gives {205, 85, 200, 40}.
Result<Rect> absoluteViewFrame(const Runtime& runtime, std::uint64_t window_id, std::string_view label,
                               std::uint32_t depth) {
  float x = 0;
  float y = 0;
  std::optional<Rect> own;
  for (std::string_view current = label;; ++depth) {
    // Ends the loop when parents point at each other; `depth` grows by one for each step up.
    if (depth > kViewChainDepthLimit) return fail(Error::InvalidViewOptions);
    Rect frame;
    std::optional<std::string_view> parent;
    if (current == "main") {
      const RuntimeWindow* window = findWindowById(runtime, window_id);
      if (window == nullptr) return fail(Error::WindowNotFound);
      frame = window->main_web_view_frame_explicit ? window->main_web_view_frame
                                                   : Rect{0, 0, window->width, window->height};
    } else if (const auto view = findViewIndex(runtime, window_id, current)) {
      const RuntimeView& record = runtime.views[*view];
      frame = record.frame;
      if (record.has_parent) parent = record.parent.view();
    } else if (const auto web_view = findWebViewIndex(runtime, window_id, current)) {
      // Already in window coordinates, so the climb stops here: `parent` stays empty even if the
      // web view has one.
      frame = runtime.web_views[*web_view].applied_frame;
    } else {
      return fail(Error::ViewNotFound);
    }
    // Set on the first pass only; later passes add to the offset but not to the size.
    if (!own) own = frame;
    x += frame.x;
    y += frame.y;
    // Offsets summed along a chain can overflow: such a place does not exist.
    if (!std::isfinite(x) || !std::isfinite(y)) return fail(Error::InvalidViewOptions);
    if (!parent) return Rect{x, y, own->width, own->height};
    current = *parent;
  }
}

Result<Rect> platformFrameForView(const Runtime& runtime, std::uint64_t window_id,
                                  std::optional<std::string_view> parent, Rect frame) {
  // Without a parent the frame is already relative to the window.
  if (!parent) return frame;
  const Rect origin = TRY(absoluteViewFrame(runtime, window_id, *parent));
  return placeBelow(frame, origin);
}

// Places each web view below `label` again, through native views and web views alike. It stops at
// the first error, and web views placed before that keep their new frames.
Status relayoutDescendantWebViewBackendsDepth(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                              std::uint32_t depth) {
  if (depth > kDescendantExpandDepth) return {};
  ViewTreeVisit visits[kViewTreeVisitCapacity];
  const std::size_t count =
      walkViewTree(runtime, window_id, label, depth, kDescendantExpandDepth, ViewTreeRoots::all, visits);
  const PlatformServices& services = runtime.platform.services;
  // Parents come before their children, so each parent is placed already.
  for (std::size_t i = 0; i < count; ++i) {
    const ViewTreeVisit& visit = visits[i];
    // Leave visits would place a web view twice. Native views are passed over because only web
    // views are given window coordinates here.
    if (!visit.web_view || visit.leave) continue;
    const auto index = findWebViewIndex(runtime, window_id, visit.label.view());
    if (!index) continue;
    const RuntimeWebView& web_view = runtime.web_views[*index];
    const Rect origin = TRY(absoluteViewFrame(runtime, window_id, web_view.parent.view()));
    // Starts from the requested frame, so running the relayout again without a move gives the same
    // place.
    const Rect applied = TRY(placeBelow(web_view.requested_frame, origin));
    // Tested only once there is a web view to place, so a platform without this service can still
    // move views that have none below.
    if (services.setWebViewFrame == nullptr) return fail(Error::UnsupportedService);
    TRY(services.setWebViewFrame(services.context, window_id, visit.label.view(), applied));
    // Looked up again after the platform call; if the record is gone there is nothing to store.
    if (const auto moved = findWebViewIndex(runtime, window_id, visit.label.view())) {
      runtime.web_views[*moved].applied_frame = applied;
    }
  }
  return {};
}

}  // namespace teskar
