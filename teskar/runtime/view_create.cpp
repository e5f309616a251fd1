/*
 * Creates native views and child web views, and holds the lookups by window and label that other
 * view code shares. createView first checks the options against the runtime, then branches on the
 * kind. Either branch asks the platform to create the view before a record is added, so a refusal
 * leaves the tables, the counts and the id counter as they were. Native views and web views live
 * in separate tables with separate limits, but share one id counter and one set of labels per
 * window.
 */
#include <new>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_checks.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

// Bytes in a whole address; 4096 itself still passes.
constexpr std::size_t kWebViewUrlLimit = 4096;
constexpr std::size_t kWebViewOriginLimit = 512;

// The one combination a GPU surface accepts besides the backend.
bool supportedGpuSettings(const GpuSurfaceSettings& gpu) {
  // Two backends pass, while each other setting has a single accepted value. A surface with vsync
  // off is refused.
  return (gpu.backend == 1 || gpu.backend == 2) && gpu.pixel_format == 1 && gpu.present_mode == 1 &&
         gpu.alpha_mode == 1 && gpu.color_space == 1 && gpu.vsync;
}

// Checks shared by both kinds of view, before anything changes.
Status checkViewOptions(const Runtime& runtime, const ViewOptions& options) {
  // The order of the checks decides which error a caller sees when several things are wrong.
  // Lookups of other views come last, after the label and parent have been held to their limits.
  const RuntimeWindow* window = findWindowById(runtime, options.window_id);
  if (window == nullptr || !window->open) return fail(Error::WindowNotFound);
  TRY(checkViewLabel(options.label));
  if (!isPlaceableViewFrame(options.frame)) return fail(Error::InvalidViewOptions);
  // An empty parent with has_parent set is an error and not a way to say "no parent".
  if (options.has_parent && (options.parent.empty() || options.parent.size() > kViewLabelBytes)) {
    return fail(Error::InvalidViewOptions);
  }
  TRY(checkViewTexts(options.role, options.accessibility_label, options.text));
  if (!isValidViewCommand(options.command)) return fail(Error::InvalidCommand);
  // An address on any other kind is refused, not ignored.
  if (options.kind != ViewKind::webview && !options.url.empty()) return fail(Error::InvalidViewOptions);
  if (options.kind == ViewKind::gpu_surface && !supportedGpuSettings(options.gpu)) {
    return fail(Error::UnsupportedViewKind);
  }
  // "main" counts as taken in a window that was found, so no view can be created under that label.
  if (viewLabelExists(runtime, options.window_id, options.label)) return fail(Error::DuplicateViewLabel);
  if (options.has_parent) {
    // Must come before the lookup below: the label is known to be unused here, so a view naming
    // itself as parent would otherwise be reported as ViewNotFound.
    if (options.parent == options.label) return fail(Error::InvalidViewOptions);
    // The parent is looked up in the same window; a view of that label in another window does not
    // count. "main" is accepted as a parent.
    if (!viewLabelExists(runtime, options.window_id, options.parent)) return fail(Error::ViewNotFound);
  }
  return {};
}

// Drops the result of the copy, so callers must pass text that has already been held to its limit.
void assignText(auto& field, std::string_view text) { (void)field.assign(text, Error::NoSpaceLeft); }

// Fills the next view slot; texts are bounded by the checks already made.
void fillViewSlot(Runtime& runtime, const ViewOptions& options) {
  // Constructs a new record over the slot, so a field not set below has its initial value and
  // nothing of an earlier view remains. The slot is at view_count, which the caller must have
  // checked against the capacity and raises afterwards.
  RuntimeView& view = *new (&runtime.views[runtime.view_count]) RuntimeView();
  // The id is taken here, after the platform has accepted the view, so a refused view uses none.
  view.id = runtime.next_object_id++;
  view.window_id = options.window_id;
  view.kind = options.kind;
  assignText(view.label, options.label);
  view.has_parent = options.has_parent;
  if (options.has_parent) assignText(view.parent, options.parent);
  assignText(view.role, options.role);
  assignText(view.accessibility_label, options.accessibility_label);
  assignText(view.text, options.text);
  assignText(view.command, options.command);
  view.frame = options.frame;
  view.layer = options.layer;
  view.visible = options.visible;
  view.enabled = options.enabled;
  view.transparent = options.transparent;
  view.bridge = options.bridge;
  view.focused = false;
  view.open = true;
  // Set for each kind, while the size, status and clocks below are filled for GPU surfaces alone.
  view.gpu_scale = 1.0f;
  if (options.kind == ViewKind::gpu_surface) {
    view.gpu_settings = options.gpu;
    view.gpu_width = options.frame.width;
    view.gpu_height = options.frame.height;
    view.gpu_status = GpuSurfaceStatus::ready;
    view.created_ns = wallClockU64(runtime);
    view.gpu_frame.first_frame_request_ns = monotonicClockNs(runtime);
    view.canvas.theme = defaultWidgetRenderTheme;
  }
  // These flags are kept by view index outside the record, so constructing the record does not
  // reset them.
  runtime.refresh_pending[runtime.view_count] = false;
  runtime.accessibility_pending[runtime.view_count] = false;
}

// Checks the capacity before calling the platform, so that a full table cannot leave a platform
// view without a record. The options go to the platform unchanged.
Result<ViewInfo> createNativeView(Runtime& runtime, const ViewOptions& options) {
  if (runtime.view_count >= kViewCapacity) return fail(Error::ViewLimitReached);
  const PlatformServices& services = runtime.platform.services;
  if (services.createView == nullptr) return fail(Error::UnsupportedViewKind);
  TRY(services.createView(services.context, options));
  fillViewSlot(runtime, options);
  // Raising the count is what makes the filled slot visible to the lookups.
  const std::uint32_t index = runtime.view_count++;
  runtime.frame_needed = true;
  addDirtyRect(runtime, options.frame);
  return runtime.views[index].info();
}

// Works with two frames: the requested one from the options and the applied one from
// platformFrameForView, which is what the platform and the dirty rectangle get. The record keeps
// both.
Result<ViewInfo> createChildWebView(Runtime& runtime, const ViewOptions& options) {
  if (!runtime.config.has_web_content) return fail(Error::WebViewLayerNotBuilt);
  TRY(validateWebViewUrl(runtime, options.url));
  // Stricter than the shared check: a width or height of 0 passes there but is refused here.
  if (!isPlaceableWebViewFrame(options.frame)) return fail(Error::InvalidWebViewOptions);
  // reserveWebView checks this again, but by then the platform view would already exist.
  if (runtime.web_view_count >= kWebViewCapacity) return fail(Error::WebViewLimitReached);
  const std::optional<std::string_view> parent =
      options.has_parent ? std::optional<std::string_view>(options.parent) : std::nullopt;
  const Rect applied = TRY(platformFrameForView(runtime, options.window_id, parent, options.frame));

  const PlatformServices& services = runtime.platform.services;
  // createView is preferred when the platform has it; createWebView is the fallback and takes a
  // smaller set of options.
  if (services.createView != nullptr) {
    ViewOptions placed = options;
    placed.frame = applied;
    TRY(services.createView(services.context, placed));
  } else if (services.createWebView != nullptr) {
    const WebViewOptions web{options.window_id, options.label, options.url, applied,
                             options.layer,     options.transparent, options.bridge};
    TRY(services.createWebView(services.context, web));
  } else {
    return fail(Error::UnsupportedService);
  }

  // Read without advancing. The counter moves on below, once the record is in the table.
  const std::uint64_t id = runtime.next_object_id;
  const Status reserved = reserveWebView(runtime, id, options.window_id, options.label, parent, options.url,
                                         options.frame, applied, options.layer, options.transparent, options.bridge);
  if (!reserved) {
    // The platform has already accepted the view, so it is closed by window and label before the
    // error is returned.
    closeView(services, options.window_id, options.label);
    return fail(reserved.error());
  }
  ++runtime.next_object_id;
  runtime.frame_needed = true;
  addDirtyRect(runtime, applied);
  return runtime.web_views[runtime.web_view_count - 1].info().viewInfo();
}

// The origin of an address: scheme, "://" and the host part (port
// included), or none when the address has no usable origin.
std::optional<std::string_view> urlOrigin(std::string_view url) {
  if (url.size() < 3) return std::nullopt;
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::size_t host_start = separator + 3;
  if (host_start >= url.size()) return std::nullopt;
  std::size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  if (host_end == host_start || host_end > kWebViewOriginLimit) return std::nullopt;
  return url.substr(0, host_end);
}

}  // namespace

// The index is a position in the view table, not an id. Closed records are passed over.
std::optional<std::uint32_t> findViewIndex(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    const RuntimeView& view = runtime.views[i];
    if (view.open && view.window_id == window_id && view.label == label) return i;
  }
  return std::nullopt;
}

// Accepts an index past the end and answers false for it.
bool isGpuSurface(const Runtime& runtime, std::uint32_t view_index) {
  return view_index < runtime.view_count && runtime.views[view_index].kind == ViewKind::gpu_surface;
}

std::optional<std::uint32_t> findWebViewIndex(const Runtime& runtime, std::uint64_t window_id,
                                              std::string_view label) {
  for (std::uint32_t i = 0; i < runtime.web_view_count; ++i) {
    const RuntimeWebView& web_view = runtime.web_views[i];
    if (web_view.open && web_view.window_id == window_id && web_view.label == label) return i;
  }
  return std::nullopt;
}

// "main" has no record in either table; it exists as long as its window is found, open or not.
bool viewLabelExists(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  if (label == "main") return findWindowById(runtime, window_id) != nullptr;
  return findViewIndex(runtime, window_id, label).has_value() || findWebViewIndex(runtime, window_id, label);
}

// Compares whole origins exactly, so another scheme or a longer host does not match. With an empty
// list of allowed origins, each address is denied.
Status validateWebViewUrl(const Runtime& runtime, std::string_view url) {
  if (url.empty()) return fail(Error::MissingWebViewUrl);
  if (url.size() > kWebViewUrlLimit) return fail(Error::WebViewUrlTooLarge);
  std::string_view origin = "about://local";
  if (!(url.size() >= 6 && url.starts_with("about:"))) {
    const auto parsed = urlOrigin(url);
    if (!parsed) return fail(Error::InvalidWebViewOptions);
    origin = *parsed;
  }
  for (const auto& allowed : runtime.bridge_security.allowed_origins) {
    if (allowed == "*" || allowed == origin) return {};
  }
  return fail(Error::NavigationDenied);
}

// Adds a record for a web view that the caller has already created on the platform. It does not
// advance next_object_id; the caller does that on success.
Status reserveWebView(Runtime& runtime, std::uint64_t id, std::uint64_t window_id, std::string_view label,
                      std::optional<std::string_view> parent, std::string_view url, Rect requested_frame,
                      Rect applied_frame, std::int32_t layer, bool transparent, bool bridge) {
  if (runtime.web_view_count >= kWebViewCapacity) return fail(Error::WebViewLimitReached);
  RuntimeWebView& slot = *new (&runtime.web_views[runtime.web_view_count]) RuntimeWebView();
  slot.id = id;
  slot.window_id = window_id;
  slot.applied_frame = applied_frame;
  slot.requested_frame = requested_frame;
  slot.layer = layer;
  slot.transparent = transparent;
  slot.bridge = bridge;
  slot.zoom = 1.0;
  slot.focused = false;
  slot.open = true;
  TRY(slot.label.assign(label, Error::NoSpaceLeft));
  slot.has_parent = parent.has_value();
  if (parent) TRY(slot.parent.assign(*parent, Error::NoSpaceLeft));
  TRY(slot.url.assign(url, Error::NoSpaceLeft));
  // Raised last: if one of the copies above fails, the half-filled slot stays outside the table
  // and the next call constructs over it.
  ++runtime.web_view_count;
  return {};
}

// The shared checks must run first, since both branches rely on them for the text limits, the
// unused label and the existing parent.
Result<ViewInfo> createView(Runtime& runtime, const ViewOptions& options) {
  TRY(checkViewOptions(runtime, options));
  if (options.kind == ViewKind::webview) return createChildWebView(runtime, options);
  return createNativeView(runtime, options);
}

}  // namespace teskar
