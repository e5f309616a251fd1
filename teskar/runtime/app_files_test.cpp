#include "teskar/runtime/app_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

constexpr std::string_view kBoard = "app.teskar.board";
constexpr std::string_view kStatePath = "/Users/a/Library/Application Support/app.teskar.board/State/windows.zon";

std::vector<EnvironmentEntry> home(std::string_view folder) { return {{"HOME", folder}}; }

// Each application's files are its own: the folders are named after the
// bundle identifier given, and one that is no plain name gives none.
TEST(AppFiles, FoldersAreTheApplications) {
  const auto environment = home("/Users/a");
  const LogSettings log = chooseLogSettings(environment, kBoard);
  EXPECT_TRUE(log.file_logging);
  EXPECT_EQ(log.directory.view(), "/Users/a/Library/Logs/app.teskar.board");
  EXPECT_EQ(log.file_path.view(), "/Users/a/Library/Logs/app.teskar.board/teskar.jsonl");
  EXPECT_EQ(log.panic_path.view(), "/Users/a/Library/Logs/app.teskar.board/last-panic.txt");
  const WindowStatePaths state = resolveWindowStatePaths(environment, kBoard);
  EXPECT_TRUE(state.available);
  EXPECT_EQ(state.path.view(), kStatePath);
  EXPECT_EQ(chooseLogSettings(environment, "app.teskar.other").file_path.view(),
            "/Users/a/Library/Logs/app.teskar.other/teskar.jsonl");

  for (std::string_view bad : {"", "..", "app/board"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(chooseLogSettings(environment, bad).file_logging);
    EXPECT_FALSE(resolveWindowStatePaths(environment, bad).available);
  }
  // TESKAR_LOG_DIR names the log folder whatever the application.
  const std::vector<EnvironmentEntry> chosen = {{"HOME", "/Users/a"}, {"TESKAR_LOG_DIR", "/var/log/b"}};
  EXPECT_EQ(chooseLogSettings(chosen, kBoard).file_path.view(), "/var/log/b/teskar.jsonl");
}

WindowConfig mainWindow(bool restore_frame) {
  WindowConfig window;
  window.id = 1;
  (void)window.label.assign("main", Error::NoSpaceLeft);
  window.width = 800;
  window.height = 600;
  window.restore_frame = restore_frame;
  return window;
}

std::string record(std::string_view label, int x) {
  return ".{ .id = 1, .label = \"" + std::string(label) + "\", .title = \"T\", .open = true, .focused = true, .x = " +
         std::to_string(x) + ", .y = 20, .width = 640, .height = 480, .scale = 2, .maximized = false, "
         ".fullscreen = false },\n";
}

std::string file(const std::string& records) { return ".{\n  .windows = .{\n" + records + "  },\n}\n"; }

// The main window's place at start-up, from what "windows.zon" holds: the
// first record of its label, only for a window that restores its frame,
// and only what the start-up read (8,192 bytes) reaches. The size stays the
// configured one: the saved size is the frame's, title bar included.
TEST(AppFiles, SavedFrameOfTheMainWindow) {
  const std::string filler = record("other", 0);
  std::string far_records;
  while (far_records.size() < kWindowStateStartupBytes) far_records += filler;
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    bool restore_frame;
    bool available;
    float x, y, width, height;
  };
  const Case cases[] = {
      {"its record", file(record("other", 5) + record("main", 100)), true, true, 100, 20, 800, 600},
      {"the first of two", file(record("main", 100) + record("main", 300)), true, true, 100, 20, 800, 600},
      {"a field an older version wrote", file(".{ .saved = 3, .label = \"main\", .x = 7, .width = 500 },\n"), true,
       true, 7, 0, 800, 600},
      {"not restoring", file(record("main", 100)), false, true, 0, 0, 800, 600},
      {"no state folder", file(record("main", 100)), true, false, 0, 0, 800, 600},
      {"no file", std::nullopt, true, true, 0, 0, 800, 600},
      {"no record of the label", file(record("other", 100)), true, true, 0, 0, 800, 600},
      {"not the file's text", std::string("\x89PNG\r\n"), true, true, 0, 0, 800, 600},
      {"its record past what start-up reads", file(far_records + record("main", 100)), true, true, 0, 0, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::MemoryFileSystem fs;
    if (c.text) fs.putFile(kStatePath, *c.text);
    WindowStatePaths paths = resolveWindowStatePaths(home("/Users/a"), kBoard);
    paths.available = c.available;
    WindowConfig window = mainWindow(c.restore_frame);
    applySavedFrame(fs, paths, window);
    EXPECT_EQ(window.x, c.x);
    EXPECT_EQ(window.y, c.y);
    EXPECT_EQ(window.width, c.width);
    EXPECT_EQ(window.height, c.height);
  }
}

// A folder where the file should be is no file: the window keeps its frame.
TEST(AppFiles, SavedFrameFromAFolderInTheFilesPlace) {
  test::MemoryFileSystem fs;
  ASSERT_TRUE(fs.makePath(kStatePath, 0700));
  WindowConfig window = mainWindow(true);
  applySavedFrame(fs, resolveWindowStatePaths(home("/Users/a"), kBoard), window);
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 600);
}

}  // namespace
}  // namespace teskar
