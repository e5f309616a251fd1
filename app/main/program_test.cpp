// Runs the built orvalis-duvuduz as a child process with its own HOME and log
// folder, and reads what it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_mount.hpp"

namespace {

namespace fs = std::filesystem;

// Generous bounds for a loaded machine; they only stop a stuck child.
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kExitLimit = std::chrono::seconds(60);

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> linesWith(const std::string& text, std::string_view needle) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.find(needle) != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvalis-program-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One run of the program: started in `cwd` with exactly `environment`, its
// standard error going to a file.
class Child {
 public:
  Child(const fs::path& program, const fs::path& cwd, const std::vector<std::string>& environment,
        const fs::path& stderr_path) {
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string program_text = program.string();
    char* argv[] = {const_cast<char*>(program_text.c_str()), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_RDWR);
      if (err < 0 || null < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  // Signals the child while it has not been waited for: once it has, its
  // number may be another process's.
  void signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
  }

  // The wait status once the child ended, or nothing after the limit.
  std::optional<int> waitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kExitLimit;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  // Waits until `path` holds `text` (or the child ended, or the limit passed).
  bool waitForText(const fs::path& path, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (readAll(path).find(text) != std::string::npos) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return readAll(path).find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

fs::path program() {
  const char* path = std::getenv("ORVALIS_PROGRAM");
  return path ? fs::path(path) : fs::path();
}

std::vector<std::string> baseEnvironment(const fs::path& home) {
  return {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
}

bool exitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The run loop is up (and SIGTERM handled) once the first frame request has
// been dispatched.
constexpr std::string_view kRunning = "frame_requested";

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(program().empty()) << "ORVALIS_PROGRAM is not set";
    home = dir.path() / "home";
    logs = dir.path() / "logs";
    fs::create_directories(home);
  }

  // Runs the program with `environment` until it is up, stops it with
  // SIGTERM and expects a clean exit; answers its standard error.
  std::string runAndStop(const std::vector<std::string>& environment) {
    const fs::path err = dir.path() / "stderr.txt";
    // What an earlier run left there would pass for this run being up.
    fs::remove(err);
    Child child(program(), dir.path(), environment, err);
    EXPECT_TRUE(child.started());
    EXPECT_TRUE(child.waitForText(err, kRunning)) << readAll(err);
    child.signal(SIGTERM);
    EXPECT_TRUE(exitedWith(child.waitForExit(), 0)) << readAll(err);
    return readAll(err);
  }

  TempDir dir;
  fs::path home;
  fs::path logs;
};

TEST_F(Program, LogsStartAndFinishAndEndsCleanlyOnSigterm) {
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  const fs::path err = dir.path() / "stderr.txt";
  Child child(program(), dir.path(), environment, err);
  ASSERT_TRUE(child.started());
  const fs::path log = logs / "teskar.jsonl";
  ASSERT_TRUE(child.waitForText(log, kRunning)) << readAll(err);

  child.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(child.waitForExit(), 0)) << readAll(err);

  const std::string text = readAll(log);
  const auto init = linesWith(text, "\"name\":\"runtime.init\"");
  ASSERT_EQ(init.size(), 1u) << text;
  EXPECT_NE(init[0].find("\"level\":\"info\""), std::string::npos) << init[0];
  EXPECT_NE(init[0].find("\"message\":\"runtime initialized\""), std::string::npos) << init[0];
  EXPECT_NE(init[0].find("\"fields\":{\"app\":\"orvalis-console\",\"platform\":\"macos\",\"log_path\":\"" +
                         log.string() + "\"}"),
            std::string::npos)
      << init[0];
  const auto done = linesWith(text, "\"name\":\"runtime.done\"");
  ASSERT_EQ(done.size(), 1u) << text;
  EXPECT_NE(done[0].find("\"message\":\"runtime finished\""), std::string::npos) << done[0];
  // Shut-down comes after the stop of the application, and is the last record.
  EXPECT_LT(text.find("\"name\":\"app.stop\""), text.find("\"name\":\"runtime.done\""));
  EXPECT_EQ(linesWith(text, "\"name\"").back(), done[0]);
  // The console sink gets the same records as text.
  EXPECT_NE(readAll(err).find("runtime.done"), std::string::npos);
}

TEST_F(Program, WithoutBundleResourcesStartUpFails) {
  // A copy of the program with no resources folder beside it.
  const fs::path bare = dir.path() / "bare";
  fs::create_directories(bare);
  const fs::path copy = bare / "orvalis-duvuduz";
  fs::copy_file(program(), copy);
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  const fs::path err = dir.path() / "stderr.txt";
  Child child(copy, dir.path(), environment, err);
  ASSERT_TRUE(child.started());

  EXPECT_TRUE(exitedWith(child.waitForExit(), 1));
  EXPECT_EQ(readAll(err), "error: MissingBundleResources\n");
  EXPECT_FALSE(fs::exists(logs / "teskar.jsonl"));
}

// A pipe named "teskar.jsonl" in the log folder, with no reader: the program
// starts, runs and stops as ever (records go to standard error only), and
// the pipe is left as it was.
TEST_F(Program, APipeInPlaceOfTheLogFileStopsNothing) {
  fs::create_directories(logs);
  const fs::path log = logs / "teskar.jsonl";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  EXPECT_NE(runAndStop(environment).find("runtime.done"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(log));
}

// Something other than a file (a pipe, a folder, a device) where the
// program reads or appends one of its files: the window state, the log, the
// icon. The program starts, runs and stops as ever, and says once, in the
// log and on standard error, what it could not use.
struct UnreadableCase {
  const char* name;
  std::string place;  // under "@home", "@logs" or the working folder
  std::string kind;   // "pipe", "folder" or "device"
  std::string said;   // the record that says so
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class ProgramWithUnreadableFile : public Program, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(ProgramWithUnreadableFile, StartsRunsStopsAndSaysSoOnce) {
  const UnreadableCase& c = GetParam();
  std::string place = c.place;
  if (place.starts_with("@home")) place.replace(0, 5, home.string());
  if (place.starts_with("@logs")) place.replace(0, 5, logs.string());
  const fs::path path = place.starts_with("/") ? fs::path(place) : dir.path() / place;
  fs::create_directories(path.parent_path());
  if (c.kind == "pipe") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  if (c.kind == "folder") fs::create_directories(path);
  if (c.kind == "device") fs::create_symlink("/dev/null", path);

  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  const std::string console = runAndStop(environment);
  if (HasFailure()) return;
  EXPECT_NE(console.find("runtime.done"), std::string::npos);
  EXPECT_EQ(linesWith(console, "name=\"" + c.said + "\"").size(), 1u) << console;
  if (c.said != "log.file.write_failed") {
    EXPECT_EQ(linesWith(readAll(logs / "teskar.jsonl"), "\"name\":\"" + c.said + "\"").size(), 1u);
  }
  if (c.kind == "pipe" && c.said != "window.state.read_failed") {
    EXPECT_TRUE(fs::is_fifo(path));
  }
}

const std::string kStateFile = "@home/Library/Application Support/app.orvalis.duvuduz/State/windows.zon";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramWithUnreadableFile,
    ::testing::Values(UnreadableCase{"state_pipe", kStateFile, "pipe", "window.state.read_failed"},
                      UnreadableCase{"state_folder", kStateFile, "folder", "window.state.read_failed"},
                      UnreadableCase{"state_device", kStateFile, "device", "window.state.read_failed"},
                      UnreadableCase{"log_pipe", "@logs/teskar.jsonl", "pipe", "log.file.write_failed"},
                      UnreadableCase{"log_folder", "@logs/teskar.jsonl", "folder", "log.file.write_failed"},
                      UnreadableCase{"log_device", "@logs/teskar.jsonl", "device", "log.file.write_failed"},
                      UnreadableCase{"icon_pipe", "assets/icon.png", "pipe", "app.icon_unreadable"},
                      UnreadableCase{"icon_folder", "assets/icon.png", "folder", "app.icon_unreadable"},
                      UnreadableCase{"icon_device", "assets/icon.png", "device", "app.icon_unreadable"}),
    [](const auto& info) { return std::string(info.param.name); });

// The state folder and "windows.zon" as an older version left them, readable
// by every user (0755, 0644): after one run they are the user's alone
// (0700, 0600), and the file still holds the window it held.
TEST_F(Program, AnOlderVersionsStateFolderAndFileBecomeTheUsersAlone) {
  const fs::path state = home / "Library/Application Support/app.orvalis.duvuduz/State";
  fs::create_directories(state);
  const fs::path file = state / "windows.zon";
  { std::ofstream(file) << ".{\n  .windows = .{\n    .{ .id = 2, .label = \"inspector\", .x = 30 },\n  },\n}\n"; }
  ASSERT_EQ(::chmod(state.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  runAndStop(environment);
  const auto modeOf = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  };
  EXPECT_EQ(modeOf(state), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  const std::string text = readAll(file);
  EXPECT_NE(text.find(".label = \"inspector\""), std::string::npos) << text;
  EXPECT_NE(text.find(".label = \"main\""), std::string::npos) << text;
}

// A link put at "teskar.jsonl" in a log folder that others may write is not
// appended through: what it leads to stays as it was.
TEST_F(Program, ALinkPutInASharedLogFolderIsNotWrittenThrough) {
  fs::create_directories(logs);
  ASSERT_EQ(::chmod(logs.c_str(), 01777), 0);
  const fs::path target = dir.path() / "someone-elses-file";
  { std::ofstream(target) << "untouched\n"; }
  fs::create_symlink(target, logs / "teskar.jsonl");
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  EXPECT_NE(runAndStop(environment).find("runtime.done"), std::string::npos);
  EXPECT_EQ(readAll(target), "untouched\n");
  EXPECT_TRUE(fs::is_symlink(logs / "teskar.jsonl"));
}

// A log folder path of `bytes` bytes under `root`, in parts a folder name
// may have, with no slash at its end.
std::string folderPathOf(const fs::path& root, std::size_t bytes) {
  std::string path = root.string();
  while (path.size() < bytes) {
    const std::size_t left = bytes - path.size();
    std::size_t part = std::min<std::size_t>(200, left - 1);
    if (left - 1 - part == 1) --part;
    path += "/" + std::string(part, 'd');
  }
  return path;
}

// A log folder whose log file path would pass the 1,024 bytes the program
// keeps: it starts, runs and ends as ever without a log file, and says so
// in one line on standard error. One byte shorter, the log file is written.
class ProgramLogFolderLength : public Program, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ProgramLogFolderLength, TooLongLeavesTheLogFileOffAndSaysSoOnce) {
  const std::size_t bytes = GetParam();
  const std::string folder = folderPathOf(logs, bytes);
  ASSERT_EQ(folder.size(), bytes);
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + folder);
  const std::string console = runAndStop(environment);
  if (HasFailure()) return;
  const auto said = linesWith(console, "log.file.off");
  const auto init = linesWith(console, "runtime.init");
  ASSERT_EQ(init.size(), 1u) << console;
  EXPECT_NE(console.find("runtime.done"), std::string::npos);
  if (bytes <= 1011u) {
    EXPECT_TRUE(said.empty()) << console;
    EXPECT_NE(init[0].find("log_path"), std::string::npos);
    EXPECT_NE(readAll(folder + "/teskar.jsonl").find("runtime.done"), std::string::npos);
    return;
  }
  ASSERT_EQ(said.size(), 1u) << console;
  EXPECT_NE(said[0].find("level=warn"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("message=\"NameTooLong\" variable=\"TESKAR_LOG_DIR\""), std::string::npos) << said[0];
  EXPECT_EQ(init[0].find("log_path"), std::string::npos);
  EXPECT_FALSE(fs::exists(logs)) << "no log folder made";
}

INSTANTIATE_TEST_SUITE_P(Bytes, ProgramLogFolderLength, ::testing::Values(1011u, 1012u, 4000u));

// Another user's file at "teskar.jsonl" in a log folder anyone may write:
// the program runs as ever, writes no record to it and says so once.
TEST_F(Program, AnotherUsersFileInASharedLogFolderGetsNoRecord) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  fs::create_directories(logs);
  ASSERT_EQ(::chmod(logs.c_str(), 01777), 0);
  const fs::path log = logs / "teskar.jsonl";
  { std::ofstream(log) << "theirs\n"; }
  ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  const std::string console = runAndStop(environment);
  EXPECT_NE(console.find("runtime.done"), std::string::npos);
  const auto said = linesWith(console, "log.file.write_failed");
  ASSERT_EQ(said.size(), 1u) << console;
  EXPECT_NE(said[0].find("message=\"AccessDenied\""), std::string::npos) << said[0];
  EXPECT_EQ(readAll(log), "theirs\n");
}

// A log folder, log and panic file as an older version left them, readable
// by everyone (0755 and 0644): after one run they are the user's alone, and
// what they held is kept. The log open to others is set aside under a name
// of its own, and the run's records go to a new log made for the user alone.
TEST_F(Program, AnOlderVersionsLogFilesAreTheUsersAloneAfterOneRun) {
  fs::create_directories(logs);
  const fs::path log = logs / "teskar.jsonl";
  const fs::path panic = logs / "last-panic.txt";
  { std::ofstream(log) << "{\"earlier\":true}\n"; }
  { std::ofstream(panic) << "panic: earlier\n"; }
  ASSERT_EQ(::chmod(logs.c_str(), 0755), 0);
  for (const fs::path& file : {log, panic}) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  auto environment = baseEnvironment(home);
  environment.push_back("TESKAR_LOG_DIR=" + logs.string());
  EXPECT_NE(runAndStop(environment).find("runtime.done"), std::string::npos);
  const auto modeOf = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
  EXPECT_EQ(modeOf(logs), fs::perms::owner_all);
  EXPECT_EQ(modeOf(log), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(modeOf(panic), fs::perms::owner_read | fs::perms::owner_write);
  std::vector<fs::path> aside;
  for (const fs::directory_entry& entry : fs::directory_iterator(logs)) {
    if (entry.path().filename().string().starts_with("teskar.jsonl.open-to-others-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(modeOf(aside[0]), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readAll(aside[0]), "{\"earlier\":true}\n");
  EXPECT_EQ(readAll(log).find("earlier"), std::string::npos);
  EXPECT_NE(readAll(log).find("runtime.done"), std::string::npos);
  EXPECT_EQ(readAll(panic), "panic: earlier\n");
}

// With HOME and the log folder on a file system that shows every file
// readable by all and keeps no mode change (bindfs --perms=a+r
// --chmod-ignore, as a share mounted with a fixed file mode does), and on a
// FAT image, where the machine can mount them: each run logs every record
// the console gets too and saves its window, says once (where files show
// bits for others) that its files are used as they are, and leaves nothing
// beside them. How long each run took, and one on a normal folder, is
// printed.
TEST_F(Program, OnFileSystemsThatKeepNoModesEveryRecordAndSaveIsMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const auto timed = [&](const std::vector<std::string>& environment, std::string& said) {
    const auto start = std::chrono::steady_clock::now();
    said = runAndStop(environment);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::string said;
  auto plain = baseEnvironment(home);
  plain.push_back("TESKAR_LOG_DIR=" + logs.string());
  const double normal_s = timed(plain, said);
  int mounted = 0;
  for (const bool fat : {false, true}) {
    SCOPED_TRACE(fat ? "FAT" : "bindfs");
    const fs::path point = dir.path() / (fat ? "fat" : "bind");
    const fs::path source = dir.path() / "source";
    fs::create_directories(source);
    const teskar::testing::TestMount mount(
        fat ? teskar::testing::fatCommand((dir.path() / "fat.img").string(), 16, point.string())
            : teskar::testing::bindfsCommand(source.string(), "a+r", "--chmod-ignore", point.string()),
        point.string());
    if (!mount.mounted()) {
      std::printf("(%s: %s)\n", fat ? "FAT" : "bindfs", mount.why().c_str());
      continue;
    }
    ++mounted;
    const fs::path shared_home = point / "home";
    const fs::path shared_logs = point / "logs";
    fs::create_directories(shared_home);
    auto environment = baseEnvironment(shared_home);
    environment.push_back("TESKAR_LOG_DIR=" + shared_logs.string());
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(::testing::Message() << "run " << run);
      const std::size_t logged_before = linesWith(readAll(shared_logs / "teskar.jsonl"), "\"name\":").size();
      const double run_s = timed(environment, said);
      std::printf("(%s, run %d: %.2f s; on a normal folder %.2f s)\n", fat ? "FAT" : "bindfs", run, run_s, normal_s);
      EXPECT_EQ(linesWith(said, "name=\"file.modes_not_kept\"").size(), fat ? 0u : 1u) << said;
      const std::size_t records = linesWith(said, "ts=").size() - (fat ? 0 : 1);
      const std::string log = readAll(shared_logs / "teskar.jsonl");
      EXPECT_EQ(linesWith(log, "\"name\":").size() - logged_before, records) << log;
      EXPECT_NE(log.find("runtime.done"), std::string::npos);
      EXPECT_TRUE(linesWith(said, "failed").empty()) << said;
      const fs::path state = shared_home / "Library/Application Support/app.orvalis.duvuduz/State";
      EXPECT_NE(readAll(state / "windows.zon").find(".label = \"main\""), std::string::npos);
      std::vector<std::string> names;
      for (const fs::path& folder : {shared_logs, state}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
          names.push_back(entry.path().filename().string());
        }
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"teskar.jsonl", "windows.zon", "windows.zon.lock"}));
    }
  }
  if (mounted == 0) GTEST_SKIP() << "no file system could be mounted here";
}

// The library that makes a run's wall clock jump at every reading, by the
// nanoseconds in WALL_CLOCK_JUMP_NS.
fs::path wallClockJumps() {
  const char* path = std::getenv("ORVALIS_WALL_CLOCK_JUMPS");
  return path ? fs::path(path) : fs::path();
}

// The wall-clock stamps of the log's records, in order.
std::vector<long long> timestampsOf(const std::string& text) {
  std::vector<long long> out;
  for (const std::string& line : linesWith(text, "\"timestamp_ns\":")) {
    out.push_back(std::atoll(line.c_str() + line.find(':') + 1));
  }
  return out;
}

// Another copy of the program holds "windows.zon.lock" for ever while the
// program runs with its wall clock jumping a second forward, then (in a
// second run) back, at every reading. The first save, when the main window
// first reports its frame, waits 0.2 s for the lock by the clock that does
// not jump, then fails; it is said once, and the later saves try the lock
// once (the run's frame reports follow one another at once).
TEST_F(Program, ASaveWaitsForAHeldLockByAClockThatDoesNotJump) {
  ASSERT_FALSE(wallClockJumps().empty()) << "ORVALIS_WALL_CLOCK_JUMPS is not set";
  const fs::path state = home / "Library/Application Support/app.orvalis.duvuduz/State";
  fs::create_directories(state);
  const fs::path lock = state / "windows.zon.lock";
  const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  for (const long long jump_ns : {1'000'000'000LL, -1'000'000'000LL}) {
    SCOPED_TRACE(::testing::Message() << "the wall clock jumps " << jump_ns << " ns");
    fs::remove_all(logs);
    auto environment = baseEnvironment(home);
    environment.push_back("TESKAR_LOG_DIR=" + logs.string());
    environment.push_back("LD_PRELOAD=" + wallClockJumps().string());
    environment.push_back("WALL_CLOCK_JUMP_NS=" + std::to_string(jump_ns));
    // A sanitizer's runtime wants to come first; the library comes before it.
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    const fs::path err = dir.path() / "stderr.txt";
    fs::remove(err);
    const fs::path log = logs / "teskar.jsonl";
    // The log is watched as the run writes it: the last look before the
    // first frame report came (or the start), and the first look after its
    // save was said to have failed. The time between the two is at least
    // the wait, however late the looks are taken on a busy machine.
    auto before_report = std::chrono::steady_clock::now();
    Child child(program(), dir.path(), environment, err);
    ASSERT_TRUE(child.started());
    std::optional<std::chrono::steady_clock::time_point> failed;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    bool reported = false;
    while (!failed && std::chrono::steady_clock::now() < deadline) {
      const auto now = std::chrono::steady_clock::now();
      const std::string text = readAll(log);
      if (!reported && text.find("\"event\":\"window_frame_changed\"") == std::string::npos) before_report = now;
      reported = reported || text.find("\"event\":\"window_frame_changed\"") != std::string::npos;
      if (text.find("\"name\":\"window.state.save_failed\"") != std::string::npos) failed = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reported && failed) << readAll(err);
    ASSERT_TRUE(child.waitForText(log, kRunning)) << readAll(err);
    child.signal(SIGTERM);
    EXPECT_TRUE(exitedWith(child.waitForExit(), 0)) << readAll(err);

    const std::string text = readAll(log);
    // At most: the bound above the wait, which the test clock of the save's
    // own tests holds to 0.2 s; here it only shows that the save waited.
    const std::chrono::duration<double> waited = *failed - before_report;
    std::printf("(the wall clock jumping %lld ns: the save waited at most %.3f s)\n", jump_ns, waited.count());
    EXPECT_GE(waited.count(), 0.15) << "the save waited for the lock";
    const auto said = linesWith(text, "\"name\":\"window.state.save_failed\"");
    ASSERT_EQ(said.size(), 1u) << text;
    EXPECT_NE(said[0].find("\"message\":\"SaveInProgress\""), std::string::npos) << said[0];
    EXPECT_GE(linesWith(text, "\"name\":\"window.frame\"").size(), 2u) << "later saves came and went";
    EXPECT_FALSE(fs::exists(state / "windows.zon"));
    // The wall clock did jump: forward a second or more from one record to
    // the next, or back.
    const std::vector<long long> stamps = timestampsOf(text);
    ASSERT_GE(stamps.size(), 2u);
    for (std::size_t i = 1; i < stamps.size(); ++i) {
      if (jump_ns > 0) {
        EXPECT_GE(stamps[i] - stamps[i - 1], jump_ns) << i;
      }
      if (jump_ns < 0) {
        EXPECT_LT(stamps[i], stamps[i - 1]) << i;
      }
    }
  }
  ::close(holder);
}

// Where the records go for the log folder and format settings.
struct LogCase {
  const char* name;
  std::vector<std::string> settings;  // extra environment entries; "@" is the log folder
  bool file_written;
  bool text_lines;
};

class ProgramLogSettings : public Program, public ::testing::WithParamInterface<LogCase> {};

TEST_P(ProgramLogSettings, ChoosesFolderAndFormat) {
  const LogCase& c = GetParam();
  std::vector<std::string> environment;
  for (const std::string& entry : baseEnvironment(home)) {
    if (entry.starts_with("HOME=") && c.name == std::string("no_home")) continue;
    environment.push_back(entry);
  }
  for (std::string entry : c.settings) {
    if (const auto at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, logs.string());
    environment.push_back(entry);
  }
  const std::string console = runAndStop(environment);
  if (HasFailure()) return;

  const fs::path log = logs / "teskar.jsonl";
  ASSERT_EQ(fs::exists(log), c.file_written);
  ASSERT_EQ(linesWith(console, "runtime.init").size(), 1u) << console;
  EXPECT_EQ(linesWith(console, "runtime.init")[0].find("log_path") != std::string::npos, c.file_written);
  if (!c.file_written) return;
  const std::string text = readAll(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front() != '{', c.text_lines) << text.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramLogSettings,
    ::testing::Values(LogCase{"jsonl", {"TESKAR_LOG_DIR=@", "TESKAR_LOG_FORMAT=jsonl"}, true, false},
                      LogCase{"text", {"TESKAR_LOG_DIR=@", "TESKAR_LOG_FORMAT=text"}, true, true},
                      LogCase{"upper_text", {"TESKAR_LOG_DIR=@", "TESKAR_LOG_FORMAT=TEXT"}, true, false},
                      LogCase{"empty_format", {"TESKAR_LOG_DIR=@", "TESKAR_LOG_FORMAT="}, true, false},
                      LogCase{"dir_too_long", {"TESKAR_LOG_DIR=@/" + std::string(1200, 'd')}, false, false},
                      LogCase{"no_home", {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
