#include <benchmark/benchmark.h>

#include "teskar/runtime/trace.hpp"

// One typical event record with a handful of fields, formatted as a JSON line.
static void BM_FormatJsonLine(benchmark::State& state) {
  const teskar::TraceField fields[] = {
      teskar::TraceField::ofText("label", "main"),
      teskar::TraceField::ofU64("window_id", 1),
      teskar::TraceField::ofF64("width", 1360.5),
      teskar::TraceField::ofBool("focused", true),
  };
  teskar::TraceRecord record;
  record.timestamp_ns = 1700000000000000000;
  record.name = "platform.event";
  record.message = "window_frame_changed";
  record.fields = fields;
  char buffer[teskar::kTraceLineBytes];
  for (auto _ : state) {
    teskar::ByteWriter writer(buffer, sizeof buffer);
    benchmark::DoNotOptimize(teskar::formatJsonLine(record, writer));
    benchmark::DoNotOptimize(writer.length());
    ++record.timestamp_ns;
  }
}
BENCHMARK(BM_FormatJsonLine);
