/*
 * Writes an AutomationSnapshot as lines of key=value text in three forms: the full snapshot, an
 * accessibility listing and a short window list. A line is built by put, which passes its parts in
 * order to the piece overloads, and these write to the TextWriter. Windows, views and widgets have
 * their own line writers, and the two widget listings share theirs, with a flag for the parts that
 * differ. Optional parts are left out whole, key included. A failed write ends the work and its
 * Status is handed up through the callers, so the order of calls is the order of the output.
 */
#include "teskar/automation/snapshot_text.hpp"

#include <cmath>

#include "teskar/base/number_text.hpp"

namespace teskar {
namespace {

// These tables are indexed by the numeric value of the field they name, so the order of the words
// is part of their meaning: a word inserted in the middle would rename the values after it.
constexpr std::string_view kPresentPathWords[] = {"none", "packet", "pixels"};
constexpr std::string_view kFallbackWords[] = {"none",        "json_overflow",   "binary_overflow",
                                               "unsupported_command", "missing_service", "patch_refused"};
constexpr std::string_view kPresentWords[] = {"none", "full", "patch"};
// Has no "none" entry of its own: value 0 is "html", and "none" appears only through the fallback
// in word() for values of 3 and above.
constexpr std::string_view kSourceWords[] = {"html", "url", "assets"};

// The word of an enumeration value masked to its width; "none" for a value
// the table has no word for.
template <std::size_t N>
std::string_view word(const std::string_view (&words)[N], unsigned value, unsigned mask) {
  // The mask comes before the range check, so high bits are dropped rather than making the value
  // unknown. With kFallbackWords and mask 7, a value of 9 becomes 1 and reads "json_overflow",
  // while 6 stays 6, lies past the six words and reads "none".
  value &= mask;
  return value < N ? words[value] : std::string_view("none");
}

// Typed pieces of a line.
struct U {
  // The wrappers choose the piece overload and with it the format. A bare number matches no
  // overload, so forgetting the wrapper fails to compile. The braces also refuse narrowing, so a
  // signed variable cannot be passed as U by mistake.
  std::uint64_t v;
};
struct I {
  std::int64_t v;
};
struct F {
  float v;
};
struct B {
  bool v;
};
// Printed at a fixed width, unlike U: leading zeros are kept, so the text is 10 characters for
// every value.
struct Hex8 {
  std::uint32_t v;
};
struct Quoted {
  std::string_view v;
};
struct Size2 {
  float width;
  float height;
};
struct Bounds {
  Rect r;
};
struct Ratio {
  std::uint64_t count;
  std::uint64_t limit;
};
struct Dirty {
  // A reference, so the frame is not copied. The frame must outlive the wrapper, which holds here
  // because Dirty is built inside the put call that prints it.
  const GpuSurfaceFrame& frame;
};

Status piece(TextWriter& w, std::string_view text) { return w.write(text); }
// Takes the string literals given to put, which arrive as char arrays and decay to a pointer.
Status piece(TextWriter& w, const char* text) { return w.write(text); }
Status piece(TextWriter& w, U u) {
  char buffer[kNumberTextCapacity];
  return w.write(formatU64(u.v, buffer));
}
Status piece(TextWriter& w, I i) {
  char buffer[kNumberTextCapacity];
  return w.write(formatI64(i.v, buffer));
}
Status piece(TextWriter& w, F f) { return writeSnapshotFloat(w, f.v); }
Status piece(TextWriter& w, B b) { return w.write(b.v ? "true" : "false"); }
Status piece(TextWriter& w, Hex8 h) {
  constexpr char kDigits[] = "0123456789abcdef";
  char text[10] = {'0', 'x'};
  // Takes the highest four bits first, with shifts of 28, 24 and so on down to 0. For 0x00ff8000
  // the first two digits are 0, then shift 20 gives f, and the text reads 0x00ff8000.
  for (int i = 0; i < 8; ++i) text[2 + i] = kDigits[(h.v >> (28 - 4 * i)) & 0xFu];
  // The length is passed explicitly because the array holds exactly the ten characters and no
  // terminating zero.
  return w.write({text, sizeof text});
}
Status piece(TextWriter& w, Quoted q) {
  TRY(w.write("\""));
  TRY(w.write(q.v));
  return w.write("\"");
}
Status piece(TextWriter& w, Size2 s) {
  TRY(writeSnapshotFloat(w, s.width));
  TRY(w.write("x"));
  return writeSnapshotFloat(w, s.height);
}
// Laid out as (x,y WxH): a comma between the coordinates, a space before the size and an "x"
// inside it. Window, view, widget and dirty bounds share this form, so a change here reaches all
// of them.
Status piece(TextWriter& w, Bounds b) {
  TRY(w.write("("));
  TRY(writeSnapshotFloat(w, b.r.x));
  TRY(w.write(","));
  TRY(writeSnapshotFloat(w, b.r.y));
  TRY(w.write(" "));
  TRY(piece(w, Size2{b.r.width, b.r.height}));
  return w.write(")");
}
Status piece(TextWriter& w, Ratio r) {
  TRY(piece(w, U{r.count}));
  TRY(w.write("/"));
  return piece(w, U{r.limit});
}
Status piece(TextWriter& w, Dirty d) {
  // The flag decides, not the rectangle, so "null" stays distinct from dirty bounds that are
  // present but have zero size.
  if (d.frame.status.has_dirty_bounds == 0) return w.write("null");
  return piece(w, Bounds{d.frame.dirty_bounds});
}

// Writes the parts from left to right and stops at the first failure: the fold visits every part,
// but once status holds an error it is carried along and piece is no longer called. Parts are
// taken by reference, and wrappers made in the call live until it returns.
template <class... Parts>
Status put(TextWriter& w, const Parts&... parts) {
  // A default Status means success, so the first part is written, and a call without parts would
  // succeed.
  Status status;
  ((status = status ? piece(w, parts) : status), ...);
  return status;
}

// Item separator of the bracketed lists: nothing before the first.
Status listItem(TextWriter& w, bool& first) {
  // The flag belongs to the caller and must start as true for each list. For three items the calls
  // write nothing, then "," and "," again.
  if (first) {
    first = false;
    return {};
  }
  return w.write(",");
}

// A word of a " key=[...]" list: the opening before the first word, ","
// before the others.
Status bracketedWord(TextWriter& w, std::string_view opening, std::string_view word, bool& first) {
  // The opening is written together with the first word, so a list that gets no word leaves no
  // trace in the line. `first` then remains true, which is how the callers know whether a closing
  // bracket is due.
  TRY(w.write(first ? opening : std::string_view(",")));
  first = false;
  return w.write(word);
}

Status writeHeader(const AutomationDiagnostics& d, TextWriter& w) {
  return put(w, "ready=true protocol=6 frame=", U{d.frame}, " commands=", U{d.commands}, " runtime_uptime_ns=",
             U{d.runtime_uptime_ns}, " dispatch_errors=", U{d.dispatch_errors}, " dropped_trace_records=",
             U{d.dropped_trace_records}, " publisher_pid=", U{d.publisher_pid},
             " markup_watch=", d.markup_watch_armed ? "armed" : "off", "\n");
}

// A profile that is present but has no entries still gives a line holding just "frame_profile",
// which keeps it apart from an absent one, for which no line is written.
Status writeFrameProfile(const AutomationSnapshot& m, TextWriter& w) {
  if (!m.frame_profile_present) return {};
  TRY(w.write("frame_profile"));
  for (const AutomationFrameProfileEntry& e : m.frame_profile) {
    const std::string_view p = e.phase_name;
    // The phase name becomes part of four keys: a phase named "layout" gives layout_p50_us,
    // layout_p90_us, layout_max_us and layout_n. All phases share one line, so their names keep
    // the keys apart.
    TRY(put(w, " ", p, "_p50_us=", U{e.p50_us}, " ", p, "_p90_us=", U{e.p90_us}, " ", p, "_max_us=",
            U{e.max_us}, " ", p, "_n=", U{e.n}));
  }
  return w.write("\n");
}

// The frame and command counts come from the diagnostics, not from the window, so every window
// line of a snapshot repeats the figures of the header line.
Status writeWindowLine(const SnapshotWindow& window, const AutomationDiagnostics& d, TextWriter& w) {
  return put(w, "window @w", U{window.id}, " ", Quoted{window.title}, " bounds=",
             Bounds{{window.x, window.y, window.width, window.height}}, " focused=", B{window.focused},
             " frame=", U{d.frame}, " commands=", U{d.commands}, "\n");
}

// Keeps the low five bits of the kind. writeViewLine applies the same mask before it compares
// kinds, and the two must stay equal for the printed word and the optional parts of the line to
// agree.
std::string_view kindWord(ViewKind kind) { return word(kViewKindWords, static_cast<unsigned>(kind), 0x1Fu); }

// The GPU block of a gpu_surface view line: key, value, in printing order.
// `v` is the view, `g` its GPU figures, `f` its canvas frame figures, `c`
// that frame's counts, `p` its presentation figures, `m` the model.
#define TESKAR_GPU_BLOCK(X)                                                                        \
  X("gpu_size=", (Size2{v.gpu_width, v.gpu_height}))                                                 \
  X("gpu_scale=", F{v.gpu_scale})                                                                    \
  X("gpu_backend=", word(kGpuBackendWords, v.gpu.backend, 3))                                           \
  X("gpu_pixel_format=", word(kGpuPixelFormatWords, v.gpu.pixel_format, 1))                             \
  X("gpu_present_mode=", word(kGpuPresentModeWords, v.gpu.present_mode, 1))                             \
  X("gpu_alpha_mode=", word(kGpuAlphaModeWords, v.gpu.alpha_mode, 3))                                   \
  X("gpu_color_space=", word(kGpuColorSpaceWords, v.gpu.color_space, 3))                                \
  X("gpu_vsync=", B{v.gpu.vsync})                                                                    \
  X("gpu_status=", word(kGpuStatusWords, static_cast<unsigned>(v.gpu_status), 3))                       \
  X("gpu_present_path=", word(kPresentPathWords, p.path, 3))                                         \
  X("gpu_frame=", U{g.frame_index})                                                                  \
  X("gpu_timestamp_ns=", U{g.last_frame_timestamp_ns})                                               \
  X("gpu_frame_interval_ns=", U{g.frame_interval_ns})                                                \
  X("gpu_input_timestamp_ns=", U{f.input_timestamp_ns})                                              \
  X("gpu_input_latency_ns=", U{g.input_latency_ns})                                                  \
  X("gpu_input_latency_budget_ns=", U{g.input_latency_budget_ns})                                    \
  X("gpu_input_latency_budget_exceeded=", U{g.input_latency_exceeded_count})                         \
  X("gpu_input_latency_budget_ok=", B{g.input_latency_ok})                                           \
  X("gpu_first_frame_latency_ns=", U{g.first_frame_latency_ns})                                      \
  X("gpu_first_frame_latency_budget_ns=", U{g.first_frame_latency_budget_ns})                        \
  X("gpu_first_frame_latency_budget_exceeded=", U{g.first_frame_latency_exceeded_count})             \
  X("gpu_first_frame_latency_budget_ok=", B{g.first_frame_latency_ok})                               \
  X("gpu_nonblank=", B{g.nonblank})                                                                  \
  X("gpu_sample=", Hex8{g.sample_color})                                                             \
  X("present_fallback=", word(kFallbackWords, p.fallback_reason, 7))                                 \
  X("present_fallback_needed=", U{p.fallback_needed_count})                                          \
  X("present_fallback_limit=", U{p.fallback_limit})                                                  \
  X("present_fallback_command=", Quoted{p.fallback_command.view()})                                  \
  X("present_fallback_frames=", U{p.fallback_frames})                                                \
  X("present_mode=", word(kPresentWords, p.mode, 3))                                                 \
  X("present_patch_bytes=", U{p.patch_bytes})                                                        \
  X("present_patch_upserts=", U{p.patch_upserts})                                                    \
  X("present_patch_evicts=", U{p.patch_evicts})                                                      \
  X("present_retained_commands=", U{p.retained_commands})                                            \
  X("canvas_revision=", U{f.display_list_revision})                                                  \
  X("canvas_commands=", U{f.display_list_command_count})                                             \
  X("canvas_frame_requires_render=", B{f.status.requires_render != 0})                               \
  X("canvas_frame_full_repaint=", B{f.status.full_repaint != 0})                                     \
  X("canvas_frame_batches=", U{c.batch_count})                                                       \
  X("canvas_frame_encoder_commands=", U{c.encoder_command_count})                                    \
  X("canvas_frame_encoder_cache_actions=", U{c.encoder_cache_action_count})                          \
  X("canvas_frame_encoder_pipeline_binds=", U{c.encoder_bind_pipeline_count})                        \
  X("canvas_frame_encoder_draws=", U{c.encoder_draw_batch_count})                                    \
  X("canvas_frame_pipelines=", U{c.pipeline_count})                                                  \
  X("canvas_frame_pipeline_uploads=", U{c.pipeline_upload_count})                                    \
  X("canvas_frame_pipeline_retains=", U{c.pipeline_retain_count})                                    \
  X("canvas_frame_pipeline_evicts=", U{c.pipeline_evict_count})                                      \
  X("canvas_frame_path_geometries=", U{c.path_geometry_count})                                       \
  X("canvas_frame_path_vertices=", U{c.path_geometry_vertex_count})                                  \
  X("canvas_frame_path_indices=", U{c.path_geometry_index_count})                                    \
  X("canvas_frame_path_uploads=", U{c.path_geometry_upload_count})                                   \
  X("canvas_frame_path_retains=", U{c.path_geometry_retain_count})                                   \
  X("canvas_frame_path_evicts=", U{c.path_geometry_evict_count})                                     \
  X("canvas_frame_images=", U{c.image_count})                                                        \
  X("canvas_frame_image_uploads=", U{c.image_upload_count})                                          \
  X("canvas_frame_image_retains=", U{c.image_retain_count})                                          \
  X("canvas_frame_image_evicts=", U{c.image_evict_count})                                            \
  X("canvas_frame_layers=", U{c.layer_count})                                                        \
  X("canvas_frame_opacity_layers=", U{c.layer_opacity_count})                                        \
  X("canvas_frame_clip_layers=", U{c.layer_clip_count})                                              \
  X("canvas_frame_transform_layers=", U{c.layer_transform_count})                                    \
  X("canvas_frame_layer_uploads=", U{c.layer_upload_count})                                          \
  X("canvas_frame_layer_retains=", U{c.layer_retain_count})                                          \
  X("canvas_frame_layer_evicts=", U{c.layer_evict_count})                                            \
  X("canvas_frame_resources=", U{c.resource_count})                                                  \
  X("canvas_frame_uploads=", U{c.resource_upload_count})                                             \
  X("canvas_frame_retains=", U{c.resource_retain_count})                                             \
  X("canvas_frame_evicts=", U{c.resource_evict_count})                                               \
  X("canvas_frame_effects=", U{c.visual_effect_count})                                               \
  X("canvas_frame_shadows=", U{c.visual_effect_shadow_count})                                        \
  X("canvas_frame_blurs=", U{c.visual_effect_blur_count})                                            \
  X("canvas_frame_effect_uploads=", U{c.visual_effect_upload_count})                                 \
  X("canvas_frame_effect_retains=", U{c.visual_effect_retain_count})                                 \
  X("canvas_frame_effect_evicts=", U{c.visual_effect_evict_count})                                   \
  X("canvas_frame_glyphs=", U{c.glyph_atlas_entry_count})                                            \
  X("canvas_frame_glyph_uploads=", U{c.glyph_atlas_upload_count})                                    \
  X("canvas_frame_glyph_retains=", U{c.glyph_atlas_retain_count})                                    \
  X("canvas_frame_glyph_evicts=", U{c.glyph_atlas_evict_count})                                      \
  X("canvas_frame_text_layouts=", U{c.text_layout_count})                                            \
  X("canvas_frame_text_lines=", U{c.text_layout_line_count})                                         \
  X("canvas_frame_text_uploads=", U{c.text_layout_upload_count})                                     \
  X("canvas_frame_text_retains=", U{c.text_layout_retain_count})                                     \
  X("canvas_frame_text_evicts=", U{c.text_layout_evict_count})                                       \
  X("canvas_frame_gpu_packet_commands=", U{c.gpu_packet_command_count})                              \
  X("canvas_frame_gpu_packet_cache_actions=", U{c.gpu_packet_cache_action_count})                    \
  X("canvas_frame_gpu_packet_cached_resources=", U{c.gpu_packet_cached_resource_command_count})      \
  X("canvas_frame_gpu_packet_unsupported=", U{c.gpu_packet_unsupported_command_count})               \
  X("canvas_frame_gpu_packet_representable=", B{f.status.gpu_packet_representable != 0})            \
  X("canvas_frame_changes=", U{c.change_count})                                                      \
  X("canvas_frame_budget_exceeded=", U{f.over_budget_count})                                         \
  X("canvas_frame_budget_ok=", B{f.status.budget_ok != 0})                                           \
  X("widget_nodes=", (Ratio{f.widget_node_count, m.widget_node_limit}))                              \
  X("widget_semantics=", (Ratio{f.semantics_count, m.widget_semantics_limit}))                       \
  X("context_menu_items=", (Ratio{v.context_menu_item_count, m.context_menu_item_limit}))            \
  X("text_layout_plans=", (Ratio{c.text_layout_count, m.text_layout_plan_limit}))                    \
  X("text_layout_lines=", (Ratio{c.text_layout_line_count, m.text_layout_line_limit}))               \
  X("canvas_frame_dirty=", Dirty{f})                                                                 \
  X("canvas_frame_profile_work_units=", U{c.profile_work_units})                                     \
  X("canvas_frame_profile_risk=", word(kCanvasFrameRiskWords, static_cast<unsigned>(f.profile_risk), 3))        \
  X("canvas_frame_profile_surface_area=", F{f.profile_surface_area})                                 \
  X("canvas_frame_profile_dirty_area=", F{f.profile_dirty_area})                                     \
  X("canvas_frame_profile_dirty_ratio=", F{f.profile_dirty_ratio})                                   \
  X("widget_revision=", U{v.widget_revision})                                                        \
  X("widget_nodes=", U{f.widget_node_count})                                                         \
  X("widget_semantics=", U{f.semantics_count})                                                       \
  X("widget_cursor=", word(kViewCursorWords, static_cast<unsigned>(v.cursor), 3))

// Expands the table above into one put per row. The short local names are part of the table's
// contract: its value expressions refer to v, g, f, c, p, m by name, so renaming one here breaks
// the expansion. The keys widget_nodes and widget_semantics appear twice in the result, first as
// count/limit and near the end as the plain count.
Status writeGpuBlock(const ViewInfo& v, const AutomationSnapshot& m, TextWriter& w) {
  const GpuFrameFigures& g = v.gpu_frame;
  const GpuSurfaceFrame& f = v.canvas_frame;
  const CanvasFrameCounts& c = f.counts;
  const ViewPresentFigures& p = v.present;
// The space is joined to the key at compile time, so a key must be a string literal. Rows whose
// value has a comma inside braces, such as Size2 with width and height, need the extra
// parentheses, since the preprocessor would otherwise split the value into two macro arguments.
#define TESKAR_GPU_PIECE(key, value) TRY(put(w, " " key, value));
  TESKAR_GPU_BLOCK(TESKAR_GPU_PIECE)
#undef TESKAR_GPU_PIECE
  return {};
}

// Writes the parts common to all views, then those of the kind, then the newline, so kind-specific
// parts always stand at the end of the line. A view labelled "main" in window 1 starts as "view
// @w1/main". The label and the kind are written without quotes, unlike the role and the texts.
Status writeViewLine(const ViewInfo& v, const AutomationSnapshot& m, TextWriter& w) {
  TRY(put(w, "  view @w", U{v.window_id}, "/", v.label, " kind=", kindWord(v.kind), " role=", Quoted{v.role},
          " accessibility_label=", Quoted{v.accessibility_label}, " text=", Quoted{v.text}, " bounds=",
          Bounds{v.frame}, " layer=", I{v.layer}, " visible=", B{v.visible}, " enabled=", B{v.enabled},
          " focused=", B{v.focused}, " open=", B{v.open}));
  // Masked as in kindWord, so a value with higher bits set still gets the url or GPU figures that
  // belong to the kind word printed above.
  const unsigned kind = static_cast<unsigned>(v.kind) & 0x1Fu;
  if (kind == static_cast<unsigned>(ViewKind::webview)) TRY(put(w, " url=", Quoted{v.url}));
  if (kind == static_cast<unsigned>(ViewKind::gpu_surface)) TRY(writeGpuBlock(v, m, w));
  return w.write("\n");
}

// Writes neither the indent nor the newline. In the snapshot the caller puts "    widget " before
// it, in the accessibility listing it opens the line, and in both writeWidgetParts must follow to
// finish it. Widget 7 of view "main" in window 1 reads @w1/main#7.
Status writeWidgetAddress(const SnapshotWidget& x, TextWriter& w) {
  return put(w, "@w", U{x.window_id}, "/", x.view_label, "#", U{x.widget_id}, " role=", x.role_name,
             " name=", Quoted{x.name}, " bounds=", Bounds{x.bounds});
}

// The parts after a widget's bounds; the snapshot line alone has the
// focused and enabled pairs and the placeholder.
Status writeWidgetParts(const SnapshotWidget& x, bool snapshot_line, TextWriter& w) {
  // The accessibility line does not lose this information: writeWidgetState, called for both
  // forms, adds "focused" or "disabled" to the state list.
  if (snapshot_line) TRY(put(w, " focused=", B{x.focused}, " enabled=", B{x.enabled}));
  // The set flag is tested rather than the value, so a parent or value of 0 is still printed.
  // Texts have no such flag, and an empty one counts as absent.
  if (x.parent.set) TRY(put(w, " parent=#", U{x.parent.value}));
  if (x.value.set) TRY(put(w, " value=", F{x.value.value}));
  if (!x.text.empty()) TRY(put(w, " text=", Quoted{x.text}));
  if (snapshot_line && !x.placeholder.empty()) TRY(put(w, " placeholder=", Quoted{x.placeholder}));
  // Each of these writers puts a space before its own key and writes nothing when its part is
  // absent, so they can follow one another without separators here. The newline below closes the
  // line for both forms.
  TRY(writeWidgetGrid(x, w));
  TRY(writeWidgetList(x, w));
  TRY(writeWidgetScroll(x, w));
  TRY(writeWidgetVirtualRange(x, w));
  TRY(writeWidgetState(x, w));
  TRY(writeWidgetActions(x.actions, w));
  TRY(writeWidgetTextRanges(x, w));
  TRY(writeWidgetContextMenu(x.context_menu, w));
  return w.write("\n");
}

Status writeTray(const AutomationSnapshot& m, TextWriter& w) {
  if (!m.tray_present) return {};
  // The count includes separators and so equals the number of tray-item lines that follow: two
  // commands with a separator between them give items=3.
  TRY(put(w, "tray title=", Quoted{m.tray_title}, " items=", U{m.tray_items.size()}, "\n"));
  for (const SnapshotTrayItem& item : m.tray_items) {
    if (item.separator) {
      TRY(w.write("  tray-item separator\n"));
      continue;
    }
    TRY(put(w, "  tray-item #", U{item.id}, " label=", Quoted{item.label}, " command=", Quoted{item.command},
            " enabled=", B{item.enabled}, "\n"));
  }
  return {};
}

Status writeAudio(const AutomationSnapshot& m, TextWriter& w) {
  if (!m.audio_present) return {};
  // Buffering wins over playing: with both flags set the state reads "buffering". "paused" stands
  // for neither flag being set.
  const std::string_view state = m.audio_buffering ? "buffering" : m.audio_playing ? "playing" : "paused";
  TRY(put(w, "audio key=", U{m.audio_key}, " state=", state, " source=", m.audio_source, " position_ms=",
          U{m.audio_position_ms}, " duration_ms=", U{m.audio_duration_ms}, " spectrum_events=",
          U{m.spectrum_events}));
  // Without any spectrum event the bands are left out altogether, so a reader can tell missing
  // data from bands that are all zero.
  if (m.spectrum_events != 0) {
    constexpr char kDigits[] = "0123456789abcdef";
    TRY(w.write(" spectrum_bands="));
    for (const std::uint8_t band : m.spectrum_bands) {
      // Two digits for each band, high half first and without separators: 10 becomes "0a" and 255
      // becomes "ff". The fixed width lets a reader find band i at character 2 * i.
      const char pair[2] = {kDigits[band >> 4], kDigits[band & 0xFu]};
      TRY(w.write({pair, 2}));
    }
  }
  return w.write("\n");
}

Status writeDispatchErrors(const AutomationSnapshot& m, TextWriter& w) {
  for (const DispatchErrorRecord& error : m.dispatch_errors) {
    TRY(put(w, "  error event=", error.event_name.view(), " name=", error.error_name.view()));
    // The detail is the one optional part, placed between the names and the timestamp, so the
    // timestamp ends the line either way.
    if (!error.detailText().empty()) TRY(put(w, " detail=", Quoted{error.detailText()}));
    TRY(put(w, " timestamp_ns=", U{error.timestamp_ns}, "\n"));
  }
  return {};
}

Status writeContentSource(const AutomationSnapshot& m, TextWriter& w) {
  const SnapshotContentSource& source = m.content_source;
  if (!source.present) return {};
  // The full byte is kept by the mask, so a kind of 3 or more is not folded onto a known one and
  // reads "none".
  return put(w, "  source kind=", word(kSourceWords, source.kind, 0xFFu), " bytes=", U{source.byte_count}, "\n");
}

// The accessibility name of a view: its accessibility label, else its
// text, else its label.
std::string_view viewName(const ViewInfo& v) {
  if (!v.accessibility_label.empty()) return v.accessibility_label;
  if (!v.text.empty()) return v.text;
  return v.label;
}

}  // namespace

Status writeSnapshotFloat(TextWriter& writer, float value) {
  // Handled before formatF32 so that every NaN, whatever its sign or payload, gives the same word.
  // The F, Size2 and Bounds pieces all come through here, which keeps floats uniform across the
  // text.
  if (std::isnan(value)) return writer.write("nan");
  char buffer[kNumberTextCapacity];
  return writer.write(formatF32(value, buffer));
}

// Writes one entry of a list whose brackets belong to the caller. This differs from
// writeWidgetStateFlag and writeWidgetAction, which also write the opening with their first word.
Status writeWidgetGridValue(TextWriter& writer, std::string_view field, std::uint64_t value, bool& first) {
  TRY(listItem(writer, first));
  return put(writer, field, "=", U{value});
}

Status writeWidgetGrid(const SnapshotWidget& x, TextWriter& w) {
  const struct {
    std::string_view field;
    // Refers to the widget's own optional, so the table copies no values and must not outlive `x`.
    const OptionalValue<std::uint64_t>& value;
  } items[] = {{"row_index", x.row_index}, {"column_index", x.column_index},
               {"row_count", x.row_count}, {"column_count", x.column_count}};
  // A first pass looks for any set field, because the opening bracket goes out before the entries
  // and could not be taken back. A row index of 2 and a column index of 0, with no counts set,
  // give grid=[row_index=2,column_index=0].
  bool any = false;
  for (const auto& item : items) any = any || item.value.set;
  if (!any) return {};
  TRY(w.write(" grid=["));
  bool first = true;
  for (const auto& item : items) {
    if (item.value.set) TRY(writeWidgetGridValue(w, item.field, item.value.value, first));
  }
  return w.write("]");
}

Status writeWidgetList(const SnapshotWidget& x, TextWriter& w) {
  if (!x.list_position.set) return {};
  return put(w, " list=[index=", U{x.list_position.value.index}, ",count=", U{x.list_position.value.count}, "]");
}

Status writeWidgetScroll(const SnapshotWidget& x, TextWriter& w) {
  // Presence is a flag of its own, so a scroll area resting at offset 0 is still printed.
  if (x.scroll.present == 0) return {};
  return put(w, " scroll=[offset=", F{x.scroll.offset}, ",viewport=", F{x.scroll.viewport}, ",content=",
             F{x.scroll.content}, "]");
}

Status writeWidgetVirtualRange(const SnapshotWidget& x, TextWriter& w) {
  // Either all five figures are written or none: one flag covers the whole range, unlike the grid,
  // where each field has its own.
  if (!x.virtual_range.set) return {};
  const SnapshotVirtualRange& r = x.virtual_range.value;
  return put(w, " virtual=[start=", U{r.start}, ",end=", U{r.end}, ",first=", U{r.first}, ",last=", U{r.last},
             ",rendered=", U{r.rendered}, "]");
}

// `first` must be the same variable for all flags of one widget, and the caller closes the list
// when it has turned false.
Status writeWidgetStateFlag(TextWriter& writer, std::string_view word, bool& first) {
  return bracketedWord(writer, " state=[", word, first);
}

// Lists the words that apply, in table order, so the order of the output does not depend on the
// widget. A focused, disabled widget without other states gives state=[focused,disabled]. The
// enabled state has no word. A widget without an expanded state gets neither "expanded" nor
// "collapsed", so "collapsed" says that it has such a state and it is off.
Status writeWidgetState(const SnapshotWidget& x, TextWriter& w) {
  const struct {
    bool on;
    std::string_view word;
  } flags[] = {{x.focused, "focused"},
               {!x.enabled, "disabled"},
               {x.hovered, "hovered"},
               {x.pressed, "pressed"},
               {x.selected, "selected"},
               {x.has_expanded_state, x.expanded ? "expanded" : "collapsed"},
               {x.required, "required"},
               {x.read_only, "read_only"},
               {x.invalid, "invalid"}};
  bool first = true;
  for (const auto& flag : flags) {
    if (flag.on) TRY(writeWidgetStateFlag(w, flag.word, first));
  }
  // Still true when no word was written. The opening bracket was then not written either, and a
  // closing one would stand alone.
  return first ? Status{} : w.write("]");
}

Status writeWidgetAction(TextWriter& writer, std::string_view word, bool& first) {
  return bracketedWord(writer, " actions=[", word, first);
}

// Works like writeWidgetState, but the flags are bytes and anything other than zero counts as on.
// A widget that supports no action gets no actions key rather than an empty list.
Status writeWidgetActions(const WidgetActionFlags& a, TextWriter& w) {
  const struct {
    std::uint8_t on;
    std::string_view word;
  } actions[] = {{a.focus, "focus"},
                 {a.press, "press"},
                 {a.toggle, "toggle"},
                 {a.increment, "increment"},
                 {a.decrement, "decrement"},
                 {a.set_text, "set_text"},
                 {a.set_selection, "set_selection"},
                 {a.select, "select"},
                 {a.drag, "drag"},
                 {a.drop_files, "drop_files"},
                 {a.dismiss, "dismiss"}};
  bool first = true;
  for (const auto& action : actions) {
    if (action.on != 0) TRY(writeWidgetAction(w, action.word, first));
  }
  return first ? Status{} : w.write("]");
}

Status writeWidgetTextRanges(const SnapshotWidget& x, TextWriter& w) {
  // A set selection is printed even when both ends are equal, so a caret at 4 with nothing
  // selected reads 4..4. Selection and composition are independent, and either may appear alone.
  if (x.selection.set) TRY(put(w, " selection=", U{x.selection.value.start}, "..", U{x.selection.value.end}));
  if (x.composition.set) {
    TRY(put(w, " composition=", U{x.composition.value.start}, "..", U{x.composition.value.end}));
  }
  return {};
}

Status writeWidgetContextMenu(std::span<const ContextMenuItem> items, TextWriter& w) {
  // With the empty case gone there is at least one entry, so the brackets can be written here
  // directly and the list needs only commas from listItem.
  if (items.empty()) return {};
  TRY(w.write(" context_menu=["));
  bool first = true;
  for (const ContextMenuItem& item : items) {
    TRY(listItem(w, first));
    // A separator is an entry like the others and has taken its comma by now; only the label and
    // the enabled mark are skipped. "Copy", a separator and a disabled "Paste" give
    // context_menu=["Copy",separator,"Paste"(disabled)].
    if (item.separator != 0) {
      TRY(w.write("separator"));
      continue;
    }
    TRY(piece(w, Quoted{item.label}));
    if (item.enabled == 0) TRY(w.write("(disabled)"));
  }
  return w.write("]");
}

// Writes the sections in a fixed order: all windows, then all views, then all widgets. The indent
// shows the level, but the lines are not nested under their owners; which window or view a line
// belongs to is told by its @w address.
Status writeText(const AutomationSnapshot& m, TextWriter& w) {
  TRY(writeHeader(m.diagnostics, w));
  TRY(writeFrameProfile(m, w));
  for (const SnapshotWindow& window : m.windows) TRY(writeWindowLine(window, m.diagnostics, w));
  for (const ViewInfo& view : m.views) TRY(writeViewLine(view, m, w));
  for (const SnapshotWidget& widget : m.widgets) {
    TRY(w.write("    widget "));
    TRY(writeWidgetAddress(widget, w));
    TRY(writeWidgetParts(widget, true, w));
  }
  TRY(writeTray(m, w));
  TRY(writeAudio(m, w));
  TRY(writeDispatchErrors(m, w));
  return writeContentSource(m, w);
}

Status writeA11yText(const AutomationSnapshot& m, TextWriter& w) {
  // One for each line after the heading: 1 window, 3 views and 10 widgets give nodes=14. The
  // heading is written first, so the count is taken from the sizes and not while listing.
  const std::uint64_t nodes = m.windows.size() + m.views.size() + m.widgets.size();
  TRY(put(w, "a11y root=@w1 nodes=", U{nodes}, "\n"));
  for (const SnapshotWindow& x : m.windows) {
    TRY(put(w, "@w", U{x.id}, " role=window name=", Quoted{x.title}, " bounds=",
            Bounds{{x.x, x.y, x.width, x.height}}, "\n"));
  }
  for (const ViewInfo& v : m.views) {
    // The kind stands in for a missing role, since this line has no kind key of its own. The
    // snapshot's view line prints both, and there an empty role stays empty.
    const std::string_view role = v.role.empty() ? kindWord(v.kind) : v.role;
    TRY(put(w, "@w", U{v.window_id}, "/", v.label, " role=", role, " name=", Quoted{viewName(v)}, " bounds=",
            Bounds{v.frame}, "\n"));
  }
  for (const SnapshotWidget& widget : m.widgets) {
    TRY(writeWidgetAddress(widget, w));
    // False leaves out the focused and enabled pairs and the placeholder; the other parts match
    // those of the snapshot's widget line.
    TRY(writeWidgetParts(widget, false, w));
  }
  return {};
}

// A shorter window line than the one in the full snapshot, without bounds or counters. There is no
// heading, so a snapshot without windows gives no text and still succeeds.
Status writeWindowsText(const AutomationSnapshot& m, TextWriter& w) {
  for (const SnapshotWindow& x : m.windows) {
    TRY(put(w, "window @w", U{x.id}, " ", Quoted{x.title}, " focused=", B{x.focused}, "\n"));
  }
  return {};
}

}  // namespace teskar
