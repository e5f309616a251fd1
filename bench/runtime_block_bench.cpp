// Start-up cost of the runtime block: allocating and initialising it as
// optimised builds do (fresh zeroed pages, only initialised members written)
// against filling every page first, as Debug and sanitizer builds do.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "teskar/runtime/runtime.hpp"

namespace {

using namespace teskar;

// Resident KiB of a freshly created and initialised block.
double residentKiB(RuntimeFill fill) {
  Runtime* runtime = *createRuntime(fill);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> map((sizeof(Runtime) + page - 1) / page);
  std::size_t resident = 0;
  if (mincore(runtime, sizeof(Runtime), map.data()) == 0) {
    for (unsigned char entry : map) resident += entry & 1u;
  }
  destroyRuntime(runtime);
  return static_cast<double>(resident * page) / 1024.0;
}

void createAndRelease(benchmark::State& state, RuntimeFill fill) {
  for (auto _ : state) {
    Runtime* runtime = *createRuntime(fill);
    benchmark::DoNotOptimize(runtime->next_window_id);
    destroyRuntime(runtime);
  }
  state.counters["block_KiB"] = static_cast<double>(sizeof(Runtime) / 1024);
  state.counters["resident_KiB"] = residentKiB(fill);
}

void BM_CreateRuntimeBlock(benchmark::State& state) { createAndRelease(state, RuntimeFill::none); }
BENCHMARK(BM_CreateRuntimeBlock)->Unit(benchmark::kMicrosecond);

void BM_CreateRuntimeBlockFilled(benchmark::State& state) { createAndRelease(state, RuntimeFill::pattern); }
BENCHMARK(BM_CreateRuntimeBlockFilled)->Unit(benchmark::kMicrosecond);

}  // namespace
