/*
 * Answers the displayList operation by printing a view's retained display list and its render
 * animations as one JSON line. The entry point matches the operation name and passes the line's
 * members on; the view is then looked up by window and label, its commands go through the shared
 * canvas command writer, and its animations are written here field by field. Once found, the view
 * is read through const references, so repeating the operation gives the same answer.
 */
#include "tools/probe/probe_display_refresh.hpp"

#include <algorithm>

#include "teskar/canvas/model/render_animation.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

// Both tables are indexed by the numeric value of the enum, so the order of the words has to
// follow the order of the enumerators.
constexpr std::string_view kEasingWords[] = {"linear", "smoothstep", "ease_out_cubic", "spring"};
constexpr std::string_view kRepeatWords[] = {"once", "ping_pong", "loop", "invalid"};

void optionalF32(JsonLine& j, std::string_view name, const OptionalF32& v) {
  j.key(name);
  if (v.present == 0) {
    j.raw("null");
  } else {
    j.f32(v.value);
  }
}

void optionalAffine(JsonLine& j, std::string_view name, const OptionalAffine& v) {
  j.key(name);
  if (v.present == 0) {
    j.raw("null");
    return;
  }
  j.raw("[");
  for (std::size_t i = 0; i < 6; ++i) {
    if (i > 0) j.raw(",");
    j.f32(v.values[i]);
  }
  j.raw("]");
}

void writeAnimation(JsonLine& j, const CanvasRenderAnimation& a) {
  j.raw("{");
  j.key("key").u64(a.key);
  j.key("startNs").u64(a.start_ns);
  j.key("durationMs").u64(a.duration_ms);
  j.key("springMass").f32(a.spring_mass);
  j.key("springStiffness").f32(a.spring_stiffness);
  j.key("springDamping").f32(a.spring_damping);
  optionalF32(j, "opacityFrom", a.opacity_from);
  optionalF32(j, "opacityTo", a.opacity_to);
  optionalAffine(j, "transformFrom", a.transform_from);
  optionalAffine(j, "transformTo", a.transform_to);
  optionalF32(j, "rotationFrom", a.rotation_from_degrees);
  optionalF32(j, "rotationTo", a.rotation_to_degrees);
  j.key("pivot").raw("[").f32(a.pivot.x).raw(",").f32(a.pivot.y).raw("]");
  // The mask keeps the index inside the four words: a value of 5 prints as "smoothstep" (5 & 3 =
  // 1) and does not read past the table.
  j.key("easing").str(kEasingWords[static_cast<std::size_t>(a.easing) & 3]);
  j.key("repeat").str(kRepeatWords[static_cast<std::size_t>(a.repeat) & 3]);
  j.raw("}");
}

// {"result": {"revision", "commands": [...], "animations": [...]}} of the
// addressed view.
std::string displayListOp(Runtime& runtime, Members& m) {
  const std::optional<std::uint32_t> index = findViewIndex(runtime, m.u64("windowId"), m.text("label"));
  // Checked before the lookup result, so a malformed line is reported as such and not as a missing
  // view.
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!index) return JsonLine().raw("{").key("failed").str(errorName(Error::ViewNotFound)).raw("}").take();
  const ViewCanvasState& canvas = runtime.views[*index].canvas;
  const RetainedDisplayList& list = canvas.display_list;
  JsonLine j;
  j.raw("{").key("result").raw("{");
  j.key("revision").u64(list.revision);
  j.key("commands").raw("[");
  // The stored count is clamped to the capacity, so a larger value cannot lead the loop past the
  // storage.
  const std::size_t count = std::min<std::uint64_t>(list.count, kDisplayListCommandCapacity);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) j.raw(",");
    writeCanvasCommand(j, displayListCommand(list, i));
  }
  j.raw("]").key("animations").raw("[");
  const CanvasRenderAnimations& animations = canvas.render_animations;
  const std::size_t animation_count = std::min<std::uint64_t>(animations.count, kRenderAnimationCapacity);
  for (std::size_t i = 0; i < animation_count; ++i) {
    if (i > 0) j.raw(",");
    writeAnimation(j, animations.items[i]);
  }
  return j.raw("]}}").take();
}

}  // namespace

std::optional<std::string> runDisplayRefreshOperation(Runtime& runtime, std::string_view name, Members& members) {
  if (name == "displayList") return displayListOp(runtime, members);
  return std::nullopt;
}

}  // namespace teskar::probe
