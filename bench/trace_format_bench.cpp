#include <benchmark/benchmark.h>

#include <string>

#include "teskar/runtime/trace.hpp"
#include "tests/support/disk_files.hpp"

namespace {

// One typical event record with a handful of fields.
struct TypicalRecord {
  teskar::TraceField fields[4] = {
      teskar::TraceField::ofText("label", "main"),
      teskar::TraceField::ofU64("window_id", 1),
      teskar::TraceField::ofF64("width", 1360.5),
      teskar::TraceField::ofBool("focused", true),
  };
  teskar::TraceRecord record;

  TypicalRecord() {
    record.timestamp_ns = 1700000000000000000;
    record.name = "platform.event";
    record.message = "window_frame_changed";
    record.fields = fields;
  }
};

}  // namespace

// The record formatted as a JSON line.
static void BM_FormatJsonLine(benchmark::State& state) {
  TypicalRecord typical;
  teskar::TraceRecord& record = typical.record;
  char buffer[teskar::kTraceLineBytes];
  for (auto _ : state) {
    teskar::ByteWriter writer(buffer, sizeof buffer);
    benchmark::DoNotOptimize(teskar::formatJsonLine(record, writer));
    benchmark::DoNotOptimize(writer.length());
    ++record.timestamp_ns;
  }
}
BENCHMARK(BM_FormatJsonLine);

// The record appended to a log file on disk by the file sink, as the
// program logs it: folder, open, lock, the file's end read, write, close.
static void BM_FileSinkWrite(benchmark::State& state) {
  const teskar::testing::ScratchFolder scratch("teskar-log-bench");
  const std::string folder = scratch.path() + "/logs";
  const std::string log = folder + "/teskar.jsonl";
  TypicalRecord typical;
  teskar::TraceRecord& record = typical.record;
  teskar::FileTraceSink sink{&teskar::posixFileSystem(), folder, log, true};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sink.sink()(record));
    ++record.timestamp_ns;
  }
}
BENCHMARK(BM_FileSinkWrite);
