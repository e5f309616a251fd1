/*
 * Times formatF32 on floats stepping up from 1360.25 by 0.125, written into one reused buffer.
 */
#include <benchmark/benchmark.h>

#include "teskar/base/number_text.hpp"

static void BM_FormatF32(benchmark::State& state) {
  char buffer[teskar::kNumberTextCapacity];
  float value = 1360.25f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(teskar::formatF32(value, buffer));
    value += 0.125f;
  }
}
BENCHMARK(BM_FormatF32);
