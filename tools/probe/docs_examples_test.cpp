// The examples of the README and docs/ run as written: every "```sh" block
// followed by an "```output" block is run by bash from a folder laid out like
// a checkout with its build in "build/", and must print exactly the output
// block. Each example gets a fresh folder and HOME, without TESKAR_ variables,
// and runs there twice in a row: both runs must print the output block, and
// neither may leave anything in the checkout (an example works in a
// temporary folder of its own and removes it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/probe/probe_test_support.hpp"

namespace teskar::probe::testing {
namespace {

namespace fs = std::filesystem;

struct Example {
  int line = 0;  // of the command block's opening fence
  std::string script;
  std::string output;
};

struct ParsedDoc {
  std::vector<Example> examples;
  std::vector<std::string> faults;
};

bool isFence(const std::string& line) { return line.rfind("```", 0) == 0; }

// Reads the body of the block whose opening fence is lines[at]; `at` ends
// on the closing fence. False when the block never closes.
bool blockBody(const std::vector<std::string>& lines, std::size_t& at, std::string& body) {
  for (++at; at < lines.size(); ++at) {
    if (lines[at] == "```") return true;
    body += lines[at];
    body += '\n';
  }
  return false;
}

ParsedDoc parseDoc(const std::string& text) {
  ParsedDoc doc;
  const std::vector<std::string> lines = splitLines(text);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!isFence(lines[at])) continue;
    const std::string fence = lines[at];
    const int opened = static_cast<int>(at) + 1;
    std::string body;
    if (!blockBody(lines, at, body)) {
      doc.faults.push_back("line " + std::to_string(opened) + ": block never closes");
      return doc;
    }
    if (fence == "```output") {
      doc.faults.push_back("line " + std::to_string(opened) + ": output block without a command block before it");
      continue;
    }
    if (fence != "```sh") continue;
    std::size_t next = at + 1;
    while (next < lines.size() && lines[next].empty()) ++next;
    if (next >= lines.size() || lines[next] != "```output") continue;  // a command shown, not checked
    Example example{opened, body, {}};
    at = next;
    if (!blockBody(lines, at, example.output)) {
      doc.faults.push_back("line " + std::to_string(next + 1) + ": block never closes");
      return doc;
    }
    doc.examples.push_back(std::move(example));
  }
  return doc;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A folder that looks like a checkout: the source tree's entries linked in,
// and "build" linked to the build that holds the probe.
fs::path layOutCheckout(const fs::path& root, const fs::path& source, const fs::path& build) {
  const fs::path work = root / "checkout";
  fs::create_directories(work);
  fs::create_directories(root / "home");
  for (const auto& entry : fs::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    if (name == ".git" || name.rfind("build", 0) == 0) continue;
    fs::create_directory_symlink(entry.path(), work / name);
  }
  fs::create_directory_symlink(build, work / "build");
  return work;
}

struct ExampleRun {
  ShellRun run;
  std::string errors;
};

// The names at the top of a folder, sorted.
std::vector<std::string> entryNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ExampleRun runOnce(const fs::path& root, const fs::path& work) {
  const std::string command =
      "cd " + quoted(work) + " && env $(env | sed -n 's/^\\(TESKAR_[A-Za-z0-9_]*\\)=.*/-u \\1/p') HOME=" +
      quoted(root / "home") + " bash -eo pipefail " + quoted(root / "example.sh") + " 2>" +
      quoted(root / "errors.txt");
  ExampleRun result{runShell(command), {}};
  result.errors = readWholeFile(root / "errors.txt");
  return result;
}

// Two runs in the same checkout and HOME, and the checkout's entries before
// and after them.
struct ExampleRuns {
  ExampleRun first;
  ExampleRun second;
  std::vector<std::string> before;
  std::vector<std::string> after;
};

ExampleRuns runExample(const Example& example, const fs::path& source, const fs::path& build) {
  char pattern[] = "/tmp/docs-examples-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return {};
  const fs::path root(made);
  const fs::path work = layOutCheckout(root, source, build);
  std::ofstream(root / "example.sh") << example.script;
  ExampleRuns runs;
  runs.before = entryNames(work);
  runs.first = runOnce(root, work);
  runs.second = runOnce(root, work);
  runs.after = entryNames(work);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return runs;
}

class DocExamples : public ::testing::TestWithParam<const char*> {};

// The source tree: TESKAR_SOURCE_DIR, else the one the build was configured
// from, as its cache records it.
fs::path sourceTree(const fs::path& build) {
  if (const char* given = std::getenv("TESKAR_SOURCE_DIR"); given != nullptr && *given != '\0') return given;
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (const std::string& line : splitLines(readWholeFile(build / "CMakeCache.txt"))) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return {};
}

TEST_P(DocExamples, RunAsWritten) {
  const char* probe = std::getenv("TESKAR_PROBE");
  ASSERT_NE(probe, nullptr);
  // The probe is <build>/tools/probe/teskar-probe.
  const fs::path build = fs::absolute(probe).parent_path().parent_path().parent_path();
  const fs::path source = sourceTree(build);
  ASSERT_FALSE(source.empty()) << "no source tree: set TESKAR_SOURCE_DIR";
  const std::string text = readWholeFile(source / GetParam());
  ASSERT_FALSE(text.empty()) << GetParam() << " cannot be read";

  const ParsedDoc doc = parseDoc(text);
  for (const std::string& fault : doc.faults) ADD_FAILURE() << GetParam() << ": " << fault;
  ASSERT_FALSE(doc.examples.empty()) << GetParam() << " has no checked example";
  for (const Example& example : doc.examples) {
    SCOPED_TRACE(std::string(GetParam()) + ":" + std::to_string(example.line));
    if (example.script.find("node ") != std::string::npos && runShell("command -v node").status != 0) {
      std::cout << "skipped (no node on the PATH): " << GetParam() << ":" << example.line << "\n";
      continue;
    }
    const ExampleRuns runs = runExample(example, source, build);
    for (const ExampleRun* result : {&runs.first, &runs.second}) {
      SCOPED_TRACE(result == &runs.first ? "first run" : "second run");
      ASSERT_TRUE(result->run.started);
      EXPECT_EQ(result->run.status, 0) << result->errors;
      EXPECT_EQ(result->run.output, example.output) << "standard error:\n" << result->errors;
    }
    EXPECT_EQ(runs.after, runs.before) << "the example left files in the checkout";
  }
}

std::string docTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  for (const char* c = info.param; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(docs_examples, DocExamples,
                         ::testing::Values("README.md", "docs/automation.md", "docs/app.md", "docs/page-api.md",
                                           "docs/new-application.md", "docs/probe/app.md",
                                           "docs/probe/canvas.md", "docs/probe/host.md", "docs/probe/raster.md",
                                           "docs/probe/runtime.md", "docs/probe/surface.md", "docs/probe/text.md",
                                           "docs/probe/widgets.md"),
                         docTestName);

// The block reader itself, on a small document: which blocks pair up, and
// which layouts are faults rather than silently skipped.
TEST(DocExampleBlocks, PairsCommandAndOutputBlocks) {
  const ParsedDoc doc = parseDoc(
      "text\n```sh\necho a\n```\n\n```output\na\n```\n"
      "```sh\nscripts/run.sh\n```\nprose\n```output\nb\n```\n"
      "```json\n{}\n```\n```sh\nprintf 'x\\n\\n'\n```\n```output\nx\n\n```\n");
  ASSERT_EQ(doc.examples.size(), 2u);
  EXPECT_EQ(doc.examples[0].line, 2);
  EXPECT_EQ(doc.examples[0].script, "echo a\n");
  EXPECT_EQ(doc.examples[0].output, "a\n");
  EXPECT_EQ(doc.examples[1].output, "x\n\n");
  // The output block after prose belongs to no command.
  ASSERT_EQ(doc.faults.size(), 1u);
  EXPECT_NE(doc.faults[0].find("line 13"), std::string::npos) << doc.faults[0];
}

TEST(DocExampleBlocks, UnclosedBlockIsAFault) {
  EXPECT_EQ(parseDoc("```sh\necho a\n```\n```output\na\n").faults.size(), 1u);
  EXPECT_EQ(parseDoc("```sh\necho a\n").faults.size(), 1u);
}

}  // namespace
}  // namespace teskar::probe::testing
