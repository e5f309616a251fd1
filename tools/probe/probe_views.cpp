/*
 * Carries out JSON operations on the windows and views of a Runtime and answers each with one JSON
 * line. runRegistryOperation checks the line and looks its "op" up in kOperations, then in the
 * canvas widget, canvas editing and display refresh groups. Lines build on one another through the
 * caller's Runtime: a view needs its window made by an earlier line. The operations defined here
 * read their members and check for problems before they call the runtime, so a malformed request
 * changes nothing. Such a request answers "error", a refusal by the runtime "failed".
 */
#include "tools/probe/probe_views.hpp"

#include <charconv>
#include <deque>
#include <vector>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/shell_views.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"
#include "tools/probe/probe_canvas_editing.hpp"
#include "tools/probe/probe_canvas_widgets.hpp"
#include "tools/probe/probe_display_refresh.hpp"
#include "tools/probe/probe_frames.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_members.hpp"

namespace teskar::probe {
namespace {

std::string_view gpuStatusName(GpuSurfaceStatus status) {
  switch (status) {
    case GpuSurfaceStatus::unavailable: return "unavailable";
    case GpuSurfaceStatus::initializing: return "initializing";
    case GpuSurfaceStatus::ready: return "ready";
    case GpuSurfaceStatus::lost: return "lost";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can still
  // point out an enumerator that was added and not handled.
  return "unavailable";
}

// Writes the same members for every kind of view, the GPU ones included, so a reader need not look
// at the kind first. A view without a parent answers null, which stays distinct from a parent with
// an empty label.
void writeView(JsonLine& j, const ViewInfo& info) {
  j.raw("{");
  j.key("id").u64(info.id);
  j.key("label").str(info.label);
  j.key("windowId").u64(info.window_id);
  j.key("kind").str(viewKindName(info.kind));
  j.key("parent");
  if (info.parent) {
    j.str(*info.parent);
  } else {
    j.raw("null");
  }
  j.key("role").str(info.role);
  j.key("accessibilityLabel").str(info.accessibility_label);
  j.key("text").str(info.text);
  j.key("command").str(info.command);
  j.key("url").str(info.url);
  j.key("x").f32(info.frame.x);
  j.key("y").f32(info.frame.y);
  j.key("width").f32(info.frame.width);
  j.key("height").f32(info.frame.height);
  j.key("layer").i64(info.layer);
  j.key("visible").boolean(info.visible);
  j.key("enabled").boolean(info.enabled);
  j.key("transparent").boolean(info.transparent);
  j.key("bridge").boolean(info.bridge);
  j.key("focused").boolean(info.focused);
  j.key("open").boolean(info.open);
  j.key("gpuWidth").f32(info.gpu_width);
  j.key("gpuHeight").f32(info.gpu_height);
  j.key("gpuScale").f32(info.gpu_scale);
  j.key("gpuStatus").str(gpuStatusName(info.gpu_status));
  j.raw("}");
}

std::string failed(Error error) { return JsonLine().raw("{").key("failed").str(errorName(error)).raw("}").take(); }
std::string okLine() { return "{\"ok\":true}"; }

// For operations with nothing to show but success. The overload below serves those that give back
// a view, which goes under "result".
std::string answer(const Status& status) { return status ? okLine() : failed(status.error()); }

std::string answer(const Result<ViewInfo>& result) {
  if (!result) return failed(result.error());
  JsonLine j;
  j.raw("{").key("result");
  writeView(j, *result);
  return j.raw("}").take();
}

// ---------------------------------------------------------------- operations

Rect readFrame(Members& m) {
  return {static_cast<float>(m.number("x")), static_cast<float>(m.number("y")),
          static_cast<float>(m.number("width")), static_cast<float>(m.number("height"))};
}

// An empty name takes the fallback, which differs by caller: button for a single view, webview for
// a shell spec. An unknown name records a problem in m, leaves `kind` as it was and returns false.
bool readKind(Members& m, ViewKind& kind, ViewKind fallback) {
  const std::string_view name = m.text("kind");
  if (name.empty()) {
    kind = fallback;
    return true;
  }
  const auto parsed = viewKindFromName(name);
  if (!parsed) return m.problem("unknown view kind"), false;
  kind = *parsed;
  return true;
}

std::string createWindowOp(Runtime& runtime, Members& m) {
  WindowOptions options;
  options.id = m.u64("id");
  options.label = m.text("label");
  options.title = m.text("title");
  options.x = static_cast<float>(m.number("x"));
  options.y = static_cast<float>(m.number("y"));
  options.width = static_cast<float>(m.number("width"));
  options.height = static_cast<float>(m.number("height"));
  options.min_content_width = static_cast<float>(m.number("minWidth"));
  options.min_content_height = static_cast<float>(m.number("minHeight"));
  // The source is set only when one of the two members is present, so a window without a source
  // stays distinct from one whose source is empty. When both are given, url wins and html is not
  // read.
  if (m.has("url") || m.has("html")) {
    WindowSource source;
    source.kind = m.has("url") ? WindowSourceKind::url : WindowSourceKind::html;
    source.text = m.has("url") ? m.text("url") : m.text("html");
    options.source = source;
  }
  const bool optional = m.boolean("sourceOptional");
  // Every member has been read by now, so one check covers them all, and the runtime is not
  // touched after a bad one.
  if (!m.problem().empty()) return errorLine(m.problem());
  auto created = createWindowWithSourceMode(runtime, options, false, optional);
  if (!created) return failed(created.error());
  JsonLine j;
  j.raw("{").key("window").raw("{");
  j.key("id").u64(created->id);
  j.key("label").str(created->label);
  j.key("title").str(created->title);
  j.key("x").f32(created->x);
  j.key("y").f32(created->y);
  j.key("width").f32(created->width);
  j.key("height").f32(created->height);
  j.key("open").boolean(created->open);
  j.key("focused").boolean(created->focused);
  return j.raw("}}").take();
}

std::string closeWindowOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(closeWindow(runtime, window_id));
}

std::string createViewOp(Runtime& runtime, Members& m) {
  ViewOptions options;
  options.window_id = m.u64("windowId");
  options.label = m.text("label");
  // Returns at once on an unknown kind; readKind has already put the reason in m.
  if (!readKind(m, options.kind, ViewKind::button)) return errorLine(m.problem());
  // The flag sets a view without a parent apart from one that names an empty label.
  if (const auto parent = m.optionalText("parent")) {
    options.has_parent = true;
    options.parent = *parent;
  }
  options.role = m.text("role");
  options.accessibility_label = m.text("accessibilityLabel");
  options.text = m.text("text");
  options.command = m.text("command");
  options.url = m.text("url");
  options.frame = readFrame(m);
  options.layer = static_cast<std::int32_t>(m.number("layer"));
  options.visible = m.boolean("visible", true);
  options.enabled = m.boolean("enabled", true);
  options.transparent = m.boolean("transparent");
  options.bridge = m.boolean("bridge");
  // The defaults from here to vsync are the combination openGpuView passes, so a GPU-surface view
  // can be asked for without naming any of these settings.
  options.gpu.backend = static_cast<std::uint8_t>(m.u64("gpuBackend", 1));
  options.gpu.pixel_format = static_cast<std::uint8_t>(m.u64("gpuPixelFormat", 1));
  options.gpu.present_mode = static_cast<std::uint8_t>(m.u64("gpuPresentMode", 1));
  options.gpu.alpha_mode = static_cast<std::uint8_t>(m.u64("gpuAlphaMode", 1));
  options.gpu.color_space = static_cast<std::uint8_t>(m.u64("gpuColorSpace", 1));
  options.gpu.vsync = m.boolean("gpuVsync", true);
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(createView(runtime, options));
}

// Entries below window_count can be closed ones, so the count alone does not tell whether a window
// is open.
bool anyWindowOpen(const Runtime& runtime) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].open) return true;
  }
  return false;
}

// An empty GPU-surface view at (0, 0) in window 1, with the one settings
// combination such views take; window 1 is opened first when no window is.
Result<ViewInfo> openGpuView(Runtime& runtime, std::string_view label, float width, float height) {
  ViewOptions options;
  options.window_id = 1;
  options.label = label;
  options.kind = ViewKind::gpu_surface;
  options.frame = {0, 0, width, height};
  options.gpu = {1, 1, 1, 1, 1, true};
  // Any open window, whatever its id, keeps window 1 from being made here. The view asks for
  // window 1 in either case.
  if (!anyWindowOpen(runtime)) {
    WindowOptions window;
    window.id = 1;
    window.label = "main";
    window.width = width;
    window.height = height;
    // The last argument makes the source optional, as "sourceOptional" does in createWindowOp;
    // this window is given none.
    auto created = createWindowWithSourceMode(runtime, window, false, true);
    // The view is not tried when its window could not be made, and the caller gets the window's
    // error.
    if (!created) return std::unexpected(created.error());
  }
  return createView(runtime, options);
}

std::string gpuViewOp(Runtime& runtime, Members& m) {
  const std::string_view label = m.text("label");
  const auto width = static_cast<float>(m.number("width"));
  const auto height = static_cast<float>(m.number("height"));
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(openGpuView(runtime, label, width, height));
}

// The canvas "canvas" of 720 x 480 with the fixed widget tree automation
// commands are tried on (see installWidgetFixture).
std::string widgetFixtureOp(Runtime& runtime, Members&) {
  const auto view = openGpuView(runtime, "canvas", 720, 480);
  if (!view) return failed(view.error());
  // openGpuView gives back a description of the view, but the fixture is installed by the view's
  // index, so it is looked up by window and label.
  const auto index = findViewIndex(runtime, view->window_id, "canvas");
  if (!index) return failed(Error::ViewNotFound);
  return answer(installWidgetFixture(runtime, *index));
}

std::string updateViewOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  const std::string_view label = m.text("label");
  ViewUpdate update;
  // Sets the has flag and the value together, and leaves both alone when the member is absent.
  // That is how an update tells "make the text empty" from "keep the text".
  const auto text = [&](std::string_view key, bool& given, std::string_view& field) {
    if (!m.has(key)) return;
    given = true;
    field = m.text(key);
  };
  text("role", update.has_role, update.role);
  text("accessibilityLabel", update.has_accessibility_label, update.accessibility_label);
  text("text", update.has_text, update.text);
  text("command", update.has_command, update.command);
  text("url", update.has_url, update.url);
  // The frame is replaced as a whole. One of the four members is enough to set it, and the other
  // three are then read as absent numbers, not taken from the view's present frame; to move a
  // view, send its size as well.
  update.has_frame = m.has("x") || m.has("y") || m.has("width") || m.has("height");
  if (update.has_frame) update.frame = readFrame(m);
  update.has_layer = m.has("layer");
  // Read whether or not the member is there. The has flag on the line before says if the value
  // counts, and the same goes for visible and enabled.
  update.layer = static_cast<std::int32_t>(m.number("layer"));
  update.has_visible = m.has("visible");
  update.visible = m.boolean("visible");
  update.has_enabled = m.has("enabled");
  update.enabled = m.boolean("enabled");
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(updateView(runtime, window_id, label, update));
}

std::string closeViewOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  const std::string_view label = m.text("label");
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(closeView(runtime, window_id, label));
}

std::string focusViewOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  const std::string_view label = m.text("label");
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(focusView(runtime, window_id, label));
}

std::string focusAdjacentOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  const std::string_view direction = m.text("direction", "next");
  // Refuses other words here, so the conditional in the call below can take everything but "next"
  // as previous.
  if (direction != "next" && direction != "previous") m.problem("direction is next or previous");
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(focusAdjacentView(
      runtime, window_id, direction == "next" ? FocusDirection::next : FocusDirection::previous));
}

std::string listViewsOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  if (!m.problem().empty()) return errorLine(m.problem());
  // Fixed room for kViewListCapacity views; listViews answers how many entries to read, and those
  // after that number are not written out.
  ViewInfo entries[kViewListCapacity];
  const std::size_t count = listViews(runtime, window_id, entries);
  JsonLine j;
  j.raw("{").key("views").raw("[");
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) j.raw(",");
    writeView(j, entries[i]);
  }
  return j.raw("]}").take();
}

// An absent dock is no error: it returns true and leaves spec.dock as the caller had it. Any word
// but the four edges records a problem and returns false.
bool readDock(Members& m, ShellViewSpec& spec) {
  if (!m.has("dock")) return true;
  const std::string_view edge = m.text("dock");
  constexpr std::pair<std::string_view, DockEdge> kEdges[] = {
      {"top", DockEdge::top}, {"right", DockEdge::right}, {"bottom", DockEdge::bottom}, {"left", DockEdge::left}};
  for (const auto& [name, value] : kEdges) {
    if (edge == name) {
      spec.dock = value;
      return true;
    }
  }
  m.problem("dock is top, right, bottom or left");
  return false;
}

// Reads one element into `spec`. Decoded text goes into the caller's `texts`, which has to live as
// long as the spec does. The optional readers keep an absent member apart from a given 0 or empty
// text, so a width of 0 is not the same as no width.
bool readSpec(std::string_view object, std::deque<std::string>& texts, ShellViewSpec& spec, std::string& problem) {
  Members m(object, texts);
  spec.label = m.text("label");
  if (!readKind(m, spec.kind, ViewKind::webview) || !readDock(m, spec)) return problem = m.problem(), false;
  spec.parent = m.optionalText("parent");
  spec.fill = m.boolean("fill");
  spec.vertical = m.optionalBool("vertical");
  spec.x = m.optionalFloat("x");
  spec.y = m.optionalFloat("y");
  spec.width = m.optionalFloat("width");
  spec.height = m.optionalFloat("height");
  spec.min_width = m.optionalFloat("minWidth");
  spec.min_height = m.optionalFloat("minHeight");
  spec.max_width = m.optionalFloat("maxWidth");
  spec.max_height = m.optionalFloat("maxHeight");
  spec.layer = static_cast<std::int32_t>(m.number("layer"));
  spec.visible = m.boolean("visible", true);
  spec.enabled = m.boolean("enabled", true);
  spec.role = m.optionalText("role");
  spec.accessibility_label = m.optionalText("accessibilityLabel");
  spec.text = m.optionalText("text");
  spec.command = m.optionalText("command");
  spec.url = m.optionalText("url");
  // Overwrites what was there, which loses nothing because createShellOp calls this only while
  // `problem` is still empty.
  problem = m.problem();
  return problem.empty();
}

std::string createShellOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  const auto raw = m.raw("specs");
  if (!raw) return errorLine("specs is missing");
  // Shared by all specs and declared outside the loop, because the specs are used together after
  // the last element has been read.
  std::deque<std::string> texts;
  std::vector<ShellViewSpec> specs;
  std::string problem;
  const bool read = forEachElement(*raw, [&](std::string_view element) {
    ShellViewSpec spec;
    // After the first bad spec, problem.empty() is false and readSpec is no longer called, which
    // keeps the first problem. The remaining elements then push default specs, but the check of
    // `problem` below returns before these are used.
    if (problem.empty() && !readSpec(element, texts, spec, problem)) return;
    specs.push_back(spec);
  });
  // Three checks in order: the shape of the array, then the first bad spec, then the window id.
  // Only when all pass are the specs handed over, in a single call.
  if (!read) return errorLine("specs is not an array");
  if (!problem.empty()) return errorLine(problem);
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(createShellViews(runtime, window_id, specs, shellBoundsForWindow(runtime, window_id)));
}

std::string relayoutShellOp(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  if (!m.problem().empty()) return errorLine(m.problem());
  return answer(relayoutShellViews(runtime, window_id));
}

struct Operation {
  std::string_view name;
  std::string (*run)(Runtime& runtime, Members& members);
};

// Searched before the other three groups, so a name listed here hides the same name there. Some of
// the functions are declared by the included probe headers, and all of them share one signature.
constexpr Operation kOperations[] = {
    {"createWindow", &createWindowOp},   {"closeWindow", &closeWindowOp},
    {"createView", &createViewOp},       {"updateView", &updateViewOp},
    {"gpuView", &gpuViewOp},             {"widgetFixture", &widgetFixtureOp},
    {"closeView", &closeViewOp},         {"focusView", &focusViewOp},
    {"focusAdjacentView", &focusAdjacentOp}, {"listViews", &listViewsOp},
    {"createShell", &createShellOp},     {"relayoutShell", &relayoutShellOp},
    {"storeDisplayList", &storeDisplayListOp}, {"addAnimation", &addAnimationOp},
    {"addTween", &addTweenOp},           {"startTransition", &startTransitionOp},
    {"recordPresented", &recordPresentedOp}, {"recordPresentedPacket", &recordPresentedPacketOp},
    {"plan", &planOp},                   {"viewInfo", &viewInfoOp},
};

// Answers a view into `line`, or an empty one when there is only white space. For " {}\r\n" the
// first kept position is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. This also takes care
// of lines that end in \r\n.
std::string_view trimmed(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find_last_not_of(" \t\r\n");
  return line.substr(start, end - start + 1);
}

}  // namespace

// A loose test that tells operations from other input: an opening brace and a field "op" are
// enough. Whether the line is one complete JSON value is left to runRegistryOperation, which can
// answer with an error.
bool isRegistryOperation(std::string_view line) {
  const std::string_view object = trimmed(line);
  return !object.empty() && object.front() == '{' && fieldValue(object, "op").has_value();
}

std::string runRegistryOperation(Runtime& runtime, std::string_view line, const AppHandle& app) {
  const std::string_view object = trimmed(line);
  // Checked on the trimmed text, so white space around the object does not count against it.
  if (!isSingleJsonValue(object)) return errorLine("line is not one JSON object");
  std::deque<std::string> texts;
  // Decodes into `texts`, which is declared first and lives until the operation has returned; the
  // views put into options and updates rely on that.
  Members members(object, texts);
  const std::string_view name = members.text("op");
  for (const Operation& operation : kOperations) {
    if (operation.name == name) return operation.run(runtime, members);
  }
  // Each group answers an empty optional for a name it does not know, and the search goes on to
  // the next. Only the editing group is given the app handle.
  if (auto answer = runCanvasWidgetOperation(runtime, name, members)) return *answer;
  if (auto answer = runCanvasEditingOperation(runtime, app, name, members)) return *answer;
  if (auto answer = runDisplayRefreshOperation(runtime, name, members)) return *answer;
  return errorLine("unknown op");
}

}  // namespace teskar::probe
