/*
 * Sets up frame-planning state on a canvas view from JSON lines, plans frames for it and prints
 * them. The setup operations write the view's display list, animations, tweens or transition;
 * planOp plans a frame from the view and keeps it in last_plan, and the two recording operations
 * hand that kept frame back to the runtime. A successful plan for the same view therefore has to
 * precede a recording. Operations report a bad member first and an unknown view second, and change
 * the view only after both checks.
 */
#include "tools/probe/probe_frames.hpp"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/byte_writer.hpp"
#include "teskar/bridge/view_json.hpp"
#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_info.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {

namespace {

// The position of a word in these tables is the numeric value of its enumerator. The easing and
// repeat tables are used in the other direction, from word to enum value, so reordering them would
// change what an input line means.
constexpr std::string_view kPipelineNames[] = {"solid", "gradient", "image", "text", "path", "shadow", "blur"};
constexpr std::string_view kChangeNames[] = {"inserted", "removed", "updated"};
constexpr std::string_view kEasingNames[] = {"linear", "smoothstep", "ease_out_cubic", "spring"};
constexpr std::string_view kRepeatNames[] = {"once", "ping_pong", "loop"};

// The view the last plan was made for, by id: recordPresented records that
// frame, which stays valid until the next plan.
struct LastPlan {
  std::uint64_t view_id = 0;
  CanvasFrame frame;
};
// Lives across operations. It is empty at the start and after a refused plan, and recording is
// then turned down.
std::optional<LastPlan> last_plan;

std::string failedLine(Error error) { return JsonLine().raw("{").key("failed").str(errorName(error)).raw("}").take(); }

// Problems with the two members are only noted in `m`, so callers look at m.problem() before this
// result; otherwise a malformed line would be answered as ViewNotFound.
Result<std::uint32_t> viewOf(Runtime& runtime, Members& m) {
  const auto index = findViewIndex(runtime, m.u64("windowId"), m.text("label"));
  if (!index) return fail(Error::ViewNotFound);
  return *index;
}

std::optional<std::uint8_t> nameIndex(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// When no number is read, `out` keeps the value it had, which for a new animation is its default.
void readOptionalF32(Members& m, std::string_view key, OptionalF32& out) {
  if (const auto v = m.optionalFloat(key)) out = {*v, 1};
}

// An absent member leaves `out` alone. The numbers are gathered in a vector first, so a list of
// five, or one with a word in it, is noted as a problem without `out` being half written.
void readOptionalAffine(Members& m, std::string_view key, OptionalAffine& out) {
  const auto raw = m.raw(key);
  if (!raw) return;
  std::vector<float> values;
  const bool read = forEachJsonElement(*raw, [&](std::string_view element) {
    float v = 0;
    if (!readF32(element, v)) return false;
    values.push_back(v);
    return true;
  });
  if (!read || values.size() != 6) return m.problem("member " + std::string(key) + " is not six numbers");
  std::copy(values.begin(), values.end(), out.values);
  out.present = 1;
}

// Absence prints as null and not as 0, so a key of 0 can be told from no key.
void writeOptionalU64(JsonLine& j, bool present, std::uint64_t v) {
  if (present) {
    j.u64(v);
  } else {
    j.raw("null");
  }
}

void writeCommands(JsonLine& j, const CanvasFrame& f) {
  j.key("commands").raw("[");
  for (std::size_t i = 0; i < f.pass.commands.size(); ++i) {
    const RenderCommand& rc = f.pass.commands[i];
    // The separator and the opening brace are written together: "{" for the first element and ",{"
    // for those after it.
    j.raw(i ? ",{" : "{").key("kind").str(canvasCommandKindName(rc.command.kind)).key("key");
    writeOptionalU64(j, rc.key_present, rc.key);
    j.key("opacity").f32(rc.opacity).key("clip");
    writeOptionalRect(j, rc.clip_present ? std::optional<Rect>(rc.clip) : std::nullopt);
    writeRect(j.key("bounds"), rc.bounds);
    j.raw("}");
  }
  j.raw("]");
}

void writeBatches(JsonLine& j, const CanvasFrame& f) {
  j.key("batches").raw("[");
  for (std::size_t i = 0; i < f.pass.batches.size(); ++i) {
    const RenderBatch& b = f.pass.batches[i];
    j.raw(i ? ",{" : "{").key("first").u64(b.first).key("count").u64(b.count);
    // The remainder keeps the index inside the seven names; a value of 7 would print as "solid".
    j.key("pipeline").str(kPipelineNames[static_cast<std::size_t>(b.pipeline) % 7]).key("opacity").f32(b.opacity);
    j.key("clip");
    writeOptionalRect(j, b.clip_present ? std::optional<Rect>(b.clip) : std::nullopt);
    writeRect(j.key("bounds"), b.bounds);
    j.raw("}");
  }
  j.raw("]").key("pipelines").raw("[");
  for (std::size_t i = 0; i < f.pass.pipelines.size(); ++i) {
    j.raw(i ? "," : "").str(kPipelineNames[static_cast<std::size_t>(f.pass.pipelines[i].identity.kind) % 7]);
  }
  j.raw("]");
}

// The image plan's entries: {"image", "firstIndex" (of the first render
// command drawing it), "key" (that command's, or null), "useCount",
// "description" (its two words), "bounds"}.
void writeImagePlans(JsonLine& j, std::span<const RenderImagePlan> plans) {
  j.key("plans").raw("[");
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const RenderImagePlan& p = plans[i];
    j.raw(i ? ",{" : "{").key("image").u64(p.image).key("firstIndex").u64(p.first_index).key("key");
    writeOptionalU64(j, p.key_present, p.key);
    j.key("useCount").u64(p.use_count).key("description").raw("[").u64(p.description[0]).raw(",");
    j.u64(p.description[1]).raw("]");
    writeRect(j.key("bounds"), p.bounds);
    j.raw("}");
  }
  j.raw("]");
}

// {"entries": N, "upload": [current...], "retain": [[current or null,
// previous]...], "evict": [previous...]}; `extra` writes members after
// "evict".
template <class Identity>
void writeFamily(JsonLine& j, std::string_view name, std::size_t plans, std::span<const CacheAction<Identity>> actions,
                 void (*extra)(JsonLine&, const CanvasFrame&) = nullptr, const CanvasFrame* frame = nullptr) {
  j.key(name).raw("{").key("entries").u64(plans);
  const CacheActionKind kinds[] = {CacheActionKind::upload, CacheActionKind::retain, CacheActionKind::evict};
  const std::string_view words[] = {"upload", "retain", "evict"};
  // Walks the whole action list once per kind, which groups the actions while keeping their order
  // inside a group: upload 7, evict 3, upload 9 gives "upload":[7,9], "retain":[] and "evict":[3].
  for (int k = 0; k < 3; ++k) {
    j.key(words[k]).raw("[");
    bool first = true;
    for (const CacheAction<Identity>& a : actions) {
      // The separator depends on `first` and not on the loop position, because actions of the
      // other kinds are passed over.
      if (a.action != kinds[k]) continue;
      j.raw(first ? "" : ",");
      first = false;
      if (kinds[k] == CacheActionKind::upload) {
        j.u64(a.current);
      } else if (kinds[k] == CacheActionKind::evict) {
        j.u64(a.previous);
      } else {
        j.raw("[");
        // A retained entry without a current value prints as [null,4], so the pair always has two
        // places.
        writeOptionalU64(j, a.has_current, a.current);
        j.raw(",").u64(a.previous).raw("]");
      }
    }
    j.raw("]");
  }
  // `frame` is dereferenced only when `extra` is given, so the two arguments have to be passed
  // together, as the images call does.
  if (extra != nullptr) extra(j, *frame);
  j.raw("}");
}

void writeChanges(JsonLine& j, const CanvasFrame& f) {
  j.key("changes").raw("[");
  for (std::size_t i = 0; i < f.changes.size(); ++i) {
    const CanvasFrameChange& c = f.changes[i];
    j.raw(i ? ",{" : "{").key("kind").str(kChangeNames[static_cast<std::size_t>(c.kind) % 3]).key("id");
    writeOptionalU64(j, c.id_present, c.id);
    j.key("previous");
    writeOptionalU64(j, c.has_previous, c.previous);
    j.key("current");
    writeOptionalU64(j, c.has_current, c.current);
    j.key("bounds");
    writeOptionalRect(j, c.bounds_present ? std::optional<Rect>(c.bounds) : std::nullopt);
    j.raw("}");
  }
  j.raw("]");
}

std::string frameLine(const CanvasFrame& f) {
  JsonLine j;
  j.raw("{").key("frame").raw("{").key("frameIndex").u64(f.frame_index);
  writeCommands(j, f);
  writeBatches(j, f);
  writeFamily(j, "pipelineCache", f.pass.pipelines.size(), f.pass.pipeline_actions);
  writeFamily(j, "pathGeometries", f.path_geometries.plans.size(), f.path_geometries.actions);
  writeFamily(
      j, "images", f.images.plans.size(), f.images.actions,
      [](JsonLine& line, const CanvasFrame& frame) { writeImagePlans(line, frame.images.plans); }, &f);
  writeFamily(j, "layers", f.layers.plans.size(), f.layers.actions);
  writeFamily(j, "resources", f.resources.plans.size(), f.resources.actions);
  writeFamily(j, "visualEffects", f.visual_effects.plans.size(), f.visual_effects.actions);
  writeFamily(j, "glyphs", f.glyphs.plans.size(), f.glyphs.actions);
  writeFamily(j, "textLayouts", f.text_layouts.plans.size(), f.text_layouts.actions);
  j.key("textLayoutLines").u64(f.text_layout_lines.size());
  writeChanges(j, f);
  j.key("dirtyBounds");
  writeOptionalRect(j, optionalOf(f.dirty_bounds));
  j.key("dirtyRects").raw("[");
  for (std::size_t i = 0; i < f.dirty_rect_count; ++i) writeRect(j.raw(i ? "," : ""), f.dirty_rects[i]);
  // The final brace closes the outer object. planOp removes exactly that one character to add
  // another member, so nothing may be written after it.
  j.raw("]").key("fullRepaint").boolean(f.full_repaint).raw("}}");
  return j.take();
}

}  // namespace

// The commands are parsed before the view is looked up, so a bad list is reported first and the
// view keeps its old one. A line without "commands" leaves the vector empty and stores an empty
// list.
std::string storeDisplayListOp(Runtime& runtime, Members& m) {
  const auto raw = m.raw("commands");
  CanvasCommandStore store;
  std::vector<CanvasCommand> commands;
  std::string problem;
  if (raw && !readCanvasCommands(*raw, store, commands, problem)) return errorLine(problem);
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  const Status stored = copyCanvasDisplayList(runtime.views[*view].canvas.display_list, commands);
  return stored ? "{\"ok\":true}" : failedLine(stored.error());
}

std::string addAnimationOp(Runtime& runtime, Members& m) {
  CanvasRenderAnimation a;
  a.key = m.u64("key");
  a.start_ns = m.u64("startNs");
  a.duration_ms = static_cast<std::uint32_t>(m.u64("durationMs"));
  a.spring_mass = static_cast<float>(m.number("springMass", 1));
  a.spring_stiffness = static_cast<float>(m.number("springStiffness", 220));
  a.spring_damping = static_cast<float>(m.number("springDamping", 28));
  readOptionalF32(m, "opacityFrom", a.opacity_from);
  readOptionalF32(m, "opacityTo", a.opacity_to);
  readOptionalAffine(m, "transformFrom", a.transform_from);
  readOptionalAffine(m, "transformTo", a.transform_to);
  readOptionalF32(m, "rotationFrom", a.rotation_from_degrees);
  readOptionalF32(m, "rotationTo", a.rotation_to_degrees);
  a.pivot = {static_cast<float>(m.number("pivotX")), static_cast<float>(m.number("pivotY"))};
  const auto easing = nameIndex(kEasingNames, m.text("easing", "linear"));
  const auto repeat = nameIndex(kRepeatNames, m.text("repeat", "once"));
  if (!easing || !repeat) return errorLine("unknown easing or repeat");
  a.easing = static_cast<MotionEasing>(*easing);
  a.repeat = static_cast<RenderAnimationRepeat>(*repeat);
  std::optional<Rect> dirty;
  // A missing member is fine; one that cannot be read as a rectangle is noted here and refuses the
  // line at the check below.
  if (const auto raw = m.raw("dirtyBounds"); raw && !readOptionalRect(*raw, dirty)) m.problem("dirtyBounds");
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  if (a.key == 0) return errorLine("key must not be 0");
  CanvasRenderAnimations& list = runtime.views[*view].canvas.render_animations;
  auto* end = list.items + std::min<std::uint64_t>(list.count, kRenderAnimationCapacity);
  // Animations are matched by key within the filled part of the list. Sending key 5 twice leaves
  // one entry, at its old position, with all the values of the second line.
  auto* same = std::find_if(list.items, end, [&](const CanvasRenderAnimation& x) { return x.key == a.key; });
  if (same != end) {
    *same = a;
  } else if (list.count < kRenderAnimationCapacity) {
    list.items[list.count++] = a;
  }
  // `dirty` is also empty when the member is missing, so presence decides whether the bounds are
  // replaced. This follows the insertion because the entry is addressed by its key.
  if (m.has("dirtyBounds")) replaceCanvasRenderAnimationDirtyBounds(list, a.key, dirty);
  return "{\"ok\":true}";
}

// The spring of a tween or transition: "springMass", "springStiffness" and
// "springDamping", with a new view's values as defaults.
SpringParameters springOf(Members& m) {
  return {static_cast<float>(m.number("springMass", 1)), static_cast<float>(m.number("springStiffness", 220)),
          static_cast<float>(m.number("springDamping", 28))};
}

std::string addTweenOp(Runtime& runtime, Members& m) {
  CanvasWidgetLayoutTween t;
  t.widget_id = m.u64("widgetId");
  t.target = static_cast<float>(m.number("target"));
  t.duration_ms = static_cast<std::uint32_t>(m.u64("durationMs"));
  const SpringParameters spring = springOf(m);
  t.spring_mass = spring.mass;
  t.spring_stiffness = spring.stiffness;
  t.spring_damping = spring.damping;
  t.start_ns = m.u64("startNs");
  // Read here although it is used only after the view is found, so that a problem with it is
  // already noted when m.problem() is checked.
  const std::optional<float> start_value = m.optionalFloat("startValue");
  const auto easing = nameIndex(kEasingNames, m.text("easing", "smoothstep"));
  if (!easing) return errorLine("unknown easing");
  t.easing = static_cast<MotionEasing>(*easing);
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  ViewCanvasState& canvas = runtime.views[*view].canvas;
  // Without a start value the tween starts from the split's fraction.
  const std::optional<std::size_t> node = canvasWidgetNodeIndexById(runtime.views[*view], t.widget_id);
  // A given start value wins. Otherwise the node's present value is taken, or 0 when no node has
  // this id.
  t.start_value = start_value.value_or(node ? canvas.layout_nodes[*node].node.value : 0.0f);
  // The message states the limit as text, so it has to be changed along with the capacity of
  // layout_tweens.
  if (!canvas.layout_tweens.push(t, Error::NoSpaceLeft)) return errorLine("the view holds 8 tweens");
  return "{\"tweens\":" + std::to_string(canvas.layout_tweens.size()) + "}";
}

// The transition is built in a local and copied over the view's at the very end, so a refused line
// leaves an earlier transition as it was. Without "nodes" the list counts as empty and the answer
// is {"nodes":0}.
std::string startTransitionOp(Runtime& runtime, Members& m) {
  CanvasWidgetLayoutTransition t;
  t.start_ns = m.u64("startNs");
  t.duration_ms = static_cast<std::uint32_t>(m.u64("durationMs"));
  const SpringParameters spring = springOf(m);
  t.spring_mass = spring.mass;
  t.spring_stiffness = spring.stiffness;
  t.spring_damping = spring.damping;
  const auto easing = nameIndex(kEasingNames, m.text("easing", "smoothstep"));
  if (!easing) return errorLine("unknown easing");
  t.easing = static_cast<MotionEasing>(*easing);
  bool fits = true;
  const bool listed = forEachElement(m.raw("nodes").value_or("[]"), [&](std::string_view raw) {
    // This callback returns nothing and so cannot end the walk. Elements beyond the capacity are
    // passed over and flagged, and the whole line is then refused rather than cut short.
    if (t.node_count >= kLayoutTransitionNodeCapacity) {
      fits = false;
      return;
    }
    std::deque<std::string> texts;
    // Each node object has its own member reader and text storage, so its problems do not reach
    // `m` by themselves; they are copied over below with a "nodes: " prefix.
    Members n(raw, texts);
    LayoutTransitionNode& node = t.nodes[t.node_count++];
    node.node_index = n.u64("index");
    node.from_y = static_cast<float>(n.number("fromY"));
    node.from_height = static_cast<float>(n.number("fromHeight"));
    node.to_y = static_cast<float>(n.number("toY"));
    node.to_height = static_cast<float>(n.number("toHeight"));
    if (!n.problem().empty()) m.problem("nodes: " + n.problem());
  });
  if (!listed || !fits) return errorLine("nodes must be a list of at most 256 objects");
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  // Set only once every check has passed, just before the copy into the view.
  t.active = 1;
  runtime.views[*view].canvas.layout_transition = t;
  return "{\"nodes\":" + std::to_string(t.node_count) + "}";
}

std::string recordPresentedOp(Runtime& runtime, Members& m) {
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  // Compared by view id and not by index, so a different view that now sits at the same index is
  // not given this frame. Recording does not clear last_plan, so one plan can be recorded by this
  // operation and by the packet one.
  if (!last_plan || last_plan->view_id != runtime.views[*view].id) return errorLine("the view's frame was not the last planned");
  const Status recorded = recordPresentedCanvasFrame(runtime, *view, last_plan->frame);
  return recorded ? "{\"ok\":true}" : failedLine(recorded.error());
}

namespace {

// The view's recorded frame figures under their view JSON keys.
std::string figuresMember(const RuntimeView& view) {
  char storage[8192];
  ByteWriter writer(storage, sizeof storage);
  // Figures that cannot be written, for instance because they do not fit the buffer, are left out;
  // the plan they belong to is still printed.
  if (!writeCanvasFrameFigureMembers(view.info().canvas_frame, writer)) return {};
  // Starts with a comma because the text is appended behind an existing member.
  return ",\"figures\":{" + std::string(writer.view()) + "}";
}

}  // namespace

std::string recordPresentedPacketOp(Runtime& runtime, Members& m) {
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  if (!last_plan || last_plan->view_id != runtime.views[*view].id) return errorLine("the view's frame was not the last planned");
  const Status recorded = recordPresentedPacket(runtime, *view, last_plan->frame);
  if (!recorded) return failedLine(recorded.error());
  // The count is read after the recording, so it tells what the view retains now.
  return "{\"retainedCommands\":" + std::to_string(runtime.views[*view].canvas.retained_packet_count) + "}";
}

std::string viewInfoOp(Runtime& runtime, Members& m) {
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  // The writer fills this fixed storage, which caps the JSON at 16384 bytes. A failed write is
  // answered with its error and not with the part already written.
  std::string storage(16384, '\0');
  ByteWriter writer(storage.data(), storage.size());
  const Status written = writeViewJsonToWriter(runtime.views[*view].info(), writer);
  if (!written) return failedLine(written.error());
  return std::string(writer.view());
}

// A frame stamped `timestampNs`, planned as the frame tick plans one: the
// view's motion clock goes on to the stamp and the render animations are
// sampled at its reading. A refused plan leaves the clock as it was.
std::string planOp(Runtime& runtime, Members& m) {
  CanvasFrameInputs inputs;
  inputs.frame_index = m.u64("frameIndex");
  const std::uint64_t stamp_ns = m.u64("timestampNs");
  inputs.width = static_cast<float>(m.number("width"));
  inputs.height = static_cast<float>(m.number("height"));
  inputs.scale = static_cast<float>(m.number("scale", 1));
  inputs.force_full = m.boolean("forceFull") ? 1 : 0;
  const Result<std::uint32_t> view = viewOf(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return failedLine(view.error());
  // Cleared before planning, so after a refused plan not even the view's earlier frame can be
  // recorded. A line turned down by the checks above leaves the earlier plan in place.
  last_plan.reset();
  // A copy is advanced and the plan uses its reading; the view's own clock is written only after
  // the plan succeeds.
  MotionClock clock = motionClockOf(runtime.views[*view].gpu_frame);
  inputs.timestamp_ns = advanceMotionClock(clock, stamp_ns);
  const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, *view, inputs);
  if (!frame) return failedLine(frame.error());
  setMotionClock(runtime.views[*view].gpu_frame, clock);
  last_plan = LastPlan{runtime.views[*view].id, *frame};
  std::string line = frameLine(*frame);
  // Opens the finished object again: {"frame":{...}} loses its last brace, gains ,"figures":{...}
  // and is closed once more. When there are no figures, the added brace just restores the line.
  line.pop_back();
  return line + figuresMember(runtime.views[*view]) + "}";
}

}  // namespace teskar::probe
