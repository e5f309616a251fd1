#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/probe/probe_test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Runs `teskar-probe host <options>` on `input` and keeps its output lines.
class HostProbeRun {
 public:
  HostProbeRun(const std::string& input, const std::string& options) {
    const fs::path in = fs::temp_directory_path() / ("teskar-host-probe-" + std::to_string(::getpid()) + ".jsonl");
    std::ofstream(in) << input;
    const char* probe = std::getenv("TESKAR_PROBE");
    EXPECT_NE(probe, nullptr);
    const std::string command =
        "'" + std::string(probe ? probe : "") + "' host " + options + " < '" + in.string() + "' 2>/dev/null";
    const ::teskar::probe::testing::ShellRun run_ = ::teskar::probe::testing::runShell(command);
    EXPECT_TRUE(run_.started);
    const std::string& out = run_.output;
    status_ = run_.status;
    fs::remove(in);
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines_.push_back(out.substr(start, end - start));
    }
  }

  int status() const { return status_; }
  std::vector<std::string> containing(const std::string& text) const {
    std::vector<std::string> out;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(out),
                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return out;
  }

 private:
  int status_ = -1;
  std::vector<std::string> lines_;
};

// The page at "quor://app" of window 1, and one request from it at 50 ms.
std::string pageInput(const std::string& request_literal) {
  return "{\"at_ms\":0,\"do\":\"load\",\"kind\":1,\"source\":\"quor://app/index.html\"}\n"
         "{\"at_ms\":50,\"do\":\"page_message\",\"message\":" +
         request_literal + "}\n";
}

TEST(HostProbe, APageMessageReachesTheBridgeCallbackWithItsSender) {
  HostProbeRun run(pageInput(R"("{\"id\":\"1\",\"command\":\"x\",\"payload\":null}")") +
                       "{\"at_ms\":60,\"do\":\"bridge_respond\"}\n"
                       "{\"at_ms\":70,\"do\":\"emit_event\",\"name\":\"a\\\"b\"}\n",
                   "");
  ASSERT_EQ(run.status(), 0);
  EXPECT_EQ(run.containing("\"bridge\":\"message\""),
            std::vector<std::string>{R"({"at_ms":50,"bridge":"message","window_id":1,"label":"main",)"
                                     R"("message":"{\"id\":\"1\",\"command\":\"x\",\"payload\":null}",)"
                                     R"("origin":"quor://app"})"});
  EXPECT_EQ(run.containing("window.quor&&"),
            (std::vector<std::string>{
                R"({"observe":"evaluated_script","view":1,"script":"window.quor&&window.quor._complete({});"})",
                R"({"observe":"evaluated_script","view":1,"script":"window.quor&&window.quor._emit(\"a\\\"b\",null);"})",
            }));
}

TEST(HostProbe, ThroughTheRuntimeAnApplicationCommandIsAnsweredInThePage) {
  const std::string options = R"(--bridge-command 'app.echo={"echoed":[1,"two"]}' --bridge-rule app.echo )"
                              R"(--bridge-command 'app.fail=!InvalidCommand' --bridge-rule app.fail)";
  HostProbeRun run(pageInput(R"("{\"id\":\"1\",\"command\":\"app.echo\",\"payload\":{\"a\":1}}")") +
                       "{\"at_ms\":60,\"do\":\"page_message\",\"message\":"
                       R"("{\"id\":\"2\",\"command\":\"app.fail\",\"payload\":null}"})"
                       "\n"
                       "{\"at_ms\":70,\"do\":\"page_message\",\"message\":"
                       R"("{\"id\":\"3\",\"command\":\"app.other\",\"payload\":null}"})"
                       "\n",
                   options);
  ASSERT_EQ(run.status(), 0);
  EXPECT_TRUE(run.containing("\"failed\"").empty());
  // The runtime also sends page events of its own; the answers are these.
  const std::string head = R"({"observe":"evaluated_script","view":1,"script":"window.quor&&window.quor._complete()";
  EXPECT_EQ(run.containing("window.quor._complete("),
            (std::vector<std::string>{
                head + R"({\"id\":\"1\",\"ok\":true,\"result\":{\"echoed\":[1,\"two\"]}});"})",
                head + R"({\"id\":\"2\",\"ok\":false,\"error\":{\"code\":\"handler_failed\",)"
                       R"(\"message\":\"InvalidCommand\"}});"})",
                head + R"({\"id\":\"3\",\"ok\":false,\"error\":{\"code\":\"permission_denied\",)"
                       R"(\"message\":\"Bridge command is not permitted\"}});"})",
            }));
}

}  // namespace

namespace {

TEST(HostProbe, DockIconIsBuiltFromTheEmbeddedArtworkOrAGivenFile) {
  const std::string pixels = R"("pixels": [[0, 0], [512, 512]])";
  const HostProbeRun embedded(R"({"at_ms": 5, "do": "dock_icon", )" + pixels + "}\n", "");
  const std::vector<std::string> icon = embedded.containing("\"observe\":\"app_icon\"");
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_NE(icon[0].find(R"("width":1024,"height":1024)"), std::string::npos) << icon[0];
  EXPECT_NE(icon[0].find(R"({"x":0,"y":0,"rgba":[0,0,0,0]})"), std::string::npos) << icon[0];
  EXPECT_NE(icon[0].find(R"("x":512,"y":512,"rgba":[)"), std::string::npos) << icon[0];

  // The bundle's copy of the artwork: <build>/app/Resources, next to
  // <build>/tools/probe/teskar-probe.
  const char* probe = std::getenv("TESKAR_PROBE");
  ASSERT_NE(probe, nullptr);
  const std::string shipped =
      (fs::path(probe).parent_path().parent_path().parent_path() / "app" / "Resources" / "assets" / "icon.png").string();
  const HostProbeRun from_file(R"({"at_ms": 5, "do": "dock_icon", "path": ")" + shipped + "\", " + pixels + "}\n", "");
  EXPECT_EQ(from_file.containing("\"observe\":\"app_icon\""), icon);

  const HostProbeRun missing(R"({"at_ms": 5, "do": "dock_icon", "path": "no-such-icon.png"})" "\n", "");
  EXPECT_TRUE(missing.containing("\"observe\":\"app_icon\"").empty());
  EXPECT_TRUE(missing.containing("\"error\"").empty());
}

}  // namespace
