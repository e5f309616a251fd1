/*
 * Presents pixel buffers to a surface of 100 × 40 pixels on a simulated GPU and checks the
 * uploads, the retained copy, the drawable and the frame events. Pixels go first into the canvas
 * texture and are then rendered onto a drawable, so many tests count uploads and presented frames
 * separately. GPU completion happens when a test calls completeGpu(), which lets it inspect the
 * state before and after. Switch overrides are set back to none by the tests that use them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/surface/gpu_switches.hpp"

namespace teskar {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A 50 × 20 point surface at scale 2: 100 × 40 pixels.
struct GpuSurfacePresent : GpuSurfaceFixture {
  // No pixels are presented here, so each test begins without content and its first present
  // creates the canvas texture.
  GpuSurfacePresent() {
    run(1);
    make("canvas", 0, 0, 50, 20);
    runFor(0);
    view = surface();
  }

  // Columns and rows of the canvas texture that hold `rgba`.
  std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>> placesOf(Rgba rgba) const {
    // Lists each column and row once, however many pixels match in it. For one filled rectangle
    // the two lists give its exact extent.
    std::vector<std::uint64_t> columns, rows;
    const auto& texture = *view->canvasTexture();
    for (std::uint64_t y = 0; y < texture.height(); ++y) {
      for (std::uint64_t x = 0; x < texture.width(); ++x) {
        if (texture.rgbaAt(x, y) != rgba) continue;
        if (std::find(columns.begin(), columns.end(), x) == columns.end()) columns.push_back(x);
        if (std::find(rows.begin(), rows.end(), y) == rows.end()) rows.push_back(y);
      }
    }
    std::sort(columns.begin(), columns.end());
    std::sort(rows.begin(), rows.end());
    return {columns, rows};
  }

  // Both ends are included: span(0, 5) has six values.
  static std::vector<std::uint64_t> span(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t v = first; v <= last; ++v) out.push_back(v);
    return out;
  }

  std::shared_ptr<TeskarMetalSurfaceView> view;
};

// The two colours differ in red, green and blue, so a pixel of one is never taken for the other.
constexpr Rgba kMarker = {0x11, 0x11, 0x11, 0xff};
constexpr Rgba kNew = {0x22, 0x44, 0x66, 0xff};

TEST_F(GpuSurfacePresent, ADirtyRectangleUploadsOnlyItsPixels) {
  ASSERT_TRUE(present(100, 40, kMarker));
  ASSERT_TRUE(present(100, 40, kNew, 2, stand_in::Rect{10.25, 0, 5.5, 3}));
  auto [columns, rows] = placesOf(kNew);
  // At scale 2 the x range 10.25 to 15.75 becomes 20.5 to 31.5 and is widened to whole pixels, 20
  // up to 32. The y range 0 to 3 becomes 0 up to 6, so the region is 12 × 6.
  EXPECT_EQ(columns, span(20, 31));
  EXPECT_EQ(rows, span(0, 5));
  EXPECT_EQ(view->canvasTexture()->uploads().back(), (stand_in::Region{20, 0, 12, 6}));
  // The retained copy takes the same pixels and stays valid.
  const SurfaceCanvasState& kept = view->canvasState();
  EXPECT_TRUE(kept.packet_pixels_valid);
  // Pixel (20, 5) is the first column of the last row taken, and (32, 5) is the first one past the
  // right edge, which must keep the marker.
  EXPECT_EQ(std::memcmp(kept.packet_pixels.get() + (20 + 5 * 100) * 4, kNew.data(), 4), 0);
  EXPECT_EQ(std::memcmp(kept.packet_pixels.get() + (32 + 5 * 100) * 4, kMarker.data(), 4), 0);

  // One reaching past the surface is clipped to it.
  ASSERT_TRUE(present(100, 40, {1, 1, 1, 255}, 2, stand_in::Rect{45, 15, 100, 100}));
  // The corner (45, 15) is pixel (90, 30). The far corner would be (290, 230) and is cut to (100,
  // 40), which leaves 10 × 10.
  EXPECT_EQ(view->canvasTexture()->uploads().back(), (stand_in::Region{90, 30, 10, 10}));
}

TEST_F(GpuSurfacePresent, WhatIsUploadedAndWhetherAFrameIsRendered) {
  ASSERT_TRUE(present(100, 40, kMarker));
  // Holding the old texture keeps its address in use, so the later comparison with the new one
  // cannot match by chance.
  const std::shared_ptr<stand_in::Texture> texture = view->canvasTexture();
  const auto& layer = view->metalLayer();
  std::uint64_t uploads = texture->uploadCount();
  std::uint64_t frames = layer->presentedCount();

  // A single rectangle covering no pixel: taken, nothing uploaded or drawn.
  ASSERT_TRUE(present(100, 40, kNew, 2, stand_in::Rect{50, 0, 0.0001, 5}));
  // x = 50 points is pixel 100, just past the last column, so the clipped region is empty and
  // presentPixels returns before rendering.
  EXPECT_EQ(texture->uploadCount(), uploads);
  EXPECT_EQ(layer->presentedCount(), frames);
  EXPECT_TRUE(view->hasCanvasTexture());

  // An empty list: nothing uploaded, a frame all the same.
  GpuPixelFrame frame{100, 40, 2, true, 0, 0, 10, 10, pixels.data(), pixels.size()};
  std::vector<stand_in::Rect> none;
  // The list decides what is uploaded, even though the frame also carries a 10 × 10 dirty
  // rectangle.
  ASSERT_TRUE(view->presentPixels(frame, &none));
  EXPECT_EQ(texture->uploadCount(), uploads);
  EXPECT_EQ(layer->presentedCount(), frames + 1);

  // A list skips the empty ones and uploads the rest in order.
  std::vector<stand_in::Rect> two = {{0, 0, 1, 1}, {50, 0, 0.0001, 5}, {5, 5, 1, 1}};
  ASSERT_TRUE(view->presentPixels(frame, &two));
  // Two of the three rectangles cover pixels. The last, at (5, 5) and one point in size, becomes
  // (10, 10) with 2 × 2 pixels.
  EXPECT_EQ(texture->uploadCount(), uploads + 2);
  EXPECT_EQ(texture->uploads().back(), (stand_in::Region{10, 10, 2, 2}));

  // A new size uploads everything, whatever the rectangle.
  ASSERT_TRUE(present(90, 40, kNew, 2, stand_in::Rect{0, 0, 1, 1}));
  EXPECT_NE(view->canvasTexture(), texture);
  EXPECT_EQ(view->canvasTexture()->uploads().back(), (stand_in::Region{0, 0, 90, 40}));
}

TEST_F(GpuSurfacePresent, TheRetainedBufferMayBeWhatIsPresented) {
  ASSERT_TRUE(present(100, 40, kMarker));
  SurfaceCanvasState& kept = view->canvasState();
  ASSERT_EQ(kept.packet_pixel_length, 100u * 40 * 4);
  // Changes one byte in the retained buffer only, so finding 0x99 in the texture shows which
  // buffer was read.
  kept.packet_pixels[0] = 0x99;
  // The retained buffer itself, presented whole: nothing to copy.
  GpuPixelFrame same{100, 40, 2, false, 0, 0, 0, 0, kept.packet_pixels.get(), kept.packet_pixel_length};
  ASSERT_TRUE(view->presentPixels(same));
  EXPECT_EQ(view->canvasTexture()->rgbaAt(0, 0)[0], 0x99);
  // The same bytes as another shape: the retained buffer is replaced, and
  // the bytes it held are still what is taken.
  GpuPixelFrame reshaped{50, 80, 2, false, 0, 0, 0, 0, kept.packet_pixels.get(), kept.packet_pixel_length};
  // 50 × 80 × 4 is again 16,000 bytes, but the shape differs, so a new buffer is made while the
  // old one is still the source. Had the old one been freed first, the upload would read released
  // memory.
  ASSERT_TRUE(view->presentPixels(reshaped));
  EXPECT_EQ(kept.packet_pixel_width, 50u);
  EXPECT_TRUE(kept.packet_pixels_valid);
  EXPECT_EQ(kept.packet_pixels[0], 0x99);
  // Byte 4 is the red of the second pixel, still the marker's, so more than the changed byte was
  // carried over.
  EXPECT_EQ(kept.packet_pixels[4], 0x11);
  EXPECT_EQ(view->canvasTexture()->rgbaAt(0, 0)[0], 0x99);
}

TEST_F(GpuSurfacePresent, RefusedFramesChangeNothing) {
  ASSERT_TRUE(present(100, 40, kMarker));
  auto texture = view->canvasTexture();
  const std::uint64_t uploads = texture->uploadCount();
  std::vector<std::uint8_t> bytes(100 * 40 * 4, 0x33);
  struct Case {
    const char* name;
    std::uint64_t width, height, length;
    const std::uint8_t* data;
  } refused[] = {
      {"one byte short", 100, 40, bytes.size() - 1, bytes.data()},
      {"one byte long", 100, 40, bytes.size() + 1, bytes.data()},
      {"no width", 0, 40, 0, bytes.data()},
      {"no bytes", 100, 40, bytes.size(), nullptr},
      {"size wraps to zero", 1ull << 32, 1ull << 30, 0, bytes.data()},
  };
  // In the last case 2^32 × 2^30 × 4 is 2^64, which is 0 in 64 bits and would match the given
  // length of 0 if the product were not checked.
  for (const Case& c : refused) {
    EXPECT_FALSE(fn.presentGpuSurfacePixels(handle, 1, "canvas", 6, c.width, c.height, 2, 0, 0, 0, 0, 0, c.data,
                                            c.length))
        << c.name;
  }
  // The same texture with the same upload count shows that each refusal came before the texture
  // was touched.
  EXPECT_EQ(view->canvasTexture(), texture);
  EXPECT_EQ(texture->uploadCount(), uploads);
}

TEST_F(GpuSurfacePresent, ThePresenterIsRetriedAfterACompileFailure) {
  world.gpu().setCompileFails(true);
  EXPECT_FALSE(present(100, 40, kMarker));
  EXPECT_FALSE(present(100, 40, kMarker));
  // Each failed present compiles again because nothing was kept. The first success makes it three,
  // and the present after that uses the stored pipeline.
  EXPECT_EQ(world.gpu().libraryCompiles(), 2u);
  EXPECT_FALSE(view->hasCanvasTexture());
  world.gpu().setCompileFails(false);
  EXPECT_TRUE(present(100, 40, kMarker));
  EXPECT_TRUE(present(100, 40, kMarker));
  EXPECT_EQ(world.gpu().libraryCompiles(), 3u);  // kept once made
}

TEST_F(GpuSurfacePresent, TheDrawableShowsTheCanvasInItsOwnByteOrder) {
  ASSERT_TRUE(present(100, 40, {0x30, 0x20, 0x10, 0xff}));
  const auto& shown = view->metalLayer()->lastPresented();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->width(), 100u);
  EXPECT_EQ(shown->pixelFormat(), stand_in::kPixelFormatBGRA8Unorm);
  const std::uint8_t* first = shown->bytes().data();
  // The same colour is stored blue first in the drawable, so red 0x30 and blue 0x10 change places
  // in memory.
  EXPECT_EQ((Rgba{first[0], first[1], first[2], first[3]}), (Rgba{0x10, 0x20, 0x30, 0xff}));

  // Texel (i, j) lands on pixel (i, j).
  for (std::uint64_t at = 0; at < pixels.size(); at += 4) {
    const std::uint64_t p = at / 4;
    // Red holds the column and green the row. Both stay below 256 on a 100 × 40 surface, so each
    // pixel names its own position and a shift or flip would show.
    pixels[at] = static_cast<std::uint8_t>(p % 100);
    pixels[at + 1] = static_cast<std::uint8_t>(p / 100);
  }
  ASSERT_TRUE(fn.presentGpuSurfacePixels(handle, 1, "canvas", 6, 100, 40, 2, 0, 0, 0, 0, 0, pixels.data(),
                                         pixels.size()));
  const auto& again = view->metalLayer()->lastPresented();
  for (std::uint64_t y : {0, 1, 20, 39}) {
    for (std::uint64_t x : {0, 1, 50, 99}) {
      EXPECT_EQ(again->rgbaAt(x, y)[0], x) << x << "," << y;
      EXPECT_EQ(again->rgbaAt(x, y)[1], y) << x << "," << y;
    }
  }
}

TEST_F(GpuSurfacePresent, AFrameOfAnotherSizeShowsTheBackgroundOnly) {
  ASSERT_TRUE(present(90, 40, kMarker));
  // The canvas is 90 pixels wide and the drawable 100, so the draw is skipped and only the clear
  // colour is left.
  EXPECT_EQ(view->metalLayer()->lastPresented()->rgbaAt(0, 0), (Rgba{246, 248, 252, 255}));
}

TEST_F(GpuSurfacePresent, TheCentreIsSampledUntilItIsNotBlack) {
  // All colour channels are zero and only alpha is set, which the sample check does not accept as
  // content.
  ASSERT_TRUE(present(100, 40, {0, 0, 0, 0x80}));
  completeGpu();
  EXPECT_FALSE(view->verifiedNonblankFrame());
  EXPECT_TRUE(view->renderedFrame());
  runFor(50);
  auto black = frames();
  ASSERT_FALSE(black.empty());
  EXPECT_EQ(black.back().record.nonblank, 1);  // from the content flag
  // A blank sample is not stored, so the event still reports the initial 0.
  EXPECT_EQ(black.back().record.sample_color, 0u);

  ASSERT_TRUE(present(100, 40, {0x30, 0x20, 0x10, 0xff}));
  completeGpu();
  EXPECT_TRUE(view->verifiedNonblankFrame());
  // Packed from the top byte down as alpha, red, green, blue: FF, 30, 20, 10.
  EXPECT_EQ(view->lastSampleColor(), 0xFF302010u);
  runFor(50);
  EXPECT_EQ(frames().back().record.sample_color, 0xFF302010u);
  EXPECT_EQ(frames().back().record.nonblank, 1);

  // Once verified the read-back stops: a black frame keeps the sample.
  ASSERT_TRUE(present(100, 40, {0, 0, 0, 0xff}));
  completeGpu();
  EXPECT_EQ(view->lastSampleColor(), 0xFF302010u);
}

TEST_F(GpuSurfacePresent, AFailedCommandBufferReportsNoSample) {
  world.gpu().setCommandBuffersFail(true);
  ASSERT_TRUE(present(100, 40, {0x30, 0x20, 0x10, 0xff}));
  // The completion handler also runs for a failed buffer. It ignores the sample but still reports
  // the render, which is what arms the event checked below.
  completeGpu();
  EXPECT_FALSE(view->verifiedNonblankFrame());
  EXPECT_TRUE(view->renderedFrame());
  EXPECT_TRUE(view->frameEventEmissionScheduled());
}

TEST_F(GpuSurfacePresent, AnOccludedWindowRendersWhenItIsSeenAgain) {
  ASSERT_TRUE(present(100, 40, kMarker));
  auto window = host().windowForId(1);
  const auto& layer = view->metalLayer();
  const std::uint64_t asked = layer->drawablesAskedFor();
  window->setOccluded(true);
  ASSERT_TRUE(present(100, 40, kNew));
  // The pixels were uploaded while the window was hidden, but the render stopped before asking the
  // layer for a drawable.
  EXPECT_EQ(layer->drawablesAskedFor(), asked);
  EXPECT_TRUE(view->glassFlushPending());
  window->setOccluded(false);
  // Becoming visible renders once without another present, and the texture already holds the newer
  // pixels.
  EXPECT_EQ(layer->drawablesAskedFor(), asked + 1);
  EXPECT_FALSE(view->glassFlushPending());
  EXPECT_EQ(layer->lastPresented()->rgbaAt(0, 0), kNew);
}

TEST_F(GpuSurfacePresent, NoDrawableSkipsTheFrameAndKeepsEventsComing) {
  ASSERT_TRUE(present(100, 40, kMarker));
  // Lets events armed by the first present pass, so the one found scheduled below comes from the
  // skipped frame.
  runFor(50);
  world.gpu().setNextDrawableMissing(true);
  const std::uint64_t frame_index = view->frameIndex();
  ASSERT_TRUE(present(100, 40, kNew));
  EXPECT_TRUE(view->glassFlushPending());
  // The index moves only after a commit, so a skipped frame does not use up a number.
  EXPECT_EQ(view->frameIndex(), frame_index);
  EXPECT_TRUE(view->frameEventEmissionScheduled());
}

TEST_F(GpuSurfacePresent, WithEveryDrawableInFlightTheFrameIsSkippedUntilTheGpuCompletes) {
  // Completes the renders still pending from setup, so that they hold no drawables when the
  // counting starts.
  completeGpu();
  const auto& layer = view->metalLayer();
  const std::uint64_t withheld = layer->drawablesWithheld();
  // Nothing completes: the shown drawable and two in flight, then none.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(present(100, 40, {static_cast<std::uint8_t>(i), 0, 0, 255}));
  EXPECT_EQ(layer->drawableCount(), stand_in::kMaximumDrawableCount);
  // With no completions at most three of the 20 presents can get a drawable, so at least 17 are
  // turned away.
  EXPECT_GE(layer->drawablesWithheld(), withheld + 17);
  EXPECT_TRUE(view->glassFlushPending());
  EXPECT_TRUE(view->frameEventEmissionScheduled());
  EXPECT_LE(world.gpu().pendingCount(), stand_in::kMaximumDrawableCount);
  // Once the GPU has caught up the next frame shows the latest pixels.
  completeGpu();
  ASSERT_TRUE(present(100, 40, kNew));
  EXPECT_FALSE(view->glassFlushPending());
  // The texture took the pixels of every present, skipped or not, so only the newest appear and no
  // backlog is replayed.
  EXPECT_EQ(layer->lastPresented()->rgbaAt(0, 0), kNew);
  EXPECT_EQ(layer->drawableCount(), stand_in::kMaximumDrawableCount);
}

TEST_F(GpuSurfacePresent, TheCompositeSwitchMakesRenderTargetTexturesOnUnifiedMemory) {
  struct Case {
    bool composite, unified, renderable;
  } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
  // The width grows with each case because a texture of the same size would be reused, with the
  // usage flags chosen under the previous switches.
  std::uint64_t width = 10;
  for (const Case& c : cases) {
    overrideGpuSurfaceSwitches(GpuSurfaceSwitches{c.composite, false});
    world.gpu().setUnifiedMemory(c.unified);
    ASSERT_TRUE(present(width++, 4, kMarker));  // a new size: a new texture
    EXPECT_EQ(view->canvasTextureRenderable(), c.renderable);
    EXPECT_EQ((view->canvasTexture()->usage() & stand_in::kTextureUsageRenderTarget) != 0, c.renderable);
  }
  // The override is not tied to this fixture's view, so it is removed to keep it from reaching
  // later tests.
  overrideGpuSurfaceSwitches(std::nullopt);
}

TEST_F(GpuSurfacePresent, FrameTraceLinesWhenSwitchedOn) {
  overrideGpuSurfaceSwitches(GpuSurfaceSwitches{false, true});
  ASSERT_TRUE(present(100, 40, kMarker));
  host().windowForId(1)->setOccluded(true);
  const std::uint64_t frame = view->frameIndex();
  ASSERT_TRUE(present(100, 40, kNew));
  // Armed while the window is still occluded, so it is the render on becoming visible that finds
  // no drawable.
  world.gpu().setNextDrawableMissing(true);
  host().windowForId(1)->setOccluded(false);
  overrideGpuSurfaceSwitches(std::nullopt);
  std::vector<std::string> traces;
  for (const std::string& line : world.stderrLines()) {
    if (line.starts_with("teskar: gpu frame-trace")) traces.push_back(line);
  }
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_TRUE(traces[0].starts_with("teskar: gpu frame-trace path=present frame=")) << traces[0];
  EXPECT_EQ(traces[1], "teskar: gpu frame-trace path=occluded frame=" + std::to_string(frame) + "\n");
  // Both skipped renders carry the same frame number, as neither committed. The time is 0 because
  // the world's clock does not move during the call.
  EXPECT_EQ(traces[2], "teskar: gpu frame-trace path=nil-drawable frame=" + std::to_string(frame) + " vend_us=0\n");
}

}  // namespace
}  // namespace teskar
