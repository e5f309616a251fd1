// teskar-probe host: runs the macOS host and its platform stand-in on a
// virtual clock. Reads JSON lines of native happenings
// {"at_ms": N, "do": "<happening>", ...} and writes JSON lines of every host
// event record handed to the event callback and every bridge message handed
// to the bridge callback, then what the stand-in observed. With --runtime
// (or any bridge option) the host runs under the macOS platform layer and a
// runtime instead, so page requests are answered by the bridge.
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "teskar/base/byte_writer.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/event_recorder.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/web_view.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/resources/page_scripts.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_audio.hpp"
#include "tools/probe/probe_bridge.hpp"
#include "tools/probe/probe_native_views.hpp"
#include "tools/probe/probe_menus.hpp"
#include "tools/probe/probe_dock_icon.hpp"
#include "tools/probe/probe_canvas_elements.hpp"
#include "tools/probe/probe_canvas_input.hpp"
#include "tools/probe/probe_gpu_surface.hpp"
#include "tools/probe/probe_services.hpp"

namespace teskar::probe {
namespace {

// --- Reading the input line ---------------------------------------------------------

std::optional<std::string> textField(std::string_view line, std::string_view key) {
  // The raw value still has its quotes, and the loop runs strictly between them. A missing key or
  // a value that is not a string gives none, which callers can tell from an empty string.
  auto raw = fieldValue(line, key);
  if (!raw || raw->size() < 2 || raw->front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < raw->size(); ++i) {
    char c = (*raw)[i];
    // The bound keeps the closing quote from being taken as an escaped character.
    if (c == '\\' && i + 2 < raw->size()) {
      char e = (*raw)[++i];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '0': out.push_back('\0'); break;
        // Any other escaped character stands for itself, as a quote, a slash and a backslash do.
        default: out.push_back(e); break;
      }
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// A number too large for a double gives none, so the caller's default applies just as for a
// missing key.
std::optional<double> numberField(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  if (!raw || !isJsonNumber(*raw)) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The fallback covers a missing key only. A present value other than true or 1 is false even where
// the fallback is true.
bool boolField(std::string_view line, std::string_view key, bool fallback) {
  auto raw = fieldValue(line, key);
  if (!raw) return fallback;
  return *raw == "true" || *raw == "1";
}

// Takes the text between successive pairs of quotes, so ["a","b"] gives a and b. Escapes are not
// decoded, so an element must not contain a quote. Anything but a list gives an empty result.
std::vector<std::string> textListField(std::string_view line, std::string_view key) {
  std::vector<std::string> out;
  auto raw = fieldValue(line, key);
  if (!raw || raw->empty() || raw->front() != '[') return out;
  std::size_t i = 1;
  while (i < raw->size()) {
    std::size_t q = raw->find('"', i);
    if (q == std::string_view::npos) break;
    std::size_t end = raw->find('"', q + 1);
    // An element without its closing quote ends the reading; those found before it are kept.
    if (end == std::string_view::npos) break;
    out.emplace_back(raw->substr(q + 1, end - q - 1));
    i = end + 1;
  }
  return out;
}

// --- Writing --------------------------------------------------------------------------


// The line is echoed back unless it carries a secret.
std::string unknownHappeningLine(std::string_view line) {
  if (fieldValue(line, "secret") || fieldValue(line, "secret_base64")) {
    return "{\"error\":\"unknown happening\",\"do\":" + jsonQuoted(textField(line, "do").value_or("")) + "}";
  }
  return "{\"error\":\"unknown happening\",\"line\":" + jsonQuoted(line) + "}";
}

// --- The run --------------------------------------------------------------------------

struct Probe {
  // Members are built in this order and destroyed in reverse. The recorder and native_views are
  // built from the world, and native_views from fn too, so both must stay below what they use.
  stand_in::World world{true};
  const TeskarAppKitInterface& fn = teskarAppKitFunctions();
  EventRecorder recorder{world};
  // Stays null until create() has run, which is why the destructor tests it.
  TeskarAppKitHandle handle = nullptr;
  DockIconProbe dock_icon;
  NativeViewProbe native_views{world, fn};

  // The world is installed by its address and the callbacks get pointers into this object, so a
  // probe must stay where it was built. Events are printed as they are recorded, which places them
  // in the output among the lines of the happenings that cause them.
  Probe() {
    stand_in::World::install(&world);
    recorder.on_event = [](const RecordedEvent& e) { emitLine(eventJson(e)); };
  }
  ~Probe() {
    if (handle) fn.destroy(handle);
    stand_in::World::install(nullptr);
  }

  // Every field has a default, so the line "{}" is enough for a resizable 1360 by 860 window
  // labelled main. The two strings are locals because the interface takes a pointer and a length,
  // and they must live until the call returns.
  void create(std::string_view line) {
    std::string name = textField(line, "app_name").value_or("Orvalis Duvuduz");
    std::string label = textField(line, "label").value_or("main");
    handle = fn.create(name.data(), name.size(), nullptr, 0, nullptr, 0, nullptr, 0, numberField(line, "x").value_or(0),
                       numberField(line, "y").value_or(0), numberField(line, "width").value_or(1360),
                       numberField(line, "height").value_or(860), 1, nullptr, 0, nullptr, 0, nullptr, 0, label.data(),
                       label.size(), boolField(line, "restore_frame", false), boolField(line, "resizable", true),
                       static_cast<int>(numberField(line, "titlebar_style").value_or(0)),
                       static_cast<int>(numberField(line, "show_policy").value_or(0)));
  }

  // Callers test the result before using it, so a happening aimed at a window that isn't found
  // does nothing and still counts as carried out.
  std::shared_ptr<stand_in::Window> window(std::string_view line) {
    auto id = static_cast<std::uint64_t>(numberField(line, "window").value_or(1));
    return hostFromHandle(handle)->windowForId(id);
  }

  // Carries out one happening; false for an unknown one.
  bool happen(const std::string& line) {
    // The line is offered to one handler after another, and the first that claims the name ends
    // the search. A name used by two handlers therefore always goes to the earlier one.
    std::string what = textField(line, "do").value_or("");
    // This handler answers with a plain bool and leaves no text to print here, unlike the four
    // after it.
    if (audioProbeLine(world, fn, handle, what, line)) return true;
    // A value means the happening was claimed, even when its text is empty; testing the text
    // instead would pass a silent happening on to the next handler.
    if (auto printed = native_views.happen(handle, what, line)) {
      if (!printed->empty()) emitLine(*printed);
      return true;
    }
    if (auto printed = canvasInputHappening(world, handle, what, line)) {
      if (!printed->empty()) emitLine(*printed);
      return true;
    }
    if (auto printed = canvasElementHappening(world, handle, what, line)) {
      if (!printed->empty()) emitLine(*printed);
      return true;
    }
    if (auto printed = gpuSurfaceHappening(world, handle, what, line)) {
      if (!printed->empty()) emitLine(*printed);
      return true;
    }
    // These fields are read once for the branches below, whether or not a branch needs them. The
    // host exists by now, since runHost() creates it before it schedules any line.
    auto id = static_cast<std::uint64_t>(numberField(line, "window").value_or(1));
    std::string label = textField(line, "label").value_or("");
    std::string url = textField(line, "url").value_or("");
    TeskarAppKitHost& host = *hostFromHandle(handle);
    stand_in::Application& app = world.application();
    if (what == "activate") {
      app.userActivates();
    } else if (what == "deactivate") {
      app.userDeactivates();
    } else if (what == "quit") {
      app.userChoosesQuit();
    } else if (what == "sigterm") {
      world.raiseSignal(SIGTERM);
    } else if (what == "appearance") {
      app.setDarkAppearance(boolField(line, "dark", false));
    } else if (what == "display_options") {
      world.workspace().setAccessibilityDisplayOptions(boolField(line, "reduce_motion", false),
                                                      boolField(line, "increase_contrast", false));
    } else if (what == "request_frame") {
      auto times = static_cast<int>(numberField(line, "times").value_or(1));
      // The calls are made from another thread, as an application's worker would make them.
      // Joining at once keeps the output order repeatable and the captured references valid.
      std::thread worker([&] {
        for (int i = 0; i < times; ++i) fn.requestFrame(handle);
      });
      worker.join();
    } else if (what == "wake") {
      // As for request_frame, the call comes from a second thread that has ended before the
      // happening does.
      std::thread worker([&] { fn.wake(handle); });
      worker.join();
    } else if (what == "start_timer") {
      // The interval is scaled to nanoseconds as a double and then cast, so 0.5 ms becomes 500,000
      // ns.
      fn.startTimer(handle, static_cast<std::uint64_t>(numberField(line, "id").value_or(0)),
                    static_cast<std::uint64_t>(numberField(line, "interval_ms").value_or(0) * 1e6),
                    boolField(line, "repeats", false));
    } else if (what == "cancel_timer") {
      fn.cancelTimer(handle, static_cast<std::uint64_t>(numberField(line, "id").value_or(0)));
    } else if (what == "bridge_activity") {
      // This calls the host object itself, not the function table used by its neighbours.
      host.scheduleBridgeFrames();
    } else if (what == "stop") {
      fn.stop(handle);
    } else if (what == "dock_icon") {
      // The path is passed on as an optional, so a missing path stays distinct from an empty one.
      // What is noted in dock_icon is read again by observe() after the run.
      runDockIconHappening(fn, handle, textField(line, "path"), fieldValue(line, "pixels").value_or(""), dock_icon);
    } else if (what == "create_window") {
      std::string title = textField(line, "title").value_or("");
      // The new window's id is the line's window field, so a line without it asks for id 1.
      fn.createWindow(handle, id, title.data(), title.size(), label.data(), label.size(),
                      numberField(line, "x").value_or(0), numberField(line, "y").value_or(0),
                      numberField(line, "width").value_or(800), numberField(line, "height").value_or(600),
                      boolField(line, "restore_frame", false), boolField(line, "resizable", true),
                      static_cast<int>(numberField(line, "titlebar_style").value_or(0)),
                      static_cast<int>(numberField(line, "show_policy").value_or(0)));
    } else if (what == "focus_window") {
      fn.focusWindow(handle, id);
    } else if (what == "close_window") {
      fn.closeWindow(handle, id);
    } else if (what == "minimize_window") {
      fn.minimizeWindow(handle, id);
    } else if (what == "click_close") {
      if (auto w = window(line)) w->userClicksCloseButton();
    } else if (what == "move_window") {
      if (auto w = window(line)) w->userMoves(numberField(line, "x").value_or(0), numberField(line, "y").value_or(0));
    } else if (what == "resize_window") {
      if (auto w = window(line)) {
        w->userResizes(numberField(line, "width").value_or(800), numberField(line, "height").value_or(600));
      }
    } else if (what == "drop_files") {
      // The urls are read by textListField(), so they reach the window with any escapes undecoded.
      if (auto w = window(line)) w->userDropsFiles(textListField(line, "urls"));
    } else if (what == "load") {
      std::string source = textField(line, "source").value_or("");
      std::string root = textField(line, "root").value_or("");
      std::string entry = textField(line, "entry").value_or("");
      std::string origin = textField(line, "origin").value_or("");
      // A missing text field is passed as an empty string with length 0, not as null; fallback is
      // on unless the line turns it off.
      fn.loadWindowWebview(handle, id, source.data(), source.size(),
                           static_cast<int>(numberField(line, "kind").value_or(0)), root.data(), root.size(),
                           entry.data(), entry.size(), origin.data(), origin.size(), boolField(line, "fallback", true));
    } else if (what == "create_webview") {
      fn.createWebview(handle, id, label.data(), label.size(), url.data(), url.size(),
                       numberField(line, "x").value_or(0), numberField(line, "y").value_or(0),
                       numberField(line, "width").value_or(100), numberField(line, "height").value_or(100),
                       static_cast<int>(numberField(line, "layer").value_or(0)), boolField(line, "transparent", false),
                       boolField(line, "bridge", false));
    } else if (what == "navigate_webview") {
      fn.navigateWebview(handle, id, label.data(), label.size(), url.data(), url.size());
    } else if (what == "zoom_webview") {
      fn.setWebviewZoom(handle, id, label.data(), label.size(), numberField(line, "zoom").value_or(1));
    } else if (what == "close_webview") {
      fn.closeWebview(handle, id, label.data(), label.size());
    } else if (what == "set_policy") {
      std::string navigation = textField(line, "navigation").value_or("");
      std::string external = textField(line, "external").value_or("");
      fn.setSecurityPolicy(handle, navigation.data(), navigation.size(), external.data(), external.size(),
                           static_cast<int>(numberField(line, "action").value_or(0)));
    } else if (what == "page_message") {
      pageMessage(line, id, label);
    } else if (what == "bridge_respond") {
      std::optional<std::string> response = textField(line, "response");
      // A missing response is passed as null, while an empty one is a valid pointer with length 0,
      // so a script can try both cases. The detail of emit_event follows the same rule.
      fn.bridgeRespondWebview(handle, id, label.data(), label.size(), response ? response->data() : nullptr,
                              response ? response->size() : 0);
    } else if (what == "emit_event") {
      std::string name = textField(line, "name").value_or("");
      std::optional<std::string> detail = textField(line, "detail");
      fn.emitWindowEvent(handle, id, name.data(), name.size(), detail ? detail->data() : nullptr,
                         detail ? detail->size() : 0);
    } else if (what == "click_link") {
      // An empty label or "main" means the window's own web view; any other label is looked up
      // among its child views, the same choice as in pageMessage().
      auto view = label.empty() || label == "main" ? host.webViewForWindowId(id) : host.childWebView(id, label);
      if (view) view->userFollowsLink(url, boolField(line, "main_frame", true));
    } else if (auto printed = menuHappening(world, handle, what, line)) {
      // The call in the condition has already carried out the happening, so just its text is left
      // to print. These last two handlers see a line only when no name above matched.
      if (!printed->empty()) emitLine(*printed);
    } else if (auto printed = systemServiceHappening(world, what, line)) {
      if (!printed->empty()) emitLine(*printed);
    } else {
      // The caller prints the error line for an unknown happening.
      return false;
    }
    return true;
  }

  // A page posts to its web view's "teskarBridge" handler: the main frame,
  // or a sub-frame showing `frame_url` when that is given.
  void pageMessage(std::string_view line, std::uint64_t id, const std::string& label) {
    TeskarAppKitHost& host = *hostFromHandle(handle);
    auto view = label.empty() || label == "main" ? host.webViewForWindowId(id) : host.childWebView(id, label);
    // An unknown view is passed over silently; the error below is kept for a view that exists but
    // has no handler to take the message.
    if (!view) return;
    std::string text = textField(line, "message").value_or("");
    std::string kind = textField(line, "body").value_or("string");
    // A body kind that none of the tests below knows stays a string, like a missing one.
    stand_in::ScriptMessageBody body = stand_in::ScriptMessageBody::ofString(text);
    if (kind == "container") body = stand_in::ScriptMessageBody::ofContainer(text);
    // An absent text stands for a container that can't be turned into JSON.
    if (kind == "unserialisable") body = stand_in::ScriptMessageBody::ofContainer(std::nullopt);
    if (kind == "other") body = stand_in::ScriptMessageBody::ofOther();
    std::optional<std::string> frame_url = textField(line, "frame_url");
    // The body is moved in both arms, but only one arm runs, so it is moved once.
    bool posted = frame_url ? view->subframePostsMessage(kBridgeMessageHandlerName, std::move(body), *frame_url)
                            : view->pagePostsMessage(kBridgeMessageHandlerName, std::move(body));
    if (!posted) emitLine("{\"error\":\"no bridge handler\",\"line\":" + jsonQuoted(line) + "}");
  }

  // The interface takes a plain function pointer, so the method is static and finds its probe
  // through the context given to setBridgeCallback(). Texts come with their lengths, and it is the
  // lengths that bound them. With a runtime this callback is not set by runHost().
  static void bridgeCallback(void* context, std::uint64_t window_id, const char* label, std::uint64_t label_len,
                             const char* message, std::uint64_t message_len, const char* origin,
                             std::uint64_t origin_len) {
    auto& probe = *static_cast<Probe*>(context);
    emitLine("{\"at_ms\":" + std::to_string(probe.world.nowNs() / 1'000'000) +
             ",\"bridge\":\"message\",\"window_id\":" + std::to_string(window_id) +
             ",\"label\":" + jsonQuoted({label, label_len}) + ",\"message\":" + jsonQuoted({message, message_len}) +
             ",\"origin\":" + jsonQuoted({origin, origin_len}) + "}");
  }

  // Runs once the host's run has returned and must come before the probe is destroyed, because it
  // reads the world and the host. The sections are printed in a fixed order, with the run's
  // summary last, so equal runs can be compared line by line.
  void observe() {
    for (const auto& w : world.windows()) {
      emitLine("{\"observe\":\"window\",\"number\":" + std::to_string(w->windowNumber()) + ",\"title\":" +
               jsonQuoted(w->title()) + ",\"visible\":" + (w->isVisible() ? "true" : "false") +
               ",\"key\":" + (w->isKeyWindow() ? "true" : "false") + ",\"closed\":" +
               (w->isClosed() ? "true" : "false") + ",\"miniaturized\":" + (w->isMiniaturized() ? "true" : "false") +
               "}");
    }
    for (const auto& view : world.webViews()) {
      for (const auto& load : view->loads()) {
        emitLine("{\"observe\":\"web_view_load\",\"view\":" + std::to_string(view->serial()) + ",\"kind\":" +
                 jsonQuoted(load.kind) + ",\"text\":" + jsonQuoted(load.text) + "}");
      }
      // Covered-area updates are shown by their rectangles only.
      std::string_view covered = coveredAreaScriptSource();
      // The script source is cut at its placeholder, which it must contain, since otherwise the
      // tail would start past the end and substr would throw. If the source were f(@) with @ as
      // placeholder, the head would be f( and the tail a closing parenthesis, and the script
      // f([1]) would give [1].
      std::string_view covered_head = covered.substr(0, covered.find(kCoveredAreaScriptPlaceholder));
      std::string_view covered_tail = covered.substr(covered_head.size() + kCoveredAreaScriptPlaceholder.size());
      for (const std::string& script : view->evaluatedScripts()) {
        std::string_view text = script;
        // The length test rejects a script in which head and tail overlap. With head ab and tail
        // bc, the script abc passes both other tests, but its 3 characters are fewer than 4 and
        // the subtraction below would wrap around.
        if (text.starts_with(covered_head) && text.ends_with(covered_tail) &&
            text.size() >= covered_head.size() + covered_tail.size()) {
          std::string_view rects =
              text.substr(covered_head.size(), text.size() - covered_head.size() - covered_tail.size());
          // The rectangles go in unquoted, as a JSON value and not as a string.
          emitLine("{\"observe\":\"covered_area\",\"view\":" + std::to_string(view->serial()) +
                   ",\"rects\":" + std::string(rects) + "}");
          continue;
        }
        emitLine("{\"observe\":\"evaluated_script\",\"view\":" + std::to_string(view->serial()) + ",\"script\":" +
                 jsonQuoted(script) + "}");
      }
      for (const auto& response : view->schemeResponses()) {
        std::string line = "{\"observe\":\"scheme_response\",\"view\":" + std::to_string(view->serial()) +
                           ",\"url\":" + jsonQuoted(response.url);
        // A response shows either its error or its type and size, never both.
        if (response.error_code) {
          line += ",\"error\":" + std::to_string(*response.error_code);
        } else {
          line += ",\"mime\":" + jsonQuoted(response.mime_type) + ",\"bytes\":" + std::to_string(response.bytes);
        }
        emitLine(line + "}");
      }
      // A view that cancelled nothing gets no line, which keeps ordinary runs short.
      if (view->cancelledNavigations() > 0) {
        emitLine("{\"observe\":\"cancelled_navigations\",\"view\":" + std::to_string(view->serial()) +
                 ",\"count\":" + std::to_string(view->cancelledNavigations()) + "}");
      }
    }
    for (const auto& opened : world.workspace().openedURLs()) {
      emitLine("{\"observe\":\"opened_url\",\"url\":" + jsonQuoted(opened) + "}");
    }
    // These helpers return finished JSON lines, so they are printed as they are.
    for (const std::string& observed : systemServiceObservations(world)) emitLine(observed);
    for (const std::string& observed : native_views.observeViews()) emitLine(observed);
    for (const std::string& observed : menuObservations(world)) emitLine(observed);
    for (const auto& line : world.stderrLines()) {
      emitLine("{\"observe\":\"stderr\",\"text\":" + jsonQuoted(line) + "}");
    }
    observeAudio(world);
    // Combines the world's state with what the dock_icon happenings left in the probe; without a
    // value no line is printed.
    if (auto icon = appIconObservation(world, dock_icon)) emitLine(*icon);
    // The end time is the virtual clock's reading when the run stopped, which need not be the
    // budget set in runHost().
    emitLine(std::string("{\"observe\":\"run\",\"shutdown\":") +
             (hostFromHandle(handle)->didShutdown() ? "true" : "false") +
             ",\"terminated\":" + (world.terminated() ? "true" : "false") +
             ",\"end_ms\":" + std::to_string(world.nowNs() / 1'000'000) + "}");
  }
};

// The platform layer and a runtime over the probe's host: bridge messages
// become bridge_message events that the bridge answers.
struct RuntimeSide {
  // The runtime's platform record is built from this member, so the runtime must go first.
  // Destroying it in the destructor's body ensures that, as members are destroyed only afterwards.
  MacPlatform mac;
  Runtime* runtime = nullptr;
  RunContext context;

  ~RuntimeSide() {
    // The pointer is still null when start() failed before the runtime was made.
    if (runtime) destroyRuntime(runtime);
  }


  // Returns at the first step that fails. The runtime is stored as soon as it exists, so the
  // destructor frees it even when a later step fails.
  Status start(Probe& probe, const BridgeProbeOptions& bridge) {
    mac.host = probe.handle;
    mac.fn = &probe.fn;
    mac.options = applicationConfig();
    // The main window joins the startup windows before the options are copied into the runtime's
    // config; pushed later, it would be missing from that copy. A full list gives NoSpaceLeft.
    TRY(mac.options.startup_windows.push(mac.options.main_window, Error::NoSpaceLeft));
    runtime = TRY(createRuntime());
    runtime->platform = macPlatformRecord(mac);
    runtime->config = mac.options;
    TRY(applyBridgeOptions(*runtime, bridge));
    context.runtime = runtime;
    return {};
  }

  // Needs a successful start(). The platform gets the address of the context, so this object must
  // stay in place until the call returns.
  Status run() { return runtime->platform.run(runtime->platform.context, handlePlatformEvent, &context); }
};

// Reads the whole input before anything runs, then schedules the lines on the virtual clock, runs
// the host and prints the observations. Bad arguments and a failed setup return 2, while a run
// that fails is reported as a line of output and still returns 0.
int runHost(int argc, char** argv) {
  BridgeProbeOptions bridge;
  bool with_runtime = false;
  for (int i = 1; i < argc; ++i) {
    bool ok = true;
    // Three cases follow from the result and ok: an accepted bridge option turns the runtime on,
    // an argument it doesn't claim may still be --runtime, and ok set to false leads to the usage
    // text.
    if (parseBridgeOption(argc, argv, i, bridge, ok) && ok) {
      with_runtime = true;
    } else if (ok && std::string_view(argv[i]) == "--runtime") {
      with_runtime = true;
    } else {
      std::fprintf(stderr, "usage: teskar-probe host [--runtime] %s\n", bridgeOptionsUsage());
      return 2;
    }
  }
  // Built only after the arguments were accepted, so a usage error leaves no world installed.
  Probe probe;
  std::vector<std::string> lines;
  std::optional<std::string> create_line;
  double end_ms = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    std::string what = textField(line, "do").value_or("");
    double at = numberField(line, "at_ms").value_or(0);
    // The create line is set aside wherever it stands, and its at_ms is not used: the window is
    // made before the clock starts. Of several such lines the last one counts.
    if (what == "create") {
      create_line = line;
      continue;
    }
    if (what == "end") {
      // An end line replaces the time reached so far, but a happening after it can raise it again.
      // A last happening at 250 gives 350; an end line at 300 then cuts that to 300, and a later
      // happening at 400 makes it 500.
      end_ms = at;
      continue;
    }
    // The extra 100 ms leave time for frames and timers that the last happening sets off.
    end_ms = std::max(end_ms, at + 100);
    lines.push_back(std::move(line));
  }
  probe.create(create_line.value_or("{}"));
  // Each line moves into its happening, which the world drops once it has
  // run: no copy of a line outlives its use.
  for (std::string& line : lines) {
    // Read before the line is moved away below. The cast follows the scaling, so 12.5 ms becomes
    // 12,500,000 ns, and a line without at_ms runs at 0.
    auto at_ns = static_cast<std::uint64_t>(numberField(line, "at_ms").value_or(0) * 1e6);
    probe.world.at(at_ns, [&probe, line = std::move(line)] {
      if (!probe.happen(line)) emitLine(unknownHappeningLine(line));
    });
  }
  // Swapping with an empty vector gives back the vector's own storage, which clear() would keep
  // for the whole run.
  std::vector<std::string>().swap(lines);
  // The budget is at least 50 ms, so an input without happenings still runs the host for
  // 50,000,000 ns of virtual time.
  probe.world.setRunBudget(static_cast<std::uint64_t>(std::max(end_ms, 50.0) * 1e6));
  if (with_runtime) {
    // Declared after the probe and in an inner scope, so the runtime is destroyed before the host
    // and the world it works on.
    RuntimeSide side;
    if (!side.start(probe, bridge)) {
      std::fprintf(stderr, "teskar: the runtime could not be set up\n");
      return 2;
    }
    Status status = side.run();
    probe.observe();
    // Printed after the observations, so a failed run still shows all that was seen up to its end.
    if (!status) emitLine("{\"failed\":" + jsonQuoted(errorName(status.error())) + "}");
    return 0;
  }
  // The callbacks are set before the run starts, so none of the messages sent during it is missed.
  // Their contexts point into the probe, which outlives the run.
  probe.fn.setBridgeCallback(probe.handle, &Probe::bridgeCallback, &probe);
  probe.fn.setTrayCallback(probe.handle, probeTrayCallback, &probe.world);
  probe.fn.run(probe.handle, EventRecorder::callback, &probe.recorder);
  probe.observe();
  return 0;
}

// Constructed during static initialisation, before main(), with the mode's name and the function
// to call; no other code here refers to it.
const ProbeMode kHostMode("host", runHost);

}  // namespace
}  // namespace teskar::probe
