// `teskar-probe app`: the application from start-up to shut-down on the
// stand-in's virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/probe/probe_test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Plain substring search, not JSON parsing, so a needle must match the printed key order and
// spacing exactly. Matches keep their order, which lets the tests pick answers by index.
std::vector<std::string> containing(const std::vector<std::string>& all, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& line : all) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Together with the process id this gives each run its own folder, both within one test process
// and between processes running side by side.
int counter = 0;

// Runs the probe on `input` with a fresh HOME and log folder.
class AppRun {
 public:
  // Does all the work: it writes the input, runs the probe to its end through the shell and stores
  // the output and log, so the accessors only return finished results. `environment` goes into the
  // command unquoted, as NAME=value words for env.
  AppRun(const std::string& input, const std::string& options, const std::string& environment = "") {
    dir_ = fs::temp_directory_path() /
           ("teskar-probe-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Only the home folder is made here. The log folder is left to the program, so a run that
    // never starts logging leaves none behind.
    fs::create_directories(dir_ / "home");
    const fs::path in = dir_ / "input.jsonl";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the shell opens it.
    std::ofstream(in) << input;
    const char* probe = std::getenv("TESKAR_PROBE");
    EXPECT_NE(probe, nullptr);
    // An inherited TESKAR_FRONTEND_URL is removed first so that the developer's shell cannot
    // change the page under test; `environment` comes later in the command and can set it again.
    // Standard error is dropped, so the output holds only what the probe writes to standard
    // output.
    const std::string command = "env -u TESKAR_FRONTEND_URL HOME='" + (dir_ / "home").string() +
                                "' TESKAR_LOG_DIR='" + (dir_ / "logs").string() + "' " + environment + " '" +
                                std::string(probe) + "' app " + options + " < '" + in.string() + "' 2>/dev/null";
    const ::teskar::probe::testing::ShellRun run_ = ::teskar::probe::testing::runShell(command);
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and does not
    // compile in a constructor. The tests check status() themselves before going on.
    EXPECT_TRUE(run_.started);
    const std::string& out = run_.output;
    status_ = run_.status;
    output_ = ::teskar::probe::testing::splitLines(out);
    // Read only after the probe has ended, and copied into memory, since the destructor deletes
    // the folder.
    log_ = ::teskar::probe::testing::splitLines(::teskar::probe::testing::readWholeFile(dir_ / "logs" / "teskar.jsonl"));
  }
  ~AppRun() { fs::remove_all(dir_); }

  int status() const { return status_; }
  const std::vector<std::string>& output() const { return output_; }
  const std::vector<std::string>& log() const { return log_; }

 private:
  fs::path dir_;
  int status_ = -1;
  std::vector<std::string> output_;
  std::vector<std::string> log_;
};

// The bundle resources the build lays out beside the program:
// <build>/app/Resources, next to <build>/tools/probe/teskar-probe.
std::string resources() {
  const char* probe = std::getenv("TESKAR_PROBE");
  if (probe == nullptr) return {};
  // Each parent_path drops one step: the program's own name, then probe, then tools, which leaves
  // <build>.
  const fs::path build = fs::path(probe).parent_path().parent_path().parent_path();
  return "--resources '" + (build / "app" / "Resources").string() + "'";
}

// Covers one request the handler rejects, one the policy refuses and one that succeeds, then
// checks the start and stop records in the log.
TEST(ProbeApp, PageRequestsFromTheBundledPageAreAnswered) {
  AppRun run(
      R"({"at_ms":20,"do":"invoke","id":"10","command":"ossel.url.open","payload":"ftp://x/y"})"
      "\n"
      R"({"at_ms":25,"do":"invoke","id":"11","command":"teskar.clipboard.readText"})"
      "\n"
      R"({"at_ms":30,"do":"invoke","id":"12","command":"ossel.url.open","payload":"https://example.com/x"})"
      "\n"
      R"({"at_ms":40,"do":"quit"})"
      "\n",
      resources());
  // Size and status checks are ASSERTs throughout, so that a short output ends the test before an
  // index reaches past the end of a vector.
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();

  const auto windows = containing(out, "\"observe\":\"window\"");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_NE(windows[0].find("\"number\":1,\"title\":\"Orvalis Duvuduz\""), std::string::npos) << windows[0];
  EXPECT_EQ(containing(out, "\"posted\":true}").size(), 3u);

  // The main window shows the bundled page, served by the "quor" scheme.
  const auto loads = containing(out, "\"observe\":\"web_view_load\"");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_NE(loads[0].find("\"kind\":\"url\",\"text\":\"quor://app/index.html\""), std::string::npos) << loads[0];
  // The needle stops before the closing quote of the MIME type, so a suffix such as a charset
  // would still match.
  EXPECT_EQ(containing(out, "\"url\":\"quor://app/index.html\",\"mime\":\"text/html").size(), 1u);

  // Each request from origin "quor://app" is answered in the page's
  // `_complete` call; only the web link reaches the browser.
  const auto answers = containing(out, "_complete(");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_NE(answers[0].find(R"(_complete({\"id\":\"10\",\"ok\":false,\"error\":{\"code\":\"handler_failed\",\"message\":\"InvalidExternalUrl\"}}))"),
            std::string::npos)
      << answers[0];
  EXPECT_NE(answers[1].find(R"(_complete({\"id\":\"11\",\"ok\":false,\"error\":{\"code\":\"permission_denied\",\"message\":\"Clipboard API is not permitted\"}}))"),
            std::string::npos)
      << answers[1];
  EXPECT_NE(answers[2].find(R"(_complete({\"id\":\"12\",\"ok\":true,\"result\":{\"ok\":true}}))"), std::string::npos)
      << answers[2];
  // Comparing the whole list shows that the https link was opened exactly once and the ftp address
  // not at all.
  EXPECT_EQ(containing(out, "\"observe\":\"opened_url\""),
            std::vector<std::string>{R"({"observe":"opened_url","url":"https://example.com/x"})"});

  const auto exit = containing(out, "\"observe\":\"exit\"");
  ASSERT_EQ(exit.size(), 1u);
  // The quit at 40 ends the run at once. Had it been ignored, the clock could have gone on to 140,
  // the 100 ms the probe adds after the last line.
  EXPECT_NE(exit[0].find("\"status\":0,\"terminated\":true,\"end_ms\":40"), std::string::npos) << exit[0];
  const auto init = containing(run.log(), "\"name\":\"runtime.init\"");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_NE(init[0].find("\"app\":\"orvalis-console\",\"platform\":\"macos\",\"log_path\":"), std::string::npos)
      << init[0];
  EXPECT_EQ(containing(run.log(), "\"name\":\"app.stop\"").size(), 1u);
  ASSERT_FALSE(run.log().empty());
  // The last record must be this one, so a record written after shut-down would fail the test.
  EXPECT_NE(run.log().back().find("\"name\":\"runtime.done\""), std::string::npos) << run.log().back();
}

// The application's origin policy seen from outside: a sub-frame of another
// site may not call the dialogs the page may call, and ordinary web links
// open in the browser.
TEST(ProbeApp, SubFrameRequestsMeetTheOriginPolicyAndWebLinksOpen) {
  // Requests 2 and 3 send the same command and differ only in the frame's origin, so a different
  // answer can come only from the origin policy.
  AppRun run(
      R"({"at_ms":20,"do":"invoke","id":"1","command":"teskar.dialog.openFile","payload":{},"frame_url":"https://evil.example/x"})"
      "\n"
      R"({"at_ms":21,"do":"invoke","id":"2","command":"ossel.file.finish","frame_url":"https://evil.example/x"})"
      "\n"
      R"({"at_ms":22,"do":"invoke","id":"3","command":"ossel.file.finish","frame_url":"quor://app/frame.html"})"
      "\n"
      R"({"at_ms":30,"do":"click_link","url":"https://example.com/"})"
      "\n"
      R"({"at_ms":31,"do":"click_link","url":"ftp://example.com/"})"
      "\n"
      R"({"at_ms":40,"do":"quit"})"
      "\n",
      resources());
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  EXPECT_EQ(containing(out, "\"posted\":true}").size(), 3u);
  const auto answers = containing(out, "_complete(");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_NE(answers[0].find(R"(_complete({\"id\":\"1\",\"ok\":false,\"error\":{\"code\":\"permission_denied\",\"message\":\"Dialog API is not permitted\"}}))"),
            std::string::npos)
      << answers[0];
  EXPECT_NE(answers[1].find(R"(\"id\":\"2\",\"ok\":false,\"error\":{\"code\":\"permission_denied\")"), std::string::npos)
      << answers[1];
  // "handler_failed" shows that the request got past the policy and reached the handler, which
  // then has no open file to finish.
  EXPECT_NE(answers[2].find(R"(\"id\":\"3\",\"ok\":false,\"error\":{\"code\":\"handler_failed\",\"message\":\"NoOpenFile\"})"), std::string::npos)
      << answers[2];
  // Both links were clicked, but only the https one may appear here.
  EXPECT_EQ(containing(out, "\"observe\":\"opened_url\""),
            std::vector<std::string>{R"({"observe":"opened_url","url":"https://example.com/"})"});
}

// The page's open and save dialogs answered end to end: the scripted panel
// chooses, the application's policy lets the page's origin ask, and the
// chosen paths come back in the page's `_complete` call; a cancelled panel
// answers null.
TEST(ProbeApp, PanelScriptsAnswerThePagesDialogs) {
  // Each script line must come before the dialog it answers and is used up by it: 10 answers 20,
  // 25 answers 30 and 35 answers 40.
  AppRun run(
      R"({"at_ms":10,"do":"panel_script","paths":["/docs/a.orvf","/docs/b c.orvf"]})"
      "\n"
      R"({"at_ms":20,"do":"invoke","id":"1","command":"teskar.dialog.openFile","payload":{"allowMultiple":true}})"
      "\n"
      R"({"at_ms":25,"do":"panel_script","response":"cancel"})"
      "\n"
      R"({"at_ms":30,"do":"invoke","id":"2","command":"teskar.dialog.openFile","payload":{}})"
      "\n"
      R"({"at_ms":35,"do":"panel_script","paths":["/docs/new.orvf"]})"
      "\n"
      R"({"at_ms":40,"do":"invoke","id":"3","command":"teskar.dialog.saveFile","payload":{"defaultName":"new.orvf"}})"
      "\n"
      R"({"at_ms":45,"do":"alert_script","button":2})"
      "\n"
      R"({"at_ms":50,"do":"invoke","id":"4","command":"teskar.dialog.showMessage","payload":{"title":"T"}})"
      "\n"
      R"({"at_ms":60,"do":"quit"})"
      "\n",
      resources());
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  const auto answers = containing(out, "_complete(");
  ASSERT_EQ(answers.size(), 4u);
  // The shape of the result depends on the request: a list of paths for an open dialog with
  // allowMultiple, null for a cancelled one and a single string for the save dialog.
  EXPECT_NE(answers[0].find(R"(_complete({\"id\":\"1\",\"ok\":true,\"result\":[\"/docs/a.orvf\",\"/docs/b c.orvf\"]}))"),
            std::string::npos)
      << answers[0];
  EXPECT_NE(answers[1].find(R"(_complete({\"id\":\"2\",\"ok\":true,\"result\":null}))"), std::string::npos)
      << answers[1];
  EXPECT_NE(answers[2].find(R"(_complete({\"id\":\"3\",\"ok\":true,\"result\":\"/docs/new.orvf\"}))"),
            std::string::npos)
      << answers[2];
  // Message dialogs are not among the built-in commands the page may call.
  EXPECT_NE(answers[3].find(R"(\"id\":\"4\",\"ok\":false,\"error\":{\"code\":\"permission_denied\")"),
            std::string::npos)
      << answers[3];
  // One row for each of the three file dialogs, in the order they were asked for. "response" is 1
  // when the panel chose and 0 when it was cancelled.
  const auto panels = containing(out, "\"observe\":\"panel\"");
  ASSERT_EQ(panels.size(), 3u);
  EXPECT_NE(panels[0].find("\"kind\":\"open\""), std::string::npos) << panels[0];
  EXPECT_NE(panels[0].find("\"multiple\":true,\"response\":1}"), std::string::npos) << panels[0];
  EXPECT_NE(panels[1].find("\"response\":0}"), std::string::npos) << panels[1];
  EXPECT_NE(panels[2].find("\"kind\":\"save\""), std::string::npos) << panels[2];
  EXPECT_NE(panels[2].find("\"name\":\"new.orvf\""), std::string::npos) << panels[2];
}

// TESKAR_FRONTEND_URL replaces the bundled page; an address the navigation
// policy refuses is named in a warning record.
TEST(ProbeApp, FrontendUrlReplacesTheBundledPage) {
  // The flag says whether the navigation policy is expected to refuse the address.
  const std::pair<std::string, bool> cases[] = {{"http://127.0.0.1:5173/", false}, {"https://evil.example/", true}};
  for (const auto& [url, refused] : cases) {
    SCOPED_TRACE(url);
    AppRun run(R"({"at_ms":10,"do":"quit"})"
               "\n",
               resources(), "TESKAR_FRONTEND_URL=" + url);
    ASSERT_EQ(run.status(), 0);
    const auto loads = containing(run.output(), "\"observe\":\"web_view_load\"");
    if (!refused) {
      ASSERT_EQ(loads.size(), 1u);
      EXPECT_NE(loads[0].find("\"text\":\"" + url + "\""), std::string::npos) << loads[0];
    } else {
      // A refused address leaves the web view with no load at all; the bundled page does not step
      // in for it.
      EXPECT_TRUE(loads.empty());
    }
    const auto warnings = containing(run.log(), "\"name\":\"app.frontend_url_refused\"");
    // The accepted address must give no warning, so the count is checked in both cases and the
    // details only for the refused one.
    ASSERT_EQ(warnings.size(), refused ? 1u : 0u);
    if (!refused) continue;
    EXPECT_NE(warnings[0].find("\"level\":\"warn\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("\"fields\":{\"url\":\"https://evil.example/\"}"), std::string::npos) << warnings[0];
  }
}

// The development server's origin is trusted only while it serves the main
// window (TESKAR_FRONTEND_URL names it): otherwise a frame from there is
// refused the application's commands and a link there opens in the browser
// instead of in the main window.
TEST(ProbeApp, TheDevelopmentServerIsTrustedOnlyWhileItServesThePage) {
  // Both runs get this same input and differ only in the environment variable, which isolates its
  // effect on the request and on the link.
  const std::string input =
      R"({"at_ms":10,"do":"invoke","id":"1","command":"ossel.file.finish","frame_url":"http://127.0.0.1:5173/"})"
      "\n"
      R"({"at_ms":12,"do":"click_link","url":"http://127.0.0.1:5173/other"})"
      "\n"
      R"({"at_ms":30,"do":"quit"})"
      "\n";
  for (const bool development : {false, true}) {
    SCOPED_TRACE(development);
    AppRun run(input, resources(), development ? "TESKAR_FRONTEND_URL=http://127.0.0.1:5173/" : "");
    ASSERT_EQ(run.status(), 0);
    const auto answers = containing(run.output(), "_complete(");
    ASSERT_EQ(answers.size(), 1u);
    // Compares two truth values: "permission_denied" must be missing in the development run and
    // present in the other. What else the development answer says is left open.
    EXPECT_EQ(answers[0].find("permission_denied") == std::string::npos, development) << answers[0];
    // The link must end up in exactly one place: as a further load in view 1 during development,
    // or as an address opened in the browser otherwise.
    const auto followed = containing(run.output(), R"("web_view_load","view":1,"kind":"url","text":"http://127.0.0.1:5173/other")");
    EXPECT_EQ(followed.size(), development ? 1u : 0u);
    EXPECT_EQ(containing(run.output(), R"({"observe":"opened_url","url":"http://127.0.0.1:5173/other"})").size(),
              development ? 0u : 1u);
  }
}

// No --resources option leaves the resource path empty, and start-up stops on that. The probe
// still exits with 0, so the failure shows only in the "exit" row; the missing window rows and the
// empty log show how early it stopped.
TEST(ProbeApp, WithoutResourcesStartUpFailsBeforeTheHostExists) {
  AppRun run(R"({"at_ms":10,"do":"quit"})"
             "\n",
             "");
  ASSERT_EQ(run.status(), 0);
  const auto exit = containing(run.output(), "\"observe\":\"exit\"");
  ASSERT_EQ(exit.size(), 1u);
  EXPECT_NE(exit[0].find("\"status\":1,\"error\":\"MissingBundleResources\""), std::string::npos) << exit[0];
  EXPECT_TRUE(containing(run.output(), "\"observe\":\"window\"").empty());
  EXPECT_TRUE(run.log().empty());
}

}  // namespace
