/*
 * Drives the probe's `runtime` mode with bridge messages and checks the completion calls it prints
 * and the log it writes. Requests are built as JSON text, wrapped once more as a JSON string
 * inside an event line, and fed to one process per run. Expected completions go through the same
 * escaping helper, so both sides can be written as readable raw JSON. A fixed `--clock` value is
 * passed to each run.
 */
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

// One bridge_message event line from the main web view of window 1.
std::string bridgeLine(const std::string& message_json_text) {
  // The message is inserted as it stands, so callers must pass a complete JSON value, normally the
  // result of literal().
  return "{\"kind\":\"bridge_message\",\"message\":" + message_json_text +
         ",\"origin\":\"quor://app\",\"windowId\":1,\"label\":\"main\"}\n";
}

// A JSON string literal of `text` (only quotes and backslashes need care here).
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The completion call that delivers `response` to the main web view.
std::string delivered(const std::string& response) {
  return "{\"call\":\"completeWebViewBridge\",\"args\":[1,\"main\"," + literal(response) + "]}";
}

// Nothing is escaped here, so the arguments must be free of quotes and backslashes. An empty id
// stands for a request that was refused before its id could be used.
std::string errorText(const std::string& id, const std::string& code, const std::string& message) {
  return "{\"id\":\"" + id + "\",\"ok\":false,\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}}";
}

// One run of the probe, carried out entirely in the constructor: by the time it returns, the
// process has ended and its output and log are in memory. The accessors therefore never touch the
// scratch folder, which lasts as long as the object.
class BridgeProbeRun {
 public:
  BridgeProbeRun(const std::string& input, const std::string& options) {
    // The process id separates test programs running at the same time, and the counter separates
    // runs within one program.
    dir_ = fs::temp_directory_path() / ("teskar-bridge-probe-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter_++));
    fs::create_directories(dir_);
    const fs::path in = dir_ / "input.jsonl";
    std::ofstream(in) << input;
    const char* probe = std::getenv("TESKAR_PROBE");
    EXPECT_NE(probe, nullptr);
    const std::string command = "TESKAR_LOG_DIR='" + (dir_ / "logs").string() + "' '" + std::string(probe) +
                                "' runtime --clock 1700000000000000000 " + options + " < '" + in.string() +
                                "' 2>/dev/null";
    const ::teskar::probe::testing::ShellRun run_ = ::teskar::probe::testing::runShell(command);
    EXPECT_TRUE(run_.started);
    const std::string& out = run_.output;
    status_ = run_.status;
    output_ = split(out);
    log_ = ::teskar::probe::testing::splitLines(::teskar::probe::testing::readWholeFile(dir_ / "logs" / "teskar.jsonl"));
  }
  ~BridgeProbeRun() { fs::remove_all(dir_); }

  int status() const { return status_; }
  const std::vector<std::string>& output() const { return output_; }
  std::vector<std::string> logNamed(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& line : log_) {
      // The closing quote is part of the search text, so a longer name that merely starts with
      // `name` does not match.
      if (line.find("\"name\":\"" + name + "\"") != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  static inline int counter_ = 0;
  fs::path dir_;
  int status_ = -1;
  std::vector<std::string> output_;
  std::vector<std::string> log_;
};

TEST(ProbeBridge, RequestRoadThroughTheRuntime) {
  // Each row reaches a different stage. A numeric id is malformed; 1048577 bytes is one over the
  // size limit, while 1048576 passes it and fails as JSON. `app.list` succeeds with its spaces
  // kept, and `app.two` answers `1 2`, which is not one JSON value. `app.ghost` has a rule but no
  // command, whereas `app.nowhere` has neither and is denied, so permission is checked before
  // registration.
  const std::string input = bridgeLine(literal(R"({"id":1,"command":"x"})")) +
                            bridgeLine(literal(std::string(1048577, ' '))) +
                            bridgeLine(literal(std::string(1048576, '['))) +
                            bridgeLine(literal(R"({"id":"5","command":"app.list"})")) +
                            bridgeLine(literal(R"({"id":"6","command":"app.two"})")) +
                            bridgeLine(literal(R"({"id":"7","command":"app.ghost"})")) +
                            bridgeLine(literal(R"({"id":"8","command":"app.nowhere"})")) +
                            bridgeLine(literal(R"({"id":"9","command":"teskar.window.list"})"));
  BridgeProbeRun run(input,
                     "--bridge-command 'app.list=  [1,2] ' --bridge-command 'app.two=1 2' "
                     "--bridge-rule app.list --bridge-rule app.two --bridge-rule app.ghost "
                     "--builtin-rule teskar.dialog.openFile");
  ASSERT_EQ(run.status(), 0);
  const std::vector<std::string> expected = {
      delivered(errorText("", "invalid_request", "Bridge request is malformed")),
      delivered(errorText("", "payload_too_large", "Bridge request is too large")),
      delivered(errorText("", "invalid_request", "Bridge request is malformed")),
      delivered(R"({"id":"5","ok":true,"result":  [1,2] })"),
      delivered(errorText("6", "handler_failed", "Bridge command returned invalid JSON")),
      delivered(errorText("7", "unknown_command", "Bridge command is not registered")),
      delivered(errorText("8", "permission_denied", "Bridge command is not permitted")),
      delivered(errorText("9", "permission_denied", "Window API is not permitted")),
  };
  EXPECT_EQ(run.output(), expected);

  const auto dispatched = run.logNamed("bridge.dispatch");
  ASSERT_EQ(dispatched.size(), 7u);  // every request but the built-in one
  // The sizes count the unescaped texts: `{"id":1,"command":"x"}` is 22 bytes, and its error
  // response is 95 bytes before literal() adds backslashes.
  EXPECT_NE(dispatched[0].find("\"message\":\"bridge request handled\",\"fields\":{\"request_bytes\":22,"
                               "\"response_bytes\":95}"),
            std::string::npos)
      << dispatched[0];
}

TEST(ProbeBridge, CredentialsRoundTripWithoutTheSecretInCallsOrLog) {
  const std::string key = R"("service":"orvalis","account":"ada")";
  // The secret contains quotes, so the round trip also covers escaping at both levels, the
  // payload's and the message string's.
  const std::string input =
      bridgeLine(literal(R"({"id":"1","command":"teskar.credentials.set","payload":{)" + key +
                         R"(,"secret":"open \"sesame\""}})")) +
      bridgeLine(literal(R"({"id":"2","command":"teskar.credentials.get","payload":{)" + key + "}}")) +
      bridgeLine(literal(R"({"id":"3","command":"teskar.credentials.delete","payload":{)" + key + "}}")) +
      bridgeLine(literal(R"({"id":"4","command":"teskar.credentials.get","payload":{)" + key + "}}"));
  BridgeProbeRun run(input,
                     "--builtin-rule teskar.credentials.set --builtin-rule teskar.credentials.get "
                     "--builtin-rule teskar.credentials.delete");
  ASSERT_EQ(run.status(), 0);
  std::vector<std::string> answers;
  for (const auto& line : run.output()) {
    // The answer to `get` has to carry the secret, so completions are set aside for the exact
    // comparison and every other printed line must lack it. The search uses the bare word, which
    // reads the same at any level of escaping.
    if (line.rfind("{\"call\":\"completeWebViewBridge\"", 0) == 0) answers.push_back(line);
    else EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
  }
  // Reading a deleted credential is a success with a null result, not an error.
  const std::vector<std::string> expected = {
      delivered(R"({"id":"1","ok":true,"result":true})"),
      delivered(R"({"id":"2","ok":true,"result":"open \"sesame\""})"),
      delivered(R"({"id":"3","ok":true,"result":true})"),
      delivered(R"({"id":"4","ok":true,"result":null})"),
  };
  EXPECT_EQ(answers, expected);
  for (const auto& line : run.logNamed("platform.event")) EXPECT_EQ(line.find("sesame"), std::string::npos);
}

}  // namespace
