// The "teskar.webview." namespace: a page creates, lists, moves, navigates,
// zooms, re-layers and closes the web views of its own window.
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

// Decode room for commands that read only a label, and for create and navigate, which read a url
// as well. The dispatcher picks between them by command name, so a new command that reads a url
// must be added to that choice.
constexpr std::size_t kLabelDecodeBytes = 64;
constexpr std::size_t kUrlDecodeBytes = 4160;
// Both limits are themselves accepted by setZoom.
constexpr float kMinZoom = 0.25f;
constexpr float kMaxZoom = 5.0f;

constexpr MemberTextErrors kLabelErrors{Error::WebViewLabelTooLarge, Error::InvalidWebViewOptions};
constexpr MemberTextErrors kUrlErrors{Error::WebViewUrlTooLarge, Error::InvalidWebViewOptions};

// State shared by the steps of one command. The window id is the caller's, never one taken from
// the payload, and the call is held by reference, so it must outlive this object.
struct WebViewCall {
  BuiltinCall& call;
  std::uint64_t window_id;
  MemberTextReader texts;
};

// The web view a command acts on: "main" or an open child web view of the
// calling window, named by its label (copied: it must outlive platform calls).
struct WebViewTarget {
  FixedString<kViewLabelBytes> label;
  // The main web view is kept in the window's own main_web_view fields and a child in
  // runtime.web_views, so this flag decides which record a command reads and updates.
  bool main = false;
};

// "windowId", when present, must be a plain integer naming the caller's
// window.
Status checkWindowId(const WebViewCall& c) {
  // Presence is tested apart from the integer parse so that a malformed id is an error, not taken
  // as absent. For a caller in window 3, no "windowId" passes, 3 passes and 4 gives
  // CrossWindowWebViewDenied.
  if (!fieldValue(c.call.payload, "windowId")) return {};
  const auto id = jsonIntegerField(c.call.payload, "windowId");
  if (!id) return fail(Error::InvalidWebViewWindowId);
  if (*id != c.window_id) return fail(Error::CrossWindowWebViewDenied);
  return {};
}

Status checkWindowOpen(const WebViewCall& c) {
  if (findOpenWindow(c.call.runtime, c.window_id) == nullptr) return fail(Error::WindowNotFound);
  return {};
}

// The label, "webview" when absent.
Result<FixedString<kViewLabelBytes>> readLabel(WebViewCall& c) {
  const auto read = TRY(c.texts.read("label", kLabelErrors));
  // Only an absent label gets the default; one that is present but empty is refused by the next
  // line.
  const std::string_view label = read.value_or("webview");
  if (label.empty()) return fail(Error::InvalidWebViewOptions);
  FixedString<kViewLabelBytes> out;
  // Copies the text into storage of fixed size, which also enforces kViewLabelBytes: a longer
  // label ends here with WebViewLabelTooLarge.
  TRY(out.assign(label, Error::WebViewLabelTooLarge));
  return out;
}

// Common checks 2 and 3 (the window id is checked where each command says)
// and the look-up of the target.
Result<WebViewTarget> findTarget(WebViewCall& c) {
  // The window comes first, so a closed window is reported before a bad or unknown label.
  TRY(checkWindowOpen(c));
  WebViewTarget target;
  target.label = TRY(readLabel(c));
  target.main = target.label.view() == "main";
  // "main" needs no look-up among the children: the open window just checked is enough, and create
  // refuses that label for a child.
  if (!target.main && !findWebViewIndex(c.call.runtime, c.window_id, target.label.view()))
    return fail(Error::WebViewNotFound);
  return target;
}

// Both look-ups are dereferenced unchecked, so a caller must have confirmed, with no platform call
// since, that the target still exists. answerTarget does this just before.
WebViewInfo targetInfo(const Runtime& runtime, std::uint64_t window_id, const WebViewTarget& target) {
  if (target.main) return mainWebViewInfo(*findWindowById(runtime, window_id));
  return runtime.web_views[*findWebViewIndex(runtime, window_id, target.label.view())].info();
}

// The success response around one web-view object; the writer's error when
// it does not fit.
BuiltinOutcome writeWebViewAnswer(WebViewCall& c, const WebViewInfo& info) {
  // Writes directly into the response buffer, and the returned view is what was written there. The
  // last brace closes the response object opened by writeSuccessHead, not the web view's own.
  ByteWriter writer(c.call.response);
  TRY(detail::writeSuccessHead(writer, c.call.id));
  TRY(writeWebViewJsonToWriter(info, writer));
  TRY(writer.writeByte('}'));
  return writer.view();
}

// Answers the target's object as it is now; the target vanished during a
// platform call answers WebViewNotFound.
BuiltinOutcome answerTarget(WebViewCall& c, const WebViewTarget& target) {
  const Runtime& runtime = c.call.runtime;
  if (target.main ? findWindowById(runtime, c.window_id) == nullptr
                  : !findWebViewIndex(runtime, c.window_id, target.label.view()))
    return fail(Error::WebViewNotFound);
  return writeWebViewAnswer(c, targetInfo(runtime, c.window_id, target));
}

// Anything but the text true counts as false, an absent member included, and no error is raised
// for it.
bool rawIsTrue(std::string_view payload, std::string_view key) { return fieldValue(payload, key) == "true"; }

Result<std::string_view> readUrl(WebViewCall& c) {
  const auto url = TRY(c.texts.read("url", kUrlErrors));
  // A missing url has an error of its own; whether a given url is acceptable is left to
  // validateWebViewUrl.
  if (!url) return fail(Error::MissingWebViewUrl);
  return *url;
}

// Checks everything it can before the platform is asked, then records the web view and writes the
// answer. The last two can still fail once the platform web view exists, so those failures run
// through the undo steps at the end instead of returning at once.
BuiltinOutcome create(WebViewCall& c) {
  Runtime& runtime = c.call.runtime;
  const auto url = TRY(readUrl(c));
  TRY(checkWindowId(c));
  const PayloadFrame frame = TRY(webViewFrameFromJson(c.call.payload));
  const std::int32_t layer = TRY(webViewLayerFromJson(c.call.payload));
  const bool transparent = rawIsTrue(c.call.payload, "transparent");
  const bool bridge = rawIsTrue(c.call.payload, "bridge");
  TRY(checkWindowOpen(c));
  const auto label = TRY(readLabel(c));
  if (label.view() == "main") return fail(Error::ReservedWebViewLabel);
  TRY(validateWebViewUrl(runtime, url));
  // The label must be new among the window's web views and among its views, with a separate error
  // for each clash.
  if (findWebViewIndex(runtime, c.window_id, label.view())) return fail(Error::DuplicateWebViewLabel);
  if (viewLabelExists(runtime, c.window_id, label.view())) return fail(Error::DuplicateViewLabel);
  if (runtime.web_view_count >= kWebViewCapacity) return fail(Error::WebViewLimitReached);
  const auto& services = runtimeServices(runtime);
  if (!services.createWebView) return fail(Error::UnsupportedService);
  const Rect rect{frame.x, frame.y, frame.width, frame.height};
  TRY(services.createWebView(services.context,
                             WebViewOptions{c.window_id, label.view(), url, rect, layer, transparent, bridge}));
  // The counter moves on only if the record was made: with 7 as the next id, success leaves 8 and
  // a failed reservation leaves 7 to be used again.
  const std::uint64_t id = runtime.next_object_id;
  // The frame is passed twice because a web view made here has no parent, so its requested and
  // applied frames are equal.
  const auto reserved = reserveWebView(runtime, id, c.window_id, label.view(), std::nullopt, url, rect, rect, layer,
                                       transparent, bridge);
  if (reserved) runtime.next_object_id = id + 1;
  // A reservation error is kept as the outcome, not returned, so that the platform web view is
  // still closed below.
  const auto answered = reserved ? answerTarget(c, WebViewTarget{label, false}) : BuiltinOutcome(fail(reserved.error()));
  if (answered) {
    markRuntimeChanged(runtime);
    return answered;
  }
  // Not recorded, or its object could not be written: undo the web view.
  if (const auto index = findWebViewIndex(runtime, c.window_id, label.view()); index && reserved)
    removeWebViewAt(runtime, *index);
  // The result of this close is ignored on purpose: the caller gets the error that led to the
  // undo, not one from the cleanup.
  if (services.closeWebView) (void)services.closeWebView(services.context, c.window_id, label.view());
  return answered;
}

BuiltinOutcome list(WebViewCall& c) {
  const Runtime& runtime = c.call.runtime;
  const RuntimeWindow* window = findOpenWindow(c.call.runtime, c.window_id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  return writeSuccessResponseWith(c.call.response, c.call.id, [&](ByteWriter& writer) -> Status {
    TRY(writer.writeByte('['));
    // The main web view always comes first, so the array is never empty and each child can put a
    // comma before itself.
    TRY(writeWebViewJsonToWriter(mainWebViewInfo(*window), writer));
    for (std::uint32_t i = 0; i < runtime.web_view_count; ++i) {
      const RuntimeWebView& web_view = runtime.web_views[i];
      // The table holds the web views of all windows, so those of other windows are skipped along
      // with closed ones.
      if (!web_view.open || web_view.window_id != c.window_id) continue;
      TRY(writer.writeByte(','));
      TRY(writeWebViewJsonToWriter(web_view.info(), writer));
    }
    return writer.writeByte(']');
  });
}

BuiltinOutcome setFrame(WebViewCall& c) {
  Runtime& runtime = c.call.runtime;
  TRY(checkWindowId(c));
  const PayloadFrame given = TRY(webViewFrameFromJson(c.call.payload));
  const Rect frame{given.x, given.y, given.width, given.height};
  const auto target = TRY(findTarget(c));
  const auto& services = runtimeServices(runtime);
  if (!services.setWebViewFrame) return fail(Error::UnsupportedService);
  if (target.main) {
    // The platform goes first and the record follows, so a refused frame leaves the stored one
    // untouched. The window is looked up only after that call, since it may be gone by then.
    TRY(services.setWebViewFrame(services.context, c.window_id, "main", frame));
    RuntimeWindow* window = findWindowById(runtime, c.window_id);
    if (window == nullptr) return fail(Error::WindowNotFound);
    window->main_web_view_frame = frame;
    window->main_web_view_frame_explicit = true;
  } else {
    // The requested frame is kept relative to the parent: work it out before
    // anything changes.
    const RuntimeWebView& record = runtime.web_views[*findWebViewIndex(runtime, c.window_id, target.label.view())];
    Rect requested = frame;
    if (record.has_parent) {
      // The payload gives the frame in window coordinates. With x 150, y 80 and a parent at 100,
      // 50, the requested frame becomes 50, 30 while the applied frame stays 150, 80; the size is
      // the same in both.
      const Rect parent = TRY(absoluteViewFrame(runtime, c.window_id, record.parent.view()));
      requested.x -= parent.x;
      requested.y -= parent.y;
    }
    TRY(services.setWebViewFrame(services.context, c.window_id, target.label.view(), frame));
    // The index is looked up afresh because the platform call may have changed the table; neither
    // the earlier index nor the record reference may be used past that call.
    const auto index = findWebViewIndex(runtime, c.window_id, target.label.view());
    if (!index) return fail(Error::WebViewNotFound);
    runtime.web_views[*index].applied_frame = frame;
    runtime.web_views[*index].requested_frame = requested;
  }
  markRuntimeChanged(runtime);
  // Runs once the new frame is stored, so that web views below the target are laid out against its
  // new position and not the old one.
  TRY(relayoutDescendantWebViewBackendsDepth(runtime, c.window_id, target.label.view()));
  return answerTarget(c, target);
}

BuiltinOutcome navigate(WebViewCall& c) {
  Runtime& runtime = c.call.runtime;
  const auto url = TRY(readUrl(c));
  TRY(checkWindowId(c));
  TRY(checkWindowOpen(c));
  const auto label = TRY(readLabel(c));
  TRY(validateWebViewUrl(runtime, url));
  // The main web view cannot be navigated by this command. The url is validated first, so a bad
  // url sent for "main" reports the url error.
  if (label.view() == "main") return fail(Error::InvalidWebViewOptions);
  if (!findWebViewIndex(runtime, c.window_id, label.view())) return fail(Error::WebViewNotFound);
  const auto& services = runtimeServices(runtime);
  if (!services.navigateWebView) return fail(Error::UnsupportedService);
  // The new url is stored only after the platform has accepted it, so a refused navigation leaves
  // the recorded url as it was.
  TRY(services.navigateWebView(services.context, c.window_id, label.view(), url));
  const auto index = findWebViewIndex(runtime, c.window_id, label.view());
  if (!index) return fail(Error::WebViewNotFound);
  TRY(runtime.web_views[*index].url.assign(url, Error::NoSpaceLeft));
  markRuntimeChanged(runtime);
  return answerTarget(c, WebViewTarget{label, false});
}

BuiltinOutcome setZoom(WebViewCall& c) {
  Runtime& runtime = c.call.runtime;
  const auto zoom = jsonNumericF32Field(c.call.payload, "zoom");
  // The range test is written as a negated "inside" so that NaN is refused too: every comparison
  // with NaN is false, and a plain "below or above" test would let it through. 0.25 and 5 pass,
  // 5.1 does not.
  if (!zoom || !(*zoom >= kMinZoom && *zoom <= kMaxZoom)) return fail(Error::InvalidWebViewOptions);
  TRY(checkWindowId(c));
  const auto target = TRY(findTarget(c));
  const auto& services = runtimeServices(runtime);
  if (!services.setWebViewZoom) return fail(Error::UnsupportedService);
  // Widening keeps the float's exact value, so a zoom of 1.1 is passed on and stored as about
  // 1.10000002, not as the double nearest to 1.1.
  const double wide = *zoom;
  TRY(services.setWebViewZoom(services.context, c.window_id, target.label.view(), wide));
  if (target.main) {
    // A target that vanished during the platform call is passed over here without an error;
    // answerTarget looks it up again and reports it.
    if (RuntimeWindow* window = findWindowById(runtime, c.window_id)) window->main_web_view_zoom = wide;
  } else if (const auto index = findWebViewIndex(runtime, c.window_id, target.label.view())) {
    runtime.web_views[*index].zoom = wide;
  }
  markRuntimeChanged(runtime);
  return answerTarget(c, target);
}

BuiltinOutcome setLayer(WebViewCall& c) {
  Runtime& runtime = c.call.runtime;
  TRY(checkWindowId(c));
  const auto target = TRY(findTarget(c));
  // Read after the target is found, so an unknown label is reported before a bad layer. setFrame
  // and setZoom check their value first.
  const std::int32_t layer = TRY(webViewLayerFromJson(c.call.payload));
  const auto& services = runtimeServices(runtime);
  if (!services.setWebViewLayer) return fail(Error::UnsupportedService);
  TRY(services.setWebViewLayer(services.context, c.window_id, target.label.view(), layer));
  if (target.main) {
    if (RuntimeWindow* window = findWindowById(runtime, c.window_id)) window->main_web_view_layer = layer;
  } else if (const auto index = findWebViewIndex(runtime, c.window_id, target.label.view())) {
    runtime.web_views[*index].layer = layer;
  }
  markRuntimeChanged(runtime);
  return answerTarget(c, target);
}

BuiltinOutcome close(WebViewCall& c) {
  Runtime& runtime = c.call.runtime;
  TRY(checkWindowId(c));
  TRY(checkWindowOpen(c));
  const auto label = TRY(readLabel(c));
  if (label.view() == "main") return fail(Error::InvalidWebViewOptions);
  const auto found = findWebViewIndex(runtime, c.window_id, label.view());
  if (!found) return fail(Error::WebViewNotFound);
  WebViewInfo info = runtime.web_views[*found].info();
  const bool was_focused = info.focused;
  info.focused = false;
  info.open = false;
  // The answer is written while the web view still exists. If it does not fit the response, the
  // command fails with nothing closed, and after the removal there would be no record left to
  // describe. It already shows the web view as closed and unfocused, which is why the real focus
  // state is saved above.
  const auto answered = TRY(writeWebViewAnswer(c, info));
  const auto& services = runtimeServices(runtime);
  if (!services.closeWebView) return fail(Error::UnsupportedService);
  TRY(services.closeWebView(services.context, c.window_id, label.view()));
  // Looked up again because the record may have moved or gone during the platform call; if it is
  // gone, there is nothing left to remove.
  if (const auto index = findWebViewIndex(runtime, c.window_id, label.view())) removeWebViewAt(runtime, *index);
  markRuntimeChanged(runtime);
  // Focus moves only after the record is removed, so the closed web view cannot be chosen again.
  // The result is ignored because the close itself has already succeeded.
  if (was_focused) (void)ensureFocusableViewFocused(runtime, c.window_id);
  return answered;
}

// Matches the command name with its prefix removed. The comparison is exact, so "setzoom" or an
// empty name gets the unknown-command answer.
BuiltinOutcome run(WebViewCall& c, std::string_view name) {
  if (name == "create") return create(c);
  if (name == "list") return list(c);
  if (name == "setFrame") return setFrame(c);
  if (name == "navigate") return navigate(c);
  if (name == "setZoom") return setZoom(c);
  if (name == "setLayer") return setLayer(c);
  if (name == "close") return close(c);
  return answerUnknown(c.call, "Unknown WebView command");
}

}  // namespace

std::string_view dispatchWebViewBridgeCommand(Runtime& runtime, const BridgeCaller& caller,
                                              const BridgeRequest& request, std::span<char> scratch,
                                              std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  if (!runtime.config.has_web_content) return answer(call, fail(Error::WebViewLayerNotBuilt));
  // Cuts by length without comparing the prefix, so only commands starting with "teskar.webview."
  // may be routed here; a shorter command would make substr throw. "teskar.webview.setZoom" leaves
  // "setZoom".
  const auto name = request.command.substr(std::string_view("teskar.webview.").size());
  const std::size_t decode_bytes = name == "create" || name == "navigate" ? kUrlDecodeBytes : kLabelDecodeBytes;
  WebViewCall c{call, caller.window_id, MemberTextReader(request.payload, scratch, decode_bytes)};
  return answer(call, run(c, name));
}

}  // namespace teskar
