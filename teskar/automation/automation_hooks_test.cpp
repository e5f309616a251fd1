#include "teskar/automation/automation_hooks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTexts[] = {"snapshot.txt", "accessibility.txt", "windows.txt"};

TEST(AutomationHooks, InstallsTheCommandStepPublicationAndFingerprint) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  EXPECT_EQ(runtime.hooks.session_fingerprint, nullptr);
  installAutomationHooks(runtime);
  EXPECT_EQ(runtime.hooks.automation_commands, &runAutomationCommandStep);
  EXPECT_EQ(runtime.hooks.automation_outputs, &publishAutomationTextFiles);
  EXPECT_EQ(runtime.hooks.session_fingerprint, &sessionStateFingerprint);
  // The fingerprint takes the snapshot storage on first use; it goes with the block.
  EXPECT_NE(runtime.hooks.session_fingerprint(runtime), 0u);
  EXPECT_NE(runtime.automation_snapshot_pages, nullptr);
  destroyRuntime(*created);
}

// Automation on over the disk, with the main window renamed before each
// publication so that every publication's texts differ from the one before.
class DiskPublication : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = fs::temp_directory_path() / ("teskar-publication-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    ASSERT_TRUE(setAutomationServer(h.runtime().automation, 1'000'000'000, posixFileSystem(), directory.string(),
                                    "Untitled"));
    h.runtime().automation_enabled = true;
    installAutomationHooks(h.runtime());
    h.addWindow(1, "main");
  }
  void TearDown() override { fs::remove_all(directory); }

  Status publish(std::uint64_t n) {
    (void)h.runtime().windows[0].title.assign("title " + std::to_string(n), Error::NoSpaceLeft);
    h.runtime().frame_needed = true;
    return h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested));
  }

  std::vector<std::string> failures() {
    std::vector<std::string> out;
    for (const auto* record : h.log().named("automation.publish_failed")) {
      out.push_back(record->text("file") + " " + record->message.value_or(""));
    }
    return out;
  }

  std::string read(const char* name) const { return testing::readDiskFile((directory / name).string()); }

  testing::RuntimeHarness h;
  fs::path directory;
};

// A folder in a text's place fails that text alone; a symbolic link is
// replaced by the file while what it pointed at stays as it was.
TEST_F(DiskPublication, FoldersFailAndLinksAreReplacedWithoutTouchingTheirTargets) {
  fs::create_directory(directory / "snapshot.txt");
  const fs::path target = directory / "elsewhere";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, directory / "windows.txt");
  ASSERT_TRUE(publish(1));
  EXPECT_EQ(failures(), std::vector<std::string>{"snapshot.txt IsADirectory"});
  EXPECT_TRUE(fs::is_directory(directory / "snapshot.txt"));
  EXPECT_EQ(testing::readDiskFile(target.string()), "keep me");
  EXPECT_FALSE(fs::is_symlink(directory / "windows.txt"));
  EXPECT_EQ(read("windows.txt"), "window @w1 \"title 1\" focused=false\n");
  EXPECT_EQ(testing::diskModeOf((directory / "windows.txt").string()), 0600u);

  fs::remove(directory / "snapshot.txt");
  ASSERT_TRUE(publish(2));
  EXPECT_EQ(failures().size(), 1u);
  for (const char* name : kTexts) EXPECT_NE(read(name).find("title 2"), std::string::npos) << name;
}

// Each text is replaced in one rename: a reader polling the files while the
// runtime publishes sees one whole published text or another, never an
// empty or partial one.
TEST_F(DiskPublication, AReaderNeverSeesAPartialText) {
  constexpr std::uint64_t kPublications = 1000;
  ASSERT_TRUE(publish(0));
  std::set<std::string> published[3];
  for (int i = 0; i < 3; ++i) published[i].insert(read(kTexts[i]));

  std::atomic<bool> done{false};
  std::set<std::string> seen[3];  // every distinct text read
  std::uint64_t reads = 0;
  std::thread reader([&] {
    while (!done.load(std::memory_order_acquire)) {
      for (int i = 0; i < 3; ++i) seen[i].insert(read(kTexts[i]));
      ++reads;
    }
  });
  for (std::uint64_t n = 1; n <= kPublications; ++n) {
    ASSERT_TRUE(publish(n));
    for (int i = 0; i < 3; ++i) published[i].insert(read(kTexts[i]));
  }
  done.store(true, std::memory_order_release);
  reader.join();

  EXPECT_TRUE(failures().empty());
  EXPECT_GT(reads, 0u);
  for (int i = 0; i < 3; ++i) {
    std::size_t unknown = 0;
    for (const std::string& text : seen[i]) unknown += published[i].count(text) == 0 ? 1 : 0;
    EXPECT_EQ(unknown, 0u) << kTexts[i] << ": " << seen[i].size() << " distinct texts in " << reads << " rounds";
  }
}

}  // namespace
}  // namespace teskar
