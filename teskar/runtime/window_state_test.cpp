#include "teskar/runtime/window_state.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "teskar/runtime/runtime.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

constexpr std::string_view kDir = "/home/u/Library/Application Support/app/State";
constexpr std::string_view kPath = "/home/u/Library/Application Support/app/State/windows.zon";
constexpr std::string_view kLockPath = "/home/u/Library/Application Support/app/State/windows.zon.lock";

// The records of a file's text in order, each as "label x width" (whole
// numbers).
std::vector<std::string> recordsOf(std::string_view text) {
  WindowStateFileRecords list;
  readWindowStates(text, list);
  std::vector<std::string> out;
  for (const WindowStateRecord& record : list.span()) {
    out.push_back(std::string(record.label) + " " + std::to_string(static_cast<int>(record.x)) + " " +
                  std::to_string(static_cast<int>(record.width)));
  }
  return out;
}

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.file_system = &fs_;
    (void)settings_.directory.assign(kDir, Error::NoSpaceLeft);
    (void)settings_.path.assign(kPath, Error::NoSpaceLeft);
    settings_.enabled = true;
  }

  static WindowStateRecord state(std::uint64_t id, std::string_view label, float x, float width) {
    return {id, label, "Orvalis Duvuduz", x, 0, width, 860, 2, true, true, false, false};
  }

  test::MemoryFileSystem fs_;
  WindowStateSettings settings_;
};

// A record's line as the file holds it, written out here field by field.
std::string lineOf(std::uint64_t id, std::string_view label, std::string_view title, std::string_view open_focused,
                   std::string_view x, std::string_view y, std::string_view width, std::string_view height,
                   std::string_view scale, std::string_view maximized_fullscreen) {
  return "    .{ .id = " + std::to_string(id) + ", .label = \"" + std::string(label) + "\", .title = \"" +
         std::string(title) + "\", " + std::string(open_focused) + ", .x = " + std::string(x) +
         ", .y = " + std::string(y) + ", .width = " + std::string(width) + ", .height = " + std::string(height) +
         ", .scale = " + std::string(scale) + ", " + std::string(maximized_fullscreen) + " },\n";
}

std::string fileOf(const std::vector<std::string>& lines) {
  std::string text = ".{\n  .windows = .{\n";
  for (const std::string& line : lines) text += line;
  return text + "  },\n}\n";
}

// "main" then "inspector" reporting once give two lines, "main" first; a
// third report of "main" rewrites its line in place, "inspector" unchanged.
TEST_F(WindowStateFile, RecordsAreMergedByLabelInTheirFirstOrder) {
  constexpr std::string_view kOpenFocused = ".open = true, .focused = true";
  constexpr std::string_view kNeither = ".maximized = false, .fullscreen = false";
  const std::string inspector = lineOf(2, "inspector", "Insp", ".open = true, .focused = false", "-8", "0.5", "400",
                                       "300", "1", ".maximized = true, .fullscreen = false");
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  ASSERT_TRUE(saveWindowState(settings_, {2, "inspector", "Insp", -8, 0.5f, 400, 300, 1, true, false, true, false}));
  EXPECT_EQ(fs_.contents(kPath),
            ".{\n"
            "  .windows = .{\n"
            "    .{ .id = 1, .label = \"main\", .title = \"Orvalis Duvuduz\", .open = true, .focused = true, "
            ".x = 0, .y = 0, .width = 1360, .height = 860, .scale = 2, .maximized = false, .fullscreen = false },\n"
            "    .{ .id = 2, .label = \"inspector\", .title = \"Insp\", .open = true, .focused = false, "
            ".x = -8, .y = 0.5, .width = 400, .height = 300, .scale = 1, .maximized = true, .fullscreen = false },\n"
            "  },\n"
            "}\n");
  EXPECT_EQ(fs_.contents(kPath),
            fileOf({lineOf(1, "main", "Orvalis Duvuduz", kOpenFocused, "0", "0", "1360", "860", "2", kNeither),
                    inspector}));

  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 100, 1200)));
  EXPECT_EQ(fs_.contents(kPath),
            fileOf({lineOf(1, "main", "Orvalis Duvuduz", kOpenFocused, "100", "0", "1200", "860", "2", kNeither),
                    inspector}));
  EXPECT_EQ(fs_.namesIn(kDir), (std::vector<std::string>{"windows.zon", "windows.zon.lock"}));
  EXPECT_EQ(fs_.mode(kLockPath), kPrivateFileMode);
  EXPECT_EQ(fs_.mode(kPath), kPrivateFileMode);
  EXPECT_EQ(fs_.mode(kDir), kPrivateDirectoryMode);
  EXPECT_EQ(fs_.openCount(), 0u);
}

TEST_F(WindowStateFile, SameIdUnderANewLabelReplacesTheRecord) {
  ASSERT_TRUE(saveWindowState(settings_, state(3, "old", 0, 100)));
  ASSERT_TRUE(saveWindowState(settings_, state(3, "new", 0, 200)));
  const std::string text = fs_.contents(kPath);
  WindowStateFileRecords list;
  readWindowStates(text, list);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.records[0].label, "new");
  EXPECT_EQ(list.records[0].width, 200);
}

// Window ids are numbered afresh in every process: a window of another copy
// of the program, or of an earlier run, with the id of one of this run's
// keeps its record; only a window this run saved under another label has
// its record replaced.
TEST_F(WindowStateFile, TheSameIdInAnotherCopyOrRunIsAnotherWindow) {
  fs_.putFile(kPath, ".{ .windows = .{ .{ .id = 2, .label = \"from an earlier run\", .x = 1 }, } }");
  WindowStateSettings other = settings_;
  ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector", 10, 400)));
  ASSERT_TRUE(saveWindowState(other, state(2, "palette", 20, 300)));
  ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector", 11, 400)));
  EXPECT_EQ(recordsOf(fs_.contents(kPath)),
            (std::vector<std::string>{"from an earlier run 1 720", "inspector 11 400", "palette 20 300"}));
  ASSERT_TRUE(saveWindowState(other, state(2, "palette renamed", 21, 300)));
  EXPECT_EQ(recordsOf(fs_.contents(kPath)),
            (std::vector<std::string>{"from an earlier run 1 720", "inspector 11 400", "palette renamed 21 300"}));
}

// The labels of a file's records in order.
std::vector<std::string> labelsOf(std::string_view text) {
  WindowStateFileRecords list;
  readWindowStates(text, list);
  std::vector<std::string> out;
  for (const WindowStateRecord& record : list.span()) out.emplace_back(record.label);
  return out;
}

// A file of 16 records labelled o0 .. o15, each ending in `tail` (the
// save number the version before this one wrote, or nothing).
std::string sixteenOthers(const std::string& tail = "") {
  std::string text = ".{\n  .windows = .{\n";
  for (std::size_t i = 0; i < 16; ++i) {
    text += "    .{ .id = " + std::to_string(i + 1) + ", .label = \"o" + std::to_string(i) + "\", .x = 1" + tail + " },\n";
  }
  return text + "  },\n}\n";
}

std::vector<std::string> others(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("o" + std::to_string(i));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A window that no record matches in a full file: the first record this
// run has not saved gives way, and the new record goes at the end. When
// this run saved all 16, the first of them gives way.
TEST_F(WindowStateFile, ANewLabelInAFullFileTakesThePlaceOfTheFirstRecordThisRunDidNotSave) {
  struct Case {
    const char* name;
    std::vector<std::string> saves;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"one new", {"main"}, others(1, 16) + std::vector<std::string>{"main"}},
      {"two new", {"main", "doc"}, others(2, 16) + std::vector<std::string>{"main", "doc"}},
      {"an earlier record saved again", {"o0", "main"},
       std::vector<std::string>{"o0"} + others(2, 16) + std::vector<std::string>{"main"}},
      {"the first record this run saved stays", {"o0", "o1", "main", "doc"},
       std::vector<std::string>{"o0", "o1"} + others(4, 16) + std::vector<std::string>{"main", "doc"}},
      {"all 16 saved by this run", others(0, 16) + std::vector<std::string>{"main"},
       others(1, 16) + std::vector<std::string>{"main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem fs;
    WindowStateSettings settings = settings_;
    settings.file_system = &fs;
    fs.putFile(kPath, sixteenOthers());
    for (const std::string& label : c.saves) ASSERT_TRUE(saveWindowState(settings, state(0, label, 7, 300)));
    EXPECT_EQ(labelsOf(fs.contents(kPath)), c.expected);
  }
}

// A file the version before this one wrote, each record ending in its save
// number (one at the top of the range among them), reads as the same
// records; the next save writes them without the numbers, and room is made
// as for any other file.
TEST_F(WindowStateFile, AFileWithSaveNumbersIsReadAndWrittenWithoutThem) {
  fs_.putFile(kPath,
              ".{\n  .windows = .{\n"
              "    .{ .id = 1, .label = \"a\", .title = \".saved = 9\", .open = true, .focused = false, .x = 1, "
              ".y = 2, .width = 300, .height = 200, .scale = 1, .maximized = false, .fullscreen = false, "
              ".saved = 18446744073709551615 },\n"
              "    .{ .id = 2, .label = \"b\", .title = \"\", .open = false, .focused = true, .x = -3, "
              ".y = 0.5, .width = 720, .height = 480, .scale = 2, .maximized = true, .fullscreen = true, "
              ".saved = 4 },\n"
              "  },\n}\n");
  EXPECT_EQ(recordsOf(fs_.contents(kPath)), (std::vector<std::string>{"a 1 300", "b -3 720"}));
  ASSERT_TRUE(saveWindowState(settings_, state(3, "main", 0, 1360)));
  EXPECT_EQ(fs_.contents(kPath),
            fileOf({lineOf(1, "a", ".saved = 9", ".open = true, .focused = false", "1", "2", "300", "200", "1",
                           ".maximized = false, .fullscreen = false"),
                    lineOf(2, "b", "", ".open = false, .focused = true", "-3", "0.5", "720", "480", "2",
                           ".maximized = true, .fullscreen = true"),
                    lineOf(3, "main", "Orvalis Duvuduz", ".open = true, .focused = true", "0", "0", "1360", "860",
                           "2", ".maximized = false, .fullscreen = false")}));

  test::MemoryFileSystem fs;
  settings_.file_system = &fs;
  fs.putFile(kPath, sixteenOthers(", .saved = 7"));
  ASSERT_TRUE(saveWindowState(settings_, state(0, "main", 7, 300)));
  EXPECT_EQ(labelsOf(fs.contents(kPath)), others(1, 16) + std::vector<std::string>{"main"});
  EXPECT_EQ(fs.contents(kPath).find(".saved"), std::string::npos);
}

// Seventeen runs, each moving a window of a new label, then the main
// window, then the new window again: the main window and the windows of the
// last fifteen runs stay, each at its last position, in the file's exact
// text. In the last run the new window takes the main window's place (this
// run has not saved it yet), and the main window's save puts it back, last.
TEST_F(WindowStateFile, SeventeenRunsKeepTheMainWindowAndTheLastFifteenRunsWindows) {
  const auto line = [](std::uint64_t id, const std::string& label, int x) {
    return lineOf(id, label, "Orvalis Duvuduz", ".open = true, .focused = true", std::to_string(x), "0",
                  id == 1 ? "1360" : "400", "860", "2", ".maximized = false, .fullscreen = false");
  };
  for (int run = 0; run < 17; ++run) {
    WindowStateSettings settings = settings_;  // a new process
    const std::string doc = "doc" + std::to_string(run);
    ASSERT_TRUE(saveWindowState(settings, state(2, doc, 10, 400)));
    ASSERT_TRUE(saveWindowState(settings, state(1, "main", run, 1360)));
    ASSERT_TRUE(saveWindowState(settings, state(2, doc, 100 + run, 400)));
  }
  std::vector<std::string> lines;
  for (int run = 2; run < 15; ++run) lines.push_back(line(2, "doc" + std::to_string(run), 100 + run));
  lines.push_back(line(2, "doc15", 115));
  lines.push_back(line(2, "doc16", 116));
  lines.push_back(line(1, "main", 16));
  EXPECT_EQ(fs_.contents(kPath), fileOf(lines));
}

// Two copies of the program, run 40 times each in turns, each run opening a
// window of a new label and moving it twice: every save lands, and the
// windows of both copies' current runs are in the file after each save.
TEST_F(WindowStateFile, TwoCopiesRunningEachWithANewWindowKeepEveryStillSavingWindow) {
  WindowStateSettings runs[2];
  std::string current[2];
  for (int run = 0; run < 40; ++run) {
    for (int copy = 0; copy < 2; ++copy) {
      runs[copy] = settings_;
      current[copy] = "copy" + std::to_string(copy) + " doc" + std::to_string(run);
      for (int move = 0; move < 2; ++move) {
        ASSERT_TRUE(saveWindowState(runs[copy], state(2, current[copy], static_cast<float>(move), 400)));
        const std::string text = fs_.contents(kPath);
        EXPECT_EQ(findWindowState(text, current[copy])->x, move) << run;
        if (run > 0 || copy > 0) {
          EXPECT_TRUE(findWindowState(text, current[1 - copy])) << run;
        }
        EXPECT_EQ(recordsOf(text).size(), std::min<std::size_t>(2 * run + copy + 1, 16));
      }
    }
  }
  // One copy keeps moving its main window while the other opens one new
  // window after another in one run: each save of either lands; once the
  // other's run has saved 16 windows, the main window's record gives way to
  // them and comes back with the next move.
  test::MemoryFileSystem fs;
  WindowStateSettings first = settings_;
  first.file_system = &fs;
  WindowStateSettings other = first;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(saveWindowState(first, state(1, "main", static_cast<float>(i), 1360)));
    EXPECT_EQ(findWindowState(fs.contents(kPath), "main")->x, static_cast<float>(i));
    ASSERT_TRUE(saveWindowState(other, state(static_cast<std::uint64_t>(2 + i), "doc" + std::to_string(i), 5, 400)));
    EXPECT_TRUE(findWindowState(fs.contents(kPath), "doc" + std::to_string(i))) << i;
    EXPECT_EQ(findWindowState(fs.contents(kPath), "main").has_value(), i < 15) << i;
  }
}

// More windows held back than a file holds: when the save goes through, the
// newest 16 are written, the one held longest ago giving way.
TEST_F(WindowStateFile, MoreThanSixteenWindowsHeldBackWriteTheNewestSixteen) {
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  const FileHandle other = fs_.open(kLockPath, OpenMode::append, kPrivateFileMode).value();
  ASSERT_TRUE(fs_.tryLock(other).value());
  for (int i = 0; i < 18; ++i) {
    EXPECT_FALSE(saveWindowState(settings_, state(0, "held" + std::to_string(i), static_cast<float>(i), 300)));
  }
  // Saved again while held back: held anew, as the newest, so the next new
  // one takes held3's place.
  EXPECT_FALSE(saveWindowState(settings_, state(0, "held2", 99, 300)));
  EXPECT_FALSE(saveWindowState(settings_, state(0, "held18", 0, 300)));
  fs_.close(other);
  ASSERT_TRUE(saveWindowState(settings_, state(0, "held18", 18, 300)));
  const std::string text = fs_.contents(kPath);
  EXPECT_EQ(recordsOf(text).size(), 16u);
  for (const char* gone : {"main", "held0", "held1", "held3"}) EXPECT_FALSE(findWindowState(text, gone)) << gone;
  EXPECT_EQ(findWindowState(text, "held2")->x, 99);
  for (int i = 4; i < 19; ++i) EXPECT_EQ(findWindowState(text, "held" + std::to_string(i))->x, i) << i;
  // In the order they were held; "main", saved before, is the first to give
  // way once all 16 are this run's.
  EXPECT_EQ(labelsOf(text).back(), "held18");
  EXPECT_EQ(labelsOf(text)[14], "held2");
  EXPECT_EQ(settings_.pending.count, 0u);
}

TEST_F(WindowStateFile, NothingIsWrittenWhileOffOrWithoutLabel) {
  ASSERT_TRUE(saveWindowState(settings_, state(1, "", 0, 100)));
  settings_.enabled = false;
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 100)));
  EXPECT_FALSE(fs_.exists(kPath));
  EXPECT_FALSE(fs_.isDirectory(kDir));
}

TEST_F(WindowStateFile, FailedWriteKeepsThePreviousFileWhole) {
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  const std::string saved = fs_.contents(kPath);
  fs_.limitCapacity(saved.size());
  const Status result = saveWindowState(settings_, state(2, "second", 0, 100));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::NoSpaceLeft);
  EXPECT_EQ(fs_.contents(kPath), saved);
}

// Links put at the temporary names a save draws are passed by (and left
// alone) and the state saved; on a disk that fills at any byte the file is
// the old text or the new one.
TEST_F(WindowStateFile, SavesPastPlantedTemporaryNamesAndNeverTearsOnAFullDisk) {
  fs_.plantBeforeCreate(FileKind::symlink, 3);
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  EXPECT_EQ(fs_.namesIn(kDir).size(), 5u) << "the file, its lock and the three links";
  const std::string first = fs_.contents(kPath);
  ASSERT_NE(first.find("\"main\""), std::string::npos);

  test::MemoryFileSystem full;
  settings_.file_system = &full;
  full.putFile(kPath, first);
  ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector", 5, 400)));
  const std::string second = full.contents(kPath);
  for (std::size_t room = 0; room <= second.size(); room += 7) {
    full.putFile(kPath, first);
    full.limitWriteChunk(50);
    full.limitCapacity(first.size() + room);
    const Status saved = saveWindowState(settings_, state(2, "inspector", 5, 400));
    EXPECT_EQ(full.contents(kPath), saved ? second : first) << room;
    EXPECT_FALSE(full.hasTemporaryOf(kPath)) << room;
    full.limitCapacity(SIZE_MAX);
  }
}

// Whatever stands where the file should be is read as no records, and said
// (`unreadable`); the save goes on and puts the file in its place, except
// over a folder. A link there is not followed.
TEST_F(WindowStateFile, AnythingButAFileIsReadAsNoRecordsAndSaid) {
  const std::pair<FileKind, Error> kinds[] = {{FileKind::other, Error::NotARegularFile},
                                              {FileKind::symlink, Error::InvalidPath},
                                              {FileKind::directory, Error::IsADirectory}};
  for (const auto& [kind, error] : kinds) {
    test::MemoryFileSystem fs;
    settings_.file_system = &fs;
    fs.putEntry(kPath, kind);
    WindowStateSaveReport report;
    const Status saved = saveWindowState(settings_, state(1, "main", 0, 1360), &report);
    EXPECT_EQ(report.unreadable, error);
    EXPECT_FALSE(report.held_back);
    EXPECT_EQ(saved.has_value(), kind != FileKind::directory);
    if (saved) {
      EXPECT_NE(fs.contents(kPath).find("\"main\""), std::string::npos);
      report = {};
      ASSERT_TRUE(saveWindowState(settings_, state(2, "second", 0, 100), &report));
      EXPECT_FALSE(report.unreadable);
    }
    settings_.pending.count = 0;
  }
  // A missing file is no failure to read.
  test::MemoryFileSystem fresh;
  settings_.file_system = &fresh;
  WindowStateSaveReport report;
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360), &report));
  EXPECT_FALSE(report.unreadable);
}

// A file that is there but cannot be read (no permission, a failing disk)
// is left as it is: the saves fail, held back, keeping their records, and
// the first save once it reads again writes them beside every record the
// file held.
TEST_F(WindowStateFile, AFileThatCannotBeReadIsLeftWholeAndItsRecordsKept) {
  for (const Error error : {Error::AccessDenied, Error::FileSystemFailed}) {
    SCOPED_TRACE(errorName(error));
    test::MemoryFileSystem fs;
    settings_.file_system = &fs;
    settings_.pending.count = 0;
    ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
    ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector", 40, 400)));
    const std::string before = fs.contents(kPath);

    fs.failAt(kPath, error);
    for (const WindowStateRecord& record : {state(3, "third", 9, 300), state(1, "main", 70, 1000)}) {
      WindowStateSaveReport report;
      const Status saved = saveWindowState(settings_, record, &report);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), error);
      EXPECT_TRUE(report.held_back);
      EXPECT_FALSE(report.unreadable);
    }
    EXPECT_EQ(fs.contents(kPath), before);
    EXPECT_FALSE(fs.hasTemporaryOf(kPath));

    fs.stopFailingAt(kPath);
    ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector", 41, 400)));
    EXPECT_EQ(recordsOf(fs.contents(kPath)),
              (std::vector<std::string>{"main 70 1000", "inspector 41 400", "third 9 300"}));
    EXPECT_EQ(settings_.pending.count, 0u);
  }
}

// Another copy of the program holding the lock past the wait holds the save
// back, after one bounded wait; the saves after it do not wait while the
// lock stays held, and the first that takes it writes every record held
// back. A wait runs again once a save took the lock.
TEST_F(WindowStateFile, ALockHeldPastTheWaitHoldsSavesBackAfterOneWait) {
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  const std::string before = fs_.contents(kPath);
  const FileHandle other = fs_.open(kLockPath, OpenMode::append, kPrivateFileMode).value();
  ASSERT_TRUE(fs_.tryLock(other).value());

  WindowStateSaveReport report;
  const Status held = saveWindowState(settings_, state(2, "inspector", 5, 400), &report);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), Error::SaveInProgress);
  EXPECT_TRUE(report.held_back);
  EXPECT_GE(fs_.sleptNs(), kWindowStateLockWaitNs);
  EXPECT_LE(fs_.sleptNs(), kWindowStateLockWaitNs + kWindowStateLockStepNs);
  const std::uint64_t waited_ns = fs_.sleptNs();
  for (int save = 0; save < 20; ++save) {
    EXPECT_EQ(saveWindowState(settings_, state(1, "main", static_cast<float>(save), 1200)).error(),
              Error::SaveInProgress);
  }
  EXPECT_EQ(fs_.sleptNs(), waited_ns);
  EXPECT_EQ(fs_.contents(kPath), before);
  EXPECT_EQ(fs_.openCount(), 1u) << "only the other copy's lock file";

  fs_.close(other);
  ASSERT_TRUE(saveWindowState(settings_, state(3, "third", 9, 300)));
  EXPECT_EQ(recordsOf(fs_.contents(kPath)),
            (std::vector<std::string>{"main 19 1200", "inspector 5 400", "third 9 300"}));

  const FileHandle again = fs_.open(kLockPath, OpenMode::append, kPrivateFileMode).value();
  ASSERT_TRUE(fs_.tryLock(again).value());
  EXPECT_FALSE(saveWindowState(settings_, state(3, "third", 10, 300)));
  EXPECT_GE(fs_.sleptNs(), waited_ns + kWindowStateLockWaitNs);
  fs_.close(again);
}

TEST_F(WindowStateFile, FieldsWrittenInsideATitleNeverOverrideTheRecord) {
  const WindowStateRecord draft{1, "main", "Draft .x = 5000 .open = false", 12, 0, 1360, 860, 2, true, true, false, false};
  ASSERT_TRUE(saveWindowState(settings_, draft));
  ASSERT_TRUE(saveWindowState(settings_, state(2, "inspector .label = \"main\"", 40, 400)));
  const std::string text = fs_.contents(kPath);
  WindowStateFileRecords list;
  readWindowStates(text, list);
  ASSERT_EQ(list.count, 2u);
  const WindowStateRecord main = list.records[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Draft .x = 5000 .open = false");
  EXPECT_EQ(main.x, 12);
  EXPECT_TRUE(main.open);
  EXPECT_EQ(list.records[1].label, "inspector .label = \"main\"");
  EXPECT_EQ(list.records[1].x, 40);
  const auto found = findWindowState(fs_.contents(kPath), "main");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 1u);
}

TEST_F(WindowStateFile, UnreadableOrForeignTextCountsAsNoRecords) {
  fs_.putFile(kPath, "not a state file at all {");
  ASSERT_TRUE(saveWindowState(settings_, state(1, "main", 0, 1360)));
  const std::string text = fs_.contents(kPath);
  WindowStateFileRecords list;
  readWindowStates(text, list);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.records[0].label, "main");
}

// Bytes the writer escapes (some of them).
constexpr std::string_view kEscapedBytes = "\"\\\n\r\t\x01\x1f";

// A record whose label or title runs past the 256 bytes a decoded text
// holds is kept through another window's save as the reader gives it:
// written without escapes, whole; with escapes, decoded when it fits (and
// so written in the writer's own form), the title read as empty when it
// does not, and the record not read at all when its label does not.
TEST_F(WindowStateFile, ALongLabelOrTitleIsKeptAsTheReaderGivesIt) {
  const auto text = [](std::size_t n) { return std::string(n, 'a'); };
  const std::string other = lineOf(2, "other", "Orvalis Duvuduz", ".open = true, .focused = true", "5", "0", "400",
                                   "860", "2", ".maximized = false, .fullscreen = false");
  const auto main = [](std::string_view label, std::string_view title) {
    return lineOf(1, label, title, ".open = true, .focused = false", "10", "-20.5", "800", "600", "2",
                  ".maximized = true, .fullscreen = false");
  };
  struct Case {
    const char* name;
    std::string label, title;                // as the file holds them
    std::optional<std::string> kept_label;   // as the save writes them; none: the record is not read
    std::string kept_title;
  };
  const Case cases[] = {
      {"a 256-byte title", "main", text(256), "main", text(256)},
      {"a 257-byte title", "main", text(257), "main", text(257)},
      {"a 300-byte title", "main", text(300), "main", text(300)},
      {"a 257-byte title, an escape, 256 decoded", "main", text(255) + "\\\"", "main", text(255) + "\\\""},
      {"a 300-byte title, an escape, 299 decoded", "main", text(298) + "\\t", "main", ""},
      {"a 300-byte title of escapes, 75 decoded", "main", [] {
         std::string t;
         for (int i = 0; i < 75; ++i) t += "\\x41";
         return t;
       }(), "main", std::string(75, 'A')},
      {"a 257-byte label", text(257), "T", text(257), "T"},
      {"a 300-byte label and title", text(300), text(300), text(300), text(300)},
      {"a 257-byte label, an escape, 256 decoded", text(255) + "\\n", "T", text(255) + "\\n", "T"},
      {"a 300-byte label, an escape, 299 decoded", text(298) + "\\n", "T", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem fs;
    WindowStateSettings settings = settings_;
    settings.file_system = &fs;
    fs.putFile(kPath, fileOf({main(c.label, c.title)}));
    ASSERT_TRUE(saveWindowState(settings, state(2, "other", 5, 400)));
    EXPECT_EQ(fs.contents(kPath), c.kept_label ? fileOf({main(*c.kept_label, c.kept_title), other}) : fileOf({other}));
    // A record of another label stays through the main window's own save
    // too, which takes the place of a record labelled "main".
    if (c.kept_label && *c.kept_label != "main") {
      ASSERT_TRUE(saveWindowState(settings, {1, "main", "Main", 0, 0, 1360, 860, 2, true, true, false, false}));
      EXPECT_NE(fs.contents(kPath).find(main(*c.kept_label, c.kept_title)), std::string::npos);
    }
  }

  // A record that fills the file: the reader reads it, and a save the file
  // cannot hold with it fails and leaves the file as it was.
  fs_.putFile(kPath, fileOf({main("main", text(kWindowStateFileBytes - 400))}));
  const std::string whole = fs_.contents(kPath);
  EXPECT_FALSE(findWindowState(whole, "main")) << "longer than a copy holds";
  WindowStateFileRecords list;
  readWindowStates(whole, list);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.records[0].title.size(), kWindowStateFileBytes - 400);
  EXPECT_EQ(saveWindowState(settings_, state(2, "other", 5, 400)).error(), Error::NoSpaceLeft);
  EXPECT_EQ(fs_.contents(kPath), whole);
}

// A label or title of a seeded record: a length about the 256 bytes a
// decoded text holds (now and then far past it), of bytes the writer leaves
// as they are or, when `escaped`, with a few it escapes among them.
std::string seededText(std::mt19937& random, bool escaped) {
  static constexpr std::size_t kLengths[] = {1, 2, 200, 255, 256, 257, 258, 299, 300, 301, 1000, 3000, 20000};
  static constexpr std::string_view kPlain = "abcXYZ019 .,=}{\x7f\x80\xc3\xa9\xff";
  std::string t(kLengths[random() % std::size(kLengths)], ' ');
  for (char& c : t) c = kPlain[random() % kPlain.size()];
  if (escaped) {
    const std::size_t count = 1 + random() % (1 + t.size() / 8);
    for (std::size_t i = 0; i < count; ++i) t[random() % t.size()] = kEscapedBytes[random() % kEscapedBytes.size()];
  }
  return t;
}

// What the reader gives of a text it decodes into 256 bytes: the text, or
// none when it is escaped and longer.
std::optional<std::string_view> readAs(std::string_view text) {
  if (text.size() > kWindowStateTextBytes && text.find_first_of(kEscapedBytes) != std::string_view::npos) {
    return std::nullopt;
  }
  return text;
}

// Seeded files of up to 15 records, their labels and titles about the
// limits, with escapes or not, up to a full file: the reader reads each
// record whose label it can decode, with its texts whole (a title it cannot
// decode read as empty), and every record it reads is in the file again, in
// its place and as read, after another window's save. A file that cannot
// hold the new record beside them fails the save and stays as it was.
TEST_F(WindowStateFile, SeededFilesKeepEveryRecordTheReaderReadsThroughAnotherWindowsSave) {
  constexpr float kNumbers[] = {0, -8, 0.5f, 1360, 12.25f};
  std::vector<char> buffer(kWindowStateFileBytes);
  const auto compose = [&](std::span<const WindowStateRecord> records) -> std::optional<std::string> {
    ByteWriter writer(buffer.data(), buffer.size());
    if (!composeWindowStates(writer, records)) return std::nullopt;
    return std::string(writer.view());
  };
  int saved_count = 0;
  int refused = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::deque<std::string> texts;  // what the records view; never moves
    std::vector<WindowStateRecord> written;
    const std::size_t count = 1 + random() % 14;  // and a filler: room for the new record
    for (std::size_t i = 0; i < count; ++i) {
      const auto pick = [&] { return kNumbers[random() % std::size(kNumbers)]; };
      const std::string& label = texts.emplace_back(seededText(random, random() % 3 == 0));
      const std::string& title = texts.emplace_back(seededText(random, random() % 3 == 0));
      written.push_back({random() % 4, label, title, pick(), pick(), pick(), pick(), pick(), random() % 2 == 0,
                         random() % 2 == 0, random() % 2 == 0, random() % 2 == 0});
    }
    std::optional<std::string> before = compose(written);
    for (; !before; before = compose(written)) written.pop_back();
    if (seed % 4 == 0) {
      // A record filling the file up to a few hundred bytes, about the
      // length of the new record's line.
      written.push_back({7, "filler", "", 0, 0, 720, 480, 1, true, false, false, false});
      if (const std::optional<std::string> empty = compose(written)) {
        const std::size_t room = kWindowStateFileBytes - empty->size();
        written.back().title = texts.emplace_back(room - std::min<std::size_t>(room, random() % 400), 'f');
      } else {
        written.pop_back();
      }
      before = compose(written);
    }
    std::vector<WindowStateRecord> read;
    for (const WindowStateRecord& record : written) {
      if (!readAs(record.label)) continue;
      read.push_back(record);
      read.back().title = readAs(record.title).value_or(std::string_view{});
    }

    WindowStateFileRecords list;
    readWindowStates(*before, list);
    ASSERT_EQ(list.count, read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(list.records[i].label, read[i].label) << i;
      EXPECT_EQ(list.records[i].title, read[i].title) << i;
    }

    test::MemoryFileSystem fs;
    WindowStateSettings settings = settings_;
    settings.file_system = &fs;
    fs.putFile(kPath, *before);
    const WindowStateRecord saved = state(99, "other", 5, 400);
    read.push_back(saved);
    const std::optional<std::string> expected = compose(read);
    const Status done = saveWindowState(settings, saved);
    if (expected) {
      ++saved_count;
      ASSERT_TRUE(done) << errorName(done.error());
      EXPECT_EQ(fs.contents(kPath), *expected);
    } else {
      ++refused;
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), Error::NoSpaceLeft);
      EXPECT_EQ(fs.contents(kPath), *before);
    }
  }
  EXPECT_GT(saved_count, 200);
  EXPECT_GT(refused, 0) << "some files are full";
}

TEST(WindowStateText, StringsRoundTripThroughTheWriterAndReader) {
  const std::string texts[] = {
      "plain",
      "say \"hi\"\nnext line",
      std::string("tab\there, cr\r, back\\slash, bell\x07, nul") + '\0' + "\x1f end",
      "\x7f and UTF-8 \xc3\xa9",
  };
  for (const std::string& text : texts) {
    char out[256];
    ByteWriter writer(out, sizeof out);
    ASSERT_TRUE(writeStateString(writer, text));
    const std::string record = ".{ .title = " + std::string(writer.view()) + " }";
    char decoded[256];
    const auto back = parseStringField(record, ".title", decoded);
    ASSERT_TRUE(back) << record;
    EXPECT_EQ(*back, text);
  }
  char out[64];
  ByteWriter writer(out, sizeof out);
  ASSERT_TRUE(writeStateString(writer, std::string("a\x01\"\n")));
  EXPECT_EQ(writer.view(), R"("a\x01\"\n")");
}

TEST(WindowStateText, StringFieldRejectsWhatTheWriterNeverProduces) {
  struct Case {
    std::string record;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"(.label = "ok")", "ok"},
      {R"(.label="\x4A\x4b")", "JK"},
      {R"(.label = "bad \q escape")", std::nullopt},
      {R"(.label = "bad \x4g hex")", std::nullopt},
      {".label = \"raw\nbreak\"", std::nullopt},
      {R"(.label = "no end)", std::nullopt},
      {R"(.label "no equals")", std::nullopt},
      {R"(.title = "t")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    char decoded[64];
    const auto value = parseStringField(c.record, ".label", decoded);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
    }
  }
  // A decoded text larger than the caller's buffer is refused.
  char small[2];
  EXPECT_FALSE(parseStringField(R"(.label = "a\tb")", ".label", small));
}

TEST(WindowStateText, RecordFieldsFallBackToTheirDefaults) {
  char title[64];
  const WindowStateRecord full = parseRecord(
      ".{ .id = 7, .label = \"main\", .title = \"T\", .open = false, .focused = true, .x = -8, .y = 0.5, "
      ".width = 1360, .height = 860, .scale = 2, .maximized = true, .fullscreen = true }",
      "main", title);
  EXPECT_EQ(full.id, 7u);
  EXPECT_EQ(full.title, "T");
  EXPECT_FALSE(full.open);
  EXPECT_TRUE(full.focused);
  EXPECT_EQ(full.x, -8);
  EXPECT_EQ(full.y, 0.5f);
  EXPECT_EQ(full.width, 1360);
  EXPECT_EQ(full.scale, 2);
  EXPECT_TRUE(full.maximized);
  EXPECT_TRUE(full.fullscreen);

  const WindowStateRecord broken =
      parseRecord(".{ .id = 99999999999999999999, .width = nan, .height = 1.2.3, .open = yes }", "w", title);
  EXPECT_EQ(broken.id, 0u);
  EXPECT_EQ(broken.label, "w");
  EXPECT_EQ(broken.title, "");
  EXPECT_TRUE(broken.open);
  EXPECT_EQ(broken.width, 720);
  EXPECT_EQ(broken.height, 480);
  EXPECT_EQ(broken.scale, 1);

  // Field names inside a quoted label or title are text, not fields.
  const WindowStateRecord quoted = parseRecord(
      ".{ .label = \"a .title = \\\"x\\\"\", .title = \"see .x = 9 .open = false\", .x = 5, .y = 6 }", "a", title);
  EXPECT_EQ(quoted.title, "see .x = 9 .open = false");
  EXPECT_EQ(quoted.x, 5);
  EXPECT_TRUE(quoted.open);
  const WindowStateRecord missing = parseRecord(".{ .label = \"a\", .title = \".x = 5\", .open = true }", "a", title);
  EXPECT_EQ(missing.x, 0);
}

TEST(WindowStateText, ReaderSkipsRecordsWithoutLabelAndHonoursBracesInStrings) {
  const std::string text =
      ".{\n  .windows = .{\n"
      "    .{ .id = 1, .title = \"no label\" },\n"
      "    .{ .id = 2, .label = \"\", .x = 1 },\n"
      "    .{ .id = 3, .label = \"br}ace\", .title = \"x\\\"}\", .x = 30 },\n"
      "    .{ .id = 4, .label = \"main\", .x = 40 },\n"
      "  },\n}\n";
  WindowStateFileRecords list;
  readWindowStates(text, list);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.records[0].label, "br}ace");
  EXPECT_EQ(list.records[0].title, "x\"}");
  EXPECT_EQ(list.records[0].x, 30);
  const auto main = findWindowState(text, "main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->id, 4u);
  EXPECT_EQ(main->x, 40);
  EXPECT_FALSE(findWindowState(text, "other"));
}

// Window state in a folder on disk, as the program keeps it.
class WindowStateOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    ASSERT_FALSE(root_.empty());
    folder_ = root_ + "/State";
    path_ = folder_ + "/windows.zon";
    settings_.file_system = &posixFileSystem();
    (void)settings_.directory.assign(folder_, Error::NoSpaceLeft);
    (void)settings_.path.assign(path_, Error::NoSpaceLeft);
    settings_.enabled = true;
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::ScratchFolder scratch_{"teskar-state"};
  std::string root_;
  std::string folder_;
  std::string path_;
  WindowStateSettings settings_;
};

// The title of save `save` of writer `writer`, long enough that a torn or
// mixed file cannot pass for a save.
std::string writerTitle(int writer, int save) {
  return "writer " + std::to_string(writer) + " save " + std::to_string(save) + " " +
         std::string(200, static_cast<char>('a' + writer));
}

// That save: one record.
WindowStateRecord writerSave(int writer, int save, std::string_view title) {
  return {1, "main", title, static_cast<float>(writer), static_cast<float>(save), 1000, 700, 2, true, true, false,
          false};
}

std::string savedText(const WindowStateRecord& record) {
  std::vector<char> buffer(kWindowStateFileBytes);
  ByteWriter writer(buffer.data(), buffer.size());
  EXPECT_TRUE(composeWindowStates(writer, std::span(&record, 1)));
  return std::string(writer.view());
}

// Two copies of a program save their window state 2,000 times each while a
// third process reads the file: each read finds a whole save of one of them,
// once there the file never goes missing, every save succeeds (none loses
// its file to the other), each copy's saves are seen in their order, and
// the last save of one of them is what stays.
// A folder, a link and a pipe at names of the file's temporary files stay
// as they were and stop nothing.
TEST_F(WindowStateOnDisk, TwoProcessesSaveWhileAThirdReads) {
  constexpr int kSaves = 2000;
  // Made before the copies are forked, which then allocate nothing.
  std::vector<std::string> titles[2];
  std::unordered_map<std::string, std::pair<int, int>> saves;
  for (int writer = 0; writer < 2; ++writer) {
    for (int save = 0; save < kSaves; ++save) {
      titles[writer].push_back(writerTitle(writer, save));
      saves.emplace(savedText(writerSave(writer, save, titles[writer].back())), std::pair(writer, save));
    }
  }
  const std::string victim = root_ + "/victim";
  { std::ofstream(victim) << "kept"; }
  ASSERT_EQ(::mkdir((path_ + ".11.tmp").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (path_ + ".12.tmp").c_str()), 0);
  ASSERT_EQ(::mkfifo((path_ + ".13.tmp").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((path_ + ".tmp").c_str(), 0700), 0);

  testing::StartGate gate;
  std::vector<std::unique_ptr<testing::ForkedChild>> writers;
  for (int writer = 0; writer < 2; ++writer) {
    writers.push_back(std::make_unique<testing::ForkedChild>([&, writer] {
      gate.pass();
      int failures = 0;
      for (int save = 0; save < kSaves; ++save) {
        if (!saveWindowState(settings_, writerSave(writer, save, titles[writer][save]))) ++failures;
      }
      return std::min(failures, 100);
    }));
  }
  gate.open();
  int reads = 0;
  int missing = 0;
  int torn = 0;
  std::string torn_text;
  int went_back = 0;
  int last_seen[2] = {-1, -1};
  bool seen = false;
  while (!(writers[0]->ended() && writers[1]->ended())) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
      missing += seen ? 1 : 0;
      continue;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    seen = true;
    ++reads;
    const auto found = saves.find(text);
    if (found == saves.end()) {
      ++torn;
      torn_text = text;
      continue;
    }
    const auto [writer, save] = found->second;
    went_back += save < last_seen[writer] ? 1 : 0;
    last_seen[writer] = save;
  }
  EXPECT_EQ(writers[0]->wait(), 0) << "saves that failed";
  EXPECT_EQ(writers[1]->wait(), 0) << "saves that failed";
  EXPECT_GT(reads, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(torn, 0) << torn_text;
  EXPECT_EQ(went_back, 0);

  const auto last = saves.find(testing::readDiskFile(path_));
  ASSERT_NE(last, saves.end());
  EXPECT_EQ(last->second.second, kSaves - 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"windows.zon", "windows.zon.11.tmp", "windows.zon.12.tmp",
                                               "windows.zon.13.tmp", "windows.zon.lock", "windows.zon.tmp"}));
  EXPECT_EQ(testing::readDiskFile(victim), "kept");
}

// The disk, slow to take bytes: each write hands over at most 1 KiB and
// then waits a little, so a save spends most of its time writing its file.
class SlowWrites final : public FileSystem {
 public:
  Status makePath(std::string_view path, std::uint32_t mode) override { return disk().makePath(path, mode); }
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    return disk().open(path, mode, create_mode);
  }
  Result<std::uint64_t> size(FileHandle file) override { return disk().size(file); }
  Result<std::size_t> readAt(FileHandle file, std::span<char> out, std::uint64_t offset) override {
    return disk().readAt(file, out, offset);
  }
  Result<std::size_t> writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) override {
    if (inside_ != nullptr && ++writes_ == stop_at_write_) {
      // Part of the save's file is written: the test kills the copy here.
      inside_->ring();
      for (;;) ::pause();
    }
    ::usleep(20);
    return disk().writeAt(file, bytes.substr(0, 1024), offset);
  }
  Result<std::size_t> append(FileHandle file, std::string_view bytes) override { return disk().append(file, bytes); }
  Result<bool> tryLock(FileHandle file) override { return disk().tryLock(file); }
  Status truncate(FileHandle file, std::uint64_t size_bytes) override { return disk().truncate(file, size_bytes); }
  void close(FileHandle file) override { disk().close(file); }
  Result<FileStat> stat(std::string_view path) override { return disk().stat(path); }
  Result<FileStat> statOpen(FileHandle file) override { return disk().statOpen(file); }
  Status makeUsersAlone(std::string_view path) override { return disk().makeUsersAlone(path); }
  Status makeOpenFileUsersAlone(FileHandle file) override { return disk().makeOpenFileUsersAlone(file); }
  Status link(std::string_view path, std::string_view new_path) override { return disk().link(path, new_path); }
  Status remove(std::string_view path) override { return disk().remove(path); }
  Status rename(std::string_view from, std::string_view to) override { return disk().rename(from, to); }
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override {
    return disk().listDirectory(path, context, visit);
  }
  __int128 wallClockNs() override { return disk().wallClockNs(); }
  std::uint64_t monotonicClockNs() override { return disk().monotonicClockNs(); }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override {
    return disk().sleepFor(duration_ns, cancel);
  }

  // The `write`th write from now (1 the next) rings `inside` and never
  // returns; none with no bell.
  void stopInside(testing::Bell* inside, int write) {
    inside_ = inside;
    stop_at_write_ = write;
    writes_ = 0;
  }

 private:
  static PosixFileSystem& disk() { return posixFileSystem(); }

  testing::Bell* inside_ = nullptr;
  int stop_at_write_ = 0;
  int writes_ = 0;
};

// Saves killed part-way through writing their file (each at a write drawn
// at random, where the copy stops and waits for the kill) leave their
// temporary files behind; the first save of a later run removes every one
// of them, while a save running in another process at the same time (its
// file made and locked, as a save does) keeps its file and then lands.
TEST_F(WindowStateOnDisk, TheNextRunClearsWhatKilledSavesLeftButNotARunningSave) {
  // Sixteen windows with long titles, saved one after the other on a disk
  // that takes 1 KiB a write: each save writes its file in several writes.
  SlowWrites slow;
  // Made before the copies are forked, which then allocate nothing.
  std::vector<std::string> titles;
  std::vector<std::string> labels;
  for (int window = 0; window < 16; ++window) {
    titles.push_back(std::string(250, static_cast<char>('a' + window)));
    labels.push_back("w" + std::to_string(window));
  }
  const auto saveAll = [&](int round) -> Status {
    for (int window = 0; window < 16; ++window) {
      TRY(saveWindowState(settings_, {0, labels[window], titles[window], static_cast<float>(round), 0, 800, 600, 1,
                                      true, false, false, false}));
    }
    return {};
  };
  // The file as an earlier run left it. The copies below, and this process
  // after them, each start a run of their own on `slow`.
  ASSERT_TRUE(saveAll(0));
  settings_.file_system = &slow;

  testing::StartGate finish;
  testing::Bell made;
  const std::string running_text = "a save still running\n";
  char tag[kTemporaryTagBytes];
  const std::string path = path_ + "." + std::string(drawTemporaryTag(tag).value());
  testing::ForkedChild running([&] {
    FileSystem& fs = posixFileSystem();
    const Result<FileHandle> file = fs.open(path, OpenMode::create_new, kFileMode);
    if (!file || !claimNewTemporary(fs, *file, path) || !writeAllAt(fs, *file, running_text, 0)) return 1;
    made.ring();
    finish.pass();
    const Status landed = fs.rename(path, path_);
    fs.close(*file);
    return landed ? 0 : 2;
  });
  made.letGoOfRinging();
  ASSERT_TRUE(made.waitForRing());

  // Each killed save leaves its file; the first save of the next copy
  // clears those before it.
  constexpr int kKills = 60;
  std::mt19937 random(80);
  std::size_t left_behind = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    testing::Bell inside;
    slow.stopInside(&inside, 1 + static_cast<int>(random() % 100));
    testing::ForkedChild copy([&] {
      for (int round = 1;; ++round) (void)saveAll(round);
      return 0;
    });
    inside.letGoOfRinging();
    ASSERT_TRUE(inside.waitForRing()) << kill;
    copy.kill();
    (void)copy.wait();
    left_behind += names().size() - 3;
  }
  slow.stopInside(nullptr, 0);
  EXPECT_EQ(left_behind, static_cast<std::size_t>(kKills)) << "one file left by each killed save, no more";

  ASSERT_TRUE(saveAll(300));
  const std::vector<std::string> after = names();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], "windows.zon");
  EXPECT_TRUE(isTemporaryFileName(after[1], "windows.zon.")) << after[1];
  EXPECT_EQ(testing::readDiskFile(folder_ + "/" + after[1]), running_text);
  EXPECT_EQ(after[2], "windows.zon.lock");

  finish.open();
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(testing::readDiskFile(path_), running_text);
  EXPECT_EQ(names(), (std::vector<std::string>{"windows.zon", "windows.zon.lock"}));
}

// The record of save `save` of copy `copy` for its window `k` (its id: 2
// and 3 for the copy's own windows, 1 for the shared one, as each copy of
// the program numbers its windows), labelled `label`: x the save, y the
// copy.
WindowStateRecord copySave(int copy, std::size_t k, std::string_view label, int save) {
  const std::uint64_t id = k < 2 ? 2 + k : 1;
  return {id, label, "", static_cast<float>(save), static_cast<float>(copy), 800, 600, 1, true, false, false, false};
}

// Whether the file holds, for each of the copy's own windows, the record
// `x` says it last wrote (none when below 0), and a record of the shared
// window once the copy wrote one. The records are looked for as the lines
// the writer makes of them.
bool stateFileHolds(std::string_view path, std::span<char> buffer, int copy, std::span<const std::string> labels,
                    std::span<const float> x) {
  const Result<std::size_t> read = readPath(posixFileSystem(), path, buffer);
  if (!read) return x[0] < 0 && x[1] < 0 && x[2] < 0;
  const std::string_view text(buffer.data(), *read);
  char line[512];
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (x[k] < 0) continue;
    ByteWriter writer(line, sizeof line);
    const bool shared = k + 1 == labels.size();
    const WindowStateRecord record = copySave(copy, k, labels[k], static_cast<int>(x[k]));
    if (shared ? !(writer.write(".label = ") && writeStateString(writer, labels[k]))
               : !composeWindowStates(writer, std::span(&record, 1))) {
      return false;
    }
    // Without the text around the one record.
    std::string_view wanted = writer.view();
    if (!shared) wanted = wanted.substr(wanted.find("    .{"), wanted.find(" },\n") - wanted.find("    .{"));
    if (text.find(wanted) == std::string_view::npos) return false;
  }
  return true;
}

// One copy of the program: `saves` saves, going round its two windows and
// the shared one, at once with the other copies. After each, the file must
// hold the last record this copy wrote of each of them (held-back records
// are written by its next save that goes through). Then the copy rings
// `done` and waits for its turn, when no other copy saves: a save then
// finds the lock free, so the records still held back (a copy whose lock
// wait ran out may have had each later save refused, however many) must go
// in with the last save again. Answers 0; 1 and the number of saves after
// which a record was missing or older; 99 when the save in turn failed (98
// when no turn came).
int saveAsACopy(WindowStateSettings settings, int copy, std::span<const std::string> labels, std::span<char> buffer,
                int saves, testing::Bell& done, testing::Bell& turn) {
  float tried[3] = {-1, -1, -1};
  float written[3] = {-1, -1, -1};
  int lost = 0;
  for (int save = 0; save < saves; ++save) {
    const std::size_t k = static_cast<std::size_t>(save) % 3;
    tried[k] = static_cast<float>(save);
    if (saveWindowState(settings, copySave(copy, k, labels[k], save))) std::copy(tried, tried + 3, written);
    if (!stateFileHolds(settings.path.view(), buffer, copy, labels, written)) ++lost;
  }
  done.ring();
  if (!turn.waitForRing()) return 98;
  if (settings.pending.count != 0) {
    const int last = saves - 1;
    const std::size_t k = static_cast<std::size_t>(last) % 3;
    if (!saveWindowState(settings, copySave(copy, k, labels[k], last)) || settings.pending.count != 0) return 99;
    if (!stateFileHolds(settings.path.view(), buffer, copy, labels, tried)) ++lost;
  }
  return lost == 0 ? 0 : 1 + std::min(lost, 90);
}

// Two, then three copies of the program save 2,000 times each at once,
// going round two windows of their own and one window they all have (with
// the same ids in every copy): no copy ever finds a record it wrote missing
// or older. Then each saves what it held back, one after the other: at the
// end the file holds every copy's last record of its windows, the shared
// window's from one of them.
TEST_F(WindowStateOnDisk, CopiesSavingTheirOwnAndASharedWindowLoseNoRecord) {
  constexpr int kSaves = 2000;
  for (const int copies : {2, 3}) {
    SCOPED_TRACE(copies);
    std::filesystem::remove(path_);
    // Made before the copies are forked.
    std::vector<std::vector<std::string>> labels;
    for (int copy = 0; copy < copies; ++copy) {
      labels.push_back({"copy " + std::to_string(copy) + " a", "copy " + std::to_string(copy) + " b", "shared"});
    }
    std::vector<char> buffer(kWindowStateFileBytes);
    testing::StartGate gate;
    testing::Bell done;
    // Rung by the test process, one copy's after the other's end.
    std::vector<std::unique_ptr<testing::Bell>> turns;
    for (int copy = 0; copy < copies; ++copy) turns.push_back(std::make_unique<testing::Bell>());
    std::vector<std::unique_ptr<testing::ForkedChild>> running;
    for (int copy = 0; copy < copies; ++copy) {
      running.push_back(std::make_unique<testing::ForkedChild>([&, copy] {
        gate.pass();
        return saveAsACopy(settings_, copy, labels[static_cast<std::size_t>(copy)], buffer, kSaves, done,
                           *turns[static_cast<std::size_t>(copy)]);
      }));
    }
    done.letGoOfRinging();
    gate.open();
    for (int copy = 0; copy < copies; ++copy) ASSERT_TRUE(done.waitForRing()) << "a copy ended before its turn";
    for (int copy = 0; copy < copies; ++copy) {
      turns[static_cast<std::size_t>(copy)]->ring();
      EXPECT_EQ(running[static_cast<std::size_t>(copy)]->wait(), 0) << copy;
    }

    // The last saves: 1998 of the first window, 1999 of the second, 1997 of
    // the shared one.
    ASSERT_EQ(recordsOf(testing::readDiskFile(path_)).size(), static_cast<std::size_t>(2 * copies + 1));
    for (int copy = 0; copy < copies; ++copy) {
      for (std::size_t k = 0; k < 2; ++k) {
        const auto found = findWindowState(testing::readDiskFile(path_), labels[static_cast<std::size_t>(copy)][k]);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->x, static_cast<float>(kSaves - 2 + static_cast<int>(k)));
        EXPECT_EQ(found->y, static_cast<float>(copy));
      }
    }
    const auto shared = findWindowState(testing::readDiskFile(path_), "shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->x, static_cast<float>(kSaves - 3));
    EXPECT_LT(shared->y, static_cast<float>(copies));
    EXPECT_EQ(names(), (std::vector<std::string>{"windows.zon", "windows.zon.lock"}));
  }
}

// The state folder and file an older version left readable to all (0755,
// 0644) are the user's alone after a save (0700, 0600), with the records
// they held; folders a save makes are the user's alone. A state folder of
// another user is left as it is, and the file is still written for the
// user alone.
TEST_F(WindowStateOnDisk, AnOlderVersionsFolderAndFileBecomeTheUsersAlone) {
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  { std::ofstream(path_) << ".{ .windows = .{ .{ .id = 4, .label = \"inspector\", .x = 30 }, } }"; }
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  ASSERT_TRUE(saveWindowState(settings_, copySave(0, 2, "main", 1)));
  EXPECT_EQ(testing::diskModeOf(folder_), 0700u);
  EXPECT_EQ(testing::diskModeOf(path_), 0600u);
  EXPECT_EQ(recordsOf(testing::readDiskFile(path_)), (std::vector<std::string>{"inspector 30 720", "main 1 800"}));

  const std::string deeper = root_ + "/Library/Application Support/app/State";
  WindowStateSettings fresh = settings_;
  (void)fresh.directory.assign(deeper, Error::NoSpaceLeft);
  (void)fresh.path.assign(deeper + "/windows.zon", Error::NoSpaceLeft);
  ASSERT_TRUE(saveWindowState(fresh, copySave(0, 2, "main", 1)));
  for (const std::string& made : {root_ + "/Library", root_ + "/Library/Application Support", deeper}) {
    EXPECT_EQ(testing::diskModeOf(made), 0700u) << made;
  }
  EXPECT_EQ(testing::diskModeOf(deeper + "/windows.zon"), 0600u);

  // A state folder another user owns is not used: nothing is written in
  // it, and its mode is left as it is.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const std::string before = testing::readDiskFile(path_);
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
  WindowStateSaveReport report;
  EXPECT_EQ(saveWindowState(settings_, copySave(0, 2, "main", 2), &report), fail(Error::AccessDenied));
  EXPECT_EQ(report.folder_refused, FolderRefusal::others_folder);
  EXPECT_EQ(testing::diskModeOf(folder_), 0755u);
  EXPECT_EQ(testing::readDiskFile(path_), before);
}

// The disk, its wall clock jumping by `step_ns` at every read (forward,
// back, or not at all), as a clock set by the user or the network would.
// Its monotonic clock is a test clock: a sleep does not sleep, it moves the
// clock on three times as far as asked, as a loaded system stretches
// sleeps.
class JumpingWallClock final : public testing::ForwardingFileSystem {
 public:
  static constexpr std::uint64_t kStretch = 3;

  explicit JumpingWallClock(__int128 step_ns) : ForwardingFileSystem(posixFileSystem()), step_ns_(step_ns) {}
  __int128 wallClockNs() override {
    jumped_ns_ += step_ns_;
    return ForwardingFileSystem::wallClockNs() + jumped_ns_;
  }
  std::uint64_t monotonicClockNs() override { return monotonic_ns_; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>*) override {
    ++sleeps_;
    monotonic_ns_ += kStretch * duration_ns;
    return true;
  }

  std::uint64_t sleeps() const { return sleeps_; }

 private:
  __int128 step_ns_;
  __int128 jumped_ns_ = 0;
  std::uint64_t monotonic_ns_ = 1'000'000'000;
  std::uint64_t sleeps_ = 0;
};

// Another holder keeps the file's lock for ever: the first save waits for
// it 0.2 s by the monotonic clock, whatever the wall clock does (not the
// sum of the steps it meant to sleep, which the system stretches), then
// fails and writes nothing; the next one tries the lock once. Timed on the
// disk's test clock.
TEST_F(WindowStateOnDisk, ASaveWaitsForAHeldLockNoLongerThanTheClockSays) {
  const std::string lock_path = path_ + ".lock";
  const int holder = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  for (const __int128 step_ns : {__int128{0}, __int128{1'000'000'000}, __int128{-1'000'000'000}}) {
    SCOPED_TRACE(::testing::Message() << "the wall clock jumps " << static_cast<long long>(step_ns) << " ns");
    JumpingWallClock jumping(step_ns);
    WindowStateSettings settings = settings_;
    settings.file_system = &jumping;
    // The clock's time and the sleeps of one save.
    const auto waited_by = [&](std::size_t k, std::string_view label) {
      const std::uint64_t start_ns = jumping.monotonicClockNs();
      const std::uint64_t sleeps = jumping.sleeps();
      WindowStateSaveReport report;
      const Status saved = saveWindowState(settings, copySave(0, k, label, 1), &report);
      EXPECT_FALSE(saved);
      EXPECT_EQ(saved.error(), Error::SaveInProgress);
      EXPECT_TRUE(report.held_back);
      return std::pair(jumping.monotonicClockNs() - start_ns, jumping.sleeps() - sleeps);
    };
    const auto [first_ns, first_sleeps] = waited_by(0, "main");
    EXPECT_GE(first_ns, kWindowStateLockWaitNs);
    EXPECT_LE(first_ns, kWindowStateLockWaitNs + JumpingWallClock::kStretch * kWindowStateLockStepNs)
        << "the wait ends once the clock says it has lasted its time";
    EXPECT_LT(first_sleeps, kWindowStateLockWaitNs / kWindowStateLockStepNs) << "not the sum of the steps";
    EXPECT_EQ(waited_by(1, "inspector"), std::pair(std::uint64_t{0}, std::uint64_t{0})) << "one try, no wait";
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
  ::close(holder);
  ASSERT_TRUE(saveWindowState(settings_, copySave(0, 2, "third", 2)));
  EXPECT_EQ(labelsOf(testing::readDiskFile(path_)), (std::vector<std::string>{"third"}));
}

// The saves of a copy of the program run by a user the file's mode stops
// (root reads any file, so as root the copy takes another user first): the
// file made unreadable (mode 000) is left as it is and the saves held back;
// readable again, the next save writes them beside every record it held.
// Answers 0 or the step that went wrong.
int saveThroughAnUnreadableFile(WindowStateSettings settings, const std::string& path) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 90;
  if (!saveWindowState(settings, copySave(0, 2, "main", 1)) ||
      !saveWindowState(settings, copySave(0, 0, "inspector", 2))) {
    return 1;
  }
  const std::string before = testing::readDiskFile(path);
  if (::chmod(path.c_str(), 0) != 0) return 2;
  if (::access(path.c_str(), R_OK) == 0) return 91;
  WindowStateSaveReport report;
  const Status third = saveWindowState(settings, copySave(0, 1, "third", 3), &report);
  if (third || third.error() != Error::AccessDenied || !report.held_back) return 3;
  if (saveWindowState(settings, copySave(0, 2, "main", 4))) return 4;
  if (::chmod(path.c_str(), 0600) != 0 || testing::readDiskFile(path) != before) return 5;
  if (!saveWindowState(settings, copySave(0, 0, "inspector", 5))) return 6;
  const std::vector<std::string> expected = {"main 4 800", "inspector 5 800", "third 3 800"};
  return recordsOf(testing::readDiskFile(path)) == expected ? 0 : 7;
}

TEST_F(WindowStateOnDisk, AFileMadeUnreadableThenReadableAgainLosesNoRecord) {
  // As root, the folder is handed to the user the copy becomes.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
  }
  testing::ForkedChild copy([&] { return saveThroughAnUnreadableFile(settings_, path_); });
  const int step = copy.wait();
  if (step == 90 || step == 91) GTEST_SKIP() << "no user here whom a file's mode stops";
  EXPECT_EQ(step, 0);
}

}  // namespace
}  // namespace teskar
