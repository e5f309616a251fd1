/*
 * Runs the probe binary as a child process, feeds it JSON lines on standard input and checks what
 * it prints. The path of the binary comes from the environment variable TESKAR_PROBE. Expected
 * lines are compared whole, so the order of members within a line matters, but the order of the
 * lines is not checked. Each run starts a new process, so desktop state carries over between the
 * lines of one input and not between tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/probe/probe_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using ::teskar::probe::testing::runShell;
using ::teskar::probe::testing::splitLines;

// Runs `teskar-probe host` on `input`; standard output and standard error together.
std::string runHostProbe(const std::string& input) {
  // The process id keeps test processes running at the same time from sharing a file. Runs within
  // one process reuse the name, which works because each removes its file before the next begins.
  const fs::path in = fs::temp_directory_path() / ("teskar-services-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The temporary stream is closed at the end of this statement, so the input is complete on disk
  // before the shell opens it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  // EXPECT_NE does not stop the function, so a missing variable is replaced by an empty string
  // here; building a std::string from a null pointer would be undefined.
  auto run = runShell("'" + std::string(probe ? probe : "") + "' host < '" + in.string() + "' 2>&1");
  fs::remove(in);
  // Holds for inputs with an unknown function or happening too: the probe reports those as lines
  // and still exits with 0.
  EXPECT_EQ(run.status, 0);
  return run.output;
}

bool hasLine(const std::string& output, const std::string& line) {
  for (const std::string& l : splitLines(output)) {
    if (l == line) return true;
  }
  return false;
}

TEST(ServicesProbe, CallsPrintAnswersAndBuffers) {
  // Each script stands just before the dialog that uses it up. The first write stores 100 bytes,
  // more than the 64 the next read offers, so that read is expected to answer 100 with an empty
  // buffer.
  const std::string out = runHostProbe(
      R"({"at_ms":0,"do":"call","fn":"clipboard_write","text":"x","repeat":100}
{"at_ms":0,"do":"call","fn":"clipboard_read","capacity":64}
{"at_ms":1,"do":"pasteboard","type":"rtf","text_base64":"e1xydGYxfQA="}
{"at_ms":1,"do":"call","fn":"clipboard_read_data","mime":"Text/RTF"}
{"at_ms":2,"do":"panel_script","response":"ok","paths":["/a","/bc"]}
{"at_ms":2,"do":"call","fn":"show_open_dialog","capacity":4,"extensions":"png; jpg;;txt","multiple":true}
{"at_ms":3,"do":"panel_script","paths":["/home/u/report.pdf"]}
{"at_ms":3,"do":"call","fn":"show_save_dialog","capacity":8,"name":"report.pdf"}
{"at_ms":4,"do":"alert_script","button":3}
{"at_ms":4,"do":"call","fn":"show_message_dialog","title":"T","message":"M","primary":"A","secondary":"B","tertiary":"C"}
{"at_ms":5,"do":"call","fn":"open_external_url","url":"mailto:a@b.test"}
{"at_ms":5,"do":"call","fn":"show_notification","title":"Only"}
{"at_ms":5,"do":"call","fn":"add_recent_document","path":"/d/a.txt"}
{"at_ms":5,"do":"call","fn":"no_such_function"}
{"at_ms":6,"do":"panel_script","paths":["/a"]}
{"at_ms":6,"do":"call","fn":"show_open_dialog","null_buffer":true}
{"at_ms":6,"do":"call","fn":"show_save_dialog","null_buffer":true}
)");
  // The alert script ties two of these lines together: button 3 gives response 1002 in the
  // observation, while the call itself answers 2.
  const std::vector<std::string> expected = {
      R"({"at_ms":0,"call":"clipboard_read","answer":100,"buffer":""})",
      R"({"at_ms":1,"call":"clipboard_read_data","answer":8,"buffer_base64":"e1xydGYxfQA="})",
      R"({"at_ms":2,"call":"show_open_dialog","count":1,"length":5,"buffer":"/a"})",
      R"({"at_ms":3,"call":"show_save_dialog","answer":9,"buffer":""})",
      R"({"at_ms":4,"call":"show_message_dialog","answer":2})",
      R"({"error":"call: unknown function"})",
      // A null buffer (capacity 4096) asks nothing and answers 0.
      R"({"at_ms":6,"call":"show_open_dialog","count":0,"length":0,"buffer":""})",
      R"({"at_ms":6,"call":"show_save_dialog","answer":0,"buffer":""})",
      R"({"observe":"opened_url","url":"mailto:a@b.test"})",
      R"({"observe":"pasteboard","type":"public.rtf","base64":"e1xydGYxfQA="})",
      R"({"observe":"panel","kind":"open","title":"","directory":null,"types":["public.png","public.jpeg","public.plain-text"],"files":true,"directories":false,"multiple":true,"response":1})",
      R"({"observe":"panel","kind":"save","title":"","directory":null,"types":[],"name":"report.pdf","response":1})",
      R"({"observe":"panel","kind":"alert","style":1,"message":"M","informative":null,"window_title":"T","buttons":["A","B","C"],"response":1002})",
      R"({"observe":"notification","title":"Only","subtitle":null,"informative_text":null})",
      R"({"observe":"recent_document","url":"file:///d/a.txt"})",
  };
  // A failure prints the missing line and then the whole output, so the actual wording can be
  // compared.
  for (const std::string& line : expected) EXPECT_TRUE(hasLine(out, line)) << line << "\n" << out;
}

TEST(ServicesProbe, SecretsNeverReachTheOutput) {
  // All the secrets share the prefix "hunter2", so one search below covers the stored one, the one
  // whose update is made to fail, and the one on a line the probe does not know.
  const std::string out = runHostProbe(
      R"({"at_ms":0,"do":"call","fn":"set_credential","service":"svc","account":"ann","secret":"hunter2-very-secret"}
{"at_ms":0,"do":"call","fn":"get_credential","service":"svc","account":"ann","capacity":64}
{"at_ms":0,"do":"call","fn":"get_credential","service":"svc","account":"ann","capacity":4}
{"at_ms":1,"do":"keychain_status","call":"update","status":-25293}
{"at_ms":1,"do":"call","fn":"set_credential","service":"svc","account":"ann","secret":"hunter2-other"}
{"at_ms":1,"do":"no_such_happening","secret":"hunter2-echo"}
)");
  // The output includes standard error, so a secret repeated in an error message would fail here
  // as well.
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  // FNV-1a 64 of "hunter2-very-secret", then of nothing (the buffer was too small).
  EXPECT_TRUE(hasLine(out, R"({"at_ms":0,"call":"get_credential","answer":19,"hash":"2a029a6781492f6d"})")) << out;
  EXPECT_TRUE(hasLine(out, R"({"at_ms":0,"call":"get_credential","answer":19,"hash":"cbf29ce484222325"})")) << out;
  // The injected status makes the second set_credential fail.
  EXPECT_TRUE(hasLine(out, R"({"at_ms":1,"call":"set_credential","answer":false})")) << out;
  // The length is still 19, that of the first secret; "hunter2-other" has 13 bytes, so the failed
  // update left the item unchanged.
  EXPECT_TRUE(hasLine(out, R"({"observe":"keychain","service":"svc","account":"ann","secret_bytes":19})")) << out;
  // The error names the happening but does not repeat the rest of its line, which holds a secret.
  EXPECT_TRUE(hasLine(out, R"({"error":"unknown happening","do":"no_such_happening"})")) << out;
}

}  // namespace
