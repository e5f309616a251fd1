#include <cstdio>
#include <string_view>

#include "tools/probe/probe.hpp"

// teskar-probe: drives the system from JSON lines on standard input and prints
// what it does as JSON lines. The first argument names the mode.
namespace teskar::probe {
namespace {

struct Entry {
  std::string_view name;
  ProbeMain main;
};

Entry gModes[16];
int gModeCount = 0;

}  // namespace

ProbeMode::ProbeMode(std::string_view name, ProbeMain main) {
  if (gModeCount < 16) gModes[gModeCount++] = {name, main};
}

}  // namespace teskar::probe

int main(int argc, char** argv) {
  using namespace teskar::probe;
  if (argc >= 2) {
    for (int i = 0; i < gModeCount; ++i) {
      if (gModes[i].name == argv[1]) return gModes[i].main(argc - 1, argv + 1);
    }
  }
  std::fprintf(stderr, "usage: teskar-probe <mode> [options] < input.jsonl\nmodes:");
  for (int i = 0; i < gModeCount; ++i) {
    std::fprintf(stderr, " %.*s", static_cast<int>(gModes[i].name.size()), gModes[i].name.data());
  }
  std::fprintf(stderr, "\n");
  return 2;
}
