// The folders and files the program keeps (the log, the window state, the
// automation folder) in folders others can write: nothing written through
// a link another user put there, nothing of theirs read as the user's, each
// refusal said once; the user's own folders work as before.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/inbox_fixture.hpp"
#include "teskar/runtime/app_files.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/file_system_folders.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/trace.hpp"
#include "teskar/runtime/window_state.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/users_file_system.hpp"

namespace teskar {
namespace {

using testing::menuCommandsOf;
using testing::UsersFileSystem;
using testing::Who;

constexpr std::string_view kNotes = "/home/u/notes";
constexpr __int128 kStaleNs = 1'000'000'000;

// What the user keeps in ~/notes, which the program must never reach.
const std::map<std::string, std::string>& notesFiles() {
  static const std::map<std::string, std::string> files = {
      {"windows.txt", "my windows\n"},
      {"snapshot.txt", "my snapshot\n"},
      {"teskar.jsonl", "my log\n"},
      {"windows.zon", ".{\n  .windows = .{\n    .{ .id = 1, .label = \"main\", .x = 5 },\n  },\n}\n"},
      {"command-1.txt", "menu-command cmd.notes\n"},
  };
  return files;
}

// "/" root's, /home/u the user's with its notes, /home/o another user's,
// and /shared, the folder the program's folders are in, of `mode` and
// owner.
void layOut(UsersFileSystem& fs, Who shared_owner, std::uint32_t shared_mode) {
  fs.putFolder("/home", Who::root, 0755);
  fs.putFolder("/home/u", Who::user, 0755);
  fs.putFolder(kNotes, Who::user, 0700, true);
  for (const auto& [name, text] : notesFiles()) fs.putFile(std::string(kNotes) + "/" + name, text, Who::user, 0600, true);
  fs.putFolder("/home/o", Who::other, 0755, true);
  fs.putFile("/home/o/teskar.jsonl", "theirs\n", Who::other, 0644, true);
  fs.putFolder("/shared", shared_owner, shared_mode);
}

// The user's notes as they are, to compare byte for byte (names a test's
// own plantings add are left out).
std::map<std::string, std::string> notesNow(UsersFileSystem& fs) {
  std::map<std::string, std::string> now;
  for (const std::string& name : fs.namesIn(kNotes)) {
    if (notesFiles().contains(name)) now[name] = fs.contents(std::string(kNotes) + "/" + name);
  }
  return now;
}

struct Parent {
  const char* what;
  Who owner;
  std::uint32_t mode;
};

constexpr Parent kParents[] = {
    {"root's 0777 folder", Who::root, 0777},
    {"root's 1777 folder", Who::root, 01777},
    {"the user's own 1777 folder", Who::user, 01777},
};

// Where the program keeps its files in a run.
struct Folders {
  std::string logs;
  std::string state;
  std::string automation;
};

// A runtime block is costly to make: one serves run after run, each with
// the state the file keeping has cleared, as at start.
testing::RuntimeHarness& sharedHarness() {
  static testing::RuntimeHarness* harness = new testing::RuntimeHarness;
  return *harness;
}

// The program's part in a run: the log sink, the runtime saving windows
// and taking commands, over one file system.
class Program {
 public:
  Program(FileSystem& fs, const Folders& folders)
      : h(sharedHarness()), folders_(folders), log_path_(folders.logs + "/teskar.jsonl"),
        sink_{&fs, folders_.logs, log_path_, true} {
    Runtime& runtime = h.runtime();
    h.log().clear();
    h.app().clear();
    runtime.dispatch_errors = DispatchErrorRing{};
    runtime.automation_intake = AutomationIntake{};
    runtime.window_state = WindowStateSettings{};
    runtime.window_state.file_system = &fs;
    (void)runtime.window_state.directory.assign(folders_.state, Error::NoSpaceLeft);
    (void)runtime.window_state.path.assign(folders_.state + "/windows.zon", Error::NoSpaceLeft);
    runtime.window_state.enabled = true;
    EXPECT_TRUE(setAutomationServer(runtime.automation, kStaleNs, fs, folders_.automation, "Untitled"));
    runtime.automation_enabled = true;
    installAutomationHooks(runtime);
  }

  void record(int n) {
    const TraceField field = TraceField::ofU64("n", static_cast<std::uint64_t>(n));
    TraceRecord record;
    record.timestamp_ns = 1'700'000'000'000'000'000;
    record.name = "test.record";
    record.fields = {&field, 1};
    EXPECT_TRUE(sink_.sink()(record));
  }
  void save(std::string_view label, float x, std::uint64_t id = 1) {
    EXPECT_TRUE(
        h.dispatch(PlatformEvent::windowFrameChanged({id, label, "", x, 20, 800, 600, 1, true, true, false, false})));
  }
  void frame() {
    h.runtime().frame_needed = true;
    EXPECT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
  }
  std::size_t said(std::string_view name) { return h.log().count(name); }
  FileTraceSink& sink() { return sink_; }

  testing::RuntimeHarness& h;

 private:
  Folders folders_;
  std::string log_path_;
  FileTraceSink sink_;
};

// The lines of the file in order, as the log writes them.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The place a save wrote for `label` in the file's text, or -1.
float savedX(const std::string& text, std::string_view label) {
  char buffer[kWindowStateTextBytes];
  const auto saved = findWindowState(text, label);
  (void)buffer;
  return saved ? saved->x : -1;
}

struct Target {
  const char* what;
  // Which of the three folders the link stands for.
  int folder;
};

constexpr Target kTargets[] = {{"the log folder", 0}, {"the state folder", 1}, {"the automation folder", 2}};

// Another user's link at the path of one of the program's folders, or at a
// folder above it, in a folder others can write (the kernel following links
// anywhere, as on the target system): nothing is written, read or removed
// through it, the user's notes stay byte for byte, the refusal is said
// once; the program's other folders keep every record, save and command.
TEST(KeptFolders, ALinkAnotherUserPutsIsNeverFollowedAndTheOtherFoldersWorkAsBefore) {
  for (const Parent& parent : kParents) {
    for (const Target& target : kTargets) {
      for (const bool above : {false, true}) {
        SCOPED_TRACE(std::string(parent.what) + ", " + target.what + (above ? ", a folder above it" : ""));
        UsersFileSystem fs;
        layOut(fs, parent.owner, parent.mode);
        const char* names[] = {"logs", "state", "auto"};
        Folders folders{"/shared/logs", "/shared/state", "/shared/auto"};
        std::string* paths[] = {&folders.logs, &folders.state, &folders.automation};
        if (above) {
          fs.putLink("/shared/up", std::string(kNotes), Who::other);
          *paths[target.folder] = std::string("/shared/up/") + names[target.folder];
        } else {
          fs.putLink(*paths[target.folder], std::string(kNotes), Who::other);
        }
        const auto notes_before = notesNow(fs);
        std::string said_on_standard_error;
        {
          Program program(fs, folders);
          ::testing::internal::CaptureStderr();
          for (int i = 0; i < 3; ++i) program.record(i);
          said_on_standard_error = ::testing::internal::GetCapturedStderr();
          // The user's driver makes the folder and writes a command.
          if (target.folder != 2) {
            fs.putFolder(folders.automation, Who::user, 0700);
            fs.putFile(folders.automation + "/command-1.txt", "menu-command cmd.own\n", Who::user, 0600);
          }
          for (int i = 0; i < 3; ++i) {
            program.save("main", static_cast<float>(10 * (i + 1)));
            program.frame();
          }
          // Said once each: the log's on standard error, the others in the log.
          const std::size_t log_failures = target.folder == 0 ? 1 : 0;
          std::size_t at = 0;
          std::size_t lines = 0;
          while ((at = said_on_standard_error.find("log.file.write_failed", at)) != std::string::npos) ++lines, ++at;
          EXPECT_EQ(lines, log_failures) << said_on_standard_error;
          if (target.folder == 0) {
            EXPECT_NE(said_on_standard_error.find("why=\"a link where others can write is not followed\""),
                      std::string::npos)
                << said_on_standard_error;
          }
          EXPECT_EQ(program.said("file.folder_refused"), target.folder == 0 ? 0u : 1u);
          EXPECT_EQ(program.said("window.state.save_failed"), target.folder == 1 ? 1u : 0u);
          // The program's own folders, reached as the user's: as before.
          if (target.folder != 0) {
            EXPECT_EQ(linesOf(fs.contents(folders.logs + "/teskar.jsonl")).size(), 3u);
          }
          if (target.folder != 1) {
            EXPECT_EQ(savedX(fs.contents(folders.state + "/windows.zon"), "main"), 30);
          }
          if (target.folder != 2) {
            EXPECT_EQ(menuCommandsOf(program.h), std::vector<std::string>{"cmd.own"});
            EXPECT_FALSE(fs.exists(folders.automation + "/command-1.txt"));
            EXPECT_NE(fs.contents(folders.automation + "/windows.txt").find("window @w1"), std::string::npos);
          } else {
            EXPECT_TRUE(menuCommandsOf(program.h).empty());
          }
        }
        EXPECT_EQ(notesNow(fs), notes_before);
        EXPECT_EQ(fs.guardedChanges(), 0) << ::testing::PrintToString(fs.faults());
        EXPECT_EQ(fs.guardedReads(), 0) << ::testing::PrintToString(fs.faults());
        EXPECT_EQ(fs.othersBytesRead(), 0);
        EXPECT_EQ(fs.openHandles(), 0u);
      }
    }
  }
}

// Files in the program's folders that are not the user's lone file (in
// folders others can write): another user's "windows.zon" is not read at
// start-up nor by a save, and the user's saves replace it without its
// records; another user's lock file fails the saves, said once; the user's
// own command file that others may write, or that has a second name, is
// not run and said once, while the user's other commands run in order.
TEST(KeptFolders, AFileNotTheUsersLoneFileIsNeverReadAsTheUsers) {
  const std::string planted = ".{\n  .windows = .{\n    .{ .id = 1, .label = \"main\", .x = 777, .y = 77 },\n"
                              "    .{ .id = 9, .label = \"spy\", .x = 1 },\n  },\n}\n";
  for (const Parent& parent : kParents) {
    SCOPED_TRACE(parent.what);
    UsersFileSystem fs;
    layOut(fs, parent.owner, parent.mode);
    const Folders folders{"/shared", "/shared", "/shared"};
    fs.putFile("/shared/windows.zon", planted, Who::other, 0644);
    // The start-up read: the window keeps its configured place.
    WindowStatePaths paths;
    paths.available = true;
    (void)paths.directory.assign(folders.state, Error::NoSpaceLeft);
    (void)paths.path.assign(folders.state + "/windows.zon", Error::NoSpaceLeft);
    WindowConfig window;
    (void)window.label.assign("main", Error::NoSpaceLeft);
    window.restore_frame = true;
    window.x = 40;
    const WindowStateSaveReport read = applySavedFrame(fs, paths, window);
    EXPECT_EQ(window.x, 40);
    EXPECT_EQ(read.passed_over, LoneFileCheck::not_users);
    {
      Program program(fs, folders);
      sayWindowStateReport(program.h.runtime(), read);
      program.save("main", 10);
      program.save("main", 20);
      const std::string saved = fs.contents("/shared/windows.zon");
      // Where the user may replace another user's file (not in someone
      // else's sticky folder), the saves put the user's file in its place,
      // without its records; elsewhere they fail, said once.
      const bool replaceable = parent.mode != 01777 || parent.owner == Who::user;
      EXPECT_EQ(savedX(saved, "main"), replaceable ? 20 : 777);
      EXPECT_EQ(saved.find("spy") == std::string::npos, replaceable) << saved;
      EXPECT_EQ(program.said("window.state.save_failed"), replaceable ? 0u : 1u);
      EXPECT_EQ(program.said("window.state.read_failed"), 1u);

      // The user's command files: one others may write, one with a second
      // name (another user rewrote it through that name), one of the user's
      // alone.
      fs.putFile("/shared/command-1.txt", "menu-command cmd.open\n", Who::user, 0666);
      fs.putFile("/shared/command-2.txt", "menu-command cmd.linked\n", Who::user, 0600);
      fs.putHardLink("/shared/command-2.txt", "/shared/elsewhere.txt");
      fs.writeAs(Who::other, "/shared/elsewhere.txt", "menu-command cmd.theirs\n", true);
      fs.putFile("/shared/command-3.txt", "menu-command cmd.own\n", Who::user, 0600);
      for (int i = 0; i < 4; ++i) program.frame();
      EXPECT_EQ(menuCommandsOf(program.h), std::vector<std::string>{"cmd.own"});
      EXPECT_EQ(testing::recordedDispatchErrors(program.h.runtime()),
                (std::vector<std::string>{"automation.command AccessDenied command-1.txt",
                                          "automation.command AccessDenied command-2.txt"}));
      EXPECT_TRUE(fs.exists("/shared/command-1.txt"));
      EXPECT_TRUE(fs.exists("/shared/command-2.txt"));

      // Another user's lock file: every save fails, said once.
      fs.putFile("/shared/windows.zon.lock", "", Who::other, 0644);
      for (int i = 0; i < 3; ++i) program.save("main", static_cast<float>(30 + i));
      EXPECT_EQ(program.said("window.state.save_failed"), 1u);
      EXPECT_EQ(savedX(fs.contents("/shared/windows.zon"), "main"), replaceable ? 20 : 777);
    }
    EXPECT_EQ(fs.othersBytesRead(), 0) << ::testing::PrintToString(fs.faults());
    EXPECT_EQ(fs.guardedChanges(), 0);
    EXPECT_EQ(fs.openHandles(), 0u);
  }
}

// The same on the disk, with a real other user: `nobody` owns the links and
// the files planted (given to them by root); the program runs as root, for
// whom `nobody` is another user. Parents 0777 and 1777 (root's, here the
// user's own). Skipped without root.
TEST(KeptFoldersOnDisk, AnotherUsersLinksAndFilesAreNeitherFollowedNorRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link or a file to another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" here";
  const auto give = [&](const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
  };
  for (const std::uint32_t mode : {0777u, 01777u}) {
    for (const Target& target : kTargets) {
      SCOPED_TRACE((mode == 0777 ? std::string("0777 ") : std::string("1777 ")) + target.what);
      const testing::ScratchFolder scratch("teskar-kept");
      ASSERT_FALSE(scratch.path().empty());
      const std::string notes = scratch.path() + "/notes";
      const std::string shared = scratch.path() + "/shared";
      ASSERT_EQ(::mkdir(notes.c_str(), 0700), 0);
      for (const auto& [name, text] : notesFiles()) std::ofstream(notes + "/" + name) << text;
      ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
      const Folders folders{shared + "/logs", shared + "/state", shared + "/auto"};
      const std::string paths[] = {folders.logs, folders.state, folders.automation};
      ASSERT_EQ(::symlink(notes.c_str(), paths[target.folder].c_str()), 0);
      give(paths[target.folder]);
      {
        Program program(posixFileSystem(), folders);
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) program.record(i);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("log.file.write_failed") != std::string::npos, target.folder == 0) << said;
        for (int i = 0; i < 3; ++i) {
          program.save("main", static_cast<float>(10 * (i + 1)));
          program.frame();
        }
        EXPECT_EQ(program.said("file.folder_refused"), target.folder == 0 ? 0u : 1u);
        EXPECT_TRUE(menuCommandsOf(program.h).empty());
        if (target.folder != 1) {
          EXPECT_EQ(savedX(testing::readDiskFile(folders.state + "/windows.zon"), "main"), 30);
        }
        if (target.folder != 0) {
          EXPECT_EQ(linesOf(testing::readDiskFile(folders.logs + "/teskar.jsonl")).size(), 3u);
        }
      }
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(notes)) names.insert(entry.path().filename());
      EXPECT_EQ(names.size(), notesFiles().size());
      for (const auto& [name, text] : notesFiles()) EXPECT_EQ(testing::readDiskFile(notes + "/" + name), text) << name;
    }
    // Another user's "windows.zon" and command files that are not the
    // user's lone file, in the shared folder itself.
    SCOPED_TRACE(mode == 0777 ? "0777 files" : "1777 files");
    const testing::ScratchFolder scratch("teskar-kept");
    const std::string shared = scratch.path() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
    std::ofstream(shared + "/windows.zon") << ".{ .windows = .{ .{ .id = 9, .label = \"spy\", .x = 777 }, } }\n";
    give(shared + "/windows.zon");
    const auto command = [&](const std::string& name, const std::string& word, mode_t file_mode) {
      std::ofstream(shared + "/" + name) << "menu-command " << word << "\n";
      ASSERT_EQ(::chmod((shared + "/" + name).c_str(), file_mode), 0);
    };
    command("command-1.txt", "cmd.open", 0666);
    command("command-2.txt", "cmd.linked", 0600);
    ASSERT_EQ(::link((shared + "/command-2.txt").c_str(), (shared + "/elsewhere.txt").c_str()), 0);
    command("command-3.txt", "cmd.own", 0600);
    {
      Program program(posixFileSystem(), Folders{shared, shared, shared});
      program.save("main", 10);
      for (int i = 0; i < 4; ++i) program.frame();
      EXPECT_EQ(menuCommandsOf(program.h), std::vector<std::string>{"cmd.own"});
      EXPECT_EQ(program.said("window.state.read_failed"), 1u);
      const std::string saved = testing::readDiskFile(shared + "/windows.zon");
      EXPECT_EQ(savedX(saved, "main"), 10);
      EXPECT_EQ(saved.find("spy"), std::string::npos);
      // In the folder's own order.
      std::vector<std::string> errors = testing::recordedDispatchErrors(program.h.runtime());
      std::sort(errors.begin(), errors.end());
      EXPECT_EQ(errors, (std::vector<std::string>{"automation.command AccessDenied command-1.txt",
                                                  "automation.command AccessDenied command-2.txt"}));
    }
  }
}

// ---------------------------------------------------------------- seeded

// What another user puts at a place, and when.
enum class Planting : std::uint8_t {
  link_to_notes,
  link_to_theirs,
  their_folder,
  their_file,
  pipe,
  users_own_link,
  second_name_of_notes,
  kinds,
};

struct Plant {
  std::string path;
  Planting kind;
  // Calls of the program after which it comes (0: there from the start)
  // and goes (0: stays).
  int comes = 0;
  int goes = 0;
};

// One seeded run: where the program's folders are (a folder of /shared
// that the program makes, or one the user made with mode 1777 so that
// others can put files in it), what others put where and when, and the
// program's steps (records, saves, the user's commands, frames).
struct SeededRun {
  std::uint32_t seed = 0;
  Parent parent{};
  Folders folders;
  // Each folder: the user's own 1777 folder (made before the run).
  bool own_folder[3] = {};
  std::vector<Plant> plants;
  // Which folders a planting touched (the folder, a file in it, a folder
  // above): only the others are checked to keep every record.
  bool touched[3] = {};
  // How many plantings touched each.
  int plantings[3] = {};
};

SeededRun makeRun(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  SeededRun run;
  run.seed = seed;
  run.parent = kParents[pick(3)];
  const char* names[] = {"logs", "state", "auto"};
  std::string* paths[] = {&run.folders.logs, &run.folders.state, &run.folders.automation};
  const bool above = pick(4) == 0;
  for (int f = 0; f < 3; ++f) {
    run.own_folder[f] = pick(3) == 0;
    *paths[f] = std::string(above && f == 1 ? "/shared/up/" : "/shared/") + names[f];
  }
  if (above) {
    run.own_folder[1] = false;
    run.plants.push_back({"/shared/up", static_cast<Planting>(pick(3)), 0, 0});
    run.touched[1] = true;
    ++run.plantings[1];
  }
  const char* files[] = {"teskar.jsonl", "windows.zon", "windows.zon.lock", "command-1.txt", "snapshot.txt",
                         "windows.txt"};
  const int count = pick(5);
  for (int i = 0; i < count; ++i) {
    const int f = pick(3);
    Plant plant;
    // At a file's name only in the user's 1777 folders: other folders of
    // the program's are the user's alone.
    if (run.own_folder[f] && pick(2) == 0) {
      plant.path = *paths[f] + "/" + files[pick(6)];
    } else {
      plant.path = *paths[f];
    }
    plant.kind = static_cast<Planting>(pick(static_cast<int>(Planting::kinds)));
    plant.comes = pick(2) == 0 ? 0 : 1 + pick(400);
    plant.goes = pick(2) == 0 ? 0 : plant.comes + 1 + pick(400);
    run.touched[f] = true;
    ++run.plantings[f];
    run.plants.push_back(plant);
  }
  return run;
}

// Puts the planting in place as another user may: at a free name, or over
// an entry in a folder without the sticky bit, or over one of theirs.
void plantNow(UsersFileSystem& fs, const Plant& plant) {
  const std::string folder = plant.path.substr(0, plant.path.rfind('/'));
  const bool sticky = (fs.modeOf(folder) & 01000) != 0;
  if (fs.exists(plant.path) && sticky && fs.ownerOf(plant.path) != Who::other) return;
  if (fs.exists(plant.path) && fs.kindOf(plant.path) == FileKind::directory && !fs.namesIn(plant.path).empty()) return;
  switch (plant.kind) {
    case Planting::link_to_notes: fs.putLink(plant.path, std::string(kNotes), Who::other); break;
    case Planting::link_to_theirs: fs.putLink(plant.path, "/home/o", Who::other); break;
    case Planting::their_folder: fs.putFolder(plant.path, Who::other, 0777, true); break;
    case Planting::their_file: fs.putFile(plant.path, "theirs\n", Who::other, 0666, true); break;
    case Planting::pipe: fs.putPipe(plant.path, Who::other); break;
    case Planting::users_own_link: fs.putLink(plant.path, std::string(kNotes), Who::user); break;
    case Planting::second_name_of_notes: fs.putHardLink(std::string(kNotes) + "/windows.txt", plant.path); break;
    case Planting::kinds: break;
  }
}

// Takes the planting away again, as its owner may (a second name of the
// user's notes goes too: another user may remove names in these folders).
void unplantNow(UsersFileSystem& fs, const Plant& plant) {
  if (!fs.exists(plant.path)) return;
  if (fs.ownerOf(plant.path) != Who::other && plant.kind != Planting::second_name_of_notes &&
      plant.kind != Planting::users_own_link) {
    return;
  }
  if (fs.kindOf(plant.path) == FileKind::directory && !fs.namesIn(plant.path).empty()) return;
  fs.take(plant.path);
}

// What a failed run broke, by kind.
struct Broken {
  bool reached_notes_or_theirs = false;
  bool read_theirs = false;
  bool lost_own = false;
  bool said_more_than_once = false;
  std::string detail;
};

Broken checkRun(const SeededRun& run) {
  UsersFileSystem fs;
  layOut(fs, run.parent.owner, run.parent.mode);
  const std::string* paths[] = {&run.folders.logs, &run.folders.state, &run.folders.automation};
  for (int f = 0; f < 3; ++f) {
    if (run.own_folder[f]) fs.putFolder(*paths[f], Who::user, 01777);
  }
  for (const Plant& plant : run.plants) {
    if (plant.comes == 0) plantNow(fs, plant);
  }
  fs.between_calls = [&](int call) {
    for (const Plant& plant : run.plants) {
      if (plant.comes == call) plantNow(fs, plant);
      if (plant.goes == call) unplantNow(fs, plant);
    }
  };
  const auto notes_before = notesNow(fs);
  std::mt19937 rng(run.seed * 7 + 1);
  Broken broken;
  std::vector<std::string> commands;
  int records = 0;
  float last_x[2] = {-1, -1};
  std::string standard_error;
  {
    Program program(fs, run.folders);
    ::testing::internal::CaptureStderr();
    for (int step = 0; step < 40; ++step) {
      switch (rng() % 4) {
        case 0: program.record(records++); break;
        case 1: {
          const int k = static_cast<int>(rng() % 2);
          last_x[k] = static_cast<float>(step);
          program.save(k == 0 ? "main" : "inspector", last_x[k], static_cast<std::uint64_t>(k + 1));
          break;
        }
        case 2:
          // The user's own driver writes a command only into a folder no
          // one else touches (else it could write it through a link).
          if (!run.touched[2]) {
            if (!fs.exists(run.folders.automation)) fs.putFolder(run.folders.automation, Who::user, 0700);
            const std::string name = "command-" + std::to_string(commands.size() + 1) + ".txt";
            const std::string command = "cmd.c" + std::to_string(commands.size() + 1);
            fs.putFile(run.folders.automation + "/" + name, "menu-command " + command + "\n", Who::user, 0600);
            commands.push_back(command);
          }
          break;
        default: program.frame(); break;
      }
    }
    for (std::size_t i = 0; i < commands.size() + 1; ++i) program.frame();
    standard_error = ::testing::internal::GetCapturedStderr();
    fs.between_calls = nullptr;
    if (!run.touched[0] && linesOf(fs.contents(run.folders.logs + "/teskar.jsonl")).size() !=
                               static_cast<std::size_t>(records)) {
      broken.lost_own = true;
      broken.detail += " log lines " + std::to_string(linesOf(fs.contents(run.folders.logs + "/teskar.jsonl")).size()) +
                       " of " + std::to_string(records) + ";";
    }
    const std::string saved = fs.contents(run.folders.state + "/windows.zon");
    if (!run.touched[1] && (savedX(saved, "main") != last_x[0] || savedX(saved, "inspector") != last_x[1])) {
      broken.lost_own = true;
      broken.detail += " saved " + saved + ";";
    }
    if (!run.touched[2] && menuCommandsOf(program.h) != commands) {
      broken.lost_own = true;
      broken.detail += " commands " + ::testing::PrintToString(menuCommandsOf(program.h)) + " of " +
                       ::testing::PrintToString(commands) + ";";
    }
    // Each said once per run of the same failure: a planting that comes and
    // goes starts at most two runs (its coming, its going) for each of the
    // two windows; the state folder's refusal and an unreadable state file
    // are said once per run of the program.
    const std::size_t state_runs = 2 * (1 + 2 * static_cast<std::size_t>(run.plantings[1]));
    const std::size_t automation_runs = 1 + 2 * static_cast<std::size_t>(run.plantings[2]);
    std::size_t state_refused = 0;
    std::size_t automation_refused = 0;
    for (const auto* record : program.h.log().named("file.folder_refused")) {
      ++(record->text("path") == run.folders.state ? state_refused : automation_refused);
    }
    if (state_refused > 1 || automation_refused > automation_runs ||
        program.said("window.state.save_failed") > state_runs || program.said("window.state.read_failed") > 1) {
      broken.said_more_than_once = true;
      broken.detail += " state refused " + std::to_string(state_refused) + ", automation refused " +
                       std::to_string(automation_refused) + ", save_failed " +
                       std::to_string(program.said("window.state.save_failed")) + ", read_failed " +
                       std::to_string(program.said("window.state.read_failed"));
    }
  }
  std::size_t write_failed = 0;
  for (std::size_t at = 0; (at = standard_error.find("log.file.write_failed", at)) != std::string::npos; ++at) {
    ++write_failed;
  }
  if (write_failed > 1) broken.said_more_than_once = true;
  if (fs.guardedChanges() != 0 || fs.guardedReads() != 0) broken.reached_notes_or_theirs = true;
  for (const std::string& fault : fs.faults()) broken.detail += " " + fault + ";";
  // The second name of the notes file may be taken away by another user;
  // its bytes stay.
  auto notes_after = notesNow(fs);
  if (notes_after != notes_before) broken.reached_notes_or_theirs = true;
  if (fs.othersBytesRead() != 0) broken.read_theirs = true;
  if (fs.openHandles() != 0) broken.lost_own = true;
  return broken;
}

// 150 seeded runs of random plantings (another user's links to the user's
// notes or to their own folder, their folders, files and pipes, the user's
// own links in a shared folder, second names of the user's notes) at the
// program's folder paths, a folder above, and the file names in the
// user's own 1777 folders, there from the start or coming and going between
// any two calls of the program, in 0777, 1777 and the user's own 1777
// parents; the program logs, saves windows and runs the user's commands.
// Against a model of the rule: no byte written, removed or read in the
// user's notes or another user's folder, no byte of another user's read,
// every record, save and command kept in a folder no planting touched,
// each refusal said once (a state folder refused and a save that fails:
// once each per run; the automation folder once per run of refusals).
TEST(KeptFolders, SeededPlantingsNeverReachTheUsersOtherFilesAndKeepEveryRecordOfTheirOwnFolders) {
  int failed = 0;
  int reached = 0;
  int read = 0;
  int lost = 0;
  int said = 0;
  for (std::uint32_t seed = 122'000; seed < 122'150; ++seed) {
    const SeededRun run = makeRun(seed);
    const Broken broken = checkRun(run);
    reached += broken.reached_notes_or_theirs;
    read += broken.read_theirs;
    lost += broken.lost_own;
    said += broken.said_more_than_once;
    if (broken.reached_notes_or_theirs || broken.read_theirs || broken.lost_own || broken.said_more_than_once) {
      ++failed;
      ADD_FAILURE() << "seed " << seed << ": reached " << broken.reached_notes_or_theirs << ", read theirs "
                    << broken.read_theirs << ", lost own " << broken.lost_own << ", said more than once "
                    << broken.said_more_than_once << ":" << broken.detail;
    }
  }
  EXPECT_EQ(failed, 0) << "reached notes or theirs " << reached << ", read theirs " << read << ", lost own " << lost
                       << ", said more than once " << said;
}

}  // namespace
}  // namespace teskar
