#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A packet of `count` opaque fills in a grid, as JSON text.
std::string gridPacket(int count) {
  std::string commands;
  for (int i = 0; i < count; ++i) {
    const std::string r = "[" + std::to_string(i % 20 * 30) + "," + std::to_string(i / 20 * 30) + ",24,24]";
    commands += std::string(i ? "," : "") + R"({\"kind\":\"fill_rect_solid\",\"bounds\":)" + r +
                R"(,\"shape\":{\"kind\":\"rect\",\"rect\":)" + r +
                R"(},\"paint\":{\"kind\":\"color\",\"color\":[0.2,0.4,0.6,1]}})";
  }
  return R"({\"loadAction\":\"clear\",\"commands\":[)" + commands + "]}";
}

// An 800 × 500 surface given `presents` packets 17 ms apart; nothing
// drains the GPU, so no command buffer ever completes.
std::string presentsInput(int presents) {
  std::string input = R"({"at_ms":0,"do":"call","fn":"create_view","args":{"label":"canvas","kind":12,"width":800,"height":500}})"
                      "\n";
  const std::string packet = gridPacket(20);
  for (int i = 0; i < presents; ++i) {
    input += R"({"at_ms":)" + std::to_string(10 + 17 * i) +
             R"(,"do":"call","fn":"present_gpu_surface_packet","args":{"label":"canvas","surfaceWidth":800,"height":500,"scale":1,"requiresRender":true,"commandCount":20,"json":")" +
             packet + "\"}}\n";
  }
  return input;
}

struct ProbeRun {
  long peak_kib = 0;     // the child's own peak resident memory
  int packets_done = 0;  // packets answered 1
};

// Runs `teskar-probe host` on `input`; none when it could not be run or
// failed.
std::optional<ProbeRun> runProbe(const std::string& input) {
  const char* probe = std::getenv("TESKAR_PROBE");
  if (probe == nullptr) return std::nullopt;
  const std::string stem = "teskar-gpu-memory-" + std::to_string(::getpid());
  const fs::path in = fs::temp_directory_path() / (stem + ".jsonl");
  const fs::path out = fs::temp_directory_path() / (stem + ".out");
  std::ofstream(in) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char mode[] = "host";
  char* argv[] = {const_cast<char*>(probe), mode, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, probe, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  std::optional<ProbeRun> run;
  int status = 0;
  rusage usage{};
  if (spawned == 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run = ProbeRun{usage.ru_maxrss, 0};
    std::ifstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(R"("call":"present_gpu_surface_packet","answer":1)") != std::string::npos) ++run->packets_done;
    }
  }
  fs::remove(in);
  fs::remove(out);
  return run;
}

// Every frame of a GPU surface takes one of the layer's three drawables
// (1.6 MB each here) until its command buffer completes; without a drain
// none completes, so later frames get no drawable instead of new ones.
TEST(GpuMemoryProbe, PacketPresentsWithoutADrainKeepMemoryBounded) {
  const std::optional<ProbeRun> three = runProbe(presentsInput(3));
  const std::optional<ProbeRun> many = runProbe(presentsInput(101));
  ASSERT_TRUE(three && many);
  EXPECT_EQ(three->packets_done, 3);
  EXPECT_EQ(many->packets_done, 101);
  EXPECT_LE(static_cast<double>(many->peak_kib), 1.2 * static_cast<double>(three->peak_kib))
      << "peak of 101 presents " << many->peak_kib << " KiB, of 3 presents " << three->peak_kib << " KiB";
}

}  // namespace
