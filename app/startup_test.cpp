/*
 * Checks start-up at three depths: bridge requests dispatched through a runtime harness, whole
 * runs of runApplication against host functions that record their calls, and the path, log and
 * icon choices called directly. The bridge tests configure the runtime first, send a request as a
 * platform event and read the answer back from the platform's recorded calls. The whole runs
 * compare the order of host calls and read the log file afterwards. Their host functions capture
 * nothing, so what they share with the tests lives in namespace-level variables that must be set
 * up before each run.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "teskar/base/byte_writer.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar::orvalis {
namespace {

std::string quoted(std::string_view text) {
  std::string buffer(text.size() * 6 + 2, '\0');
  ByteWriter writer(buffer.data(), buffer.size());
  if (!writeString(writer, text)) return {};
  return std::string(writer.view());
}

// Takes the browser's place: it keeps each link it is handed and reports success, which the page
// sees as "ok":true.
struct OpenedLinks {
  std::vector<std::string> urls;

  // The opener carries this object's address as its context, so the object must stay in place for
  // as long as the opener can be called.
  ExternalUrlOpener opener() {
    return {this, [](void* context, std::string_view url) {
              static_cast<OpenedLinks*>(context)->urls.emplace_back(url);
              return true;
            }};
  }
};

// The page's requests as the runtime answers them with the application's
// bridge configuration.
struct BridgeCase {
  // Also becomes the test's name through the generator at the end of the suite, so it must be
  // unique and made of letters, digits and underscores.
  const char* name;
  std::string_view origin;
  std::string_view request;
  std::string_view response;  // exact, or a prefix when it ends in "*"
};

// Holds a runtime configured as the application configures it, with no environment entries set in
// `app`. A test that changes `app.environment` has to call configureBridge again for the change to
// count.
class ApplicationBridge : public ::testing::TestWithParam<BridgeCase> {
 protected:
  void SetUp() override {
    app.url_opener = links.opener();
    ASSERT_TRUE(configureBridge(harness.runtime(), app));
  }

  // Sends one request from window 1's main web view; the one response
  // delivered to that web view.
  std::string send(std::string_view origin, std::string_view request) {
    // Drops the calls of set-up and of earlier requests, so that the count below covers this
    // request alone.
    harness.platform().clearCalls();
    const Status status = harness.dispatch(PlatformEvent::bridgeMessage(
        BridgeMessage{.message = request, .origin = origin, .window_id = 1, .label = "main"}));
    EXPECT_TRUE(status) << errorName(status.error());
    const auto calls = harness.platform().callsOf(PlatformSlot::completeWebViewBridge);
    // Zero or several responses come back as a text such as "(0 responses)", which matches no
    // expected answer and keeps the indexing below within bounds.
    if (calls.size() != 1 || calls[0].args.size() != 3) return "(" + std::to_string(calls.size()) + " responses)";
    EXPECT_EQ(calls[0].args[0], "1");
    // The label is recorded with its JSON quotes, and so is the response in the third argument;
    // expected answers therefore go through quoted() before they are compared.
    EXPECT_EQ(calls[0].args[1], "\"main\"");
    return calls[0].args[2];
  }

  testing::RuntimeHarness harness;
  App app;
  OpenedLinks links;
};

TEST_P(ApplicationBridge, AnswersThePage) {
  const BridgeCase& c = GetParam();
  const std::string response = send(c.origin, c.request);
  if (c.response.ends_with('*')) {
    // The star is cut off before quoting and the closing quote after it. The pattern
    // {"id":"15","ok":true* thus becomes an opening quote and the escaped text up to true, and
    // whatever follows in the response is accepted.
    const std::string prefix = quoted(c.response.substr(0, c.response.size() - 1));
    EXPECT_TRUE(response.starts_with(prefix.substr(0, prefix.size() - 1))) << response;
  } else {
    EXPECT_EQ(response, quoted(c.response));
  }
}

// Two kinds of refusal are told apart here. A permitted command whose handler rejects its payload
// answers handler_failed, as the ftp link does, while a command the policy stops answers
// permission_denied with a message naming what was refused. The same dialog command is asked from
// a trusted and from a foreign origin, so that only the origin can make the difference.
INSTANTIATE_TEST_SUITE_P(
    Requests, ApplicationBridge,
    ::testing::Values(
        BridgeCase{"ftp_link_refused", "quor://app", R"({"id":"10","command":"ossel.url.open","payload":"ftp://x/y"})",
                   R"({"id":"10","ok":false,"error":{"code":"handler_failed","message":"InvalidExternalUrl"}})"},
        BridgeCase{"clipboard_not_permitted", "quor://app", R"({"id":"11","command":"teskar.clipboard.readText"})",
                   R"({"id":"11","ok":false,"error":{"code":"permission_denied","message":"Clipboard API is not permitted"}})"},
        BridgeCase{"web_link_opened", "quor://app",
                   R"({"id":"12","command":"ossel.url.open","payload":"https://example.com/docs"})",
                   R"({"id":"12","ok":true,"result":{"ok":true}})"},
        BridgeCase{"document_command_from_foreign_origin", "https://example.com",
                   R"({"id":"13","command":"ossel.file.finish"})",
                   R"({"id":"13","ok":false,"error":{"code":"permission_denied","message":"Bridge command is not permitted"}})"},
        BridgeCase{"document_command_from_dev_server_not_in_use", "http://127.0.0.1:5173",
                   R"({"id":"14","command":"ossel.file.finish"})",
                   R"({"id":"14","ok":false,"error":{"code":"permission_denied","message":"Bridge command is not permitted"}})"},
        BridgeCase{"open_dialog_allowed", "quor://inline", R"({"id":"15","command":"teskar.dialog.openFile"})",
                   R"({"id":"15","ok":true*)"},
        BridgeCase{"open_dialog_from_foreign_origin", "https://example.com",
                   R"({"id":"16","command":"teskar.dialog.openFile"})",
                   R"({"id":"16","ok":false,"error":{"code":"permission_denied","message":"Dialog API is not permitted"}})"},
        BridgeCase{"message_dialog_not_permitted", "quor://app",
                   R"({"id":"17","command":"teskar.dialog.message","payload":{"title":"x"}})",
                   R"({"id":"17","ok":false,"error":{"code":"permission_denied","message":"Dialog API is not permitted"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The development server's origin gets the application's trust only while
// TESKAR_FRONTEND_URL names it: then every command and the dialogs are
// answered from there, and the navigation policy lets the main window go
// there; otherwise none of it.
TEST_F(ApplicationBridge, DevelopmentServerIsTrustedOnlyWhileTheFrontendUrlNamesIt) {
  // The eight bridge commands and one dialog. A trusted request may still fail in its handler, as
  // the ftp link does, so the loop looks for permission_denied alone and not for success.
  const std::string_view requests[] = {
      R"({"id":"1","command":"ossel.file.begin","payload":"x.orvf"})",
      R"({"id":"1","command":"ossel.file.append","payload":""})",
      R"({"id":"1","command":"ossel.file.finish"})",
      R"({"id":"1","command":"ossel.file.cancel"})",
      R"({"id":"1","command":"ossel.file.read.begin","payload":"x.txt"})",
      R"({"id":"1","command":"ossel.file.read.chunk"})",
      R"({"id":"1","command":"ossel.file.read.finish"})",
      R"({"id":"1","command":"ossel.url.open","payload":"ftp://x/y"})",
      R"({"id":"1","command":"teskar.dialog.openFile"})",
  };
  // Differs from the requesting origin in the port only, 5174 against 5173, so a match on the host
  // alone would fail the test.
  const EnvironmentEntry other_server[] = {{"TESKAR_FRONTEND_URL", "http://127.0.0.1:5174/"}};
  const EnvironmentEntry dev_server[] = {{"TESKAR_FRONTEND_URL", "http://127.0.0.1:5173/"}};
  const std::pair<std::span<const EnvironmentEntry>, bool> cases[] = {
      {{}, false}, {other_server, false}, {dev_server, true}};
  for (const auto& [environment, trusted] : cases) {
    SCOPED_TRACE(trusted);
    app.environment = environment;
    // Configures the same runtime again for each environment; the new policies have to take effect
    // in place of those from the round before.
    ASSERT_TRUE(configureBridge(harness.runtime(), app));
    for (std::string_view request : requests) {
      const std::string response = send("http://127.0.0.1:5173", request);
      EXPECT_EQ(response.find("permission_denied") == std::string::npos, trusted) << response;
    }
    const auto& navigation = harness.runtime().security_policy.navigation_origins;
    // The variable's value ends in a slash and the origin has none, so the entry must be reduced
    // to scheme, host and port. A count of exactly 1 also rules out a duplicate entry.
    EXPECT_EQ(std::ranges::count(navigation, "http://127.0.0.1:5173"), trusted ? 1 : 0);
  }
}

// The second link carries a user name and password and must be stopped before the opener is
// reached. The list of opened links shows this, so the responses are not looked at.
TEST_F(ApplicationBridge, OpensOnlyCheckedLinksThroughTheBoundOpener) {
  send("quor://app", R"({"id":"1","command":"ossel.url.open","payload":"https://example.com/a"})");
  send("quor://app", R"({"id":"2","command":"ossel.url.open","payload":"https://user:pw@example.com/"})");
  EXPECT_EQ(links.urls, std::vector<std::string>{"https://example.com/a"});
}

// --- The whole run over a host that records its calls ---------------------------------

// Host calls in the order they were made; the run loop returns at once.
std::vector<std::string> gHostCalls;
// Makes `create` answer null. It is read at the moment of the call, so a test may set it at any
// time before the run.
bool gCreateFails = false;
// Only its address matters: it is the handle `create` returns, and the dock-icon test compares
// against it.
int gHostObject = 0;

// Lambdas with `auto...` and no captures convert to whatever signature each function pointer has,
// which spares the table from repeating the parameter lists.
TeskarAppKitInterface recordingHost() {
  TeskarAppKitInterface fn{};
  fn.create = [](auto...) -> TeskarAppKitHandle {
    gHostCalls.push_back("create");
    return gCreateFails ? nullptr : &gHostObject;
  };
  fn.destroy = [](TeskarAppKitHandle) { gHostCalls.push_back("destroy"); };
  fn.run = [](auto...) { gHostCalls.push_back("run"); };
  // The two callback setters do nothing and are not recorded, so the expected call lists leave
  // them out.
  fn.setBridgeCallback = [](auto...) {};
  fn.setTrayCallback = [](auto...) {};
  fn.setSecurityPolicy = [](auto...) { gHostCalls.push_back("setSecurityPolicy"); };
  fn.setMenus = [](auto...) { gHostCalls.push_back("setMenus"); };
  fn.setShortcuts = [](auto...) { gHostCalls.push_back("setShortcuts"); };
  return fn;
}

// `services` refers to `host` and to the `environment` vector without owning them, so both are
// members that live as long as the fixture.
class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    gHostCalls.clear();
    gCreateFails = false;
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-run-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so it needs the string's own
    // writable buffer, and `dir` is taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    home = dir.string();
    log_dir = (dir / "logs").string();
    // Both variables point into the temporary folder, which keeps the run's state and log files
    // away from the user's own and lets TearDown remove them together.
    environment = {{"HOME", home}, {"TESKAR_LOG_DIR", log_dir}};
    services.host = &host;
    services.resource_path = "/opt/orvalis/Resources";
    services.environment = environment;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A log file that was never created reads as empty text, which the start-up failure test relies
  // on.
  std::string logText() const {
    std::ifstream in(dir / "logs" / "teskar.jsonl");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir;
  std::string home;
  std::string log_dir;
  std::vector<EnvironmentEntry> environment;
  TeskarAppKitInterface host = recordingHost();
  EntryServices services;
};

TEST_F(WholeRun, HandsPoliciesOverBeforeTheRunAndDestroysTheHostLast) {
  // Read before the run because the counter is not reset between tests; only its rise by one is
  // checked.
  const std::uint64_t generation = textMeasureGeneration().load();
  ASSERT_TRUE(runApplication(services));
  EXPECT_EQ(gHostCalls, (std::vector<std::string>{"create", "setSecurityPolicy", "setMenus", "setShortcuts", "run",
                                                  "destroy"}));
  EXPECT_EQ(textMeasureGeneration().load(), generation + 1);
  const std::string log = logText();
  const std::size_t init = log.find("\"name\":\"runtime.init\"");
  const std::size_t done = log.find("\"name\":\"runtime.done\"");
  // Both positions must be real before they are compared, since npos is the largest value and
  // would make the order check meaningless.
  ASSERT_NE(init, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(init, done);
}

// The first failure comes before any host call. In the second, `create` is called but yields no
// host, so `destroy` must not follow, and nothing has been logged by then.
TEST_F(WholeRun, StartUpFailuresReleaseOnlyWhatExists) {
  services.resource_path = "";
  EXPECT_EQ(runApplication(services).error(), Error::MissingBundleResources);
  EXPECT_TRUE(gHostCalls.empty());

  services.resource_path = "/opt/orvalis/Resources";
  gCreateFails = true;
  EXPECT_EQ(runApplication(services).error(), Error::CreateFailed);
  EXPECT_EQ(gHostCalls, std::vector<std::string>{"create"});
  EXPECT_TRUE(logText().empty());
}

// The dock-icon builder's calls: the watching handle is taken on the main
// thread before the host can go, built with and released on the thread.
int gWatchingObject = 0;
// 0 until a build has run, then 1 for the watching handle or 2 for any other. It is atomic because
// the build thread writes it and the test reads it.
std::atomic<int> gBuiltWith{0};
// Set to the test's promise before a run that starts the thread. A promise takes its value once,
// so a second release would throw.
std::promise<void>* gReleased = nullptr;

// The functions stand in the struct's order: watch, release, build. `watch` returns an object
// other than the host, so a build or release given the host itself would show. Only `watch`,
// called on the main thread, may touch the unguarded call list.
DockIconBuilder recordingBuilder() {
  return {[](TeskarAppKitHandle host) -> TeskarAppKitHandle {
            gHostCalls.push_back(host == &gHostObject ? "watch" : "watch another");
            return &gWatchingObject;
          },
          [](TeskarAppKitHandle watching) {
            if (watching == &gWatchingObject) gReleased->set_value();
          },
          [](TeskarAppKitHandle watching) { gBuiltWith = watching == &gWatchingObject ? 1 : 2; }};
}

TEST_F(WholeRun, DockIconThreadStartsOnlyWithoutAnIconPath) {
  services.dock_icon_builder = recordingBuilder();
  services.icon_file_present = true;
  ASSERT_TRUE(runApplication(services));
  EXPECT_EQ(gHostCalls.front(), "create");
  EXPECT_EQ(std::count(gHostCalls.begin(), gHostCalls.end(), "watch"), 0);

  gHostCalls.clear();
  std::promise<void> released;
  gReleased = &released;
  services.icon_file_present = false;
  ASSERT_TRUE(runApplication(services));
  // Makes sure index 1 exists; the handle has to be taken directly after `create`.
  ASSERT_GE(gHostCalls.size(), 2u);
  EXPECT_EQ(gHostCalls[1], "watch");
  // The thread is detached, so nothing joins it and the promise is the only sign of its end.
  // Release follows build, so `gBuiltWith` is final once the future is ready.
  EXPECT_EQ(released.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(gBuiltWith.load(), 1);
  gReleased = nullptr;
}

// --- Paths and settings chosen at start-up ------------------------------------------

std::vector<EnvironmentEntry> env(std::initializer_list<EnvironmentEntry> entries) { return entries; }

// The cases fix the rules of choice: TESKAR_LOG_DIR goes before HOME, an empty value counts as
// unset, and only the exact word "text" turns JSON off, so "Text" leaves it on.
TEST(StartupSettings, LogFolderAndFormat) {
  // The path limit is met through the added file name: "/teskar.jsonl" is 13 bytes, so a folder of
  // 1,011 bytes gives 1,024 and one of 1,012 gives 1,025.
  const std::string long_dir = "/" + std::string(1024, 'd');
  // At 1,001 bytes this home is short enough by itself, but the log folder and file name add 46,
  // which makes 1,047.
  const std::string long_home = "/" + std::string(1000, 'h');
  struct Case {
    std::vector<EnvironmentEntry> environment;
    bool file_logging;
    std::string_view file_path;
    std::string_view panic_path;
    bool json;
    std::string_view too_long_from = {};
  };
  const Case cases[] = {
      {env({{"HOME", "/Users/a"}}), true, "/Users/a/Library/Logs/app.orvalis.duvuduz/teskar.jsonl",
       "/Users/a/Library/Logs/app.orvalis.duvuduz/last-panic.txt", true},
      {env({{"HOME", "/Users/a"}, {"TESKAR_LOG_DIR", "/var/log/o"}}), true, "/var/log/o/teskar.jsonl",
       "/var/log/o/last-panic.txt", true},
      {env({{"HOME", "/Users/a"}, {"TESKAR_LOG_DIR", ""}}), true,
       "/Users/a/Library/Logs/app.orvalis.duvuduz/teskar.jsonl", "/Users/a/Library/Logs/app.orvalis.duvuduz/last-panic.txt",
       true},
      {env({{"TESKAR_LOG_DIR", ""}}), false, "", "", true},
      {env({{"TESKAR_LOG_DIR", "/var/log/o"}, {"TESKAR_LOG_FORMAT", "text"}}), true, "/var/log/o/teskar.jsonl",
       "/var/log/o/last-panic.txt", false},
      {env({{"TESKAR_LOG_DIR", "/var/log/o"}, {"TESKAR_LOG_FORMAT", "Text"}}), true, "/var/log/o/teskar.jsonl",
       "/var/log/o/last-panic.txt", true},
      // A folder whose log file path is 1,024 bytes long is used; one byte
      // more turns file logging off even when HOME is set, and says which
      // variable it came from.
      {env({{"HOME", "/Users/a"}, {"TESKAR_LOG_DIR", std::string_view(long_dir).substr(0, 1011)}}), true, {}, {},
       true},
      {env({{"HOME", "/Users/a"}, {"TESKAR_LOG_DIR", std::string_view(long_dir).substr(0, 1012)}}), false, "", "",
       true, "TESKAR_LOG_DIR"},
      {env({{"HOME", "/Users/a"}, {"TESKAR_LOG_DIR", long_dir}}), false, "", "", true, "TESKAR_LOG_DIR"},
      {env({{"HOME", long_home}}), false, "", "", true, "HOME"},
      {env({}), false, "", "", true},
  };
  for (const Case& c : cases) {
    const LogSettings log = chooseLogSettings(c.environment);
    EXPECT_EQ(log.file_logging, c.file_logging);
    EXPECT_EQ(log.json, c.json);
    EXPECT_EQ(log.too_long_from, c.too_long_from);
    if (log.file_logging) {
      EXPECT_LE(log.file_path.size(), kRuntimePathBytes);
    }
    // An empty expected path beside enabled logging means "not compared", as in the 1,011-byte
    // case. With logging off, the path really must be empty.
    if (!c.file_path.empty() || !c.file_logging) {
      EXPECT_EQ(log.file_path.view(), c.file_path);
    }
    if (!c.panic_path.empty() || !c.file_logging) {
      EXPECT_EQ(log.panic_path.view(), c.panic_path);
    }
  }
}

// TMPDIR alone is no substitute for HOME: without HOME there is no state path.
TEST(StartupSettings, WindowStateNeedsHome) {
  const WindowStatePaths with_home = resolveWindowStatePaths(env({{"HOME", "/Users/a"}}));
  EXPECT_TRUE(with_home.available);
  EXPECT_EQ(with_home.directory.view(), "/Users/a/Library/Application Support/app.orvalis.duvuduz/State");
  EXPECT_EQ(with_home.path.view(), "/Users/a/Library/Application Support/app.orvalis.duvuduz/State/windows.zon");

  const WindowStatePaths without = resolveWindowStatePaths(env({{"TMPDIR", "/tmp"}}));
  EXPECT_FALSE(without.available);
  EXPECT_TRUE(without.path.empty());
}

// The last case shows that a folder ending in .app is not enough; the accepted program lies in
// Contents/MacOS below it.
TEST(StartupSettings, IconPath) {
  EXPECT_EQ(chooseIconPath(true, "/opt/o/orvalis-duvuduz"), "assets/icon.png");
  EXPECT_EQ(chooseIconPath(false, "/Applications/Orvalis.app/Contents/MacOS/orvalis-duvuduz"), "assets/icon.png");
  EXPECT_EQ(chooseIconPath(false, "/opt/o/orvalis-duvuduz"), "");
  EXPECT_EQ(chooseIconPath(false, "/opt/Orvalis.app/orvalis-duvuduz"), "");
}

// Only a regular file counts as the icon file; anything else standing there
// is an error to say, looked at without waiting on it.
TEST(StartupSettings, IconFileMustBeARegularFile) {
  test::MemoryFileSystem fs;
  EXPECT_EQ(iconFileIsPresent(fs), false);
  fs.putFile("assets/icon.png", "png");
  EXPECT_EQ(iconFileIsPresent(fs), true);
  const std::pair<FileKind, Error> others[] = {{FileKind::directory, Error::IsADirectory},
                                               {FileKind::other, Error::NotARegularFile}};
  for (const auto& [kind, error] : others) {
    // Puts another kind of entry at the same path, so each round sees only that kind.
    fs.putEntry("assets/icon.png", kind);
    EXPECT_EQ(iconFileIsPresent(fs).error(), error);
  }
  // The kind has to be found without opening the entry, since opening a pipe could block start-up.
  EXPECT_EQ(fs.openCount(), 0u);
}

}  // namespace
}  // namespace teskar::orvalis
