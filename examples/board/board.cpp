#include "examples/board/board.hpp"

#include <array>

#include "teskar/automation/automation_widgets.hpp"
#include "teskar/base/bounded_list.hpp"
#include "teskar/base/byte_writer.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/bridge/dispatch.hpp"
#include "teskar/bridge/policy.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"

namespace board {

using teskar::Error;
using teskar::Rect;
using teskar::Status;
using teskar::WidgetKind;
using teskar::WidgetLayoutNode;

namespace {

constexpr std::array<std::string_view, 2> kOrigins = {kPageOrigin, kInlineOrigin};
// The built-in commands the page (and automation) may call.
constexpr std::array<std::string_view, 4> kWindowCommands = {"teskar.window.create", "teskar.window.close",
                                                             "teskar.window.focus", "teskar.window.list"};

// What each widget of a board is, as a provenance answer names it.
struct Made {
  std::uint64_t id;
  std::string_view what;
};
constexpr Made kMade[] = {
    {kColumnId, "the board's column"}, {kTitleId, "the title, the window's label"}, {kFieldId, "the note field"},
    {kDoneId, "the Done check box"},   {kNoteId, "the Note button"},
};

// One laid-out node, a child of the root (node 0) unless it is the root.
// Nothing lays a tree out but its maker: the frame is given, in view points
// from the view's top left, as the declared and the laid-out frame.
WidgetLayoutNode node(WidgetKind kind, std::uint64_t id, Rect frame, std::string_view text) {
  WidgetLayoutNode laid_out;
  laid_out.node.kind = kind;
  laid_out.node.widget_id = id;
  laid_out.node.text = text;
  laid_out.node.frame = frame;
  laid_out.frame = frame;
  if (id != kColumnId) {
    laid_out.depth = 1;
    laid_out.parent_index = {0, true};
  }
  return laid_out;
}

// Makes the canvas view of window `window_id` and installs its board.
Status showBoard(teskar::Runtime& runtime, const BoardDesign& design, std::uint64_t window_id,
                 std::string_view window_label) {
  teskar::FixedString<80> title;
  TRY(title.assign("Board: ", Error::StringTooLong));
  TRY(title.append(window_label.substr(0, 64), Error::StringTooLong));
  Tree tree;
  TRY(design.tree(title.view(), tree));
  teskar::ViewOptions options;
  options.window_id = window_id;
  options.label = kCanvasLabel;
  options.kind = teskar::ViewKind::gpu_surface;
  options.frame = {0, 0, 400, 300};
  options.gpu = design.gpu;
  TRY(teskar::createView(runtime, options));
  // Found again after the view was made: slots move as views come and go.
  const auto slot = teskar::findViewIndex(runtime, window_id, kCanvasLabel);
  if (!slot) return teskar::fail(Error::ViewNotFound);
  // A refused tree leaves the view as it was made, empty: close it again,
  // and the handler's error says why.
  const Status installed = teskar::installCanvasWidgetTree(runtime, *slot, tree.span());
  if (!installed) (void)teskar::closeView(runtime, window_id, kCanvasLabel);
  return installed;
}

// The "Note" button of a board: its note goes into the log with the
// window and view the press came from.
Status takeNote(teskar::Runtime& runtime, const teskar::CommandEvent& command) {
  const auto slot = teskar::findViewIndex(runtime, command.window_id, command.view_label);
  if (!slot) return teskar::fail(Error::ViewNotFound);
  const teskar::RuntimeView& view = runtime.views[*slot];
  const auto field = teskar::canvasWidgetNodeIndexById(view, kFieldId);
  if (!field) return teskar::fail(Error::InvalidCommand);
  teskar::logAt(runtime, teskar::TraceLevel::info, "board.note", "note taken",
                {teskar::TraceField::ofText("text", view.canvas.layout_nodes[*field].node.text),
                 teskar::TraceField::ofU64("window_id", command.window_id),
                 teskar::TraceField::ofText("view_label", command.view_label)});
  return {};
}

// The answer to a provenance request: which code made the widget, written
// whole as the automation folder's "provenance.txt". Setting
// provenance_answered tells the runtime the application answered.
Status answerProvenance(teskar::Runtime& runtime, const teskar::CanvasWidgetTarget& asked) {
  std::string_view what = "not a widget of a board";
  for (const Made& made : kMade) {
    if (made.id == asked.widget_id) what = made.what;
  }
  std::array<char, 256> buffer;
  teskar::ByteWriter line(buffer);
  TRY(line.write("provenance window="));
  TRY(teskar::writeU64(line, asked.window_id));
  TRY(line.write(" view="));
  TRY(line.write(asked.view_label));
  TRY(line.write(" id="));
  TRY(teskar::writeU64(line, asked.widget_id));
  TRY(line.write(" source=\"board.cpp boardTree\" widget=\""));
  TRY(line.write(what));
  TRY(line.write("\"\n"));
  TRY(teskar::replaceAutomationFile(runtime.automation, teskar::kProvenanceFileName, line.view()));
  runtime.provenance_answered = true;
  return {};
}

// Forgets the refusals of windows no longer open, so the list holds at
// most the table's windows; a window the page opens again gets a new id.
void forgetClosedWindows(Boards& boards, const teskar::Runtime& runtime) {
  for (std::size_t i = boards.refused.size(); i-- > 0;) {
    const teskar::RuntimeWindow* window = teskar::findWindowById(runtime, boards.refused[i]);
    if (window == nullptr || !window->open) boards.refused.removeAt(i);
  }
}

bool wasRefused(const Boards& boards, std::uint64_t window_id) {
  for (const std::uint64_t id : boards.refused) {
    if (id == window_id) return true;
  }
  return false;
}

}  // namespace

Status boardTree(std::string_view title, Tree& tree) {
  TRY(tree.push(node(WidgetKind::column, kColumnId, {0, 0, 400, 300}, ""), Error::WidgetNodeLimitReached));
  TRY(tree.push(node(WidgetKind::text, kTitleId, {10, 10, 380, 20}, title), Error::WidgetNodeLimitReached));
  WidgetLayoutNode field = node(WidgetKind::text_field, kFieldId, {10, 40, 300, 28}, "");
  field.node.placeholder = "Note";
  TRY(tree.push(field, Error::WidgetNodeLimitReached));
  TRY(tree.push(node(WidgetKind::checkbox, kDoneId, {10, 80, 120, 24}, "Done"), Error::WidgetNodeLimitReached));
  WidgetLayoutNode note = node(WidgetKind::button, kNoteId, {320, 40, 70, 28}, "Note");
  note.node.command = kNoteCommand;
  return tree.push(note, Error::WidgetNodeLimitReached);
}

void redesign(Boards& boards, teskar::Runtime& runtime, const BoardDesign& design) {
  boards.design = design;
  boards.refused.clear();
  runtime.frame_needed = true;
}

Status fillConfig(teskar::AppConfig& config) {
  config = teskar::AppConfig{};
  TRY(config.name.assign(kName, Error::InvalidAppName));
  TRY(config.display_name.assign(kName, Error::InvalidAppName));
  TRY(config.bundle_identifier.assign(kBundleIdentifier, Error::InvalidAppName));
  teskar::WindowConfig& window = config.main_window;
  window.id = 1;
  TRY(window.label.assign("main", Error::NoSpaceLeft));
  TRY(window.title.assign(kName, Error::NoSpaceLeft));
  window.width = 420;
  window.height = 320;
  window.restore_frame = true;
  TRY(config.startup_windows.push(window, Error::WindowLimitReached));
  config.has_web_content = true;
  return {};
}

teskar::WindowStateSaveReport restoreMainWindow(teskar::AppConfig& config, teskar::FileSystem& fs,
                                                const teskar::WindowStatePaths& state) {
  const teskar::WindowStateSaveReport read = teskar::applySavedFrame(fs, state, config.main_window);
  if (!config.startup_windows.empty()) config.startup_windows[0] = config.main_window;
  return read;
}

Status configureBridge(teskar::Runtime& runtime) {
  teskar::BridgeCommandConfig& bridge = runtime.bridge_commands;
  bridge = teskar::BridgeCommandConfig{};
  bridge.policy.enabled = true;
  bridge.configured = true;
  runtime.builtin_policy = teskar::Policy{};
  for (std::string_view command : kWindowCommands) TRY(teskar::addPolicyRule(runtime.builtin_policy, command, kOrigins));
  runtime.builtin_policy.enabled = true;
  teskar::installBridgeHooks(runtime);
  return {};
}

Status giveEveryWindowItsBoard(Boards& boards, teskar::Runtime& runtime) {
  forgetClosedWindows(boards, runtime);
  Status answer;
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    const teskar::RuntimeWindow& window = runtime.windows[i];
    if (!window.open || wasRefused(boards, window.id) || teskar::findViewIndex(runtime, window.id, kCanvasLabel)) {
      continue;
    }
    // Copies: making the view calls the platform, after which the record
    // is not read again.
    const std::uint64_t id = window.id;
    const teskar::FixedString<teskar::kWindowLabelBytes> label = window.label;
    const Status shown = showBoard(runtime, boards.design, id, label.view());
    if (shown) continue;
    // Refused: not tried again while the window is open and the design
    // stays. The list has room: it holds open windows only.
    (void)boards.refused.push(id, Error::WindowLimitReached);
    if (answer) answer = shown;
  }
  return answer;
}

Status onBoardEvent(void* context, teskar::Runtime& runtime, const teskar::Event& event) {
  Boards& boards = *static_cast<Boards*>(context);
  using teskar::EventKind;
  switch (event.kind) {
    case EventKind::lifecycle:
      // A frame is published after every change, a window made or closed
      // included: the boards are given there.
      if (event.payload.lifecycle.phase == teskar::LifecyclePhase::frame) {
        return giveEveryWindowItsBoard(boards, runtime);
      }
      return {};
    case EventKind::command:
      if (event.payload.command.name == kNoteCommand) return takeNote(runtime, event.payload.command);
      return {};
    case EventKind::automation_provenance:
      return answerProvenance(runtime, event.payload.automation_provenance);
    default:
      return {};
  }
}

teskar::AppHandle appHandle(std::string_view page_folder, Boards& boards) {
  teskar::AppHandle app;
  app.name = kApplicationId;
  teskar::WindowSource& page = app.default_source;
  page.kind = teskar::WindowSourceKind::assets;
  page.text = kPageOrigin;
  page.has_assets = true;
  page.assets.asset_root = page_folder;
  page.assets.entry = "index.html";
  page.assets.origin = kPageOrigin;
  app.event = &onBoardEvent;
  app.context = &boards;
  return app;
}

}  // namespace board
