#pragma once

// Bridge set-up of `teskar-probe runtime`: application commands with fixed
// answers, policy rules, origins, permissions and external-link patterns,
// so bridge_message events can be reproduced from the command line.
#include <deque>
#include <string>
#include <string>
#include <vector>

#include "teskar/base/result.hpp"

namespace teskar {
struct Runtime;
}

namespace teskar::probe {

struct BridgeProbeOptions {
  struct Command {
    std::string name;
    // The result text, or "!ErrorName" to fail with that error.
    std::string answer;
  };
  std::deque<Command> commands;
  std::vector<std::string> application_rules;
  std::vector<std::string> builtin_rules;
  std::vector<std::string> allowed_origins;
  std::vector<std::string> permissions;
  std::vector<std::string> external_urls;
  int link_action = 1;
  bool origin_fallback = false;
};

// When argv[i] is a bridge option, consumes it (and its value) and returns
// true; `ok` turns false for a bridge option without its value.
bool parseBridgeOption(int argc, char** argv, int& i, BridgeProbeOptions& options, bool& ok);

// Fills the runtime's bridge configuration and installs the bridge's hook.
// The options must outlive the runtime (command answers point into them).
Status applyBridgeOptions(Runtime& runtime, const BridgeProbeOptions& options);

// The usage text of the bridge options.
const char* bridgeOptionsUsage();

}  // namespace teskar::probe
