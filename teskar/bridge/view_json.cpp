/*
 * Writes views and web views as JSON text straight into a ByteWriter, with no tree built in
 * between. The view object is driven by macro lists: one expansion fills the table of member
 * names, another turns each entry into the statements that write it. Values in those lists pass
 * through put helpers of one common shape. The canvas frame figures have a writer of their own,
 * which the view writer calls between head and tail. The first failing write ends the call, and
 * nothing here takes back text already written, so a caller must not use the buffer after an
 * error.
 */
#include "teskar/bridge/view_json.hpp"

#include "teskar/base/number_text.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

// A record holds only listed values; anything else is a broken record and
// is written as the table's first name rather than read out of bounds.
template <std::size_t N>
std::string_view nameIn(const std::string_view (&names)[N], unsigned value) {
  // The parameter is unsigned, so one comparison covers both ends: with three names, 3 gives
  // names[0], and so does an enum value of -1, which the cast turns into a huge number.
  return value < N ? names[value] : names[0];
}

// These helpers share the shape (writer, value) to Status so that a list entry can name one:
// X("layer", putI32, v.layer) expands to a call putI32(writer, v.layer). A new helper must keep
// that shape.
Status putU64(ByteWriter& writer, std::uint64_t value) { return writeU64(writer, value); }
Status putI32(ByteWriter& writer, std::int32_t value) { return writeI64(writer, value); }
Status putF32(ByteWriter& writer, float value) { return writeF32(writer, value); }
Status putBool(ByteWriter& writer, bool value) { return writer.write(value ? "true" : "false"); }
Status putText(ByteWriter& writer, std::string_view text) { return writeString(writer, text); }
// Adds the quotes but escapes nothing, so it is fit only for the fixed words of the name tables.
// Text that comes from a view must go through putText.
Status putName(ByteWriter& writer, std::string_view name) {
  TRY(writer.writeByte('"'));
  TRY(writer.write(name));
  return writer.writeByte('"');
}

// A view at the top of its window has no parent (or an empty one): null.
Status putParentOf(ByteWriter& writer, const ViewInfo& info) {
  // Takes the whole view, not just the parent, because the choice between a string and null is
  // made here. The presence test must stay first: it guards both dereferences.
  return info.parent && !info.parent->empty() ? writeString(writer, *info.parent) : writer.write("null");
}

Status putRisk(ByteWriter& writer, CanvasFrameRisk risk) {
  return putName(writer, nameIn(kCanvasFrameRiskWords, static_cast<unsigned>(risk)));
}

// Takes the whole frame because the flag and the rectangle sit in different parts of it. The value
// is a nested object, or null when the flag is unset, so a reader can tell "no bounds" from a
// rectangle of zero size.
Status putDirtyBounds(ByteWriter& writer, const GpuSurfaceFrame& frame) {
  if (!frame.status.has_dirty_bounds) return writer.write("null");
  TRY(writer.write("{\"x\":"));
  TRY(writeF32(writer, frame.dirty_bounds.x));
  TRY(writer.write(",\"y\":"));
  TRY(writeF32(writer, frame.dirty_bounds.y));
  TRY(writer.write(",\"width\":"));
  TRY(writeF32(writer, frame.dirty_bounds.width));
  TRY(writer.write(",\"height\":"));
  TRY(writeF32(writer, frame.dirty_bounds.height));
  return writer.writeByte('}');
}

// Every member of the object, in writing order: the head, the canvas frame
// figures, the tail. Each entry is name, writer, value; `v` is the view's
// snapshot, `g` its GPU figures, `f` its last canvas frame and `c` that
// frame's counts. The names table and the writer both expand these lists, so
// their order cannot drift apart.
#define TESKAR_VIEW_JSON_HEAD(X)                                                               \
  X("id", putU64, v.id)                                                                           \
  X("label", putText, v.label)                                                                    \
  X("windowId", putU64, v.window_id)                                                              \
  X("kind", putName, nameIn(kViewKindWords, static_cast<unsigned>(v.kind)))                           \
  X("parent", putParentOf, v)                                                                     \
  X("role", putText, v.role)                                                                      \
  X("accessibilityLabel", putText, v.accessibility_label)                                         \
  X("text", putText, v.text)                                                                      \
  X("command", putText, v.command)                                                                \
  X("url", putText, v.url)                                                                        \
  X("x", putF32, v.frame.x)                                                                       \
  X("y", putF32, v.frame.y)                                                                       \
  X("width", putF32, v.frame.width)                                                               \
  X("height", putF32, v.frame.height)                                                             \
  X("layer", putI32, v.layer)                                                                     \
  X("visible", putBool, v.visible)                                                                \
  X("enabled", putBool, v.enabled)                                                                \
  X("transparent", putBool, v.transparent)                                                        \
  X("bridge", putBool, v.bridge)                                                                  \
  X("gpuWidth", putF32, v.gpu_width)                                                              \
  X("gpuHeight", putF32, v.gpu_height)                                                            \
  X("gpuScale", putF32, v.gpu_scale)                                                              \
  X("gpuFrame", putU64, g.frame_index)                                                            \
  X("gpuTimestampNs", putU64, g.last_frame_timestamp_ns)                                          \
  X("gpuFrameIntervalNs", putU64, g.frame_interval_ns)                                            \
  X("gpuInputTimestampNs", putU64, f.input_timestamp_ns)                                          \
  X("gpuInputLatencyNs", putU64, g.input_latency_ns)                                              \
  X("gpuInputLatencyBudgetNs", putU64, g.input_latency_budget_ns)                                 \
  X("gpuInputLatencyBudgetExceededCount", putU64, g.input_latency_exceeded_count)                 \
  X("gpuInputLatencyBudgetOk", putBool, g.input_latency_ok)                                       \
  X("gpuFirstFrameLatencyNs", putU64, g.first_frame_latency_ns)                                   \
  X("gpuFirstFrameLatencyBudgetNs", putU64, g.first_frame_latency_budget_ns)                      \
  X("gpuFirstFrameLatencyBudgetExceededCount", putU64, g.first_frame_latency_exceeded_count)      \
  X("gpuFirstFrameLatencyBudgetOk", putBool, g.first_frame_latency_ok)                            \
  X("gpuNonblank", putBool, g.nonblank)                                                           \
  X("gpuSampleColor", putU64, g.sample_color)                                                     \
  X("gpuBackend", putName, nameIn(kGpuBackendWords, v.gpu.backend))                         \
  X("gpuPixelFormat", putName, nameIn(kGpuPixelFormatWords, v.gpu.pixel_format))            \
  X("gpuPresentMode", putName, nameIn(kGpuPresentModeWords, v.gpu.present_mode))            \
  X("gpuAlphaMode", putName, nameIn(kGpuAlphaModeWords, v.gpu.alpha_mode))                  \
  X("gpuColorSpace", putName, nameIn(kGpuColorSpaceWords, v.gpu.color_space))               \
  X("gpuVsync", putBool, v.gpu.vsync)                                                    \
  X("gpuStatus", putName, nameIn(kGpuStatusWords, static_cast<unsigned>(v.gpu_status)))              \
  X("canvasRevision", putU64, f.display_list_revision)                                            \
  X("canvasCommandCount", putU64, f.display_list_command_count)

// The members after the canvas frame figures.
#define TESKAR_VIEW_JSON_TAIL(X)                                                                  \
  X("widgetRevision", putU64, v.widget_revision)                                                  \
  X("widgetNodeCount", putU64, f.widget_node_count)                                               \
  X("widgetSemanticsCount", putU64, f.semantics_count)                                            \
  X("cursor", putName, nameIn(kViewCursorWords, static_cast<unsigned>(v.cursor)))                     \
  X("focused", putBool, v.focused)                                                                \
  X("open", putBool, v.open)

// The writer of each kind of canvas frame figure.
#define TESKAR_FIGURE_PUT_u64 putU64
// The word after TESKAR_FIGURE_PUT_ is the kind used in the figures list, and token pasting picks
// the helper from it. A new kind needs its own line here, or the pasted name is left undefined and
// the build fails.
#define TESKAR_FIGURE_PUT_flag putBool
#define TESKAR_FIGURE_PUT_f32 putF32
// Unlike the plain kinds, this one needs the frame itself as the entry's value, since
// putDirtyBounds reads two of its fields.
#define TESKAR_FIGURE_PUT_dirty putDirtyBounds
#define TESKAR_FIGURE_PUT_risk putRisk

// Keeps the name and drops the other arguments unexpanded, so v, g, f and c need not exist at this
// point. Each name brings its own comma, which lets the three lists follow one another directly;
// the comma after the last one is allowed in an initializer.
#define TESKAR_VIEW_JSON_NAME(name, put, value) name,
#define TESKAR_VIEW_JSON_FIGURE_NAME(name, kind, value) name,
constexpr std::string_view kMemberNames[] = {TESKAR_VIEW_JSON_HEAD(TESKAR_VIEW_JSON_NAME)
                                                 TESKAR_CANVAS_FRAME_FIGURES(TESKAR_VIEW_JSON_FIGURE_NAME)
                                                     TESKAR_VIEW_JSON_TAIL(TESKAR_VIEW_JSON_NAME)};
#undef TESKAR_VIEW_JSON_FIGURE_NAME
#undef TESKAR_VIEW_JSON_NAME

// Head and tail hold 45 and 6 entries, so the figures list has to supply 61 to reach 112. Adding
// or removing a member in any of the three lists stops the build until the constant in the header
// is changed too.
static_assert(std::size(kMemberNames) == kViewJsonMemberCount);

}  // namespace

// Index 0 gives "id" and 111 gives "open"; from 112 on the result is an empty view instead of a
// read past the table.
std::string_view viewJsonMemberName(std::size_t index) {
  return index < kViewJsonMemberCount ? kMemberNames[index] : std::string_view{};
}

// The list's value expressions refer to f and c by name, so these two names cannot be changed here
// alone.
Status writeCanvasFrameFigureMembers(const GpuSurfaceFrame& f, ByteWriter& writer) {
  const CanvasFrameCounts& c = f.counts;
  // Starts empty so that the first member has no comma before it. A caller that puts these members
  // after others must write that comma itself.
  const char* separator = "";
// The member name is joined to its quotes and colon by literal concatenation at compile time, so
// it must be a string literal and one that needs no JSON escaping. The kind is pasted into the
// helper's name: flag becomes TESKAR_FIGURE_PUT_flag, hence putBool.
#define TESKAR_FIGURE_WRITE(name, kind, value) \
  TRY(writer.write(separator));                \
  separator = ",";                             \
  TRY(writer.write("\"" name "\":"));          \
  TRY(TESKAR_FIGURE_PUT_##kind(writer, value));
  TESKAR_CANVAS_FRAME_FIGURES(TESKAR_FIGURE_WRITE)
#undef TESKAR_FIGURE_WRITE
  return {};
}

Status writeViewJsonToWriter(const ViewInfo& v, ByteWriter& writer, const GpuSurfaceFrame* last_frame) {
  // Only f follows last_frame; g stays with the view's snapshot. With a frame passed in,
  // canvasRevision comes from that frame while gpuFrame still comes from v.gpu_frame. Nothing is
  // copied, so the record must live until the call returns.
  const GpuSurfaceFrame& f = last_frame != nullptr ? *last_frame : v.canvas_frame;
  const GpuFrameFigures& g = v.gpu_frame;
  // The opening brace serves as the first separator: "id" is preceded by '{' and every later
  // member of head and tail by ','. This is why no separate write opens the object.
  char separator = '{';
#define TESKAR_VIEW_JSON_WRITE(name, put, value) \
  TRY(writer.writeByte(separator));              \
  separator = ',';                               \
  TRY(writer.write("\"" name "\":"));            \
  TRY(put(writer, value));
  TESKAR_VIEW_JSON_HEAD(TESKAR_VIEW_JSON_WRITE)
  TRY(writer.writeByte(','));
  // The figures writer begins without a comma, hence the one written just before. After it,
  // separator still holds ',' from the head, so the tail joins on without special handling.
  TRY(writeCanvasFrameFigureMembers(f, writer));
  TESKAR_VIEW_JSON_TAIL(TESKAR_VIEW_JSON_WRITE)
#undef TESKAR_VIEW_JSON_WRITE
  return writer.writeByte('}');
}

// Written out by hand because this object has its own, shorter member set, which kMemberNames does
// not cover. Label and url go through writeString since they are free text; each key literal
// carries the comma that precedes it.
Status writeWebViewJsonToWriter(const WebViewInfo& info, ByteWriter& writer) {
  TRY(writer.write("{\"label\":"));
  TRY(writeString(writer, info.label));
  TRY(writer.write(",\"windowId\":"));
  TRY(writeU64(writer, info.window_id));
  TRY(writer.write(",\"url\":"));
  TRY(writeString(writer, info.url));
  TRY(writer.write(",\"x\":"));
  TRY(writeF32(writer, info.frame.x));
  TRY(writer.write(",\"y\":"));
  TRY(writeF32(writer, info.frame.y));
  TRY(writer.write(",\"width\":"));
  TRY(writeF32(writer, info.frame.width));
  TRY(writer.write(",\"height\":"));
  TRY(writeF32(writer, info.frame.height));
  TRY(writer.write(",\"layer\":"));
  TRY(writeI64(writer, info.layer));
  TRY(writer.write(",\"zoom\":"));
  TRY(writeF64(writer, info.zoom));
  TRY(writer.write(",\"transparent\":"));
  TRY(putBool(writer, info.transparent));
  TRY(writer.write(",\"bridge\":"));
  TRY(putBool(writer, info.bridge));
  TRY(writer.write(",\"focused\":"));
  TRY(putBool(writer, info.focused));
  TRY(writer.write(",\"open\":"));
  TRY(putBool(writer, info.open));
  return writer.writeByte('}');
}

}  // namespace teskar
