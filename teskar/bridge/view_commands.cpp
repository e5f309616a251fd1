// The "teskar.view." namespace: a page creates, lists, updates, focuses and
// closes the native views of its own window.
#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"
#include "teskar/bridge/member_text.hpp"
#include "teskar/bridge/view_json.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

// Space the reader gets for decoding the escaped texts of one command. It is a budget for the
// command as a whole, not for one member, since create and update keep several texts in use
// together.
constexpr std::size_t kCreateDecodeBytes = 5792;
constexpr std::size_t kUpdateDecodeBytes = 5632;
constexpr std::size_t kLabelDecodeBytes = 64;

// The first error is for a text that does not fit, the second for one that cannot be decoded. A
// label has no size error of its own, so both are InvalidViewOptions.
constexpr MemberTextErrors kLabelErrors{Error::InvalidViewOptions, Error::InvalidViewOptions};
constexpr MemberTextErrors kRoleErrors{Error::ViewRoleTooLarge, Error::InvalidViewOptions};
constexpr MemberTextErrors kAccessibilityErrors{Error::ViewAccessibilityLabelTooLarge, Error::InvalidViewOptions};
constexpr MemberTextErrors kTextErrors{Error::ViewTextTooLarge, Error::InvalidViewOptions};
constexpr MemberTextErrors kCommandErrors{Error::InvalidCommand, Error::InvalidViewOptions};
constexpr MemberTextErrors kUrlErrors{Error::WebViewUrlTooLarge, Error::InvalidViewOptions};
constexpr MemberTextErrors kNameErrors{Error::UnsupportedViewKind, Error::UnsupportedViewKind};

// What a handler needs for one command. call refers to a local of the dispatcher, so a ViewCall
// must not be kept past it. One reader serves the whole command because earlier texts are still in
// use while later ones are read.
struct ViewCall {
  BuiltinCall& call;
  std::uint64_t window_id;
  MemberTextReader texts;
};

struct KindName {
  std::string_view name;
  ViewKind kind;
};

// Names match exactly, case included. Kinds of two words are listed in snake case and in camel
// case, so iconButton and icon_button give one kind while IconButton gives none.
constexpr KindName kKindNames[] = {
    {"webview", ViewKind::webview},
    {"toolbar", ViewKind::toolbar},
    {"titlebar_accessory", ViewKind::titlebar_accessory},
    {"titlebarAccessory", ViewKind::titlebar_accessory},
    {"sidebar", ViewKind::sidebar},
    {"statusbar", ViewKind::statusbar},
    {"split", ViewKind::split},
    {"stack", ViewKind::stack},
    {"button", ViewKind::button},
    {"icon_button", ViewKind::icon_button},
    {"iconButton", ViewKind::icon_button},
    {"list_item", ViewKind::list_item},
    {"listItem", ViewKind::list_item},
    {"checkbox", ViewKind::checkbox},
    {"toggle", ViewKind::toggle},
    {"segmented_control", ViewKind::segmented_control},
    {"segmentedControl", ViewKind::segmented_control},
    {"text_field", ViewKind::text_field},
    {"textField", ViewKind::text_field},
    {"search_field", ViewKind::search_field},
    {"searchField", ViewKind::search_field},
    {"label", ViewKind::label},
    {"spacer", ViewKind::spacer},
    {"gpu_surface", ViewKind::gpu_surface},
    {"gpuSurface", ViewKind::gpu_surface},
    {"progress_indicator", ViewKind::progress_indicator},
    {"progressIndicator", ViewKind::progress_indicator},
};

std::optional<ViewKind> kindFromName(std::string_view name) {
  for (const auto& entry : kKindNames) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

// A GPU member: its camel-case key, else its snake-case key; a value outside
// `names` is UnsupportedViewKind; absent keeps `current`.
template <std::size_t N>
Status readGpuSetting(ViewCall& c, std::string_view key, std::string_view snake_key,
                      const std::string_view (&names)[N], std::uint8_t& current) {
  const auto value = TRY(c.texts.readEither(key, snake_key, kNameErrors));
  if (!value) return {};
  // The index of the matching name becomes the stored value, so the order of a name table is part
  // of the setting's meaning. For example, "software" is at index 2 of kBackendNames and stores 2.
  // Inserting a name in the middle would renumber those after it.
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *value) {
      current = static_cast<std::uint8_t>(i);
      return {};
    }
  }
  return fail(Error::UnsupportedViewKind);
}

constexpr std::string_view kBackendNames[] = {"none", "metal", "software"};
constexpr std::string_view kPixelFormatNames[] = {"none", "bgra8_unorm"};
constexpr std::string_view kPresentModeNames[] = {"none", "timer"};
constexpr std::string_view kAlphaModeNames[] = {"none", "opaque", "premultiplied"};
constexpr std::string_view kColorSpaceNames[] = {"none", "srgb", "display_p3"};

// Exactly true or false; anything else counts as absent.
std::optional<bool> rawBool(std::string_view payload, std::string_view key) {
  // The raw JSON text is compared, so a quoted "false" keeps its quotes and does not match, and
  // neither does 0.
  const auto raw = fieldValue(payload, key);
  if (raw == "true") return true;
  if (raw == "false") return false;
  return std::nullopt;
}

Result<GpuSurfaceSettings> readGpuSettings(ViewCall& c) {
  // The five ones select metal, bgra8_unorm, timer, opaque and srgb through the tables above, with
  // vsync on. They remain for settings the payload leaves out.
  GpuSurfaceSettings gpu{1, 1, 1, 1, 1, true};
  TRY(readGpuSetting(c, "gpuBackend", "gpu_backend", kBackendNames, gpu.backend));
  TRY(readGpuSetting(c, "gpuPixelFormat", "gpu_pixel_format", kPixelFormatNames, gpu.pixel_format));
  TRY(readGpuSetting(c, "gpuPresentMode", "gpu_present_mode", kPresentModeNames, gpu.present_mode));
  TRY(readGpuSetting(c, "gpuAlphaMode", "gpu_alpha_mode", kAlphaModeNames, gpu.alpha_mode));
  TRY(readGpuSetting(c, "gpuColorSpace", "gpu_color_space", kColorSpaceNames, gpu.color_space));
  auto vsync = rawBool(c.call.payload, "gpuVsync");
  // The snake-case key is tried when the camel-case one is absent or not a boolean, so a usable
  // gpu_vsync still counts beside "gpuVsync":1.
  if (!vsync) vsync = rawBool(c.call.payload, "gpu_vsync");
  if (vsync) gpu.vsync = *vsync;
  return gpu;
}

// "windowId", when present, must be a plain integer naming the caller's
// window.
Status checkWindowId(const ViewCall& c) {
  // Presence is tested before parsing, because a failed integer read would otherwise look like an
  // absent member. "windowId":"1" is therefore refused with InvalidViewWindowId instead of being
  // ignored, and 2 sent from window 1 is CrossWindowViewDenied.
  if (!fieldValue(c.call.payload, "windowId")) return {};
  const auto id = jsonIntegerField(c.call.payload, "windowId");
  if (!id) return fail(Error::InvalidViewWindowId);
  if (*id != c.window_id) return fail(Error::CrossWindowViewDenied);
  return {};
}

Result<std::string_view> readLabel(ViewCall& c) {
  const auto label = TRY(c.texts.read("label", kLabelErrors));
  if (!label) return fail(Error::InvalidViewOptions);
  return *label;
}

Rect toRect(const PayloadFrame& frame) { return {frame.x, frame.y, frame.width, frame.height}; }

// The success response around one view object; the writer's error when it
// does not fit.
BuiltinOutcome answerView(ViewCall& c, const ViewInfo& info) {
  ByteWriter writer(c.call.response);
  TRY(detail::writeSuccessHead(writer, c.call.id));
  TRY(writeViewJsonToWriter(info, writer));
  // Closes the outer object that the success head opened; the view object has closed itself
  // already.
  TRY(writer.writeByte('}'));
  return writer.view();
}

// The entry of the window's view list with exactly this label.
Result<ViewInfo> listedView(const ViewCall& c, std::string_view label) {
  // The list is fetched afresh, so the entry reflects the focus at this moment. It includes the
  // window's own "main" WebView.
  ViewInfo entries[kViewListCapacity];
  const std::size_t count = listViews(c.call.runtime, c.window_id, entries);
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].label == label) return entries[i];
  }
  return fail(Error::ViewNotFound);
}

// Reads the payload into options before creating anything, so a refusal while reading leaves no
// view behind. The order of the checks decides which error a payload with several mistakes gets:
// label, then kind, then windowId, then the remaining members.
BuiltinOutcome create(ViewCall& c) {
  ViewOptions options;
  options.window_id = c.window_id;
  options.label = TRY(readLabel(c));
  const auto kind_name = TRY(c.texts.read("kind", kLabelErrors));
  if (!kind_name) return fail(Error::InvalidViewOptions);
  const auto kind = kindFromName(*kind_name);
  if (!kind) return fail(Error::UnsupportedViewKind);
  options.kind = *kind;
  TRY(checkWindowId(c));
  options.role = TRY(c.texts.read("role", kRoleErrors)).value_or("");
  options.accessibility_label =
      TRY(c.texts.readEither("accessibilityLabel", "accessibility_label", kAccessibilityErrors)).value_or("");
  options.text = TRY(c.texts.read("text", kTextErrors)).value_or("");
  options.command = TRY(c.texts.read("command", kCommandErrors)).value_or("");
  const auto parent = TRY(c.texts.read("parent", kLabelErrors));
  // Kept apart from the text because value_or("") makes a missing parent and an empty one look
  // alike.
  options.has_parent = parent.has_value();
  options.parent = parent.value_or("");
  options.url = TRY(c.texts.read("url", kUrlErrors)).value_or("");
  // The flag makes the frame mandatory. A webview without one is refused with InvalidViewOptions,
  // while the other kinds may omit it and keep the default rectangle.
  const auto frame = TRY(viewFrameFromJson(c.call.payload, options.kind == ViewKind::webview));
  if (frame) options.frame = toRect(*frame);
  options.layer = TRY(viewLayerFromJson(c.call.payload)).value_or(0);
  // A value that is not a boolean falls back to the default here, so "visible":"false" creates a
  // visible view.
  options.visible = rawBool(c.call.payload, "visible").value_or(true);
  options.enabled = rawBool(c.call.payload, "enabled").value_or(true);
  options.transparent = rawBool(c.call.payload, "transparent").value_or(false);
  options.bridge = rawBool(c.call.payload, "bridge").value_or(false);
  // Read whatever the kind, so an unknown GPU name refuses a button as well.
  options.gpu = TRY(readGpuSettings(c));
  const ViewInfo info = TRY(createView(c.call.runtime, options));
  return answerView(c, info);
}

BuiltinOutcome list(ViewCall& c) {
  // Checked first so that a window that is no longer open gives WindowNotFound and not a list.
  if (findOpenWindow(c.call.runtime, c.window_id) == nullptr) return fail(Error::WindowNotFound);
  ViewInfo entries[kViewListCapacity];
  const std::size_t count = listViews(c.call.runtime, c.window_id, entries);
  ByteWriter writer(c.call.response);
  TRY(detail::writeSuccessHead(writer, c.call.id));
  TRY(writer.writeByte('['));
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) TRY(writer.writeByte(','));
    TRY(writeViewJsonToWriter(entries[i], writer));
  }
  TRY(writer.write("]}"));
  return writer.view();
}

// A text member of an update: given when it reads as a string.
Status readUpdateText(ViewCall& c, std::string_view key, std::string_view alternate, MemberTextErrors errors,
                      bool& given, std::string_view& text) {
  const auto value = TRY(alternate.empty() ? c.texts.read(key, errors) : c.texts.readEither(key, alternate, errors));
  // given separates an empty text from a missing one: "text":"" sets it and clears the view's
  // text, while a payload without the member leaves the stored text alone.
  given = value.has_value();
  if (value) text = *value;
  return {};
}

// Gathers the members that are present, each with its has_ flag, and hands them to updateView in
// one call, so a member that cannot be read stops the command before the others take effect.
BuiltinOutcome update(ViewCall& c) {
  const auto label = TRY(readLabel(c));
  TRY(checkWindowId(c));
  ViewUpdate update;
  if (const auto frame = TRY(viewFrameFromJson(c.call.payload, false))) {
    update.has_frame = true;
    update.frame = toRect(*frame);
  }
  if (const auto layer = TRY(viewLayerFromJson(c.call.payload))) {
    update.has_layer = true;
    update.layer = *layer;
  }
  if (const auto visible = rawBool(c.call.payload, "visible")) {
    update.has_visible = true;
    update.visible = *visible;
  }
  if (const auto enabled = rawBool(c.call.payload, "enabled")) {
    update.has_enabled = true;
    update.enabled = *enabled;
  }
  TRY(readUpdateText(c, "role", "", kRoleErrors, update.has_role, update.role));
  TRY(readUpdateText(c, "accessibilityLabel", "accessibility_label", kAccessibilityErrors,
                     update.has_accessibility_label, update.accessibility_label));
  TRY(readUpdateText(c, "text", "", kTextErrors, update.has_text, update.text));
  TRY(readUpdateText(c, "command", "", kCommandErrors, update.has_command, update.command));
  TRY(readUpdateText(c, "url", "", kUrlErrors, update.has_url, update.url));
  const ViewInfo info = TRY(updateView(c.call.runtime, c.window_id, label, update));
  return answerView(c, info);
}

BuiltinOutcome setFrame(ViewCall& c) {
  const auto label = TRY(readLabel(c));
  TRY(checkWindowId(c));
  // With the flag set, a missing frame is an error and TRY returns, so the frame can be
  // dereferenced below. Coordinates left out are not merged with the old ones:
  // {"width":70,"height":80} moves a view from x 5 to x 0.
  const auto frame = TRY(viewFrameFromJson(c.call.payload, true));
  ViewUpdate update;
  update.has_frame = true;
  update.frame = toRect(*frame);
  const ViewInfo info = TRY(updateView(c.call.runtime, c.window_id, label, update));
  return answerView(c, info);
}

BuiltinOutcome setVisible(ViewCall& c) {
  const auto label = TRY(readLabel(c));
  const auto visible = rawBool(c.call.payload, "visible");
  if (!visible) return fail(Error::InvalidViewOptions);
  TRY(checkWindowId(c));
  ViewUpdate update;
  update.has_visible = true;
  update.visible = *visible;
  const ViewInfo info = TRY(updateView(c.call.runtime, c.window_id, label, update));
  return answerView(c, info);
}

BuiltinOutcome focus(ViewCall& c) {
  const auto label = TRY(readLabel(c));
  TRY(checkWindowId(c));
  TRY(focusView(c.call.runtime, c.window_id, label));
  // Looked up after the focus has moved; an entry fetched earlier would show the old focus state
  // in the answer.
  const ViewInfo info = TRY(listedView(c, label));
  return answerView(c, info);
}

BuiltinOutcome focusAdjacent(ViewCall& c, FocusDirection direction) {
  TRY(checkWindowId(c));
  const ViewInfo info = TRY(focusAdjacentView(c.call.runtime, c.window_id, direction));
  return answerView(c, info);
}

BuiltinOutcome close(ViewCall& c) {
  const auto label = TRY(readLabel(c));
  TRY(checkWindowId(c));
  // A copy, so the two changes below shape the answer and leave the runtime's record as it is.
  ViewInfo info = TRY(listedView(c, label));
  info.focused = false;
  info.open = false;
  // Written before anything closes: the record's texts go with it.
  const auto answered = TRY(answerView(c, info));
  // A failure here replaces the answer already written. "main" gets this far, since it is listed,
  // and is then refused with InvalidViewOptions.
  TRY(closeView(c.call.runtime, c.window_id, label));
  return answered;
}

// Keep these names in step with decodeBytesFor: a new command that reads more than a label needs
// its own size there, or its longer escaped texts are refused.
BuiltinOutcome run(ViewCall& c, std::string_view name) {
  if (name == "create") return create(c);
  if (name == "list") return list(c);
  if (name == "update") return update(c);
  if (name == "setFrame") return setFrame(c);
  if (name == "setVisible") return setVisible(c);
  if (name == "focus") return focus(c);
  if (name == "focusNext") return focusAdjacent(c, FocusDirection::next);
  if (name == "focusPrevious") return focusAdjacent(c, FocusDirection::previous);
  if (name == "close") return close(c);
  return answerUnknown(c.call, "Unknown view command");
}

std::size_t decodeBytesFor(std::string_view name) {
  if (name == "create") return kCreateDecodeBytes;
  if (name == "update") return kUpdateDecodeBytes;
  return kLabelDecodeBytes;
}

}  // namespace

std::string_view dispatchViewBridgeCommand(Runtime& runtime, const BridgeCaller& caller, const BridgeRequest& request,
                                           std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  // The prefix is cut off by length and not compared, so the caller must pass commands of this
  // namespace: "teskar.view.setFrame" loses 12 characters and leaves "setFrame".
  const auto name = request.command.substr(std::string_view("teskar.view.").size());
  ViewCall c{call, caller.window_id, MemberTextReader(request.payload, scratch, decodeBytesFor(name))};
  return answer(call, run(c, name));
}

}  // namespace teskar
