// The examples of the README and docs/ run as written: every "```sh" block
// followed by an "```output" block is run by bash from a folder laid out like
// a checkout with its build in "build/", and must print exactly the output
// block. Each example gets a fresh folder and HOME, without TESKAR_ variables,
// and runs there twice in a row: both runs must print the output block, and
// neither may add, change or remove anything anywhere in the checkout (an
// example works in a temporary folder of its own and removes it). C++ an
// example builds is built with warnings as errors (CXXFLAGS holds -Werror
// when a build is configured). Node.js is required: an example that runs
// `node` fails without it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "teskar/base/hash.hpp"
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

// A folder that looks like a checkout: the source tree's entries linked in
// (not its git folder, build folders and tools' caches, which git ignores),
// and "build" linked to the build that holds the probe.
fs::path layOutCheckout(const fs::path& root, const fs::path& source, const fs::path& build) {
  const fs::path work = root / "checkout";
  fs::create_directories(work);
  fs::create_directories(root / "home");
  for (const auto& entry : fs::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    if (name == ".git" || name == ".cache" || name.rfind("build", 0) == 0) continue;
    fs::create_directory_symlink(entry.path(), work / name);
  }
  fs::create_directory_symlink(build, work / "build");
  return work;
}

// What one entry of the checkout is: a folder, a link and its target, or a
// file with its permissions and a hash of its bytes.
std::string entrySignature(const fs::path& path, const fs::file_status& status) {
  if (fs::is_symlink(status)) return "link " + fs::read_symlink(path).string();
  if (fs::is_directory(status)) return "folder";
  if (!fs::is_regular_file(status)) return "other";
  const std::string bytes = readWholeFile(path);
  return "file " + std::to_string(static_cast<unsigned>(status.permissions())) + " " +
         std::to_string(wyhash(bytes, 0));
}

// Every entry of the checkout as an example sees it, at any depth, by path:
// the entries of the folder itself, what its links lead to, and the entries
// of the source folders linked into it (not following their own links); the
// build is left out.
using Listing = std::map<std::string, std::string>;

Listing checkoutListing(const fs::path& work) {
  Listing listing;
  for (const auto& top : fs::directory_iterator(work)) {
    const std::string name = top.path().filename().string();
    if (name == "build") continue;
    // A top-level link stands for what it leads to: both count.
    const std::string link = top.is_symlink() ? "link " + fs::read_symlink(top.path()).string() + " to " : "";
    listing[name] = link + entrySignature(top.path(), top.status());
    if (!fs::is_directory(top.status())) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
      listing[name + "/" + entry.path().lexically_relative(top.path()).string()] =
          entrySignature(entry.path(), entry.symlink_status());
    }
  }
  return listing;
}

// "added", "removed" or "changed" and the path, for each entry that differs.
std::vector<std::string> listingChanges(const Listing& before, const Listing& after) {
  std::vector<std::string> changes;
  for (const auto& [path, signature] : before) {
    const auto found = after.find(path);
    if (found == after.end()) changes.push_back("removed " + path);
    else if (found->second != signature) changes.push_back("changed " + path);
  }
  for (const auto& [path, signature] : after) {
    if (!before.contains(path)) changes.push_back("added " + path);
  }
  return changes;
}

// Whether an executable file `program` is in one of the folders of a PATH
// value.
bool onPath(const std::string& program, const std::string& path_variable) {
  std::size_t from = 0;
  while (from <= path_variable.size()) {
    std::size_t to = path_variable.find(':', from);
    if (to == std::string::npos) to = path_variable.size();
    const fs::path folder = to > from ? fs::path(path_variable.substr(from, to - from)) : fs::path(".");
    if (access((folder / program).c_str(), X_OK) == 0 && !fs::is_directory(folder / program)) return true;
    from = to + 1;
  }
  return false;
}

struct ExampleRun {
  ShellRun run;
  std::string errors;
};

// Without node on the PATH an example runs with a stand-in `node` first on
// its PATH, which leaves this file behind when something runs it: whether
// an example needs node is what it runs, not how it is written.
constexpr std::string_view kNodeRan = "node-ran";

// The folder of the stand-in `node`, made in `root`.
fs::path makeNodeStandIn(const fs::path& root) {
  const fs::path folder = root / "no-node";
  fs::create_directories(folder);
  const fs::path program = folder / "node";
  std::ofstream(program) << "#!/bin/sh\n: > " << quoted(root / kNodeRan)
                         << "\necho 'node is not on the PATH' >&2\nexit 127\n";
  fs::permissions(program, fs::perms::owner_all);
  return folder;
}

ExampleRun runOnce(const fs::path& root, const fs::path& work, const std::optional<fs::path>& node_stand_in) {
  const std::string path = node_stand_in ? " PATH=" + quoted(*node_stand_in) + ":\"$PATH\"" : "";
  const std::string command =
      "cd " + quoted(work) + " && env $(env | sed -n 's/^\\(TESKAR_[A-Za-z0-9_]*\\)=.*/-u \\1/p') HOME=" +
      quoted(root / "home") + path + " CXXFLAGS=\"-Werror${CXXFLAGS:+ $CXXFLAGS}\" bash -eo pipefail " +
      quoted(root / "example.sh") + " 2>" +
      quoted(root / "errors.txt");
  ExampleRun result{runShell(command), {}};
  result.errors = readWholeFile(root / "errors.txt");
  return result;
}

// Two runs in the same checkout and HOME, what they changed in it, and
// whether they ran node when it was not on the PATH.
struct ExampleRuns {
  ExampleRun first;
  ExampleRun second;
  std::vector<std::string> changes;
  bool ran_missing_node = false;
};

ExampleRuns runExample(const Example& example, const fs::path& source, const fs::path& build, bool has_node) {
  char pattern[] = "/tmp/docs-examples-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return {};
  const fs::path root(made);
  const fs::path work = layOutCheckout(root, source, build);
  std::ofstream(root / "example.sh") << example.script;
  const std::optional<fs::path> node_stand_in = has_node ? std::nullopt : std::optional(makeNodeStandIn(root));
  ExampleRuns runs;
  const Listing before = checkoutListing(work);
  runs.first = runOnce(root, work, node_stand_in);
  runs.second = runOnce(root, work, node_stand_in);
  runs.changes = listingChanges(before, checkoutListing(work));
  runs.ran_missing_node = fs::exists(root / kNodeRan);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return runs;
}

// Runs the checked examples of one document (`name`, its `text`) in
// checkouts of `source` with `build`; every fault is a test failure. An
// example that runs node needs it on the PATH given.
void checkExamples(const std::string& name, const std::string& text, const fs::path& source, const fs::path& build,
                   const std::string& path_variable) {
  const ParsedDoc doc = parseDoc(text);
  for (const std::string& fault : doc.faults) ADD_FAILURE() << name << ": " << fault;
  if (doc.examples.empty()) ADD_FAILURE() << name << " has no checked example";
  const bool has_node = onPath("node", path_variable);
  for (const Example& example : doc.examples) {
    SCOPED_TRACE(name + ":" + std::to_string(example.line));
    const ExampleRuns runs = runExample(example, source, build, has_node);
    if (runs.ran_missing_node) {
      ADD_FAILURE() << "node is not on the PATH: the page examples need Node.js";
      continue;
    }
    for (const ExampleRun* result : {&runs.first, &runs.second}) {
      SCOPED_TRACE(result == &runs.first ? "first run" : "second run");
      EXPECT_TRUE(result->run.started);
      EXPECT_EQ(result->run.status, 0) << result->errors;
      EXPECT_EQ(result->run.output, example.output) << "standard error:\n" << result->errors;
    }
    for (const std::string& change : runs.changes) ADD_FAILURE() << "the example left the checkout changed: " << change;
  }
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

// The PATH the examples run with.
std::string pathVariable() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "";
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
  checkExamples(GetParam(), text, source, build, pathVariable());
}

std::string docTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  for (const char* c = info.param; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(docs_examples, DocExamples,
                         ::testing::Values("README.md", "docs/automation.md", "docs/app.md", "docs/page-api.md",
                                           "docs/new-application.md", "docs/details.md", "docs/probe/app.md",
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

// The checks themselves, on a small source tree of their own: an example
// that needs node fails without it, and one that leaves the checkout changed
// fails however deep the change.
class DocExampleChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/docs-checks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "build");
    fs::create_directories(root_ / "no-node");
    makeSource();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The source tree as it starts.
  void makeSource() {
    fs::remove_all(root_ / "source");
    fs::create_directories(root_ / "source/docs/deep");
    std::ofstream(root_ / "source/README.md") << "read me\n";
    std::ofstream(root_ / "source/docs/guide.md") << "a guide\n";
    std::ofstream(root_ / "source/docs/deep/notes.txt") << "notes\n";
  }

  // The document holding one example: `script`, and an empty output.
  void check(const std::string& script, const std::string& path_variable) {
    checkExamples("doc.md", "```sh\n" + script + "\n```\n\n```output\n```\n", root_ / "source", root_ / "build",
                  path_variable);
  }

  fs::path root_;
};

// Whether an example needs node is what it runs, however it names it.
TEST_F(DocExampleChecks, AnExampleThatRunsNodeFailsWithoutIt) {
  const std::string no_node = (root_ / "no-node").string();
  const char* runs_node[] = {
      "node -e ''",
      "node\t-e ''",
      "program=node; \"$program\" -e ''",
      "echo 'process.exit(0)' | node",
  };
  for (const char* script : runs_node) {
    SCOPED_TRACE(script);
    EXPECT_NONFATAL_FAILURE(check(script, no_node), "node is not on the PATH");
  }
  // With node on the PATH such an example passes.
  check(runs_node[2], pathVariable());
  // Naming node without running it needs none.
  check("echo 'node is not needed here' > /dev/null", no_node);
}

TEST_F(DocExampleChecks, AnExampleThatChangesTheCheckoutFails) {
  const struct {
    const char* script;
    const char* change;
  } cases[] = {
      {"touch docs/left-behind.txt", "added docs/left-behind.txt"},
      {"touch docs/deep/left-behind.txt", "added docs/deep/left-behind.txt"},
      {"mkdir -p docs/deep/folder", "added docs/deep/folder"},
      {"touch left-behind.txt", "added left-behind.txt"},
      {"echo more >> docs/deep/notes.txt", "changed docs/deep/notes.txt"},
      {"chmod +x README.md", "changed README.md"},
      {"echo more >> README.md", "changed README.md"},
      {"rm -f docs/guide.md", "removed docs/guide.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_NONFATAL_FAILURE(check(c.script, pathVariable()), c.change);
    makeSource();
  }
  // Work in a folder of its own leaves nothing behind.
  check("work=$(mktemp -d); trap 'rm -rf \"$work\"' EXIT; touch \"$work/file\"", pathVariable());
}

// C++ an example builds is built with warnings as errors, and what the build
// printed on its standard error is shown with the failure.
TEST_F(DocExampleChecks, AWarningInAnExamplesCppFailsIt) {
  const auto project = [](const std::string& body) {
    return "work=$(mktemp -d); trap 'rm -rf \"$work\"' EXIT\n"
           "printf '%s\\n' 'cmake_minimum_required(VERSION 3.25)' 'project(Warned LANGUAGES CXX)' "
           "'add_compile_options(-Wall -Wextra)' 'add_library(warned STATIC warned.cpp)' > \"$work/CMakeLists.txt\"\n"
           "printf '%s\\n' '" + body + "' > \"$work/warned.cpp\"\n"
           "cmake -S \"$work\" -B \"$work/build\" -G Ninja >&2\n"
           "ninja -C \"$work/build\" >&2";
  };
  // Each of the two runs fails; the failures show the compiler's words.
  ::testing::TestPartResultArray failures;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    check(project("struct Board { int* runtime = nullptr; int items; }; "
                  "int f(int x) { Board board{.runtime = &x}; return *board.runtime; }"),
          pathVariable());
  }
  ASSERT_EQ(failures.size(), 2);
  for (int i = 0; i < failures.size(); ++i) {
    EXPECT_NE(std::string(failures.GetTestPartResult(i).message()).find("missing initializer"), std::string::npos)
        << failures.GetTestPartResult(i).message();
  }
  check(project("struct Board { int* runtime = nullptr; int items{}; }; "
                "int f(int x) { Board board{.runtime = &x}; return *board.runtime; }"),
        pathVariable());
}

}  // namespace
}  // namespace teskar::probe::testing
