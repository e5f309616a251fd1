/*
 * Replays the stored seeds, and inputs close to them, through the fuzzing entry points as ordinary
 * tests. Each seed is first decoded directly to check that it is accepted or rejected as expected,
 * then passed to the replay. The environment variable TESKAR_SOURCE_DIR must name the source root,
 * or the tests fail.
 */
#include "teskar/host/macos/surface/packet_fuzz.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"

namespace teskar {
namespace {

namespace fs = std::filesystem;

struct Seed {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Seed> seeds(const char* folder) {
  const char* source = std::getenv("TESKAR_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  std::vector<Seed> out;
  // The expectation above records a failure but does not return, and a path cannot be built from
  // null.
  if (source == nullptr) return out;
  for (const auto& entry : fs::directory_iterator(fs::path(source) / "teskar/host/macos/surface/fuzz_corpus" / folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    out.push_back({entry.path().filename().string(),
                   std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())});
  }
  // Without this an empty folder would pass, since the callers' loops would run no checks.
  EXPECT_FALSE(out.empty()) << folder;
  return out;
}

// Runs the seed and its near neighbours through `entry`: every prefix, and
// every byte in turn set to 0xFF and to one more than it was.
void replay(const Seed& seed, bool (*entry)(std::span<const std::uint8_t>)) {
  EXPECT_TRUE(entry(seed.bytes)) << seed.name;
  // Starts at 0, so the empty input is tried too; a seed of 3 bytes is cut to 0, 1 and 2.
  for (std::size_t length = 0; length < seed.bytes.size(); ++length) {
    EXPECT_TRUE(entry(std::span(seed.bytes).first(length))) << seed.name << " cut to " << length;
  }
  auto bytes = seed.bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t original = bytes[i];
    // The cast wraps around: a byte of 0xFF becomes 0x00.
    for (const std::uint8_t value : {std::uint8_t{0xFF}, static_cast<std::uint8_t>(original + 1)}) {
      bytes[i] = value;
      EXPECT_TRUE(entry(bytes)) << seed.name << " byte " << i << " set to " << int(value);
    }
    // Restored so that each neighbour differs from the seed in one byte only.
    bytes[i] = original;
  }
}

TEST(PacketFuzzCorpus, BinarySeedsDecodeAndTheirNeighboursKeepTheRules) {
  for (const auto& seed : seeds("binary")) {
    // The replay alone would not notice a rejected seed, because the entry point answers true for
    // it.
    EXPECT_TRUE(decodeBinaryPacket(seed.bytes).has_value()) << seed.name;
    replay(seed, fuzzBinaryPacket);
  }
}

TEST(PacketFuzzCorpus, JsonSeedsDecodeAndTheirNeighboursKeepTheRules) {
  for (const auto& seed : seeds("json")) {
    const std::string_view text(reinterpret_cast<const char*>(seed.bytes.data()), seed.bytes.size());
    EXPECT_EQ(decodeJsonPacket(text).has_value(), !seed.name.starts_with("malformed")) << seed.name;
    replay(seed, fuzzJsonPacket);
  }
}

}  // namespace
}  // namespace teskar
