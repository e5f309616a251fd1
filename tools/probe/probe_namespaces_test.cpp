// The window, command, view and web-view namespaces driven end to end:
// bridge_message lines through `teskar-probe runtime`.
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

// Wraps a text as a JSON string, escaping just quotes and backslashes, so the text must hold no
// line breaks or other control characters. For example {"id":"4"} becomes "{\"id\":\"4\"}".
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One request from the main web view of window 1.
std::string request(const std::string& id, const std::string& command, const std::string& payload) {
  // The payload goes in as raw JSON, so null stays a null and a string payload would need its own
  // quotes.
  const std::string message = "{\"id\":\"" + id + "\",\"command\":\"" + command + "\",\"payload\":" + payload + "}";
  // The message is itself a JSON string inside the line, hence the second round of escaping. The
  // closing newline lets requests be joined with a plain +.
  return "{\"kind\":\"bridge_message\",\"message\":" + literal(message) +
         ",\"origin\":\"quor://app\",\"windowId\":1,\"label\":\"main\"}\n";
}

// The completion call that answers window 1's main web view.
std::string delivered(const std::string& response) {
  // Escapes the response the same way the probe's line does, so whole lines can be compared for
  // equality.
  return "{\"call\":\"completeWebViewBridge\",\"args\":[1,\"main\"," + literal(response) + "]}";
}

// Runs the probe once over the input and returns its standard output split into lines; a nonzero
// exit status fails the test.
std::vector<std::string> runProbe(const std::string& input, const std::string& options) {
  static int counter = 0;
  // The process id keeps parallel test processes apart, and the counter keeps apart several runs
  // within one process.
  const fs::path dir =
      fs::temp_directory_path() / ("teskar-namespaces-probe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the shell reads it.
  std::ofstream(dir / "input.jsonl") << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  // The options stand unquoted so that the shell splits them into separate arguments, while the
  // paths are quoted. Standard error is dropped and cannot mix with the lines returned.
  const std::string command = "TESKAR_LOG_DIR='" + (dir / "logs").string() + "' '" + std::string(probe) +
                              "' runtime --clock 1700000000000000000 " + options + " < '" +
                              (dir / "input.jsonl").string() + "' 2>/dev/null";
  const ::teskar::probe::testing::ShellRun run_ = ::teskar::probe::testing::runShell(command);
  EXPECT_TRUE(run_.started);
  const std::string& out = run_.output;
  EXPECT_EQ(run_.status, 0);
  fs::remove_all(dir);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The answers delivered, in order, and the lines just before each.
struct ProbeOutput {
  std::vector<std::string> lines;

  std::vector<std::string> answers() const {
    std::vector<std::string> out;
    for (const auto& line : lines) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (line.rfind("{\"call\":\"completeWebViewBridge\"", 0) == 0) out.push_back(line);
    }
    return out;
  }
};

// Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// All eight requests share one process and build on each other: 7 and 8 need the panel made by 6,
// and 11 lists the window that 10 closed.
TEST(ProbeNamespaces, WindowCommandViewAndWebViewRequests) {
  const std::string input =
      "{\"kind\":\"app_start\"}\n" +
      request("4", "teskar.command.invoke", R"({"name":"file.save"})") +
      request("5", "teskar.view.create", R"({"label":"save","kind":"button","text":"Save"})") +
      request("6", "teskar.webview.create", R"({"label":"panel","url":"quor://app/p.html","width":300,"height":200})") +
      request("7", "teskar.webview.setZoom", R"({"label":"panel","zoom":5.01})") +
      request("8", "teskar.webview.setZoom", R"({"label":"panel","zoom":5})") +
      request("9", "teskar.window.focus", R"({"id":99})") +
      request("10", "teskar.window.close", R"({"label":"main"})") +
      request("11", "teskar.window.list", "null");
  std::string options = "--allowed-origin quor://app";
  // One rule for each distinct command: seven for eight requests, because setZoom is sent twice.
  for (const char* command : {"teskar.command.invoke", "teskar.view.create", "teskar.webview.create",
                              "teskar.webview.setZoom", "teskar.window.focus", "teskar.window.close",
                              "teskar.window.list"})
    options += std::string(" --builtin-rule ") + command;
  const ProbeOutput run{runProbe(input, options)};
  const auto answers = run.answers();
  // Stops the test here on a mismatch, since the indexes below would otherwise run past the end.
  ASSERT_EQ(answers.size(), 8u);

  EXPECT_EQ(answers[0], delivered(R"({"id":"4","ok":true,"result":{"name":"file.save","source":"bridge",)"
                                  R"("windowId":1,"viewLabel":"","trayItemId":0}})"));
  // Both fragments must stand on the same line. Their quotes carry no backslash, so this matches
  // an event printed as plain JSON and not one inside a delivered answer.
  bool command_event = false;
  for (const auto& line : run.lines) {
    command_event = command_event || (line.find("\"event\":\"command\",\"name\":\"file.save\"") != std::string::npos &&
                                      line.find("\"source\":\"bridge\"") != std::string::npos);
  }
  EXPECT_TRUE(command_event);

  // Every key ends in a quote and a colon: the envelope's three, then the
  // view object's 112 (no text of this view holds a colon).
  EXPECT_EQ(count(answers[1], "\\\":"), 3u + 112u) << answers[1];
  for (const char* part : {R"(\"parent\":null,)", R"(\"gpuBackend\":\"none\",)", R"(\"gpuStatus\":\"unavailable\",)",
                           R"(\"kind\":\"button\",)"})
    EXPECT_NE(answers[1].find(part), std::string::npos) << part;

  EXPECT_NE(answers[2].find(R"(\"label\":\"panel\")"), std::string::npos) << answers[2];
  // Together with the next request this pins the upper zoom limit: 5.01 is refused and 5 is
  // accepted.
  EXPECT_EQ(answers[3], delivered(R"({"id":"7","ok":false,"error":{"code":"invalid_request",)"
                                  R"("message":"WebView options are invalid"}})"));
  // The comma after the 5 rules out spellings such as 5.0.
  EXPECT_NE(answers[4].find(R"(\"zoom\":5,)"), std::string::npos) << answers[4];
  EXPECT_EQ(answers[5], delivered(R"({"id":"9","ok":false,"error":{"code":"invalid_request",)"
                                  R"("message":"Window was not found"}})"));
  EXPECT_NE(answers[6].find(R"(\"open\":false,\"focused\":false)"), std::string::npos) << answers[6];
  // A closed window stays in the list, still as its first entry, and is marked as not open.
  EXPECT_NE(answers[7].find(R"(\"result\":[{\"id\":1,\"label\":\"main\",)"), std::string::npos) << answers[7];
  EXPECT_NE(answers[7].find(R"(\"open\":false)"), std::string::npos) << answers[7];
}

}  // namespace
