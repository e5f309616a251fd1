#pragma once

// What the command step did, read back by the inbox tests: the dispatch
// errors it recorded and the menu commands it ran.
#include <string>
#include <vector>

#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar::testing {

// One dispatch error as "name error detail".
inline std::string describeDispatchError(const DispatchErrorRecord& record) {
  return std::string(record.event_name.view()) + " " + std::string(record.error_name.view()) + " " +
         std::string(record.detailText());
}

// The dispatch errors the ring holds, oldest first.
inline std::vector<std::string> recordedDispatchErrors(const Runtime& runtime) {
  std::vector<std::string> out;
  for (const DispatchErrorRecord& record : runtime.dispatch_errors.recent()) {
    out.push_back(describeDispatchError(record));
  }
  return out;
}

// The menu commands the application was handed, in order.
inline std::vector<std::string> menuCommandsOf(RuntimeHarness& h) {
  std::vector<std::string> out;
  for (const auto& event : h.app().events()) {
    const std::size_t at = event.json.find("cmd.");
    if (at == std::string::npos) continue;
    out.push_back(event.json.substr(at, event.json.find('"', at) - at));
  }
  return out;
}

}  // namespace teskar::testing
