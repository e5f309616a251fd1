// Heap use of packets decoded into a surface's own packet storage and of
// whole presents, counted by replacing the program's allocation functions
// for this test binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_test_encoder.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"
#include "teskar/host/macos/surface/surface_state_fixture.hpp"
#include "tests/support/counting_allocator.hpp"

namespace teskar {
namespace {

using testing::allocationsOf;
constexpr bool kCounts = testing::kCountsAllocations;

// A "clear" packet of 200 keyed solid rectangles under generation 2.
std::vector<std::uint8_t> twoHundredRectanglesBinary() {
  packet_test::Encoder e;
  e.header(2, 0, 2).u32(0).u32(0).u32(200);
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>(i % 20) * 10;
    e.u64(i + 1).commandBase(0, 0x18, {x, 0, 10, 10}).u8(1).f32s({x, 0, 10, 10}).u8(1).f32s({1, 0.5f, 0, 1});
  }
  return e.bytes;
}

// The same as JSON.
std::string twoHundredRectangles() {
  std::string out;
  appendCanonicalPacket(*decodeBinaryPacket(twoHundredRectanglesBinary()), out);
  return out;
}

TEST(PacketStorage, DecodingIntoASurfacesStorageTakesNothingFromTheHeapOnceItHasGrown) {
  if (!kCounts) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  const std::string json = twoHundredRectangles();
  SurfaceCanvasState state;
  // The heap decoder allocates for every node.
  const std::uint64_t heap = allocationsOf([&] { EXPECT_TRUE(decodeJsonPacket(json)); });
  EXPECT_GT(heap, 4000u);
  // The storage grows while the first packet is held (as a retained set
  // holds it) and the next one decodes beside it...
  const auto first = decodeJsonPacket(json, *state.packet_storage);
  ASSERT_TRUE(first);
  EXPECT_LT(allocationsOf([&] { EXPECT_TRUE(decodeJsonPacket(json, *state.packet_storage)); }), 16u);
  // ...and then has room for every later packet.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(allocationsOf([&] {
                const auto next = decodeJsonPacket(json, *state.packet_storage);
                ASSERT_TRUE(next);
                EXPECT_EQ(next->find("commands")->items().size(), 200u);
              }),
              0u);
  }
  // Every value decodes as the heap decoder decodes it.
  EXPECT_EQ(packet_test::canonicalOf(first), packet_test::canonicalOf(decodeJsonPacket(json)));
}

// A present after the first ones, JSON and binary alike: decoding, the
// retained set, the raster cache (its entries taking the new, equal
// records), the drawing contexts and the pixels all reuse what the surface
// already holds.
TEST(PacketStorage, PresentingThePacketAgainTakesNothingFromTheHeap) {
  if (!kCounts) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  const std::string json = twoHundredRectangles();
  const std::vector<std::uint8_t> binary = twoHundredRectanglesBinary();
  struct Case {
    const char* name;
    std::int64_t (*present)(SurfaceCanvasState&, const GpuPacketFrame&);
    std::string bytes;
  };
  const Case cases[] = {{"json", presentGpuPacketJson, json},
                        {"binary", presentGpuPacketBinary, std::string(binary.begin(), binary.end())}};
  for (const Case& c : cases) {
    TestSurface surface(200, 100, 2);
    const GpuPacketFrame frame = surface.frame(c.bytes);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.present(surface.state, frame), 1) << c.name;
    const std::uint32_t drawn = surface.at(5, 5);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(allocationsOf([&] { EXPECT_EQ(c.present(surface.state, frame), 1); }), 0u) << c.name << " " << i;
    }
    EXPECT_EQ(surface.at(5, 5), drawn) << c.name;
    EXPECT_EQ(surface.state.counters.drawn, 200u) << c.name;
    EXPECT_EQ(surface.state.counters.fills, 0u) << c.name;  // new records of the same commands
    EXPECT_EQ(surface.state.counters.hits, 200u) << c.name;
  }
}

// A "patch" packet draws the retained records: every entry is hit.
TEST(PacketStorage, PatchesTakeNothingFromTheHeapAndKeepHitting) {
  if (!kCounts) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  TestSurface surface(200, 100, 2);
  ASSERT_EQ(surface.present(twoHundredRectangles()), 1);
  std::string order;
  for (int i = 1; i <= 200; ++i) order += (i > 1 ? "," : "") + std::to_string(i);
  const std::string patch = R"({"loadAction":"patch","generation":2,"patchEvicts":[],"patchUpserts":[],"patchOrder":[)" +
                            order + "]}";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(surface.present(patch), 1);
  EXPECT_EQ(allocationsOf([&] { EXPECT_EQ(surface.present(patch), 1); }), 0u);
  EXPECT_EQ(surface.state.counters.hits, 200u);
  EXPECT_EQ(surface.state.counters.fills, 0u);
}

}  // namespace
}  // namespace teskar
