// A runtime for the benchmarks: tracing on into a sink that keeps nothing,
// and an application that takes every event.
#pragma once

#include "teskar/runtime/runtime.hpp"

namespace teskar::bench {

inline Status acceptRecord(void*, const TraceRecord&) { return {}; }
inline Status acceptEvent(void*, Runtime&, const Event&) { return {}; }

struct BenchRuntime {
  BenchRuntime() {
    runtime = *createRuntime();
    runtime->trace_sink = {nullptr, &acceptRecord};
    runtime->tracing_enabled = true;
    app.name = "Orvalis Duvuduz";
    app.event = &acceptEvent;
  }
  ~BenchRuntime() { destroyRuntime(runtime); }
  BenchRuntime(const BenchRuntime&) = delete;
  BenchRuntime& operator=(const BenchRuntime&) = delete;

  Runtime* runtime = nullptr;
  AppHandle app;
};

}  // namespace teskar::bench
