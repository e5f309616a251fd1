/*
 * Sends binary and JSON command packets through the host's function table to a surface in a second
 * window and checks what reaches the drawable, the window, the image cache and the frame events.
 * Each test calls start() first, because it creates the window and the view that the helpers
 * address. A clear packet leaves retained commands in the view's canvas state, and a later patch
 * edits them by key, so the order of packets within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/surface/packet_test_encoder.hpp"

namespace teskar {
namespace {

// A 100 × 50 surface at scale 1 in a second window whose first showing
// waits for content.
struct GpuSurfacePackets : GpuSurfaceFixture {
  // At backing scale 1 the view's 100 × 50 points are also 100 × 50 pixels, the size that the
  // helpers below pass with every packet.
  void start() {
    world.mainScreen().backing_scale = 1;
    ASSERT_TRUE(fn.createWindow(handle, 2, "Two", 3, "late", 4, 0, 0, 400, 300, 0, 1, 0, 1));
    run(1);
    ASSERT_TRUE(fn.createView(handle, 2, "canvas", 6, 12, nullptr, 0, 0, 0, 0, 100, 50, 1, 1, nullptr, 0, nullptr,
                              0, nullptr, 0, nullptr, 0));
    runFor(0);
    view = host().gpuSurfaceView(2, "canvas");
    ASSERT_TRUE(view);
  }

  // The bytes 10, 20, 30, 255 are the clear colour, 0x0A141EFF when packed, which the first test
  // looks for on the window.
  std::int64_t binary(const std::vector<std::uint8_t>& bytes) {
    return fn.presentGpuSurfacePacketBinary(handle, 2, "canvas", 6, 100, 50, 1, 10, 20, 30, 255, 1, 0, 0, 1,
                                            bytes.data(), bytes.size());
  }
  std::int64_t json(std::string_view text) {
    return fn.presentGpuSurfacePacket(handle, 2, "canvas", 6, 100, 50, 1, 10, 20, 30, 255, 1, 0, 0, 1,
                                      reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  std::array<std::uint8_t, 4> shown(std::uint64_t x, std::uint64_t y) const {
    return view->metalLayer()->lastPresented()->rgbaAt(x, y);
  }
  // Both the label and the window id are compared, so an event from a surface in another window is
  // not counted here.
  std::vector<RecordedEvent> framesOf() const {
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : frames()) {
      if (e.view_label == "canvas" && e.record.window_id == 2) out.push_back(e);
    }
    return out;
  }

  std::shared_ptr<TeskarMetalSurfaceView> view;
};

// The binary "clear" packet: generation 1, key 42, one red solid fill over
// the whole surface.
std::vector<std::uint8_t> redClearPacket() {
  packet_test::Encoder e;
  e.header(2, 0, 1).u32(0).u32(0).u32(1).u64(42);
  e.commandBase(0, 0x18, {0, 0, 100, 50}).u8(1).f32s({0, 0, 100, 50}).u8(1).f32s({1, 0, 0, 1});
  return e.bytes;
}

// The upsert reuses key 42 of the red clear packet, so it replaces that fill rather than adding a
// second one. Its generation must equal the one the clear left behind.
constexpr std::string_view kBluePatch =
    R"({"loadAction":"patch","generation":1,"patchEvicts":[],"patchOrder":[42],"patchUpserts":[{"key":42,)"
    R"("command":{"kind":"fill_rect_solid","bounds":[0,0,100,50],"shape":{"kind":"rect","rect":[0,0,100,50]},)"
    R"("paint":{"kind":"color","color":[0,0,1,1]}}}]})";

TEST_F(GpuSurfacePackets, ARedClearThenABluePatchReachTheDrawable) {
  start();
  const auto packet = redClearPacket();
  ASSERT_EQ(packet.size(), 97u);
  // Nothing has been presented yet, so the window is still held back; the packet below is what
  // releases it.
  EXPECT_FALSE(host().windowForId(2)->isVisible());
  ASSERT_EQ(binary(packet), 1);
  EXPECT_EQ(shown(0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(shown(99, 49), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(view->hasCanvasRetainedState());
  // The window takes the packet's clear colour and is shown.
  EXPECT_EQ(host().windowForId(2)->backgroundColor(), 0x0A141EFFu);
  EXPECT_TRUE(host().windowForId(2)->isVisible());
  EXPECT_FALSE(host().hasDeferredShow(2));

  ASSERT_EQ(json(kBluePatch), 1);
  EXPECT_EQ(shown(50, 25), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  // A stale generation is refused and the screen keeps the blue.
  const std::string stale = std::string(kBluePatch).replace(kBluePatch.find("\"generation\":1"), 14, "\"generation\":2");
  // The 14 characters of "generation":1 were swapped for generation 2, which does not match the
  // retained 1. The answer is 0 and nothing is drawn.
  EXPECT_EQ(json(stale), 0);
  EXPECT_EQ(shown(50, 25), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(GpuSurfacePackets, TheNextFrameEventReportsThePacketsTimesOnce) {
  start();
  // Each reading of the surface's clock moves it on a microsecond.
  view->canvasState().now_ns = [t = std::uint64_t{0}]() mutable { return t += 1000; };
  // Two readings of the replaced clock differ by at least 1000 ns, so a time measured between them
  // cannot be zero.
  ASSERT_EQ(binary(redClearPacket()), 1);
  completeGpu();
  runFor(100);
  auto seen = framesOf();
  ASSERT_FALSE(seen.empty());
  EXPECT_GT(seen.back().record.decode_ns, 0u);
  EXPECT_GT(seen.back().record.draw_ns, 0u);
  // Dropping the earlier events leaves only the one requested next, which has no new packet behind
  // it and must report zero times.
  recorder.clear();
  ASSERT_TRUE(fn.requestGpuSurfaceFrame(handle, 2, "canvas", 6));
  runFor(100);
  seen = framesOf();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].record.decode_ns, 0u);
  EXPECT_EQ(seen[0].record.draw_ns, 0u);
}

TEST_F(GpuSurfacePackets, ImagesComeFromTheHostStore) {
  start();
  const std::vector<std::uint8_t> green(4 * 4 * 4, 0);
  std::vector<std::uint8_t> rgba = green;
  // Sets green and alpha in each 4-byte pixel of the 64 zero bytes, giving 0, 255, 0, 255.
  for (std::size_t at = 0; at < rgba.size(); at += 4) rgba[at + 1] = rgba[at + 3] = 255;
  ASSERT_TRUE(fn.uploadGpuSurfaceImage(handle, 7, 4, 4, rgba.data(), rgba.size()));
  // The packet's image carries no pixels: only the store can supply it.
  ASSERT_EQ(json(R"({"loadAction":"clear","images":[{"imageId":7,"width":4,"height":4}],)"
                 R"("imageActions":[{"kind":"upload","imageIndex":0}],"commands":[{"kind":"draw_image",)"
                 R"("bounds":[0,0,4,4],"image":{"image":7,"dst":[0,0,4,4],"opacity":1,"fit":"fill",)"
                 R"("sampling":"nearest"}}]})"),
            1);
  // The cache is keyed by the image id written as text, so id 7 is found under "7".
  EXPECT_TRUE(view->canvasState().image_cache.images.contains("7"));
  EXPECT_EQ(shown(1, 1), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(view->canvasState().host_image_store, nullptr);  // held only during the call
}

TEST_F(GpuSurfacePackets, TheViewKeepsThePaintedPixels) {
  start();
  auto& state = view->canvasState();
  ASSERT_EQ(binary(redClearPacket()), 1);
  EXPECT_TRUE(state.packet_pixels_valid);
  EXPECT_EQ(state.packet_pixel_width, 100u);
  // A byte of the retained buffer is the painted red.
  EXPECT_EQ(state.packet_pixels[0], 255);
}

}  // namespace
}  // namespace teskar
