// Heap use of packets decoded into a surface's own packet storage, counted
// by replacing the program's allocation functions for this test binary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_test_encoder.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"
#include "teskar/host/macos/surface/surface_state_fixture.hpp"

// AddressSanitizer owns the allocation functions of its builds: there the
// counting is left out and the test is skipped.
#if defined(__SANITIZE_ADDRESS__)
#define TESKAR_COUNTS_ALLOCATIONS 0
#else
#define TESKAR_COUNTS_ALLOCATIONS 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};

[[maybe_unused]] void* counted(std::size_t bytes, std::size_t alignment) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t size = bytes == 0 ? 1 : bytes;
  void* p = alignment <= alignof(std::max_align_t) ? std::malloc(size)
                                                   : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) std::abort();
  return p;
}

}  // namespace

#if TESKAR_COUNTS_ALLOCATIONS
void* operator new(std::size_t bytes) { return counted(bytes, alignof(std::max_align_t)); }
void* operator new[](std::size_t bytes) { return counted(bytes, alignof(std::max_align_t)); }
void* operator new(std::size_t bytes, std::align_val_t a) { return counted(bytes, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t bytes, std::align_val_t a) { return counted(bytes, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace teskar {
namespace {

// Allocations made while `work` runs.
template <class Work>
std::uint64_t allocationsOf(Work&& work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations.load();
}

// A "clear" packet of 200 keyed solid rectangles under generation 2, as JSON.
std::string twoHundredRectangles() {
  packet_test::Encoder e;
  e.header(2, 0, 2).u32(0).u32(0).u32(200);
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>(i % 20) * 10;
    e.u64(i + 1).commandBase(0, 0x18, {x, 0, 10, 10}).u8(1).f32s({x, 0, 10, 10}).u8(1).f32s({1, 0.5f, 0, 1});
  }
  std::string out;
  appendCanonicalPacket(*decodeBinaryPacket(e.bytes), out);
  return out;
}

TEST(PacketStorage, DecodingIntoASurfacesStorageTakesNothingFromTheHeapOnceItHasGrown) {
  if (!TESKAR_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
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

TEST(PacketStorage, PresentingTheSamePacketAgainTakesNothingFromTheHeap) {
  if (!TESKAR_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  const std::string json = twoHundredRectangles();
  TestSurface surface(200, 100, 2);
  // The first presents size the pixels, the retained set, the raster cache
  // and the drawing stores...
  for (int i = 0; i < 3; ++i) ASSERT_EQ(surface.present(json), 1);
  const std::uint32_t drawn = surface.at(5, 5);
  // ...which every later present reuses.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(allocationsOf([&] { EXPECT_EQ(surface.present(json), 1); }), 0u) << "present " << i;
  }
  EXPECT_EQ(surface.at(5, 5), drawn);
  EXPECT_EQ(surface.state.counters.drawn, 200u);
}

}  // namespace
}  // namespace teskar
