// A run's log and window saves on a folder whose file system cannot make a
// file the user's alone (it shows every file open to others, or has no
// further names), against the same run on a normal folder: files there are
// used as they are, found so once per run, and a run costs what it costs
// on a normal folder (`fs_calls`: the run's calls to the file system). One
// iteration is one run: a new log sink and file-system view, 32 records and
// 4 window saves, after an earlier run (left out) has made the files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/trace.hpp"
#include "teskar/runtime/window_state.hpp"
#include "tests/support/copy_disk.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/modeless_file_system.hpp"

namespace {

using namespace teskar;

// One run through `fs`: answers whether every record and save went through.
bool runOnce(FileSystem& fs, const std::string& folder) {
  const std::string logs = folder + "/logs";
  const std::string log = logs + "/teskar.jsonl";
  FileTraceSink sink{&fs, logs, log, true};
  WindowStateSettings settings;
  settings.file_system = &fs;
  settings.enabled = true;
  (void)settings.directory.assign(folder + "/State", Error::NoSpaceLeft);
  (void)settings.path.assign(folder + "/State/windows.zon", Error::NoSpaceLeft);
  const TraceField field = TraceField::ofText("event", "window_frame_changed");
  TraceRecord record;
  record.name = "platform.event";
  record.level = TraceLevel::info;
  record.fields = {&field, 1};
  bool all = true;
  for (int index = 0; index < 32; ++index) {
    record.timestamp_ns = 1'700'000'000'000'000'000 + index;
    (void)sink.sink()(record);
    if (index % 8 != 7) continue;
    const WindowStateRecord window{1, "main", "Orvalis Duvuduz", static_cast<float>(index), 0, 1360, 860, 2,
                                   true, true, false, false};
    all = all && saveWindowState(settings, window).has_value();
  }
  return all && !sink.failure_reported;
}

// Standard error goes nowhere while this is alive: each run on a folder
// without modes says so there once.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Arg 0: a normal folder; 1: every file shows bits for others and a mode
// change is not kept; 2: FAT (no further names either); 3: no further
// names.
void BM_LogAndSavesOfARun(benchmark::State& state) {
  const testing::ScratchFolder folder("teskar-log-folder");
  const QuietStandardError quiet;
  constexpr testing::Modeless kinds[] = {testing::Modeless::fixed_modes, testing::Modeless::fat,
                                         testing::Modeless::no_links};
  int calls = 0;
  // A view of its own per run, as a new process has: it counts the calls.
  const auto run = [&] {
    std::optional<testing::ModelessDisk> modeless;
    if (state.range(0) > 0) modeless.emplace(kinds[state.range(0) - 1]);
    testing::CopyDisk disk(testing::CopyDisk::AtCall::nothing, 0,
                           modeless ? static_cast<FileSystem&>(*modeless) : posixFileSystem());
    const bool all = runOnce(disk, folder.path());
    calls = disk.calls();
    return all;
  };
  if (!run()) {
    state.SkipWithError("the first run lost a record or save");
    return;
  }
  for (auto _ : state) {
    if (!run()) state.SkipWithError("a run lost a record or save");
  }
  state.counters["fs_calls"] = calls;
}
BENCHMARK(BM_LogAndSavesOfARun)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
