// What the program costs while idle with automation on, and per log record,
// with its folders on the disk (a scratch folder's "auto" and "logs"):
// - the watcher's scan of an empty automation folder (every 5 ms while
//   idle);
// - a frame step that finds no command file and publishes nothing;
// - one log record appended by the file sink (BM_FileSinkWrite has the same
//   on its own folder).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>

#include "bench/bench_runtime.hpp"
#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_watcher.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/trace.hpp"
#include "tests/support/disk_files.hpp"

namespace {

using namespace teskar;

// A runtime with automation on over a scratch folder's "auto" (the runtime
// goes before the folder).
struct IdleProgram {
  IdleProgram() : scratch("teskar-idle"), folder(scratch.path() + "/auto") {
    ::mkdir(folder.c_str(), 0700);
    (void)setAutomationServer(bench.runtime->automation, 2'000'000'000, posixFileSystem(), folder, "Untitled");
    bench.runtime->automation_enabled = true;
    installAutomationHooks(*bench.runtime);
  }

  testing::ScratchFolder scratch;
  std::string folder;
  bench::BenchRuntime bench;
};

void BM_IdleWatcherScan(benchmark::State& state) {
  IdleProgram idle;
  QuietInbox quiet;
  for (auto _ : state) benchmark::DoNotOptimize(commandFileWaits(posixFileSystem(), idle.bench.runtime->automation, quiet));
}
BENCHMARK(BM_IdleWatcherScan);

void BM_IdleAutomationFrame(benchmark::State& state) {
  IdleProgram idle;
  const PlatformEvent event = PlatformEvent::of(PlatformEventKind::frame_requested);
  for (auto _ : state) {
    idle.bench.runtime->frame_needed = false;
    benchmark::DoNotOptimize(dispatchPlatformEvent(*idle.bench.runtime, idle.bench.app, event));
  }
}
BENCHMARK(BM_IdleAutomationFrame);

void BM_LogRecord(benchmark::State& state) {
  const testing::ScratchFolder scratch("teskar-record");
  const std::string folder = scratch.path() + "/logs";
  const std::string log = folder + "/teskar.jsonl";
  const TraceField fields[] = {TraceField::ofText("label", "main"), TraceField::ofU64("window_id", 1)};
  TraceRecord record;
  record.timestamp_ns = 1'700'000'000'000'000'000;
  record.name = "platform.event";
  record.message = "window_frame_changed";
  record.fields = fields;
  FileTraceSink sink{&posixFileSystem(), folder, log, true};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sink.sink()(record));
    ++record.timestamp_ns;
  }
}
BENCHMARK(BM_LogRecord);

}  // namespace
