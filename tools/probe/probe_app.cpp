// teskar-probe app: runs Orvalis Duvuduz from start-up to shut-down over the
// macOS host on the platform stand-in with a virtual clock. Reads JSON lines
// of happenings {"at_ms": N, "do": "<happening>", ...}, then writes JSON lines
// of what the stand-in observed and how the program ended.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "teskar/base/byte_writer.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/program_services.hpp"
#include "teskar/host/macos/stand_in/web_view.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/resources/page_scripts.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_services.hpp"

namespace teskar::probe {
namespace {

// Absent covers two cases: the key is missing, or its value does not decode as a JSON string (a
// bare number, for example). Callers fold both into one default with value_or.
std::optional<std::string> textField(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  std::string out;
  if (!raw || !decodeJsonString(*raw, out)) return std::nullopt;
  return out;
}

// The JSON check comes before from_chars, which would otherwise accept a numeric prefix such as
// the 12 of "12abc". A number too large for a double also counts as absent.
std::optional<double> numberField(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  if (!raw || !isJsonNumber(*raw)) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}


// Holds the world and the host handle for one run. The constructor hands out the address of its
// own `world`, so the object must stay in place and outlive everything that uses the installed
// world; the destructor takes it out again. `host` stays null until the application reports that
// it made one.
struct AppProbe {
  stand_in::World world{true};
  TeskarAppKitHandle host = nullptr;

  AppProbe() { stand_in::World::install(&world); }
  ~AppProbe() { stand_in::World::install(nullptr); }

  // The cast is right only because runApp stores the AppProbe itself in services.observer; the two
  // settings have to change together.
  static void hostCreated(void* context, TeskarAppKitHandle handle) { static_cast<AppProbe*>(context)->host = handle; }

  // An empty label or "main" picks the window's own web view, and another label picks a child view
  // of that window. Null before the host exists, so callers must test the result.
  std::shared_ptr<stand_in::WebView> webView(std::uint64_t id, const std::string& label) {
    if (host == nullptr) return nullptr;
    TeskarAppKitHost& h = *hostFromHandle(host);
    auto view = label.empty() || label == "main" ? h.webViewForWindowId(id) : h.childWebView(id, label);
    return view;
  }

  // The page of the web view posts one bridge envelope, as `window.quor.invoke`
  // does; with `frame_url`, a sub-frame showing that URL posts it.
  void invoke(std::string_view line, std::uint64_t id, const std::string& label) {
    const std::string request_id = textField(line, "id").value_or("1");
    const std::string command = textField(line, "command").value_or("");
    // The payload is kept as raw JSON text and pasted in unquoted, so {"a":1} stays an object and
    // "x" stays a string. Without a payload the envelope has no such key at all, rather than a
    // null.
    const auto payload = fieldValue(line, "payload");
    std::string envelope = "{\"id\":" + jsonQuoted(request_id) + ",\"command\":" + jsonQuoted(command);
    if (payload) envelope += ",\"payload\":" + std::string(*payload);
    envelope += "}";
    auto view = webView(id, label);
    auto body = stand_in::ScriptMessageBody::ofString(envelope);
    const std::optional<std::string> frame_url = textField(line, "frame_url");
    bool posted = false;
    if (view) {
      posted = frame_url ? view->subframePostsMessage(kBridgeMessageHandlerName, std::move(body), *frame_url)
                         : view->pagePostsMessage(kBridgeMessageHandlerName, std::move(body));
    }
    // This row is printed even when no web view was found, with "posted" false, so each invoke
    // line leaves a trace in the output.
    emitLine("{\"invoke\":" + jsonQuoted(request_id) + ",\"posted\":" + (posted ? "true" : "false") + "}");
  }

  // False means only that the name in "do" is unknown. A known happening that finds no window, web
  // view or host does nothing and still returns true.
  bool happen(const std::string& line) {
    const std::string what = textField(line, "do").value_or("");
    // A line without "window" means window 1. The window is looked up when the happening runs, not
    // when the line is read, so a line can refer to a window that an earlier happening created.
    const auto id = static_cast<std::uint64_t>(numberField(line, "window").value_or(1));
    const std::string label = textField(line, "label").value_or("");
    stand_in::Application& app = world.application();
    auto window = host ? hostFromHandle(host)->windowForId(id) : nullptr;
    if (what == "activate") {
      app.userActivates();
    } else if (what == "deactivate") {
      app.userDeactivates();
    } else if (what == "quit") {
      app.userChoosesQuit();
    } else if (what == "sigterm") {
      world.raiseSignal(SIGTERM);
    } else if (what == "request_frame") {
      // The request is made from a second thread, so it reaches the host from outside the thread
      // that runs the happenings. Joining at once means the request has been made before the next
      // happening starts.
      std::thread worker([this] { teskar_appkit_request_frame(host); });
      worker.join();
    } else if (what == "click_close") {
      if (window) window->userClicksCloseButton();
    } else if (what == "create_window") {
      // Another window, as the runtime would ask the host for one. Its label
      // names its record in the window-state file, so one must be given.
      const std::string title = textField(line, "title").value_or("");
      // A refusal is reported in a "failed" row and still counts as a known happening, so no
      // "unknown happening" row follows.
      if (label.empty()) {
        emitLine("{\"failed\":" + jsonQuoted(errorName(Error::InvalidWindowOptions)) + "}");
      } else if (host) {
        teskarAppKitFunctions().createWindow(host, id, title.data(), title.size(), label.data(), label.size(),
                                             numberField(line, "x").value_or(0), numberField(line, "y").value_or(0),
                                             numberField(line, "width").value_or(800),
                                             numberField(line, "height").value_or(600), false, true, 0, 0);
      }
    } else if (what == "move_window") {
      if (window) window->userMoves(numberField(line, "x").value_or(0), numberField(line, "y").value_or(0));
    } else if (what == "resize_window") {
      if (window) window->userResizes(numberField(line, "width").value_or(800), numberField(line, "height").value_or(600));
    } else if (what == "click_link") {
      if (auto view = webView(id, label)) view->userFollowsLink(textField(line, "url").value_or(""), true);
    } else if (what == "invoke") {
      invoke(line, id, label);
    } else if (what == "panel_script" || what == "alert_script") {
      // Answers the next open or save panel, or the next alert, as in `host`.
      const std::optional<std::string> printed = systemServiceHappening(world, what, line);
      // Absent and empty results both print nothing.
      if (printed && !printed->empty()) emitLine(*printed);
    } else {
      return false;
    }
    return true;
  }

  // Goes view by view: first the loads, then the scheme responses, then the scripts. The serial
  // number in each row tells which view it belongs to.
  void observeWebViews() {
    std::string_view covered = coveredAreaScriptSource();
    // The script text ahead of the placeholder is the same in every update, so it serves to
    // recognise them. If the placeholder is not found, substr takes the whole source as the
    // prefix.
    std::string_view covered_head = covered.substr(0, covered.find(kCoveredAreaScriptPlaceholder));
    for (const auto& view : world.webViews()) {
      const std::string serial = std::to_string(view->serial());
      for (const auto& load : view->loads()) {
        emitLine("{\"observe\":\"web_view_load\",\"view\":" + serial + ",\"kind\":" + jsonQuoted(load.kind) +
                 ",\"text\":" + jsonQuoted(load.text) + "}");
      }
      for (const auto& response : view->schemeResponses()) {
        std::string line = "{\"observe\":\"scheme_response\",\"view\":" + serial + ",\"url\":" + jsonQuoted(response.url);
        if (response.error_code) {
          line += ",\"error\":" + std::to_string(*response.error_code);
        } else {
          line += ",\"mime\":" + jsonQuoted(response.mime_type) + ",\"bytes\":" + std::to_string(response.bytes);
        }
        emitLine(line + "}");
      }
      // Covered-area updates are left out; every other script (the bridge's
      // `_complete` and `_emit` calls among them) is shown.
      for (const std::string& script : view->evaluatedScripts()) {
        // The empty check matters because every string starts with the empty string: without it an
        // empty prefix would hide all scripts.
        if (!covered_head.empty() && std::string_view(script).starts_with(covered_head)) continue;
        emitLine("{\"observe\":\"evaluated_script\",\"view\":" + serial + ",\"script\":" + jsonQuoted(script) + "}");
      }
    }
  }

  void observe(const Status& status) {
    for (const auto& w : world.windows()) {
      emitLine("{\"observe\":\"window\",\"number\":" + std::to_string(w->windowNumber()) + ",\"title\":" +
               jsonQuoted(w->title()) + ",\"visible\":" + (w->isVisible() ? "true" : "false") + ",\"closed\":" +
               (w->isClosed() ? "true" : "false") + "}");
    }
    observeWebViews();
    for (const auto& opened : world.workspace().openedURLs()) {
      emitLine("{\"observe\":\"opened_url\",\"url\":" + jsonQuoted(opened) + "}");
    }
    for (const std::string& observed : systemServiceObservations(world)) emitLine(observed);
    for (const auto& text : world.stderrLines()) emitLine("{\"observe\":\"stderr\",\"text\":" + jsonQuoted(text) + "}");
    // The application's result is reported here and not in the probe's exit code, which runApp
    // leaves at 0 even when the application fails.
    std::string exit = "{\"observe\":\"exit\",\"status\":" + std::string(status ? "0" : "1");
    if (!status) exit += ",\"error\":" + jsonQuoted(errorName(status.error()));
    // The division drops part milliseconds: 40,900,000 ns is printed as 40.
    emitLine(exit + ",\"terminated\":" + (world.terminated() ? "true" : "false") +
             ",\"end_ms\":" + std::to_string(world.nowNs() / 1'000'000) + "}");
  }
};

bool openWithWorkspace(void*, std::string_view url) { return openURLWithWorkspace(url); }

// Reads the whole input first, schedules each line on the virtual clock, then runs the application
// to its end and prints what was observed. Returns 2 for wrong options and 0 otherwise.
int runApp(int argc, char** argv) {
  std::string resources;
  // argv[0] is the mode name, since main passes its arguments on from the second one. A trailing
  // --resources without a folder falls through to the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else {
      std::fprintf(stderr, "usage: teskar-probe app [--resources DIR] < input.jsonl\n");
      return 2;
    }
  }
  AppProbe probe;
  probe.world.mainBundle().resource_path = resources;
  std::vector<std::string> lines;
  double end_ms = 50;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    const double at = numberField(line, "at_ms").value_or(0);
    if (textField(line, "do") == "end") {
      end_ms = at;
      continue;
    }
    // Leaves at least 100 ms after the latest happening: a last line at 40 gives 140. An "end"
    // line sets the value outright, but a later line can raise it again, so "end" at 30 followed
    // by a line at 40 also gives 140.
    end_ms = std::max(end_ms, at + 100);
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    const auto at_ns = static_cast<std::uint64_t>(numberField(line, "at_ms").value_or(0) * 1e6);
    // The callback runs later, inside runApplication, so it keeps its own copy of the line.
    // `probe` can be held by reference because it lives until runApp returns.
    probe.world.at(at_ns, [&probe, line] {
      if (!probe.happen(line)) emitLine("{\"error\":\"unknown happening\",\"line\":" + jsonQuoted(line) + "}");
    });
  }
  // Milliseconds become nanoseconds here, as for the happenings: 140 gives 140,000,000.
  probe.world.setRunBudget(static_cast<std::uint64_t>(end_ms * 1e6));

  const std::vector<EnvironmentEntry> environment = processEnvironmentEntries();
  orvalis::EntryServices services;
  services.host = &teskarAppKitFunctions();
  services.resource_path = probe.world.mainBundle().resource_path;
  services.url_opener = {nullptr, openWithWorkspace};
  services.environment = environment;
  services.observer = &probe;
  services.host_created = AppProbe::hostCreated;
  const Status status = orvalis::runApplication(services);
  std::fflush(stderr);
  probe.observe(status);
  return 0;
}

// Its constructor adds the mode to the table during static initialisation, before main searches
// it. The table keeps a view of the name, which is fine for a literal.
const ProbeMode kAppMode("app", runApp);

}  // namespace
}  // namespace teskar::probe
