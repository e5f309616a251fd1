// Cost of one platform event through the runtime: journal framing, the
// "platform.event" and "runtime.event" records, delivery to the application.
#include <benchmark/benchmark.h>

#include "bench/bench_runtime.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"

namespace {

using namespace teskar;

using bench::BenchRuntime;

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
