// Every command that changes state, from the page's bridge (the framework's
// built-in commands and the application's own) and from automation command
// files, met with each refusal it can meet: a bad payload, an unknown
// window, view or widget, a closed window, the platform call it makes
// failing, a full disk. A refused command must leave the state as it was;
// the step after it, with the refusal gone, must answer ok and do what it
// says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/configuration.hpp"
#include "app/document_commands.hpp"
#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_snapshot.hpp"
#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/bridge/dispatch.hpp"
#include "teskar/bridge/responses.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar::orvalis {
namespace {

namespace fs = std::filesystem;

// Folder inside the bench's in-memory file system, not on the real disk. runWord drops its command
// files here and inboxFile reads the answers back from here, so both must go through this one
// constant.
constexpr std::string_view kInbox = "/auto";

// The real document files, with a write that can be made to fail as a full
// disk does.
class DiskFiles : public PosixDocumentFiles {
 public:
  // Empty, the class passes straight through to the real files. Holding an error, both overrides
  // answer it before the base class is reached, so a refused write puts no byte on the disk.
  // fullDisk() sets it and clears it again in the middle of a case.
  std::optional<Error> fail_writes;
  Result<std::size_t> writeAt(DocumentFile file, std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    if (fail_writes) return fail(*fail_writes);
    return PosixDocumentFiles::writeAt(file, bytes, offset);
  }
  // Sync has to fail along with writeAt: the row "finish, a full disk" fills the disk only after
  // its append has answered ok, so the refusal must be waiting in whichever of the two calls
  // finish makes.
  Status sync(DocumentFile file) override {
    if (fail_writes) return fail(*fail_writes);
    return PosixDocumentFiles::sync(file);
  }
};

// Every built-in command that changes something, let through the built-in
// policy from any origin.
constexpr std::string_view kBuiltins[] = {
    "teskar.window.create",        "teskar.window.focus",
    "teskar.window.close",         "teskar.view.create",
    "teskar.view.update",          "teskar.view.setFrame",
    "teskar.view.setVisible",      "teskar.view.focus",
    "teskar.view.focusNext",       "teskar.view.focusPrevious",
    "teskar.view.close",           "teskar.webview.create",
    "teskar.webview.setFrame",     "teskar.webview.navigate",
    "teskar.webview.setZoom",      "teskar.webview.setLayer",
    "teskar.webview.close",        "teskar.clipboard.writeText",
    "teskar.clipboard.write",      "teskar.credentials.set",
    "teskar.credentials.delete",   "teskar.os.openUrl",
    "teskar.os.showNotification",  "teskar.os.revealPath",
    "teskar.os.addRecentDocument", "teskar.os.clearRecentDocuments",
    "teskar.command.invoke",
};

// A plain function with a context pointer, so it can capture nothing: setUp hands it the bench's
// opened_links as `context`, and the cast is right only for that type. It answers true whatever
// the url, so a link refused in these cases was refused before it got here.
bool openLink(void* context, std::string_view url) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(url);
  return true;
}

// The rows' expected texts are matched against this form letter for letter: Rect{5, 6, 70, 20}
// comes out as "(5,6 70x20)". Changing the punctuation here means changing each row that names a
// frame.
std::string show(const Rect& r) {
  std::ostringstream out;
  out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
  return out.str();
}

// One runtime over the recording platform, as fresh for every case.
class AnswerBench {
 public:
  // The ASSERT macros need a function returning void, which a constructor is not. They also end
  // only setUp itself, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void setUp() {
    std::string pattern = (fs::temp_directory_path() / "answers-XXXXXX").string();
    // mkdtemp writes the real name over the six X's in the buffer it is given, so it needs
    // `pattern` itself and not a copy. `dir` takes the name only once that has worked, and while
    // it is empty the destructor removes nothing.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    Runtime& r = runtime();
    h.platform().system().enabled = true;
    // The one credential there from the start. The rows that delete or read "kept"/"me" rely on
    // it, and its line "credential kept/me" is in the state before any step runs.
    h.platform().system().credentials[{"kept", "me"}] = "secret";
    // With this off, a failing command is recorded in dispatch_errors and the dispatch still
    // answers ok. runWord depends on it: it reads a command's error from those records, while a
    // failed dispatch is answered as "step " and the name, which no row expects.
    r.propagate_dispatch_errors = false;

    // Window 1 with a button view, a child web view and the canvas; window 2
    // open beside it; window 3 closed, its canvas left behind.
    h.addWindow(1, "main").source.clear();
    // Added without a title, which is why the rows look for `window 2 side ""`.
    h.addWindow(2, "side");
    h.addWindow(3, "gone", false);
    // The order of these addView calls sets the places in the view table: btn is 0, btn2 is 1 and
    // the canvas is 2. installCanvasWidgetTree below and the tests that read views[2] use that
    // number, so a view added ahead of the canvas would move it away from them.
    h.addView(1, "btn", ViewKind::button).frame = Rect{10, 10, 80, 24};
    h.addView(1, "btn2", ViewKind::button).frame = Rect{10, 40, 80, 24};
    RuntimeView& canvas = h.addView(1, "canvas", ViewKind::gpu_surface);
    // The screenshot rows rest on this size: a scale of 1 must give a PNG of 720x480 and a scale
    // of 2 one of 1440x960. canvasFrame() sends frames of the same size.
    canvas.frame = Rect{0, 100, 720, 480};
    RuntimeView& closed_canvas = h.addView(3, "canvas", ViewKind::gpu_surface);
    closed_canvas.frame = Rect{0, 0, 720, 480};
    // Closed along with its window, this is what "@w3/canvas" names, and steps naming it must
    // answer ViewNotFound though the record still stands in the table. It shares its label with
    // window 1's canvas, so a label alone does not tell the two apart.
    closed_canvas.open = false;
    // Filled in straight in the table and not through teskar.webview.create, so no platform call
    // is needed for it. Raising web_view_count takes the place, the assignment clears it, and
    // next_object_id is moved on so that a later object drawing from it gets another id.
    RuntimeWebView& pane = r.web_views[r.web_view_count++];
    pane = RuntimeWebView{};
    pane.id = r.next_object_id++;
    pane.window_id = 1;
    (void)pane.label.assign("pane", Error::NoSpaceLeft);
    (void)pane.url.assign("quor://app/pane.html", Error::NoSpaceLeft);
    pane.applied_frame = pane.requested_frame = Rect{0, 0, 200, 100};
    pane.open = true;
    ASSERT_TRUE(installCanvasWidgetTree(r, 2, widgetFixtureTree()));

    // The application's commands, and every built-in command, from the page.
    app.files = &files;
    // The application keeps plain pointers into the bench, to `files` and to `opened_links`, and
    // owns neither. They stay good because all are members of the same bench, which is not copied
    // or moved after setUp.
    app.url_opener = {&opened_links, &openLink};
    ASSERT_TRUE(fillBridgeCommands(app, kBundleOrigins, r.bridge_commands));
    r.builtin_policy.enabled = true;
    for (std::string_view command : kBuiltins) {
      ASSERT_TRUE(r.builtin_policy.rules.push(testing::policyRule(command, {}, {"*"}), Error::StringTooLong));
    }
    // And reading a credential, whose answer is kept from the inbox.
    ASSERT_TRUE(r.builtin_policy.rules.push(testing::policyRule("teskar.credentials.get", {}, {"*"}),
                                            Error::StringTooLong));
    FixedString<kExternalUrlPatternBytes> links;
    ASSERT_TRUE(links.assign("https://example.com/*", Error::StringTooLong));
    ASSERT_TRUE(r.bridge_security.external_url_patterns.push(links, Error::StringTooLong));
    r.bridge_security.external_link_action = 1;
    r.config.has_web_content = true;
    BridgePolicyOrigin origin;
    ASSERT_TRUE(origin.assign("quor://app", Error::StringTooLong));
    ASSERT_TRUE(r.bridge_security.allowed_origins.push(origin, Error::StringTooLong));

    // Automation, as an application turns it on.
    ASSERT_TRUE(setAutomationServer(r.automation, 1'000'000'000, inbox, kInbox, "Untitled"));
    r.automation_enabled = true;
    installAutomationHooks(r);
    ASSERT_TRUE(inbox.makePath(kInbox, kPrivateDirectoryMode));
    inbox.setClock(1'700'000'000'000'000'000);
    r.frame_needed = false;
  }
  // The order matters: a case may leave a save or a read open, and those files lie in the folder
  // removed next. The body runs before the members are destroyed, so `files`, which `app` points
  // to, is still there for the closing.
  ~AnswerBench() {
    closeDocumentFiles(app);
    if (!dir.empty()) fs::remove_all(dir);
  }

  Runtime& runtime() { return h.runtime(); }
  std::string path(std::string_view name) const { return (dir / name).string(); }

  // Runs one step: a bridge request (a JSON object) from the page of window
  // 1, or an automation command line. Answers "ok" or the error's name.
  // "$DIR" in a step stands for the bench's document folder.
  std::string run(std::string step) {
    // The search goes on from the place just replaced, so several "$DIR" in one step are all
    // filled in. "$DIR/a.orvf" becomes, say, "/tmp/answers-k3Xw9a/a.orvf". The path goes into the
    // JSON text as it is, so it must hold no quote or backslash.
    for (std::size_t at = step.find("$DIR"); at != std::string::npos; at = step.find("$DIR", at)) {
      step.replace(at, 4, dir.string());
    }
    // The first character decides. A bridge word such as `bridge {"id":"1",...}` starts with a "b"
    // and goes by way of the inbox, while the same JSON without the word goes straight to
    // handleBridgeMessage.
    return step.starts_with("{") ? runBridge(step) : runWord(step);
  }

  std::string runBridge(const std::string& message) {
    const std::size_t from = h.platform().calls().size();
    const AppHandle handle = h.app().handle();
    const Status handled = handleBridgeMessage(runtime(), handle, BridgeMessage{message, "quor://app", 1, "main"});
    // The prefix keeps a message the bridge could not handle apart from one it answered with an
    // error: only the second can equal the error a row expects.
    if (!handled) return std::string("undelivered ") + std::string(errorName(handled.error()));
    const auto given = responses(from);
    // Exactly one answer is asked for. None and two are both reported as "no answer", which
    // matches no row, so a request answered twice fails its case as well.
    if (given.size() != 1) return "no answer";
    return answerOf(given.back());
  }

  // The command goes in as a numbered file of the inbox, one frame event makes the runtime take it
  // up, and what happened is then read from outside: from the dispatch error records and, for a
  // bridge word, from the platform's calls.
  std::string runWord(const std::string& line) {
    const std::uint64_t errors = runtime().dispatch_errors.total;
    // The number goes up with each command of the bench, beginning with command-1.txt, so no file
    // name is used twice however long the session.
    inbox.putFile(std::string(kInbox) + "/command-" + std::to_string(++command_number) + ".txt", line + "\n");
    const std::size_t from = h.platform().calls().size();
    const Status stepped = h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested));
    if (!stepped) return std::string("step ") + std::string(errorName(stepped.error()));
    const std::uint64_t added = runtime().dispatch_errors.total - errors;
    const auto recent = runtime().dispatch_errors.recent();
    // Walks the kept records from the newest back, no further than the number added by this step
    // nor past the oldest one kept. With the total gone from 5 to 7 and 7 records kept it looks at
    // i = 7 and 6 and stops at 5. Records of other names, such as "view_cursor_update", are passed
    // over, so they do not turn a command into a failure.
    for (std::size_t i = recent.size(); i > 0 && recent.size() - i < added; --i) {
      if (recent[i - 1].event_name.view().starts_with("automation.")) return std::string(recent[i - 1].error_name.view());
    }
    // The bridge word's answer is the one the page was given (what the
    // inbox keeps of it is looked at by the rows that name the file).
    if (line.starts_with("bridge ")) {
      // Reached only when this step added no automation record, so an answer the platform refused
      // to take has been reported as that error already. Of several answers the last one counts
      // here.
      const auto given = responses(from);
      return given.empty() ? "no answer" : answerOf(given.back());
    }
    return "ok";
  }

  // The answers the page was given, from the platform's call `from` on (a
  // step looks only at its own calls: a long session stays linear).
  std::vector<std::string> responses(std::size_t from = 0) {
    const std::vector<testing::RecordedCall>& calls = h.platform().calls();
    std::vector<std::string> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
      const testing::RecordedCall& call = calls[i];
      if (call.slot != PlatformSlot::completeBridge && call.slot != PlatformSlot::completeWindowBridge &&
          call.slot != PlatformSlot::completeWebViewBridge)
        continue;
      // The response is the last argument of each of the three calls, written as a JSON string, so
      // its quotes stay escaped until decodeJsonString has undone that. answerOf searches for
      // plain quotes and would not find its marks otherwise.
      out.push_back(testing::BridgeFixture::decodeJsonString(call.args.back()));
    }
    return out;
  }

  // A plain text search, no parsing. `"message":"WindowNotFound"` gives WindowNotFound, cut at the
  // next quote, so it suits messages that hold no quote themselves. A response with neither mark
  // comes back whole, and the failing comparison then prints it.
  static std::string answerOf(const std::string& response) {
    if (response.find("\"ok\":true") != std::string::npos) return "ok";
    const std::string key = "\"message\":\"";
    const std::size_t at = response.find(key);
    if (at == std::string::npos) return response;
    const std::size_t start = at + key.size();
    return response.substr(start, response.find('"', start) - start);
  }

  // What the user and the page can see: windows, views, web views, the
  // widgets of every canvas, the system services, profiling, the documents
  // on disk and where the open read stands. Counters that move with every
  // frame are left out.
  std::string state() {
    // The text is made to be compared: with nothing changed between them, two calls must give the
    // same string, and things get lines of their own so that added() can name what is new.
    // Anything written here that moves by itself would make refused steps look as if they had done
    // something.
    std::ostringstream out;
    const Runtime& r = runtime();
    // Closed windows stay in the table and are written too, with open=0. That line is how a close
    // shows itself, and how a refused step on window 3 is seen to have left it alone.
    for (std::uint32_t i = 0; i < r.window_count; ++i) {
      const RuntimeWindow& w = r.windows[i];
      out << "window " << w.id << " " << w.label.view() << " \"" << w.title.view() << "\" open=" << w.open
          << " focused=" << w.focused << " " << show({w.x, w.y, w.width, w.height}) << " scale=" << w.scale << "\n";
    }
    for (std::uint32_t i = 0; i < r.web_view_count; ++i) {
      const WebViewInfo web = r.web_views[i].info();
      out << "webview " << web.window_id << "/" << web.label << " url=" << web.url << " " << show(web.frame)
          << " layer=" << web.layer << " zoom=" << web.zoom << " open=" << r.web_views[i].open << "\n";
    }
    AutomationSnapshotStorage* storage = automationSnapshotStorage(runtime());
    if (storage == nullptr) return "no snapshot storage";
    // The snapshot is laid out in storage got from the runtime, so what it holds is written to
    // `out` at once and nothing of it is kept after the return.
    AutomationSnapshot snapshot;
    automationSnapshot(r, *storage, snapshot, "Untitled");
    for (const ViewInfo& v : snapshot.views) {
      out << "  view " << v.window_id << "/" << v.label << " kind=" << static_cast<int>(v.kind) << " role=" << v.role
          << " name=" << v.accessibility_label << " text=" << v.text << " command=" << v.command << " url=" << v.url
          << " " << show(v.frame) << " layer=" << v.layer << " visible=" << v.visible << " enabled=" << v.enabled
          << " focused=" << v.focused << " open=" << v.open << "\n";
    }
    for (const SnapshotWidget& w : snapshot.widgets) {
      out << "    widget " << w.window_id << "/" << w.view_label << "#" << w.widget_id << " name=" << w.name
          << " text=" << w.text << " " << show(w.bounds) << " focused=" << w.focused << " selected=" << w.selected
          << " expanded=" << w.expanded << " pressed=" << w.pressed;
      // Value, selection and scroll are written only where the widget has them, so a widget that
      // gains or loses one gets a different line even when the rest is the same.
      if (w.value.set) out << " value=" << w.value.value;
      if (w.selection.set) out << " selection=" << w.selection.value.start << ".." << w.selection.value.end;
      if (w.scroll.present) out << " scroll=" << w.scroll.offset;
      out << "\n";
    }
    if (snapshot.tray_present) out << "tray " << snapshot.tray_title << " items=" << snapshot.tray_items.size() << "\n";
    out << "profiling=" << profilingEnabled(r) << "\n";
    const testing::SystemServices& system = h.platform().system();
    for (const auto& [type, bytes] : system.clipboard) out << "clipboard " << type << "=" << bytes << "\n";
    // Only the service and the account are written, so the line stays the same when just the
    // secret changes, and the secret does not turn up in a failure message.
    for (const auto& [key, secret] : system.credentials) out << "credential " << key.first << "/" << key.second << "\n";
    for (const auto& url : system.opened_urls) out << "opened " << url << "\n";
    // Links opened by the platform's service and those opened through the application's own opener
    // are written alike, so a row looks for "opened https" whichever of the two commands it sends.
    for (const auto& url : opened_links) out << "opened " << url << "\n";
    for (const auto& n : system.notifications) out << "notified " << n.title << "\n";
    for (const auto& p : system.revealed_paths) out << "revealed " << p << "\n";
    for (const auto& p : system.recent_documents) out << "recent " << p << "\n";
    out << "recent cleared " << system.recent_document_clears << "\n";
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") || entry.is_directory()) continue;  // a save's own new file, a folder
      // Larger files are given by their size alone. That keeps the content of big.pdf, just over
      // 32 MiB, out of the comparisons and failure messages.
      if (entry.file_size() > 4096) {
        out << "document " << name << " of " << entry.file_size() << " bytes\n";
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      out << "document " << name << "=" << std::string(std::istreambuf_iterator<char>(in), {}) << "\n";
    }
    // The place of the open read is part of the state: after one chunk of the eight bytes of b.txt
    // it says "read open=1 at=8", and a refused read.begin must leave it at "at=0".
    out << "read open=" << (app.read_file != kNoDocumentFile) << " at=" << app.read_offset << "\n";
    return out.str();
  }

  // Members are destroyed from the last to the first, so the harness with its runtime goes last
  // and `files` outlives `app`, which points to it. h.app() is the harness's own recording
  // application, not the `app` below.
  testing::RuntimeHarness h;
  test::MemoryFileSystem inbox;
  DiskFiles files;
  App app;
  std::vector<std::string> opened_links;
  fs::path dir;
  std::uint64_t command_number = 0;
};

// The payload goes in as raw JSON: an object, a string with its quotes, or null.
// bridge("teskar.window.focus", R"({"id":2})") gives
// {"id":"1","command":"teskar.window.focus","payload":{"id":2}}. The leading brace is what sends
// it through runBridge. The id can be the same for all, since runBridge tells answers apart by
// when they came.
std::string bridge(std::string_view command, std::string_view payload) {
  return R"({"id":"1","command":")" + std::string(command) + R"(","payload":)" + std::string(payload) + "}";
}

// The lines of `after` that `before` lacks, one a line.
std::string added(const std::string& before, const std::string& after) {
  std::istringstream in(after);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    // A changed line counts as new: "window 2 ... open=1" turned to "open=0" is put out whole. A
    // line that has only gone is not reported, which is why rows that close a view or delete a
    // credential leave `did` empty. The line end is part of the search, so a line that is just the
    // beginning of an older one is still new.
    if (before.find(line + "\n") == std::string::npos) out += line + "\n";
  }
  return out;
}

// One step or several.
struct Steps {
  std::vector<std::string> list;
  // None of these constructors is explicit, so a row can give a bare literal, a string or a braced
  // list in the same place. The one for literals is needed beside the one for std::string, as the
  // language allows only one user-defined conversion on the way from a literal to Steps.
  Steps(const char* one) : list{one} {}
  Steps(std::string one) : list{std::move(one)} {}
  Steps(std::initializer_list<std::string> many) : list(many) {}
  Steps() = default;
};

// An aggregate whose rows are written by position, so the order of the fields is part of each
// table: what, refusal, refused, error, after, did, setup. A field put in between would shift the
// rows; `setup`, being last and having a default, can be left out.
struct Case {
  // Also the source of the test's name by way of caseName(), which drops all but letters and
  // digits. Two rows of one table must still differ after that, as gtest takes each name once per
  // suite.
  const char* what;
  // Arranges the refusal and, given false, lifts it again.
  std::function<void(AnswerBench&, bool)> refusal;
  std::string refused;
  // The error's name, such as "WindowNotFound", even for built-in bridge commands that answer with
  // a message; refusedWith() turns the message into the name first.
  std::string error;
  // The steps after, each answering ok, and a text the lines they add to
  // the state must hold (empty for commands that change nothing the state
  // shows).
  Steps after;
  std::string did;
  // Steps before the refusal, each answering ok.
  Steps setup = {};
};

// For rows whose step is refused for what it says, such as an unknown label. runCase calls
// `refusal` twice without looking whether it is set, and calling an empty std::function throws, so
// these rows need a function that does nothing.
std::function<void(AnswerBench&, bool)> none() {
  return [](AnswerBench&, bool) {};
}

// `slot` and `error` are captured by value, since the function is called long after this one has
// returned. Lifting clears the error of that slot alone and leaves other behaviour set on the
// platform as it is.
std::function<void(AnswerBench&, bool)> platformFails(PlatformSlot slot, Error error) {
  return [slot, error](AnswerBench& t, bool on) {
    if (on) {
      t.h.platform().failWith(slot, error);
    } else {
      t.h.platform().behavior(slot).error.reset();
    }
  };
}

// The platform refuses the call a step makes; with the refusal gone the
// same step goes through.
Case platformCase(const char* what, PlatformSlot slot, Error error, const std::string& step, std::string did) {
  // The same text serves as the refused step and as the step after. That makes the row strict: if
  // the refused try had left a half-made thing behind, such as a view with the label "new", the
  // second try would meet it.
  return {what, platformFails(slot, error), step, std::string(errorName(error)), step, std::move(did)};
}

// Windows up to the table's 16 (window 3 stays closed).
std::function<void(AnswerBench&, bool)> fillWindows() {
  return [](AnswerBench& t, bool on) {
    // Nothing is undone when the refusal is lifted: the windows stay and the table stays full. The
    // row's step after therefore asks for the label "gone", which can take the place of closed
    // window 3.
    if (!on) return;
    // Three windows are there already, so 13 are added, with ids 10 to 22 and labels "more10" to
    // "more22". Starting at 10 keeps clear of the ids the bench and the rows use. The loop ends
    // only because addWindow raises window_count.
    for (std::uint64_t id = 10; t.runtime().window_count < kWindowCapacity; ++id) {
      t.h.addWindow(id, "more" + std::to_string(id));
    }
  };
}

std::function<void(AnswerBench&, bool)> fullDisk() {
  return [](AnswerBench& t, bool on) { t.files.fail_writes = on ? std::optional(Error::NoSpaceLeft) : std::nullopt; };
}

// Called afresh for the number of rows, for each name and for each test, which then picks a row by
// its index. So the table must come out the same on each call: nothing in it may depend on a
// clock, a counter or what ran before.
std::vector<Case> bridgeCases() {
  using S = PlatformSlot;
  // Used as a refused step and as a step after. When its page is refused, no window "four" may be
  // left open, or the second try with that label would answer DuplicateWindowLabel.
  const std::string create_window =
      bridge("teskar.window.create", R"({"label":"four","title":"Four","url":"quor://app/four.html"})");
  // Rows with none() are refused for their own payload and go on with a corrected one;
  // platformCase rows send the same payload twice. An empty `did` marks rows whose work only takes
  // lines away, such as closing a view, or is not in the state at all, such as invoking a command
  // by name. For those the ok answer is all that is checked afterwards.
  return {
      {"window.create, the platform refusing", platformFails(S::createWindow, Error::CreateFailed), create_window,
       "CreateFailed", create_window, "four \"Four\" open=1"},
      {"window.create, its page refused", platformFails(S::loadWindowWebView, Error::InvalidWebViewOptions),
       create_window, "InvalidWebViewOptions", create_window, "four \"Four\" open=1"},
      {"window.create, a label in use", none(),
       bridge("teskar.window.create", R"({"label":"side","title":"Four","url":"quor://app/four.html"})"),
       "DuplicateWindowLabel", create_window, "four \"Four\" open=1"},
      {"window.create, a 17th window", fillWindows(), create_window, "WindowLimitReached",
       bridge("teskar.window.create", R"({"label":"gone","title":"Back","url":"quor://app/back.html"})"),
       "gone \"Back\" open=1"},
      {"window.focus, a closed window", none(), bridge("teskar.window.focus", R"({"id":3})"), "WindowNotFound",
       bridge("teskar.window.focus", R"({"id":2})"), "window 2 side \"\" open=1 focused=1"},
      {"window.focus, unknown window", none(), bridge("teskar.window.focus", R"({"id":9})"), "WindowNotFound",
       bridge("teskar.window.focus", R"({"id":2})"), "window 2 side \"\" open=1 focused=1"},
      platformCase("window.focus, the platform refusing", S::focusWindow, Error::InvalidWindowOptions,
                   bridge("teskar.window.focus", R"({"label":"side"})"), "window 2 side \"\" open=1 focused=1"),
      {"window.close, unknown window", none(), bridge("teskar.window.close", R"({"label":"nowhere"})"),
       "WindowNotFound", bridge("teskar.window.close", R"({"label":"side"})"), "window 2 side \"\" open=0"},
      platformCase("window.close, the platform refusing", S::closeWindow, Error::CloseFailed,
                   bridge("teskar.window.close", R"({"id":2})"), "window 2 side \"\" open=0"),
      {"view.create, bad kind", none(),
       bridge("teskar.view.create", R"({"windowId":1,"label":"new","kind":"nothing","text":"New"})"),
       "UnsupportedViewKind",
       bridge("teskar.view.create", R"({"windowId":1,"label":"new","kind":"button","text":"New"})"), "1/new"},
      {"view.create, another window", none(),
       bridge("teskar.view.create", R"({"windowId":2,"label":"new","kind":"button","text":"New"})"),
       "CrossWindowViewDenied",
       bridge("teskar.view.create", R"({"windowId":1,"label":"new","kind":"button","text":"New"})"), "1/new"},
      platformCase("view.create, the platform refusing", S::createView, Error::CreateFailed,
                   bridge("teskar.view.create", R"({"windowId":1,"label":"new","kind":"button","text":"New"})"),
                   "1/new"),
      {"view.update, unknown label", none(),
       bridge("teskar.view.update", R"({"windowId":1,"label":"nothing","text":"Changed"})"), "ViewNotFound",
       bridge("teskar.view.update", R"({"windowId":1,"label":"btn","text":"Changed"})"), "text=Changed"},
      platformCase(
          "view.update, the platform refusing", S::updateView, Error::InvalidViewOptions,
          bridge("teskar.view.update",
                 R"({"windowId":1,"label":"btn","text":"Changed","frame":{"x":5,"y":6,"width":70,"height":20}})"),
          "text=Changed"),
      platformCase("view.setFrame, the platform refusing", S::updateView, Error::InvalidViewOptions,
                   bridge("teskar.view.setFrame",
                          R"({"windowId":1,"label":"btn","frame":{"x":5,"y":6,"width":70,"height":20}})"),
                   "(5,6 70x20)"),
      {"view.setFrame, bad frame", none(),
       bridge("teskar.view.setFrame", R"({"windowId":1,"label":"btn","frame":{"x":5,"y":6,"width":-70,"height":20}})"),
       "InvalidViewOptions",
       bridge("teskar.view.setFrame", R"({"windowId":1,"label":"btn","frame":{"x":5,"y":6,"width":70,"height":20}})"),
       "(5,6 70x20)"},
      platformCase("view.setVisible, the platform refusing", S::updateView, Error::InvalidViewOptions,
                   bridge("teskar.view.setVisible", R"({"windowId":1,"label":"btn","visible":false})"), "visible=0"),
      {"view.focus, unknown label", none(), bridge("teskar.view.focus", R"({"windowId":1,"label":"nothing"})"),
       "ViewNotFound", bridge("teskar.view.focus", R"({"windowId":1,"label":"btn2"})"), "1/btn2"},
      platformCase("view.focus, the platform refusing", S::focusView, Error::InvalidViewOptions,
                   bridge("teskar.view.focus", R"({"windowId":1,"label":"btn2"})"), "1/btn2"),
      platformCase("view.focusNext, the platform refusing", S::focusView, Error::InvalidViewOptions,
                   bridge("teskar.view.focusNext", R"({"windowId":1})"), "focused=1"),
      platformCase("view.focusPrevious, the platform refusing", S::focusView, Error::InvalidViewOptions,
                   bridge("teskar.view.focusPrevious", R"({"windowId":1})"), "focused=1"),
      {"view.close, unknown label", none(), bridge("teskar.view.close", R"({"windowId":1,"label":"nothing"})"),
       "ViewNotFound", bridge("teskar.view.close", R"({"windowId":1,"label":"btn"})"), ""},
      platformCase("view.close, the platform refusing", S::closeView, Error::CloseFailed,
                   bridge("teskar.view.close", R"({"windowId":1,"label":"btn"})"), ""),
      platformCase(
          "webview.create, the platform refusing", S::createWebView, Error::CreateFailed,
          bridge("teskar.webview.create",
                 R"({"windowId":1,"label":"web","url":"quor://app/x.html","x":0,"y":0,"width":100,"height":100})"),
          "webview 1/web"),
      platformCase(
          "webview.setFrame, the platform refusing", S::setWebViewFrame, Error::InvalidWebViewOptions,
          bridge("teskar.webview.setFrame", R"({"windowId":1,"label":"pane","x":1,"y":2,"width":30,"height":40})"),
          "(1,2 30x40)"),
      platformCase("webview.navigate, the platform refusing", S::navigateWebView, Error::InvalidWebViewOptions,
                   bridge("teskar.webview.navigate", R"({"windowId":1,"label":"pane","url":"quor://app/next.html"})"),
                   "next.html"),
      {"webview.navigate, unknown label", none(),
       bridge("teskar.webview.navigate", R"({"windowId":1,"label":"nothing","url":"quor://app/next.html"})"),
       "WebViewNotFound",
       bridge("teskar.webview.navigate", R"({"windowId":1,"label":"pane","url":"quor://app/next.html"})"), "next.html"},
      platformCase("webview.setZoom, the platform refusing", S::setWebViewZoom, Error::InvalidWebViewOptions,
                   bridge("teskar.webview.setZoom", R"({"windowId":1,"label":"pane","zoom":2})"), "zoom=2"),
      platformCase("webview.setLayer, the platform refusing", S::setWebViewLayer, Error::InvalidWebViewOptions,
                   bridge("teskar.webview.setLayer", R"({"windowId":1,"label":"pane","layer":3})"), "layer=3"),
      platformCase("webview.close, the platform refusing", S::closeWebView, Error::CloseFailed,
                   bridge("teskar.webview.close", R"({"windowId":1,"label":"pane"})"), ""),
      platformCase("clipboard.writeText, the platform refusing", S::writeClipboardData, Error::InvalidClipboardOptions,
                   bridge("teskar.clipboard.writeText", R"({"text":"copied"})"), "copied"),
      platformCase("clipboard.write, the platform refusing", S::writeClipboardData, Error::InvalidClipboardOptions,
                   bridge("teskar.clipboard.write", R"({"mimeType":"text/html","data":"<b>x</b>"})"), "<b>x</b>"),
      platformCase("credentials.set, the platform refusing", S::setCredential, Error::InvalidCredentialOptions,
                   bridge("teskar.credentials.set", R"({"service":"svc","account":"me","secret":"s3"})"),
                   "credential svc/me"),
      platformCase("credentials.delete, the platform refusing", S::deleteCredential, Error::InvalidCredentialOptions,
                   bridge("teskar.credentials.delete", R"({"service":"kept","account":"me"})"), ""),
      {"webview.create, a label in use", none(),
       bridge("teskar.webview.create",
              R"({"windowId":1,"label":"pane","url":"quor://app/x.html","width":100,"height":100})"),
       "DuplicateWebViewLabel",
       bridge("teskar.webview.create",
              R"({"windowId":1,"label":"web","url":"quor://app/x.html","width":100,"height":100})"),
       "webview 1/web"},
      {"webview.close, unknown label", none(), bridge("teskar.webview.close", R"({"windowId":1,"label":"nothing"})"),
       "WebViewNotFound", bridge("teskar.webview.close", R"({"windowId":1,"label":"pane"})"), ""},
      {"os.openUrl, not a web link", none(), bridge("teskar.os.openUrl", R"({"url":"ftp://example.com/"})"),
       "InvalidExternalUrl", bridge("teskar.os.openUrl", R"({"url":"https://example.com/"})"), "opened https"},
      {"os.openUrl, a link not allowed", none(), bridge("teskar.os.openUrl", R"({"url":"https://elsewhere.example/"})"),
       "NavigationDenied", bridge("teskar.os.openUrl", R"({"url":"https://example.com/"})"), "opened https"},
      platformCase("os.openUrl, the platform refusing", S::openExternalUrl, Error::InvalidExternalUrl,
                   bridge("teskar.os.openUrl", R"({"url":"https://example.com/"})"), "opened https"),
      platformCase("os.showNotification, the platform refusing", S::showNotification, Error::InvalidNotificationOptions,
                   bridge("teskar.os.showNotification", R"({"title":"Hi"})"), "notified Hi"),
      platformCase("os.revealPath, the platform refusing", S::revealPath, Error::FileNotFound,
                   bridge("teskar.os.revealPath", R"({"path":"/tmp/a.txt"})"), "revealed /tmp/a.txt"),
      platformCase("os.addRecentDocument, the platform refusing", S::addRecentDocument, Error::FileNotFound,
                   bridge("teskar.os.addRecentDocument", R"({"path":"/tmp/a.orvf"})"), "recent /tmp/a.orvf"),
      {"os.clearRecentDocuments, the platform refusing",
       platformFails(S::clearRecentDocuments, Error::UnsupportedService),
       bridge("teskar.os.clearRecentDocuments", "{}"), "UnsupportedService",
       bridge("teskar.os.clearRecentDocuments", "{}"), "recent cleared 1"},
      {"command.invoke, no name", none(), bridge("teskar.command.invoke", "{}"), "InvalidCommand",
       bridge("teskar.command.invoke", R"({"name":"file.open"})"), ""},
  };
}

// With b.txt ("ABCDEFGH") open for reading and nothing read yet.
std::vector<Case> documentCases() {
  // Still a step's text at this point: "$DIR" is filled in by run(), since the folder's name is
  // known only once a bench exists. The quotes belong to it, as the payload is a JSON string.
  const std::string doc = R"("$DIR/a.orvf")";
  // A whole save: begin, one chunk of base64, finish. "QUJD" is base64 for the three letters ABC,
  // so the state then reads "document a.orvf=ABC" where it read "=old" before. The full-disk rows
  // take single steps out of the list to stop half way.
  const Steps save = {bridge("ossel.file.begin", doc), bridge("ossel.file.append", R"("QUJD")"),
                      bridge("ossel.file.finish", "null")};
  // Reads on from where the open read stands. Eight bytes from offset 0 bring it to "at=8"; had a
  // refused read.begin closed b.txt or moved the offset, this step or that number would come out
  // wrong.
  const std::string chunk = bridge("ossel.file.read.chunk", "null");
  // In both full-disk rows the save is begun and one chunk appended while the disk still works,
  // and only then does writing fail. After the failed append the save is cancelled before a new
  // one is begun; after the failed finish a new one is begun at once. The refused step must leave
  // "old" in a.orvf either way, since the state carries the document's text.
  return {
      {"begin, a bad path", none(), bridge("ossel.file.begin", R"("a.orvf")"), "InvalidOsselPath", save,
       "document a.orvf=ABC"},
      {"begin, a missing folder", none(), bridge("ossel.file.begin", R"("$DIR/missing/a.orvf")"), "FileNotFound", save,
       "document a.orvf=ABC"},
      {"begin, a folder in the document's place", none(), bridge("ossel.file.begin", R"("$DIR/folder.orvf")"),
       "IsADirectory", save, "document a.orvf=ABC"},
      {"append, no save open", none(), bridge("ossel.file.append", R"("QUJD")"), "NoOpenFile", save,
       "document a.orvf=ABC"},
      {"append, a bad chunk", none(), bridge("ossel.file.append", R"("QUJ")"), "InvalidBase64", save,
       "document a.orvf=ABC"},
      {"finish, no save open", none(), bridge("ossel.file.finish", "null"), "NoOpenFile", save, "document a.orvf=ABC"},
      {"read.begin, a missing file", none(), bridge("ossel.file.read.begin", R"("$DIR/missing.txt")"), "FileNotFound",
       chunk, "read open=1 at=8"},
      {"read.begin, a bad path", none(), bridge("ossel.file.read.begin", R"("$DIR/a.gif")"), "InvalidReadablePath",
       chunk, "read open=1 at=8"},
      {"read.begin, a folder", none(), bridge("ossel.file.read.begin", R"("$DIR/folder.txt")"), "IsADirectory", chunk,
       "read open=1 at=8"},
      {"read.begin, a file over 32 MiB", none(), bridge("ossel.file.read.begin", R"("$DIR/big.pdf")"),
       "OsselFileTooLarge", chunk, "read open=1 at=8"},
      {"url.open, not a string", none(), bridge("ossel.url.open", R"({"url":"https://example.com/help"})"),
       "InvalidJsonString", bridge("ossel.url.open", R"("https://example.com/help")"),
       "opened https://example.com/help"},
      {"url.open, not a web link", none(), bridge("ossel.url.open", R"("ftp://example.com/")"), "InvalidExternalUrl",
       bridge("ossel.url.open", R"("https://example.com/help")"), "opened https://example.com/help"},
      {"append, a full disk",
       fullDisk(),
       bridge("ossel.file.append", R"("REVG")"),
       "NoSpaceLeft",
       {bridge("ossel.file.cancel", "null"), save.list[0], save.list[1], save.list[2]},
       "document a.orvf=ABC",
       {save.list[0], save.list[1]}},
      {"finish, a full disk",
       fullDisk(),
       bridge("ossel.file.finish", "null"),
       "NoSpaceLeft",
       save,
       "document a.orvf=ABC",
       {save.list[0], save.list[1]}},
  };
}

// The same shape, with command lines in place of JSON. Ids 7, 9 and 42 are widgets of the fixture
// tree installed in window 1's canvas, and 4242 is none of them. "canvas" alone and "@w1/canvas"
// both reach that canvas, while "@w3/canvas" names the one in the closed window.
std::vector<Case> wordCases() {
  using S = PlatformSlot;
  // Some rows go on with "wait" in place of a corrected command, as the tray action does with no
  // tray on this bench; that shows the next command is still taken up and answered. A `did` of
  // "#7" asks only that the widget's line came out different.
  return {
      {"resize, no size", none(), "resize 0 600", "InvalidCommand", "resize 800 600", "(0,0 800x600)"},
      {"profile, neither on nor off", none(), "profile maybe", "InvalidCommand", "profile on", "profiling=1"},
      {"focus, unknown view", none(), "focus nothing", "ViewNotFound", "focus btn2", "1/btn2"},
      platformCase("focus, the platform refusing", S::focusView, Error::InvalidViewOptions, "focus btn2", "1/btn2"),
      platformCase("focus-next, the platform refusing", S::focusView, Error::InvalidViewOptions, "focus-next",
                   "focused=1"),
      platformCase("focus-previous, the platform refusing", S::focusView, Error::InvalidViewOptions, "focus-previous",
                   "focused=1"),
      {"native-command, a bad name", none(), "native-command bad/name", "InvalidCommand", "native-command file.open",
       ""},
      {"menu-command, a bad name", none(), "menu-command bad/name", "InvalidCommand", "menu-command file.open", ""},
      {"tray-action, no tray", none(), "tray-action 1", "InvalidCommand", "wait", ""},
      {"bridge, unknown window", none(), R"(bridge {"id":"1","command":"teskar.window.close","payload":{"id":9}})",
       "WindowNotFound", R"(bridge {"id":"1","command":"teskar.window.close","payload":{"id":2}})", "open=0"},
      {"widget-click, unknown widget", none(), "widget-click canvas 4242", "InvalidCommand", "widget-click canvas 42",
       "#42 name=Remember me"},
      {"widget-click, a closed window's view", none(), "widget-click @w3/canvas 42", "ViewNotFound",
       "widget-click @w1/canvas 42", "#42 name=Remember me"},
      {"widget-action, a closed window's view", none(), "widget-action @w3/canvas 7 increment", "ViewNotFound",
       "widget-action @w1/canvas 7 increment", "#7"},
      {"reload, the page refused", platformFails(S::loadWindowWebView, Error::InvalidWebViewOptions), "reload",
       "InvalidWebViewOptions", "reload", "view 1/main kind=0 role=WebView"},
      {"widget-action, unknown widget", none(), "widget-action canvas 4242 increment", "InvalidCommand",
       "widget-action canvas 7 increment", "#7"},
      {"widget-action, no such action", none(), "widget-action canvas 7 fly", "InvalidCommand",
       "widget-action canvas 7 increment", "#7"},
      {"widget-drag, unknown widget", none(), "widget-drag canvas 4242 0 1", "InvalidCommand",
       "widget-drag canvas 7 0.5 1", "#7"},
      {"widget-wheel, unknown view", none(), "widget-wheel nowhere 1 3", "ViewNotFound", "wait", ""},
      {"widget-key, unknown view", none(), "widget-key nowhere a xyz", "ViewNotFound", "widget-key canvas tab",
       "focused=1"},
      platformCase("widget-key, focusing the view refused", S::focusView, Error::InvalidViewOptions,
                   "widget-key canvas tab", "focused=1"),
      {"widget-context-menu, no such item", none(), "widget-context-menu canvas 9 7", "ContextMenuItemOutOfRange",
       "widget-context-menu canvas 9 1", ""},
      {"widget-hold, unknown widget", none(), "widget-hold canvas 4242", "InvalidCommand", "widget-hold canvas 9", ""},
  };
}

// The answer of a step refused with the error `name`: a built-in bridge
// command answers with the error's message, the others with its name.
std::string refusedWith(const std::string& answer, std::string_view name) {
  // `error` is filled in only when the name is known, and the && keeps it from being compared
  // otherwise. "Credential options are invalid", for example, becomes InvalidCredentialOptions if
  // that is the name asked for. An answer that does not fit comes back unchanged, so the failed
  // comparison shows what was really said.
  Error error{};
  if (errorFromName(name, error) && answer == builtinBridgeErrorMessage(error)) return std::string(name);
  return answer;
}

// In a fresh bench: the setup steps answer ok, the refused step answers its
// error and changes nothing, the steps after answer ok and show what they
// did.
void runCase(const Case& c, const std::vector<std::string>& setup = {},
             const std::function<void(AnswerBench&)>& prepare = {}) {
  SCOPED_TRACE(c.what);
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  // Runs before the setup steps, as those may open what is made here: the document rows write
  // b.txt in `prepare`, and their first setup step opens it.
  if (prepare) prepare(t);
  for (const std::string& step : setup) ASSERT_EQ(t.run(step), "ok") << "setup: " << step;
  // The steps shared by the suite come first and the row's own after them. If one of them fails
  // the row has nothing left to test, so ASSERT ends the case here, while the checks further down
  // go on after a failure.
  for (const std::string& step : c.setup.list) ASSERT_EQ(t.run(step), "ok") << "setup: " << step;
  // Turned on before the state is taken, because arranging a refusal can itself change the state:
  // fillWindows() adds 13 windows. Taken the other way round, those would be blamed on the refused
  // step.
  c.refusal(t, true);
  const std::string before = t.state();
  EXPECT_EQ(refusedWith(t.run(c.refused), c.error), c.error) << c.refused;
  // Compared as one text, so a change counts wherever it is, also in things the step has nothing
  // to do with.
  EXPECT_EQ(t.state(), before) << "the refused step changed the state";
  c.refusal(t, false);
  for (const std::string& step : c.after.list) EXPECT_EQ(t.run(step), "ok") << "the step after: " << step;
  // Measured against the state before the refused step. The check above wants that equal to the
  // state after it, so what is listed here is the work of the steps after.
  const std::string lines = added(before, t.state());
  if (!c.did.empty()) {
    EXPECT_NE(lines.find(c.did), std::string::npos) << "the steps after added:\n" << lines;
  }
}

// Each case is a test of its own: a runtime block takes a while to make.
std::string caseName(const char* what) {
  std::string name;
  // A new word starts after each character that is no letter or digit, and that character is
  // dropped: "window.create, a 17th window" becomes "WindowCreateA17thWindow". gtest takes only
  // letters, digits and underscores in these names.
  bool upper = true;
  for (const char* c = what; *c != 0; ++c) {
    // The cast is needed: given a negative char other than EOF, isalnum and toupper have undefined
    // behaviour.
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    upper = false;
  }
  return name;
}

// The table's function is a template argument, so nameOf<bridgeCases> is an ordinary function that
// gtest can call with nothing but the test's info. The one definition serves each table of Case.
template <std::vector<Case> (*kCases)()>
std::string nameOf(const ::testing::TestParamInfo<std::size_t>& info) {
  return caseName(kCases()[info.param].what);
}

// The parameter is a row's index, not the row. The three classes add nothing of their own; they
// differ so that each table gets its own suite, which keeps equal row names in two tables from
// meeting.
class BridgeAnswers : public ::testing::TestWithParam<std::size_t> {};
class DocumentAnswers : public ::testing::TestWithParam<std::size_t> {};
class WordAnswers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BridgeAnswers, ARefusalChangesNothingAndTheNextStepDoesItsWork) { runCase(bridgeCases()[GetParam()]); }

TEST_P(DocumentAnswers, ARefusalChangesNothingAndTheNextStepDoesItsWork) {
  // b.txt is opened for reading ahead of each row, those about saving included, so a refused save
  // is also seen to leave the open read where it stood.
  runCase(documentCases()[GetParam()], {bridge("ossel.file.read.begin", R"("$DIR/b.txt")")}, [](AnswerBench& t) {
    // The document that is there before the save. A refused save must leave these three letters in
    // it.
    std::ofstream(t.path("a.orvf"), std::ios::binary) << "old";
    std::ofstream(t.path("b.txt"), std::ios::binary) << "ABCDEFGH";
    // Folders under names whose endings the commands accept, so the path itself passes and the
    // refusal is IsADirectory, not a bad path as with "a.gif".
    fs::create_directory(t.path("folder.txt"));
    fs::create_directory(t.path("folder.orvf"));
    std::ofstream(t.path("big.pdf"), std::ios::binary).close();
    // One byte more than allowed, the smallest size that must be refused. Resizing sets the length
    // without the test writing 32 MiB of content.
    fs::resize_file(t.path("big.pdf"), kMaxReadableFileBytes + 1);
  });
}

TEST_P(WordAnswers, ARefusalChangesNothingAndTheNextStepDoesItsWork) { runCase(wordCases()[GetParam()]); }

// The number of tests is taken from the table, so a row added there becomes a test with nothing to
// change here.
INSTANTIATE_TEST_SUITE_P(Answers, BridgeAnswers, ::testing::Range<std::size_t>(0, bridgeCases().size()),
                         nameOf<bridgeCases>);
INSTANTIATE_TEST_SUITE_P(Answers, DocumentAnswers, ::testing::Range<std::size_t>(0, documentCases().size()),
                         nameOf<documentCases>);
INSTANTIATE_TEST_SUITE_P(Answers, WordAnswers, ::testing::Range<std::size_t>(0, wordCases().size()), nameOf<wordCases>);

// ---------------------------------------------------------------------------
// Automation words that answer in a file of the inbox (bridge, screenshot,
// provenance), and shortcut and widget-context-press, each with its
// refusals and the step after. A failed answer leaves the state as it was
// and no file of an earlier answer stands for it, nor does one for an
// answer the inbox does not keep (a credential's); an ok answer did what it
// says, its file included.

// What a file of the inbox holds: a PNG as "png <width>x<height>", another
// file as its text, a missing one as "absent".
std::string inboxFile(AnswerBench& t, const std::string& name) {
  const std::string path = std::string(kInbox) + "/" + name;
  if (!t.inbox.exists(path)) return "absent";
  const std::string bytes = t.inbox.contents(path);
  // 24 bytes are needed because the four bytes of the height end there. A shorter file is given
  // back as its raw bytes, which match no expected size.
  if (!bytes.starts_with("\x89PNG") || bytes.size() < 24) return bytes;
  // Reads four bytes, highest first, as PNG stores its numbers: 00 00 02 D0 is 2 * 256 + 208 =
  // 720. The width stands at byte 16 and the height at byte 20 of a PNG. The cast keeps bytes
  // above 7F from being taken as negative.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return "png " + std::to_string(u32(16)) + "x" + std::to_string(u32(20));
}

// The state, with what the words of this block change besides it: the
// context menu shown and the events the application was given.
std::string wordState(AnswerBench& t) {
  std::string out = t.state();
  const PendingContextMenu& menu = t.runtime().context_menu;
  if (menu.present) out += "context menu of #" + std::to_string(menu.token) + "\n";
  for (const testing::RecordedEvent& event : t.h.app().events()) {
    // Only the kinds the rows ask about are written, so other events that reach the application
    // during a step do not make a refused step look like a change. The list grows over the bench's
    // life, and an event whose line is there already gives no new line in added().
    switch (event.kind) {
      case EventKind::command:
      case EventKind::shortcut:
      case EventKind::canvas_widget_context_press:
      case EventKind::canvas_widget_context_menu_request:
        out += "event " + event.name + "\n";
        break;
      default:
        break;
    }
  }
  return out;
}

// Written with named fields, unlike Case, so rows can leave out what they do not use. The names
// must keep this order in the rows, as C++ wants designators in the order of declaration.
struct FileCase {
  const char* what = {};
  // Called without a check in runFileCase, so a row with nothing to arrange still has to give
  // none(); the default is an empty function, and calling it would throw.
  std::function<void(AnswerBench&, bool)> refusal = {};
  // Steps before the refusal, each answering ok (an earlier answer's file).
  Steps setup = {};
  // Unlike in Case, this step need not fail: some rows expect "ok" and are about the file, such as
  // reading a credential, which must take the earlier answer's file away.
  std::string refused = {};
  // Its answer: an error's name, or "ok" for an answer that is not a
  // refusal; `shows` is then a text the lines it adds to the state hold.
  std::string answer = {};
  // Looked at only when `answer` is "ok"; after an error the state must be unchanged, so there is
  // nothing it could show.
  std::string shows = {};
  // The file the word answers in (empty: none) and what it must hold after
  // the refused step ("absent", a PNG's size, a text it contains).
  std::string file = {};
  // This and `file_after` are looked for inside what inboxFile() gives, so a beginning such as
  // `{"id":"a","ok":true` is enough.
  std::string file_refused = {};
  // The steps after, with the refusal gone: each answers ok, adds a line
  // holding `did` (when not empty) and leaves the file holding `file_after`.
  Steps after = {};
  std::string did = {};
  std::string file_after = {};
};

std::function<void(AnswerBench&, bool)> fullInbox() {
  return [](AnswerBench& t, bool on) {
    // The limit is set to what the files hold at this moment, which leaves no room for even one
    // more byte. It is measured when the refusal is turned on, after the setup steps, so the files
    // they left count as used. Lifted, the limit goes to SIZE_MAX.
    std::size_t used = 0;
    for (const std::string& name : t.inbox.namesIn(kInbox)) used += t.inbox.contents(std::string(kInbox) + "/" + name).size();
    t.inbox.limitCapacity(on ? used : SIZE_MAX);
  };
}

// The canvas of window 1 closed meanwhile (a view the driver named before).
std::function<void(AnswerBench&, bool)> canvasClosed() {
  return [](AnswerBench& t, bool on) {
    for (std::uint32_t i = 0; i < t.runtime().view_count; ++i) {
      RuntimeView& view = t.runtime().views[i];
      // Both conditions are needed, as window 3 has a canvas of the same label. The flag is set
      // straight in the table, without a command or a platform call, and lifting the refusal opens
      // the very same view again.
      if (view.window_id == 1 && view.label.view() == "canvas") view.open = !on;
    }
  };
}

std::function<void(AnswerBench&, bool)> appFails(EventKind kind, Error error) {
  // The failure is tied to events of `kind`, so the frame event that brings the command in is not
  // itself made to fail.
  return [kind, error](AnswerBench& t, bool on) {
    if (on) {
      t.h.app().failWith(error, kind);
    } else {
      t.h.app().succeed();
    }
  };
}

std::vector<FileCase> fileCases() {
  using S = PlatformSlot;
  // The file is named after the view, so an earlier picture of the same view stands under the same
  // name. The setup takes one at scale 0.5, which is 360x240, a size no row expects afterwards, so
  // a leftover cannot pass for the new one.
  const std::string shot = "screenshot-canvas.png";
  const std::string prov = "provenance.txt";
  // The harness's application does not answer this question, so a provenance word that works still
  // ends in this message. The rows tell one answer from another by the view and id in front of it.
  const std::string no_answer = "message=\"the app exposes no widget provenance";
  // A bridge word answered and kept in the inbox, and the answer after.
  const std::string response = "bridge-response.txt";
  // Leaves a first answer in the file, under the id "w". In the rows that start with it, "absent"
  // therefore means the file was taken away and not merely never written.
  const std::string earlier = R"(bridge {"id":"w","command":"teskar.window.focus","payload":{"id":1}})";
  // A different id, "a": the text `{"id":"a"` can come only from this step, not from the earlier
  // answer.
  const std::string focused = R"(bridge {"id":"a","command":"teskar.window.focus","payload":{"id":2}})";
  // credentials("get", ...) gives a line starting with `bridge
  // {"id":"cr","command":"teskar.credentials.get"`. The rows expect no file after such a word
  // whether it succeeds or is refused.
  const auto credentials = [](std::string_view word, std::string_view payload) {
    return R"(bridge {"id":"cr","command":"teskar.credentials.)" + std::string(word) + R"(","payload":)" +
           std::string(payload) + "}";
  };
  // `answer` is the text as given, with no refusedWith() in between: hence "Credential options are
  // invalid" where a Case would have the name. In the last row the refused menu fails no command,
  // as the event has reached the application all the same. Its step after must show the menu
  // itself, since the event's line is no longer new.
  return {
      {.what = "bridge, credentials.get after an earlier answer", .refusal = none(), .setup = earlier,
       .refused = credentials("get", R"({"service":"kept","account":"me"})"), .answer = "ok", .file = response,
       .file_refused = "absent", .after = focused, .file_after = R"({"id":"a","ok":true)"},
      {.what = "bridge, credentials.get of nothing after an earlier answer", .refusal = none(), .setup = earlier,
       .refused = credentials("get", R"({"service":"none","account":"me"})"), .answer = "ok", .file = response,
       .file_refused = "absent", .after = focused, .file_after = R"({"id":"a","ok":true)"},
      {.what = "bridge, credentials.set after an earlier answer", .refusal = none(), .setup = earlier,
       .refused = credentials("set", R"({"service":"svc","account":"me","secret":"s3"})"), .answer = "ok",
       .shows = "credential svc/me", .file = response, .file_refused = "absent", .after = focused,
       .file_after = R"({"id":"a","ok":true)"},
      {.what = "bridge, credentials.delete after an earlier answer", .refusal = none(), .setup = earlier,
       .refused = credentials("delete", R"({"service":"kept","account":"me"})"), .answer = "ok", .file = response,
       .file_refused = "absent", .after = focused, .file_after = R"({"id":"a","ok":true)"},
      {.what = "bridge, credentials.set refused by the platform",
       .refusal = platformFails(S::setCredential, Error::InvalidCredentialOptions), .setup = earlier,
       .refused = credentials("set", R"({"service":"svc","account":"me","secret":"s3"})"),
       .answer = "Credential options are invalid", .file = response, .file_refused = "absent",
       .after = credentials("set", R"({"service":"svc","account":"me","secret":"s3"})"), .did = "credential svc/me",
       .file_after = "absent"},
      {.what = "bridge, the answer not delivered",
       .refusal = platformFails(S::completeWebViewBridge, Error::UnsupportedService), .setup = earlier,
       .refused = R"(bridge {"id":"r","command":"teskar.window.focus","payload":{"id":1}})",
       .answer = "UnsupportedService", .file = response, .file_refused = "absent",
       .after = focused, .file_after = R"({"id":"a","ok":true)"},
      {.what = "bridge, a full disk", .refusal = fullInbox(), .setup = {earlier, "wait"}, .refused = focused,
       .answer = "ok", .file = response, .file_refused = "absent", .after = focused,
       .file_after = R"({"id":"a","ok":true)"},
      {.what = "screenshot, a bad scale after an earlier one", .refusal = none(), .setup = "screenshot canvas 0.5",
       .refused = "screenshot canvas 0", .answer = "InvalidCommand", .file = shot, .file_refused = "absent",
       .after = "screenshot canvas 1", .file_after = "png 720x480"},
      {.what = "screenshot, a scale too large", .refusal = none(), .setup = "screenshot canvas 0.5",
       .refused = "screenshot canvas 100", .answer = "InvalidGpuSurfacePixels", .file = shot,
       .file_refused = "absent", .after = "screenshot canvas 2", .file_after = "png 1440x960"},
      {.what = "screenshot, an unknown view", .refusal = canvasClosed(), .setup = "screenshot canvas 0.5",
       .refused = "screenshot canvas", .answer = "ViewNotFound", .file = shot, .file_refused = "absent",
       .after = "screenshot canvas", .file_after = "png 720x480"},
      {.what = "screenshot, a full disk", .refusal = fullInbox(), .setup = {"screenshot canvas 0.5", "wait"},
       .refused = "screenshot canvas 1", .answer = "NoSpaceLeft", .file = shot, .file_refused = "absent",
       .after = "screenshot canvas 1", .file_after = "png 720x480"},
      {.what = "provenance, the application not answering", .refusal = none(), .setup = "provenance canvas 42",
       .refused = "provenance canvas 9", .answer = "ok", .file = prov,
       .file_refused = "view=canvas id=9 " + no_answer, .after = "provenance canvas 7",
       .file_after = "view=canvas id=7 " + no_answer},
      {.what = "provenance, the application's handler failing",
       .refusal = appFails(EventKind::automation_provenance, Error::OutOfMemory), .setup = "provenance canvas 42",
       .refused = "provenance canvas 9", .answer = "OutOfMemory", .file = prov,
       .file_refused = "view=canvas id=9 message=\"the app failed to answer", .after = "provenance canvas 9",
       .file_after = "view=canvas id=9 " + no_answer},
      {.what = "provenance, an unknown widget", .refusal = none(), .setup = "provenance canvas 42",
       .refused = "provenance canvas 4242", .answer = "InvalidCommand", .file = prov,
       .file_refused = "view=canvas id=4242 message=\"no widget with this id", .after = "provenance canvas 9",
       .file_after = "view=canvas id=9 " + no_answer},
      {.what = "provenance, no widget at the point", .refusal = none(), .setup = "provenance canvas 42",
       .refused = "provenance canvas at 5000 5000", .answer = "InvalidCommand", .file = prov,
       .file_refused = "view=canvas id=0 message=\"no widget at the given point", .after = "provenance canvas at 50 154",
       .file_after = "view=canvas id=9 " + no_answer},
      {.what = "provenance, an unknown view", .refusal = none(), .setup = "provenance canvas 42",
       .refused = "provenance nowhere 42", .answer = "ViewNotFound", .file = prov,
       .file_refused = "view=nowhere id=42 message=\"no open gpu_surface view", .after = "provenance canvas 42",
       .file_after = "view=canvas id=42 " + no_answer},
      {.what = "provenance, a closed window's view", .refusal = none(), .setup = "provenance canvas 42",
       .refused = "provenance @w3/canvas 42", .answer = "ViewNotFound", .file = prov,
       .file_refused = "view=@w3/canvas id=42 message=\"no open gpu_surface view", .after = "provenance @w1/canvas 42",
       .file_after = "view=@w1/canvas id=42 " + no_answer},
      {.what = "provenance, a full disk", .refusal = fullInbox(), .setup = "provenance canvas 42",
       .refused = "provenance canvas 4242", .answer = "NoSpaceLeft", .file = prov, .file_refused = "absent",
       .after = "provenance canvas 42", .file_after = "view=canvas id=42 " + no_answer},
      {.what = "shortcut, no id", .refusal = none(), .refused = "shortcut", .answer = "InvalidCommand",
       .after = "shortcut save", .did = "event save"},
      {.what = "shortcut, a bad id", .refusal = none(), .refused = "shortcut bad/name", .answer = "InvalidCommand",
       .after = "shortcut save", .did = "event save"},
      {.what = "widget-context-press, unknown widget", .refusal = none(),
       .refused = "widget-context-press canvas 4242", .answer = "InvalidCommand",
       .after = "widget-context-press canvas 9", .did = "context menu of #9"},
      {.what = "widget-context-press, widget id 0", .refusal = none(), .refused = "widget-context-press canvas 0",
       .answer = "InvalidCommand", .after = "widget-context-press canvas 9", .did = "context menu of #9"},
      {.what = "widget-context-press, a closed window's view", .refusal = none(),
       .refused = "widget-context-press @w3/canvas 9", .answer = "ViewNotFound",
       .after = "widget-context-press @w1/canvas 9", .did = "context menu of #9"},
      {.what = "widget-context-press, the platform refusing the menu",
       .refusal = platformFails(S::showContextMenu, Error::InvalidViewOptions),
       .refused = "widget-context-press canvas 9", .answer = "ok", .shows = "event canvas_widget_context_menu_request",
       .after = "widget-context-press canvas 9", .did = "context menu of #9"},
  };
}

// Follows runCase, but a row may expect ok from the step under the refusal, and the file in the
// inbox is looked at twice: while the refusal is still on and again after the steps that follow.
void runFileCase(const FileCase& c) {
  SCOPED_TRACE(c.what);
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  for (const std::string& step : c.setup.list) ASSERT_EQ(t.run(step), "ok") << "setup: " << step;
  c.refusal(t, true);
  const std::string before = wordState(t);
  EXPECT_EQ(t.run(c.refused), c.answer) << c.refused;
  if (c.answer != "ok") {
    EXPECT_EQ(wordState(t), before) << "the refused step changed the state";
  } else if (!c.shows.empty()) {
    const std::string lines = added(before, wordState(t));
    EXPECT_NE(lines.find(c.shows), std::string::npos) << "the step added:\n" << lines;
  }
  if (!c.file.empty()) {
    EXPECT_NE(inboxFile(t, c.file).find(c.file_refused), std::string::npos)
        << c.file << " after " << c.refused << ": " << inboxFile(t, c.file);
  }
  c.refusal(t, false);
  // Taken afresh and not reused from `before`: a step answered ok may have changed the state, and
  // lifting the refusal can too, as canvasClosed() opens the canvas again. Only what the steps
  // after add should be searched for `did`.
  const std::string settled = wordState(t);
  for (const std::string& step : c.after.list) EXPECT_EQ(t.run(step), "ok") << "the step after: " << step;
  const std::string lines = added(settled, wordState(t));
  if (!c.did.empty()) {
    EXPECT_NE(lines.find(c.did), std::string::npos) << "the steps after added:\n" << lines;
  }
  if (!c.file.empty()) {
    EXPECT_NE(inboxFile(t, c.file).find(c.file_after), std::string::npos)
        << c.file << " after the steps after: " << inboxFile(t, c.file);
  }
}

class FileWordAnswers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FileWordAnswers, AFailedAnswerLeavesNoEarlierFileAndTheNextStepDoesItsWork) {
  runFileCase(fileCases()[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Answers, FileWordAnswers, ::testing::Range<std::size_t>(0, fileCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           // nameOf() takes tables of Case only, so the same is done here by hand
                           // for FileCase.
                           return caseName(fileCases()[info.param].what);
                         });

// ---------------------------------------------------------------- closed windows, reload, refusals met on the way

// Every command that names a window, naming window 3, which is closed: each
// is refused and changes nothing; the same command naming an open window
// does its work.
std::vector<Case> closedWindowCases() {
  using S = PlatformSlot;
  const std::string create_window =
      bridge("teskar.window.create", R"({"label":"four","title":"Four","url":"quor://app/four.html"})");
  // Serves in three places: as the step after in the first rows, and as both the setup and the
  // refused step where window 2 is closed twice.
  const std::string close_side = bridge("teskar.window.close", R"({"id":2})");
  // In the second "twice" row the platform is set to answer CloseFailed, yet WindowNotFound is
  // expected, so the runtime must refuse before the platform's answer can count. Window 3 still
  // has a canvas in the table, so a view command naming it is refused for its window and not for
  // want of a view.
  return {
      {"window.close, a closed window", none(), bridge("teskar.window.close", R"({"id":3})"), "WindowNotFound",
       close_side, "window 2 side \"\" open=0"},
      {"window.close, a closed window by label", none(), bridge("teskar.window.close", R"({"label":"gone"})"),
       "WindowNotFound", close_side, "window 2 side \"\" open=0"},
      // Closed by the first close; the platform would take a second one.
      {"window.close, twice", none(), close_side, "WindowNotFound", create_window, "four \"Four\" open=1",
       close_side},
      {"window.close, twice with the platform refusing", platformFails(S::closeWindow, Error::CloseFailed),
       close_side, "WindowNotFound", create_window, "four \"Four\" open=1", close_side},
      {"view.create, a closed window", none(),
       bridge("teskar.view.create", R"({"windowId":3,"label":"new","kind":"button","text":"New"})"),
       "CrossWindowViewDenied",
       bridge("teskar.view.create", R"({"windowId":1,"label":"new","kind":"button","text":"New"})"), "1/new"},
      {"view.update, a closed window", none(),
       bridge("teskar.view.update", R"({"windowId":3,"label":"canvas","text":"Changed"})"), "CrossWindowViewDenied",
       bridge("teskar.view.update", R"({"windowId":1,"label":"btn","text":"Changed"})"), "text=Changed"},
      {"view.setFrame, a closed window", none(),
       bridge("teskar.view.setFrame", R"({"windowId":3,"label":"canvas","frame":{"x":5,"y":6,"width":70,"height":20}})"),
       "CrossWindowViewDenied",
       bridge("teskar.view.setFrame", R"({"windowId":1,"label":"btn","frame":{"x":5,"y":6,"width":70,"height":20}})"),
       "(5,6 70x20)"},
      {"view.setVisible, a closed window", none(),
       bridge("teskar.view.setVisible", R"({"windowId":3,"label":"canvas","visible":false})"), "CrossWindowViewDenied",
       bridge("teskar.view.setVisible", R"({"windowId":1,"label":"btn","visible":false})"), "visible=0"},
      {"view.focus, a closed window", none(), bridge("teskar.view.focus", R"({"windowId":3,"label":"canvas"})"),
       "CrossWindowViewDenied", bridge("teskar.view.focus", R"({"windowId":1,"label":"btn2"})"), "1/btn2"},
      {"view.focusNext, a closed window", none(), bridge("teskar.view.focusNext", R"({"windowId":3})"),
       "CrossWindowViewDenied", bridge("teskar.view.focusNext", R"({"windowId":1})"), "focused=1"},
      {"view.focusPrevious, a closed window", none(), bridge("teskar.view.focusPrevious", R"({"windowId":3})"),
       "CrossWindowViewDenied", bridge("teskar.view.focusPrevious", R"({"windowId":1})"), "focused=1"},
      {"view.close, a closed window", none(), bridge("teskar.view.close", R"({"windowId":3,"label":"canvas"})"),
       "CrossWindowViewDenied", bridge("teskar.view.close", R"({"windowId":1,"label":"btn"})"), ""},
      {"webview.create, a closed window", none(),
       bridge("teskar.webview.create",
              R"({"windowId":3,"label":"web","url":"quor://app/x.html","x":0,"y":0,"width":100,"height":100})"),
       "CrossWindowWebViewDenied",
       bridge("teskar.webview.create",
              R"({"windowId":1,"label":"web","url":"quor://app/x.html","x":0,"y":0,"width":100,"height":100})"),
       "webview 1/web"},
      {"webview.setFrame, a closed window", none(),
       bridge("teskar.webview.setFrame", R"({"windowId":3,"label":"pane","x":1,"y":2,"width":30,"height":40})"),
       "CrossWindowWebViewDenied",
       bridge("teskar.webview.setFrame", R"({"windowId":1,"label":"pane","x":1,"y":2,"width":30,"height":40})"),
       "(1,2 30x40)"},
      {"webview.navigate, a closed window", none(),
       bridge("teskar.webview.navigate", R"({"windowId":3,"label":"pane","url":"quor://app/next.html"})"),
       "CrossWindowWebViewDenied",
       bridge("teskar.webview.navigate", R"({"windowId":1,"label":"pane","url":"quor://app/next.html"})"),
       "next.html"},
      {"webview.setZoom, a closed window", none(),
       bridge("teskar.webview.setZoom", R"({"windowId":3,"label":"pane","zoom":2})"), "CrossWindowWebViewDenied",
       bridge("teskar.webview.setZoom", R"({"windowId":1,"label":"pane","zoom":2})"), "zoom=2"},
      {"webview.setLayer, a closed window", none(),
       bridge("teskar.webview.setLayer", R"({"windowId":3,"label":"pane","layer":3})"), "CrossWindowWebViewDenied",
       bridge("teskar.webview.setLayer", R"({"windowId":1,"label":"pane","layer":3})"), "layer=3"},
      {"webview.close, a closed window", none(), bridge("teskar.webview.close", R"({"windowId":3,"label":"pane"})"),
       "CrossWindowWebViewDenied", bridge("teskar.webview.close", R"({"windowId":1,"label":"pane"})"), ""},
      {"bridge word, window.close of a closed window", none(),
       R"(bridge {"id":"1","command":"teskar.window.close","payload":{"id":3}})", "WindowNotFound",
       R"(bridge {"id":"1","command":"teskar.window.close","payload":{"id":2}})", "open=0"},
      {"widget-hold, a closed window's view", none(), "widget-hold @w3/canvas 9", "ViewNotFound",
       "widget-hold @w1/canvas 9", ""},
      {"widget-context-press, a closed window's view", none(), "widget-context-press @w3/canvas 9", "ViewNotFound",
       "widget-context-press @w1/canvas 9", ""},
      {"widget-context-menu, a closed window's view", none(), "widget-context-menu @w3/canvas 9 1", "ViewNotFound",
       "widget-context-menu @w1/canvas 9 1", ""},
      {"widget-drag, a closed window's view", none(), "widget-drag @w3/canvas 7 0 1", "ViewNotFound",
       "widget-drag @w1/canvas 7 0.5 1", "#7"},
      {"widget-wheel, a closed window's view", none(), "widget-wheel @w3/canvas 1 3", "ViewNotFound", "wait",
       ""},
      {"widget-key, a closed window's view", none(), "widget-key @w3/canvas tab", "ViewNotFound",
       "widget-key @w1/canvas tab", "focused=1"},
      {"provenance, a closed window's view", none(), "provenance @w3/canvas 42", "ViewNotFound", "wait", ""},
  };
}

class ClosedWindowAnswers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ClosedWindowAnswers, ARefusalChangesNothingAndTheNextStepDoesItsWork) {
  runCase(closedWindowCases()[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Answers, ClosedWindowAnswers, ::testing::Range<std::size_t>(0, closedWindowCases().size()),
                         nameOf<closedWindowCases>);

// The ids of the windows the platform was asked to load, in order.
std::vector<std::string> loadedWindows(AnswerBench& t) {
  std::vector<std::string> ids;
  // The window's id is the first argument of the call, as text. What is listed goes back to the
  // last clearCalls(), so a test clears the calls before the reload it looks at.
  for (const auto& call : t.h.platform().callsOf(PlatformSlot::loadWindowWebView)) ids.push_back(call.args[0]);
  return ids;
}

// The state's lines of one window: its record and its views.
std::string windowLines(const std::string& state, std::uint64_t id) {
  std::istringstream in(state);
  std::string line;
  std::string out;
  // The blanks matter: "window 1 " does not match window 10, and " 1/" does not match "view 11/".
  // The second key finds the window's web views and widgets as well, as their lines name it the
  // same way.
  const std::string record = "window " + std::to_string(id) + " ";
  const std::string view = " " + std::to_string(id) + "/";
  while (std::getline(in, line)) {
    if (line.starts_with(record) || line.find(view) != std::string::npos) out += line + "\n";
  }
  return out;
}

// Windows 1, 2 and 4 open, 3 closed. With window 2's page refused the other
// open windows are still loaded and the answer names window 2, which keeps
// what it showed; window 3 is never loaded. Refused no more, every open
// window is loaded; window 2 closed, it is left alone.
TEST(ReloadAnswers, ThreeWindowsTheMiddleOneRefusedThenClosed) {
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  t.h.addWindow(4, "fourth");
  // A function decides call by call here, as failWith() would refuse the page of each window and
  // not only the middle one.
  t.h.platform().behavior(PlatformSlot::loadWindowWebView).refuse =
      [](const testing::RecordedCall& call) -> std::optional<Error> {
    if (call.args[0] == "2") return Error::InvalidWebViewOptions;
    return std::nullopt;
  };
  const std::string before = t.state();
  t.h.platform().clearCalls();
  EXPECT_EQ(t.run("reload"), "InvalidWebViewOptions");
  const DispatchErrorRecord& record = t.runtime().dispatch_errors.recent().back();
  EXPECT_EQ(record.event_name.view(), "automation.command");
  // The detail says which window was refused; the error's name alone could not.
  EXPECT_EQ(record.detailText(), "@w2");
  // Window 4 comes after the refused one, so its being in the list shows that the reload went on
  // past the refusal.
  EXPECT_EQ(loadedWindows(t), (std::vector<std::string>{"1", "2", "4"}));
  const std::string after = t.state();
  EXPECT_EQ(windowLines(after, 2), windowLines(before, 2)) << "the refused window is as it was";
  EXPECT_EQ(windowLines(after, 3), windowLines(before, 3));
  EXPECT_NE(added(before, after).find("view 1/main kind=0 role=WebView"), std::string::npos) << after;

  t.h.platform().behavior(PlatformSlot::loadWindowWebView).refuse = nullptr;
  t.h.platform().clearCalls();
  EXPECT_EQ(t.run("reload"), "ok");
  EXPECT_EQ(loadedWindows(t), (std::vector<std::string>{"1", "2", "4"}));

  ASSERT_EQ(t.run(bridge("teskar.window.close", R"({"id":2})")), "ok");
  t.h.platform().clearCalls();
  const std::string closed = t.state();
  EXPECT_EQ(t.run("reload"), "ok");
  EXPECT_EQ(loadedWindows(t), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(windowLines(t.state(), 2), windowLines(closed, 2));
}

// A closed window keeps no focus: window 2, focused, closed through the
// bridge, is answered and shown not focused.
TEST(WindowAnswers, AFocusedWindowClosedIsNotFocused) {
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  ASSERT_EQ(t.run(bridge("teskar.window.focus", R"({"id":2})")), "ok");
  // The platform reports the window it closes while it is still the key
  // window.
  t.h.platform().behavior(PlatformSlot::closeWindow).refuse =
      [&t](const testing::RecordedCall&) -> std::optional<Error> {
    (void)t.h.dispatch(
        PlatformEvent::windowFrameChanged({2, "side", "", 0, 0, 720, 480, 1, false, true, false, false}));
    // The hook is used for what it does on the way, not to refuse: it runs in the middle of the
    // close command, sends the event and lets the close go on. So the runtime is told the window
    // has focus after it has asked for the close and before it learns that this worked.
    return std::nullopt;
  };
  // Counts the answers so far, the focus command's included, so the answer at this index is the
  // close command's.
  const std::size_t before = t.responses().size();
  ASSERT_EQ(t.run(bridge("teskar.window.close", R"({"id":2})")), "ok");
  const std::string answer = t.responses().at(before);
  EXPECT_NE(answer.find(R"("open":false,"focused":false)"), std::string::npos) << answer;
  EXPECT_NE(t.state().find("window 2 side \"\" open=0 focused=0"), std::string::npos) << t.state();
}

// A focus report for a closed window (window 3) focuses nothing: the page's
// focused window 2 keeps its focus, in the state and in "windows.txt".
TEST(WindowAnswers, AFocusReportForAClosedWindowFocusesNothing) {
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  ASSERT_EQ(t.run(bridge("teskar.window.focus", R"({"id":2})")), "ok");
  const std::string before = t.state();
  ASSERT_TRUE(t.h.dispatch(PlatformEvent::windowFocused({3})));
  // A frame follows the report so that "windows.txt" is looked at only after automation has had a
  // frame to write it in.
  ASSERT_TRUE(t.h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
  EXPECT_EQ(t.state(), before);
  // Closed window 3 is listed too, and the titles are the "Untitled" given to setAutomationServer
  // in setUp, not the windows' own.
  EXPECT_EQ(t.inbox.contents(std::string(kInbox) + "/windows.txt"),
            "window @w1 \"Untitled\" focused=false\n"
            "window @w2 \"Untitled\" focused=true\n"
            "window @w3 \"Untitled\" focused=false\n");
}

// Refusals a done command meets on the way are no failure of it: the
// command is answered as what it did, and a refusal that keeps coming is
// recorded (or warned of) once.
TEST(KeptAnswers, ARefusedCursorFailsNoClick) {
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  ASSERT_EQ(t.run("widget-click canvas 12"), "ok");  // the text cursor
  // The text field has a cursor of its own, so going back and forth between it and widget 42 asks
  // the platform for a change with each click, and from here on each is refused.
  t.h.platform().failWith(PlatformSlot::setViewCursor, Error::InvalidViewOptions);
  const std::uint64_t records = t.runtime().dispatch_errors.total;
  const std::string before = t.state();
  EXPECT_EQ(t.run("widget-click canvas 42"), "ok");
  const std::string lines = added(before, t.state());
  EXPECT_NE(lines.find("#42 name=Remember me"), std::string::npos) << lines;
  EXPECT_EQ(t.run("widget-click canvas 12"), "ok");
  EXPECT_EQ(t.run("widget-click canvas 42"), "ok");
  // Three clicks met the refusal and one record was made. runWord still answered ok for each
  // because the record's name does not start with "automation.".
  ASSERT_EQ(t.runtime().dispatch_errors.total, records + 1) << "one record for the run";
  EXPECT_EQ(t.runtime().dispatch_errors.recent().back().event_name.view(), "view_cursor_update");
  t.h.platform().behavior(PlatformSlot::setViewCursor).error.reset();
  EXPECT_EQ(t.run("widget-click canvas 12"), "ok");
  EXPECT_EQ(t.runtime().dispatch_errors.total, records + 1);
}

// A frame of window 1's canvas.
PlatformEvent canvasFrame(std::uint64_t index) {
  GpuSurfaceFrame frame;
  frame.window_id = 1;
  frame.view_label = "canvas";
  frame.frame_index = index;
  // Time follows the index, 1,000,000 ns or 1 ms a frame, so frame 201 is at 201 ms. Callers pass
  // a rising index, which keeps the time from running back.
  frame.timestamp_ns = 1'000'000 * index;
  frame.width = 720;
  frame.height = 480;
  frame.scale = 1;
  return PlatformEvent::gpuSurfaceFrame(frame);
}

TEST(KeptAnswers, ARefusedScrollDriverListIsWarnedOfOncePerRun) {
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  t.h.platform().failWith(PlatformSlot::setGpuSurfaceScrollDrivers, Error::InvalidViewOptions);
  const std::string before = t.state();
  ::testing::internal::CaptureStderr();
  // Each dispatch must answer ok although the platform refuses a call made inside it: the refusal
  // is warned of and not passed on as a failure of the frame.
  for (std::uint64_t i = 1; i <= 200; ++i) ASSERT_TRUE(t.h.dispatch(canvasFrame(i)));
  const std::string warned = ::testing::internal::GetCapturedStderr();
  // First and last place being equal means the text is there at most once; were it missing, both
  // would be npos and equal too. The next check rules that out.
  EXPECT_EQ(warned.find("scroll driver sync failed"), warned.rfind("scroll driver sync failed")) << warned;
  EXPECT_NE(warned.find("scroll driver sync failed for view 'canvas'"), std::string::npos) << warned;
  // One warning, yet 200 calls: the list is offered again at each frame and not given up after the
  // first refusal. That is why a single frame is enough once the refusal is lifted.
  EXPECT_EQ(t.h.platform().callsOf(PlatformSlot::setGpuSurfaceScrollDrivers).size(), 200u);
  EXPECT_EQ(t.state(), before);
  // Taken at the first frame the platform takes them.
  t.h.platform().behavior(PlatformSlot::setGpuSurfaceScrollDrivers).error.reset();
  ASSERT_TRUE(t.h.dispatch(canvasFrame(201)));
  EXPECT_FALSE(t.runtime().views[2].canvas.scroll_drivers_refused);
}

// The caret of the clicked text field blinks for as long as it is focused,
// so every frame asks for the next. Refused for 300 frames, the requests
// are made at each and warned of once; after one the platform takes, the
// next refusal is warned of once more.
TEST(KeptAnswers, ARefusedFrameRequestIsWarnedOfOncePerRun) {
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  ASSERT_EQ(t.run("widget-click canvas 12"), "ok");
  t.h.platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::InvalidViewOptions);
  // The click may have asked for a frame itself. Calls and log are both emptied so that the counts
  // below belong to the 300 frames alone.
  t.h.platform().clearCalls();
  t.h.log().clear();
  const std::string before = t.state();
  for (std::uint64_t i = 1; i <= 300; ++i) ASSERT_TRUE(t.h.dispatch(canvasFrame(i)));
  EXPECT_EQ(t.h.platform().callsOf(PlatformSlot::requestGpuSurfaceFrame).size(), 300u);
  ASSERT_EQ(t.h.log().count("canvas.frame_request_failed"), 1u);
  EXPECT_EQ(t.h.log().named("canvas.frame_request_failed")[0]->text("label"), "canvas");
  EXPECT_EQ(t.state(), before);
  t.h.platform().behavior(PlatformSlot::requestGpuSurfaceFrame).error.reset();
  // The request that is taken ends the first run of refusals, which is what makes the next refusal
  // worth a warning again.
  ASSERT_TRUE(t.h.dispatch(canvasFrame(301)));
  EXPECT_TRUE(t.runtime().views[2].canvas.further_frame_requested);
  t.h.platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::InvalidViewOptions);
  for (std::uint64_t i = 302; i <= 310; ++i) ASSERT_TRUE(t.h.dispatch(canvasFrame(i)));
  // Nine frames, 302 to 310, were refused in the second run and added a single entry: 1 + 1 = 2.
  EXPECT_EQ(t.h.log().count("canvas.frame_request_failed"), 2u);
}

// An install refused with its publication leaves the view as it was, and
// an owed publication (a typed "W") stays owed until one goes through.
TEST(KeptAnswers, ARefusedInstallLeavesTheTypedTextOwed) {
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  ASSERT_EQ(t.run("widget-click canvas 12"), "ok");
  // Refused before the key is typed, so that it is the typed text whose publication is owed.
  t.h.platform().failWith(PlatformSlot::updateWidgetAccessibility, Error::UnsupportedService);
  EXPECT_EQ(t.run("widget-key canvas w W"), "ok");
  // The field held "hello" and the command's last word, "W", is added to it. The text is in the
  // state although its publication was refused.
  EXPECT_NE(t.state().find("text=helloW"), std::string::npos) << t.state();
  const std::string before = t.state();
  // Installed at index 2, over the tree that holds the typed text. Here the refusal comes back to
  // the caller, unlike the typed key's, which was answered ok and kept for later.
  EXPECT_EQ(installCanvasWidgetTree(t.runtime(), 2, widgetFixtureTree()).error(), Error::UnsupportedService);
  EXPECT_EQ(t.state(), before);
  EXPECT_TRUE(t.runtime().views[2].canvas.accessibility_deferred);
  t.h.platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
  t.h.platform().clearCalls();
  // Nothing is typed or installed at this point: a frame alone must send what is owed.
  ASSERT_TRUE(t.h.dispatch(canvasFrame(1)));
  const auto sent = t.h.platform().callsOf(PlatformSlot::updateWidgetAccessibility);
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.back().args.back().find("helloW"), std::string::npos);
  EXPECT_FALSE(t.runtime().views[2].canvas.accessibility_deferred);
}

// ---------------------------------------------------------------- a seeded session

// One step of the session and what the state shows after it answered ok:
// the state's line holding `line` holds `shows` too (both empty: nothing
// to look at).
struct SessionStep {
  std::string step;
  // A key that picks the line, not the whole line. The blank at its end keeps "view 1/btn " from
  // finding btn2.
  std::string line;
  // Must be true whatever steps came before. Steps whose outcome depends on that, such as
  // "focus-next" or a click, leave both texts empty, and only their answer is looked at.
  std::string shows;
};

// Steps are drawn in any order, so one may be refused with no platform refusal about: window 2 can
// be closed and no step creates it again, and "extra" can be named before it exists. Such answers
// count as failures like the others and must leave the state as it was.
std::vector<SessionStep> sessionSteps() {
  const std::string extra = R"({"label":"extra","title":"Extra","url":"quor://app/extra.html"})";
  return {
      {bridge("teskar.window.focus", R"({"id":2})"), "window 2 ", "open=1 focused=1"},
      {bridge("teskar.window.focus", R"({"id":1})"), "window 1 ", "open=1 focused=1"},
      {bridge("teskar.window.close", R"({"id":2})"), "window 2 ", "open=0 focused=0"},
      {bridge("teskar.window.create", extra), " extra \"Extra\" ", "\"Extra\" open=1"},
      {bridge("teskar.window.focus", R"({"label":"extra"})"), " extra \"Extra\" ", "open=1 focused=1"},
      {bridge("teskar.window.close", R"({"label":"extra"})"), " extra \"Extra\" ", "open=0 focused=0"},
      {bridge("teskar.view.setVisible", R"({"windowId":1,"label":"btn","visible":false})"), "view 1/btn ",
       "visible=0"},
      {bridge("teskar.view.setVisible", R"({"windowId":1,"label":"btn","visible":true})"), "view 1/btn ",
       "visible=1"},
      {bridge("teskar.view.focus", R"({"windowId":1,"label":"btn2"})"), "view 1/btn2 ", "focused=1"},
      {bridge("teskar.webview.setZoom", R"({"windowId":1,"label":"pane","zoom":2})"), "webview 1/pane ", "zoom=2"},
      {bridge("teskar.webview.setZoom", R"({"windowId":1,"label":"pane","zoom":1})"), "webview 1/pane ", "zoom=1"},
      {bridge("teskar.clipboard.writeText", R"({"text":"copied"})"), "clipboard ", "text/plain=copied"},
      {bridge("teskar.clipboard.write", R"({"mimeType":"text/html","data":"<b>x</b>"})"), "clipboard ",
       "text/html=<b>x</b>"},
      {bridge("teskar.os.showNotification", R"({"title":"Hi"})"), "notified ", "Hi"},
      {"widget-click canvas 42", "", ""},
      {"widget-click canvas 12", "", ""},
      {"widget-action canvas 7 increment", "", ""},
      {"widget-key canvas tab", "", ""},
      {"widget-key canvas w W", "", ""},
      {"widget-wheel canvas 1 3", "", ""},
      {"widget-context-menu canvas 9 1", "", ""},
      {"focus btn2", "view 1/btn2 ", "focused=1"},
      {"focus-next", "", ""},
      {"resize 800 600", "", ""},
      {"profile on", "profiling=", "1"},
      {"profile off", "profiling=", "0"},
      {"reload", "", ""},
  };
}

// The state's line holding `key`, or nothing.
std::string lineWith(const std::string& state, const std::string& key) {
  std::istringstream in(state);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(key) != std::string::npos) return line;
  }
  return {};
}

// Every slot but the three that carry the page's answers back.
bool refusable(PlatformSlot slot) {
  // Were one of these refused, the answer itself would be lost, and the session could not tell
  // whether the command had worked.
  return slot != PlatformSlot::completeBridge && slot != PlatformSlot::completeWindowBridge &&
         slot != PlatformSlot::completeWebViewBridge;
}

// 10,000 steps, commands and frames, with every platform call that can fail
// refused at random: a new set of refused calls every 50 steps, each call
// of a refused slot refused (a steady block) or refused with probability
// 1/2. After each step the answer agrees with the state: a failure left it
// as it was (a reload, the windows it names), an ok did what it says. In a
// steady block a frame right after a frame writes no record and no
// warning: a refusal that keeps coming is said once, not every frame.
TEST(SeededSession, TenThousandStepsWithRefusalsAtRandomAnswerAsTheStateIs) {
  // Before the bench: the bench's platform asks them until it is gone.
  std::mt19937_64 random(101);
  // One entry for each slot. With `steady` it is what the functions set below look at through
  // references, so the session only changes these values and the platform's behaviour follows,
  // with no need to set the functions again.
  std::vector<bool> refused(kPlatformSlotCount, false);
  bool steady = false;
  AnswerBench t;
  ASSERT_NO_FATAL_FAILURE(t.setUp());
  for (std::size_t slot = 0; slot < kPlatformSlotCount; ++slot) {
    const auto s = static_cast<PlatformSlot>(slot);
    if (!refusable(s)) continue;
    // `slot` is captured by value, as the loop's variable is gone when the calls come; the others
    // by reference, as they change during the session.
    t.h.platform().behavior(s).refuse = [&random, &refused, &steady, slot](
                                             const testing::RecordedCall&) -> std::optional<Error> {
      // A number is drawn only for a refused slot outside a steady block. The sequence therefore
      // depends on the calls the runtime makes: with one platform call more or less, the rest of
      // the session can take other steps although the seed is fixed.
      if (!refused[slot] || (!steady && (random() & 1) == 0)) return std::nullopt;
      return Error::InvalidViewOptions;
    };
  }
  const std::vector<SessionStep> steps = sessionSteps();
  std::uint64_t frame = 0;
  bool last_was_frame = false;
  std::size_t failures = 0;
  std::size_t quiet_frames = 0;
  for (std::size_t n = 0; n < 10'000; ++n) {
    if (n % 50 == 0) {
      // One slot in four is refused on average, and the 10,000 steps make 200 such blocks. A
      // number is drawn for the three answer slots as well, without effect, as they were given no
      // function.
      for (std::size_t slot = 0; slot < kPlatformSlotCount; ++slot) refused[slot] = random() % 4 == 0;
      steady = (random() & 1) != 0;
      // The first frame after the set has changed may meet a refusal for the first time and
      // rightly record it, so it must not count as a frame right after a frame.
      last_was_frame = false;
    }
    const bool is_frame = random() % 3 == 0;
    if (is_frame) {
      const std::uint64_t records = t.runtime().dispatch_errors.total;
      ::testing::internal::CaptureStderr();
      const Status ticked = t.h.dispatch(canvasFrame(++frame));
      const std::string warned = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(ticked) << "step " << n;
      // The frame before has met what this block refuses, and in a steady block this one meets the
      // same again, so there is nothing new to say. With refusals at random a call may go through
      // once and be refused the next time, which may be said again.
      if (last_was_frame && steady) {
        ++quiet_frames;
        EXPECT_EQ(t.runtime().dispatch_errors.total, records)
            << "step " << n << ": a record for a frame: " << t.runtime().dispatch_errors.recent().back().event_name.view()
            << " " << t.runtime().dispatch_errors.recent().back().error_name.view();
        EXPECT_EQ(warned, "") << "step " << n;
      }
      last_was_frame = true;
      continue;
    }
    last_was_frame = false;
    const SessionStep& step = steps[random() % steps.size()];
    SCOPED_TRACE("step " + std::to_string(n) + ": " + step.step);
    const std::string before = t.state();
    const std::string answer = t.run(step.step);
    const std::string after = t.state();
    if (answer == "ok") {
      if (!step.line.empty()) {
        // Searched in the one line found by the key and not in the whole state, as "open=1
        // focused=1" may well stand in another window's line.
        EXPECT_NE(lineWith(after, step.line).find(step.shows), std::string::npos) << after;
      }
      continue;
    }
    ++failures;
    // A reload goes on past a refused window, so the others may have changed rightly although the
    // answer is an error. The state is therefore not compared as a whole; only the windows named
    // in the record's detail, such as "@w2", must be as they were.
    if (step.step == "reload") {
      const std::string named(t.runtime().dispatch_errors.recent().back().detailText());
      for (std::uint64_t id = 1; id <= 16; ++id) {
        if (named.find("@w" + std::to_string(id)) == std::string::npos) continue;
        EXPECT_EQ(windowLines(after, id), windowLines(before, id)) << answer;
      }
      continue;
    }
    // A refused window request still replaces the closed window of its
    // label: the closed record goes, as the window table documents.
    std::string kept = before;
    if (step.step.find("teskar.window.create") != std::string::npos) {
      // "open=0" picks out the closed record. If "extra" is open, or there is none, nothing is
      // found and `kept` stays equal to `before`.
      const std::string closed = lineWith(before, " extra \"Extra\" open=0");
      // The + 1 takes the line end along, so that no empty line is left where the record stood.
      if (!closed.empty()) kept.erase(kept.find(closed), closed.size() + 1);
    }
    EXPECT_EQ(after, kept) << "failed with " << answer << ", yet the state changed:\n" << added(before, after);
    // The steps build on each other, so after one failure the later ones would mostly repeat it.
    // Ending here leaves the report at the step that went wrong.
    if (::testing::Test::HasFailure()) return;
  }
  // Guards the test itself: in a session where hardly anything was refused, the checks above would
  // pass without having looked at much.
  EXPECT_GT(failures, 100u);
  // A frame after a frame in a steady block comes about once in 18 steps (1/3 * 1/3 * 1/2), some
  // 550 times in 10,000, so the bound of 100 leaves plenty of room.
  EXPECT_GT(quiet_frames, 100u);
}

}  // namespace
}  // namespace teskar::orvalis
