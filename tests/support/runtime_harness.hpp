#pragma once

// A runtime block set up for tests: tracing into a capturing sink, a fixed
// clock, the recording platform (named "test"), and an application that
// records every runtime event.
#include <string_view>

#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/app_recorder.hpp"
#include "tests/support/capture_log_sink.hpp"
#include "tests/support/fixed_clock.hpp"
#include "tests/support/recording_platform.hpp"

namespace teskar::testing {

class RuntimeHarness {
 public:
  RuntimeHarness();
  ~RuntimeHarness();
  RuntimeHarness(const RuntimeHarness&) = delete;
  RuntimeHarness& operator=(const RuntimeHarness&) = delete;

  Runtime& runtime() { return *runtime_; }
  AppRecorder& app() { return app_; }
  CaptureLogSink& log() { return log_; }
  FixedClock& clock() { return clock_; }
  RecordingPlatform& platform() { return platform_; }
  // Hands the recording platform's table to the runtime again (after slot
  // presence changed).
  void refreshPlatform();

  Status dispatch(const PlatformEvent& event);

  // Appends an open window record with the given id and label.
  RuntimeWindow& addWindow(std::uint64_t id, std::string_view label, bool open = true);
  // Appends an open view record.
  RuntimeView& addView(std::uint64_t window_id, std::string_view label, ViewKind kind,
                       std::string_view parent = {});

 private:
  Runtime* runtime_ = nullptr;
  AppRecorder app_;
  CaptureLogSink log_;
  FixedClock clock_;
  RecordingPlatform platform_;
};

}  // namespace teskar::testing
