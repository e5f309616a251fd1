/*
 * Copies live view records into the flat snapshots that listings and view commands hand out. A
 * native view and a child web view each answer from their own record, while the main web view is
 * assembled from its window's fields; either sort of web view can then be recast as a view entry
 * through viewInfo. Enumeration values of a native view are cut to a few low bits on the way out,
 * and the records themselves are not changed.
 */
#include "teskar/runtime/view_info.hpp"

#include "teskar/runtime/runtime_view.hpp"
#include "teskar/runtime/runtime_window.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {

namespace {

// Works on its own copy, so the record keeps its raw values. A mask drops high bits instead of
// clamping: backend 5 (binary 101) comes out as 1, pixel_format 2 as 0.
GpuSurfaceSettings maskedSettings(GpuSurfaceSettings s) {
  s.backend &= 3u;
  s.pixel_format &= 1u;
  s.present_mode &= 1u;
  s.alpha_mode &= 3u;
  s.color_space &= 3u;
  return s;
}

}  // namespace

ViewInfo RuntimeView::info() const {
  ViewInfo out;
  out.id = id;
  out.label = label.view();
  out.window_id = window_id;
  out.kind = static_cast<ViewKind>(static_cast<unsigned>(kind) & 0x1Fu);
  // Without a parent the optional stays empty, which differs from a parent whose label is empty
  // text.
  if (has_parent) out.parent = parent.view();
  out.role = role.view();
  out.accessibility_label = accessibility_label.view();
  out.text = text.view();
  out.command = command.view();
  out.frame = frame;
  out.layer = layer;
  out.visible = visible;
  out.enabled = enabled;
  out.transparent = transparent;
  out.bridge = bridge;
  out.gpu_width = gpu_width;
  out.gpu_height = gpu_height;
  out.gpu_scale = gpu_scale;
  out.gpu_frame = gpu_frame;
  out.gpu = maskedSettings(gpu_settings);
  out.gpu_status = static_cast<GpuSurfaceStatus>(static_cast<unsigned>(gpu_status) & 3u);
  out.widget_revision = canvas.widget_revision;
  out.cursor = static_cast<ViewCursor>(canvas.cursor & 3u);
  // The recorded figures go in first, so that the view's current revisions and counts, assigned
  // below, have the last word.
  putCanvasFrameFigures(canvas.frame_figures, out.canvas_frame);
  out.canvas_frame.display_list_revision = canvas.display_list.revision;
  out.canvas_frame.display_list_command_count = canvas.display_list.count;
  out.canvas_frame.widget_revision = canvas.widget_revision;
  out.canvas_frame.widget_node_count = canvas.layout_node_count;
  out.canvas_frame.semantics_count = canvas.semantics_count;
  out.canvas_frame.input_timestamp_ns = gpu_frame.input_timestamp_ns;
  out.present = present;
  out.present.path &= 3u;
  out.present.mode &= 3u;
  out.present.fallback_reason &= 7u;
  // Replaces the copied figure: without a retained frame the answer is 0, whatever
  // retained_packet_count still holds.
  out.present.retained_commands = canvas.retained_frame ? canvas.retained_packet_count : 0;
  out.context_menu_item_count = canvas.context_menu_item_count;
  out.focused = focused;
  out.open = open;
  return out;
}

WebViewInfo RuntimeWebView::info() const {
  WebViewInfo out;
  out.id = id;
  out.window_id = window_id;
  out.label = label.view();
  if (has_parent) out.parent = parent.view();
  out.url = url.view();
  out.frame = applied_frame;
  out.layer = layer;
  out.zoom = zoom;
  out.transparent = transparent;
  out.bridge = bridge;
  out.focused = focused;
  out.open = open;
  return out;
}

// Zoom has no place in a view entry and is dropped; text, command and accessibility label keep
// their empty defaults.
ViewInfo WebViewInfo::viewInfo() const {
  ViewInfo out;
  out.id = id;
  out.label = label;
  out.window_id = window_id;
  out.kind = ViewKind::webview;
  out.parent = parent;
  out.role = "WebView";
  out.url = url;
  out.frame = frame;
  out.layer = layer;
  out.visible = true;
  out.enabled = true;
  out.transparent = transparent;
  out.bridge = bridge;
  out.gpu_scale = 1.0f;
  out.focused = focused;
  out.open = open;
  return out;
}

WebViewInfo mainWebViewInfo(const RuntimeWindow& window) {
  WebViewInfo out;
  out.id = window.object_id;
  out.window_id = window.id;
  out.label = "main";
  if (window.source.present) {
    out.url = window.source.kind == WindowSourceKind::html ? std::string_view("quor://inline")
                                                           : window.source.view().text;
  }
  // Until a frame is set explicitly the web view fills its window: an 800 by 600 window gives {0,
  // 0, 800, 600}.
  out.frame = window.main_web_view_frame_explicit ? window.main_web_view_frame
                                                  : Rect{0, 0, window.width, window.height};
  out.layer = window.main_web_view_layer;
  out.zoom = window.main_web_view_zoom;
  out.transparent = false;
  out.bridge = true;
  out.focused = window.main_web_view_focused;
  out.open = window.open;
  return out;
}

}  // namespace teskar
