#pragma once

// A session-journal sink that keeps the bytes in memory, and a catcher for
// the recorder's failure line.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "teskar/runtime/journal.hpp"

namespace teskar::testing {

struct MemoryJournalSink {
  std::vector<std::uint8_t> bytes;
  std::optional<Error> fail_with;  // every write fails with it when set

  SessionSink sink() {
    return {this, [](void* context, std::span<const std::uint8_t> data) -> Status {
              auto& self = *static_cast<MemoryJournalSink*>(context);
              if (self.fail_with) return fail(*self.fail_with);
              self.bytes.insert(self.bytes.end(), data.begin(), data.end());
              return {};
            }};
  }
};

struct ReportLines {
  std::vector<std::string> lines;

  void attach(SessionRecorder& recorder) {
    recorder.report = [](void* context, std::string_view line) {
      static_cast<ReportLines*>(context)->lines.emplace_back(line);
    };
    recorder.report_context = this;
  }
};

}  // namespace teskar::testing
