/*
 * Renders a packet a second time as a full pass, compares the result byte by byte with what an
 * update or composite left, and writes the outcome as trace lines. The two incremental checks end
 * in reportIncrementalCheck and share its counters, while the CPU comparison keeps a count of its
 * own. A second render overwrites the packet's figures, so each check holds a KeepCounters around
 * it. A check that cannot get its reference returns quietly and is not counted.
 */
#include "teskar/host/macos/surface/composite_checks.hpp"

#include "teskar/host/macos/surface/gpu_debug_checks.hpp"
#include "teskar/host/macos/surface/packet_render.hpp"

namespace teskar {
namespace {

// The figures a check must leave as the packet's own: the counters of the
// presented packet are what the trace lines and observers report.
class KeepCounters {
 public:
  // Must be built before the second render, because compositePacketCommands sets all three figures
  // to zero on entry. The destructor puts them back, so early returns after this point restore
  // them too.
  explicit KeepCounters(SurfaceCanvasState& state)
      : state_(state),
        counters_(state.counters),
        quads_(state.compositor.quad_count),
        binds_(state.compositor.bind_count) {}
  ~KeepCounters() {
    state_.counters = counters_;
    state_.compositor.quad_count = quads_;
    state_.compositor.bind_count = binds_;
  }
  // A copy would write the saved figures back a second time when it is destroyed.
  KeepCounters(const KeepCounters&) = delete;
  KeepCounters& operator=(const KeepCounters&) = delete;

 private:
  SurfaceCanvasState& state_;
  PacketRenderCounters counters_;
  std::uint64_t quads_;
  std::uint64_t binds_;
};

// The reference buffer of w × h pixels, reused while its length fits.
std::vector<std::uint8_t>& referenceBuffer(SurfaceCanvasState& state, std::uint64_t length) {
  std::vector<std::uint8_t>& buffer = state.checks.verify_pixels;
  // A buffer that already fits keeps the bytes of the previous check; zeros are written only when
  // the length changes.
  if (buffer.size() != length) buffer.assign(length, 0);
  return buffer;
}

bool renderReference(SurfaceCanvasState& state, const CheckedPacket& packet, std::vector<std::uint8_t>& out) {
  PacketRenderPass pass;
  pass.scale = packet.scale;
  pass.surface_width = packet.surface_width;
  pass.surface_height = packet.surface_height;
  pass.clear_color = packet.clear_color;
  pass.full_surface_pass = true;
  // Any result other than 1 means there is no usable reference, and the callers then stop before
  // counting a check.
  return drawPacketCommands(state, packet.commands, packet.keys, out.data(), packet.pixel_width, packet.pixel_height,
                            pass) == 1;
}

// Counts one check of `expected` against `actual` and writes its lines.
void reportIncrementalCheck(SurfaceCanvasState& state, std::span<const std::uint8_t> expected,
                            std::span<const std::uint8_t> actual, const CheckedPacket& packet) {
  DebugCheckState& checks = state.checks;
  // Raised before the line is built, so the first check is numbered 1.
  checks.verify_checks += 1;
  // The width turns a position in the buffer into a pixel: with 20 pixels a row, byte 270 lies in
  // pixel 67, which is (7,3).
  if (const auto pixel = firstDifferingPixel(expected, actual, packet.pixel_width)) {
    checks.verify_mismatches += 1;
    writeSurfaceTrace(state,
                      incrementalMismatchLine(state.view_label, checks.verify_checks, *pixel, packet.scissor_rect));
  }
  // Asked after the mismatch total has been raised, so the summary already includes this check.
  if (incrementalSummaryDue(checks.verify_checks, checks.verify_mismatches)) {
    writeSurfaceTrace(state, incrementalSummaryLine(state.view_label, checks.verify_checks, checks.verify_mismatches));
  }
}

}  // namespace

void verifyCompositeIncremental(SurfaceCanvasState& state, const CompositeGpu& gpu,
                                const std::shared_ptr<stand_in::Texture>& canvas, const CheckedPacket& packet) {
  if (!canvas || gpu.device == nullptr) return;
  // A committed composite may still be writing the canvas; its bytes are final only after this
  // wait.
  state.compositor.waitForLastComposite();
  // A reference to the slot in the state, so a texture made below is kept for later checks of the
  // same size.
  std::shared_ptr<stand_in::Texture>& check = state.checks.verify_texture;
  if (!check || check->width() != packet.pixel_width || check->height() != packet.pixel_height) {
    check = gpu.device->newTexture({stand_in::kPixelFormatRGBA8Unorm, packet.pixel_width, packet.pixel_height, false,
                                    stand_in::kTextureUsageRenderTarget | stand_in::kTextureUsageShaderRead,
                                    stand_in::kStorageModeShared});
  }
  if (!check) return;
  const KeepCounters keep(state);
  CompositeCall call;
  call.commands = packet.commands;
  call.keys = packet.keys;
  call.scale = packet.scale;
  call.clear_color = packet.clear_color;
  // A full pass starts by clearing the texture, so nothing of the previous check remains in it.
  call.full_surface_pass = true;
  // The bytes are read right after the call, so the GPU must be done by then.
  call.wait_until_completed = true;
  if (compositePacketCommands(state, gpu, check, call) != 1) return;
  const std::vector<std::uint8_t> expected = readTextureBytes(*check);
  const std::vector<std::uint8_t> actual = readTextureBytes(*canvas);
  reportIncrementalCheck(state, expected, actual, packet);
}

void verifyIncrementalBacking(SurfaceCanvasState& state, const CheckedPacket& packet) {
  const std::uint64_t length = packet.pixel_width * packet.pixel_height * 4;
  // Four bytes a pixel, so 20 × 10 pixels need exactly 800 bytes; retained pixels of another
  // length belong to another size and are not compared.
  if (state.packet_pixels == nullptr || state.packet_pixel_length != length) return;
  const KeepCounters keep(state);
  std::vector<std::uint8_t>& expected = referenceBuffer(state, length);
  if (!renderReference(state, packet, expected)) return;
  reportIncrementalCheck(state, expected, {state.packet_pixels.get(), length}, packet);
}

void compareCompositeAgainstReference(SurfaceCanvasState& state, const std::shared_ptr<stand_in::Texture>& canvas,
                                      const CheckedPacket& packet) {
  if (!canvas) return;
  state.compositor.waitForLastComposite();
  const std::uint64_t length = packet.pixel_width * packet.pixel_height * 4;
  const KeepCounters keep(state);
  std::vector<std::uint8_t>& expected = referenceBuffer(state, length);
  if (!renderReference(state, packet, expected)) return;
  // Read back as red, green, blue, alpha whatever the canvas format, which keeps a BGRA canvas
  // comparable with the CPU render.
  const std::vector<std::uint8_t> actual = readTextureBytes(*canvas);
  const PixelComparison result = comparePixelBuffers(expected, actual, packet.pixel_width);
  // Counted only once both sides exist, so the numbers in the trace have no gaps from failed
  // renders.
  state.checks.compare_checks += 1;
  writeSurfaceTrace(state, compareLine(state.view_label, state.checks.compare_checks, result,
                                       packet.pixel_width * packet.pixel_height));
}

}  // namespace teskar
