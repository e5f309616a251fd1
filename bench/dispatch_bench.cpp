// Cost of one platform event through the runtime: journal framing, the
// "platform.event" and "runtime.event" records, delivery to the application.
#include <benchmark/benchmark.h>

#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"

namespace {

using namespace teskar;

Status acceptRecord(void*, const TraceRecord&) { return {}; }
Status acceptEvent(void*, Runtime&, const Event&) { return {}; }

struct BenchRuntime {
  BenchRuntime() {
    runtime = *createRuntime();
    runtime->trace_sink = {nullptr, &acceptRecord};
    runtime->tracing_enabled = true;
    app.name = "Orvalis Duvuduz";
    app.event = &acceptEvent;
  }
  ~BenchRuntime() { destroyRuntime(runtime); }

  Runtime* runtime = nullptr;
  AppHandle app;
};

void BM_DispatchTimer(benchmark::State& state) {
  BenchRuntime bench;
  const PlatformEvent event = PlatformEvent::timer({7, 1700000000000000000});
  for (auto _ : state) benchmark::DoNotOptimize(dispatchPlatformEvent(*bench.runtime, bench.app, event));
}
BENCHMARK(BM_DispatchTimer);

void BM_FramePublication(benchmark::State& state) {
  BenchRuntime bench;
  const PlatformEvent event = PlatformEvent::of(PlatformEventKind::frame_requested);
  for (auto _ : state) {
    bench.runtime->frame_needed = true;
    benchmark::DoNotOptimize(dispatchPlatformEvent(*bench.runtime, bench.app, event));
  }
}
BENCHMARK(BM_FramePublication);

}  // namespace
