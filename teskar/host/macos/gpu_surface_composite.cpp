// The GPU compositor of a surface view: its GPU objects, presenting a
// composite into the canvas texture, and the checking modes and snapshots
// that follow a presented composite.
#include <cstdio>
#include <vector>

#include "teskar/base/byte_writer.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/surface/composite_checks.hpp"
#include "teskar/host/macos/surface/composite_encoder.hpp"
#include "teskar/host/macos/surface/gpu_debug_checks.hpp"
#include "teskar/reference/png_writer.hpp"

namespace teskar {
namespace {

// Straight-alpha bytes of premultiplied ones (opaque pixels stay as they
// are), as image files hold them.
void unpremultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    const unsigned alpha = rgba[at + 3];
    if (alpha == 255 || alpha == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      rgba[at + c] = static_cast<std::uint8_t>(std::min(255u, (rgba[at + c] * 255u + alpha / 2) / alpha));
    }
  }
}

// Writes the canvas texture as a PNG file; failures are ignored.
void writeShot(const stand_in::Texture& canvas, const std::string& path) {
  std::vector<std::uint8_t> rgba = readTextureBytes(canvas);
  unpremultiply(rgba);
  const Result<std::uint64_t> size = pngEncodedSize(canvas.width(), canvas.height());
  if (!size) return;
  std::vector<char> file(*size);
  ByteWriter out(file.data(), file.size());
  if (!encodeRgba8Png(rgba, canvas.width(), canvas.height(), out)) return;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  (void)std::fwrite(file.data(), 1, out.length(), f);
  (void)std::fclose(f);
}

}  // namespace

bool TeskarMetalSurfaceView::ensureCanvasCompositor() {
  return ensureCompositorObjects(canvas_, {device_.get(), command_queue_.get()});
}

std::int64_t TeskarMetalSurfaceView::presentCompositePacket(const CompositePacketRequest& request) {
  CanvasCompositorState& c = canvas_.compositor;
  const std::uint64_t pw = request.pixel_width;
  const std::uint64_t ph = request.pixel_height;
  const bool replace = !(canvas_texture_ && canvas_texture_renderable_ && canvas_texture_width_ == pw &&
                         canvas_texture_height_ == ph);
  if (!request.full_surface_pass && (replace || !c.content_valid)) return 0;
  // The composite is shown through the presenter, which a surface that never
  // took pixels has not made yet.
  if (!ensureCanvasPresenter()) return -1;
  if (replace) {
    auto texture = device_->newTexture({stand_in::kPixelFormatRGBA8Unorm, pw, ph, false,
                                        stand_in::kTextureUsageShaderRead | stand_in::kTextureUsageRenderTarget,
                                        stand_in::kStorageModeShared});
    if (!texture) return -1;
    canvas_texture_ = std::move(texture);
    canvas_texture_width_ = pw;
    canvas_texture_height_ = ph;
    canvas_texture_renderable_ = true;
    c.content_valid = false;
    canvas_.checks.verify_texture.reset();
  }
  CompositeCall call;
  call.commands = request.commands;
  call.keys = request.keys;
  call.scale = request.scale;
  call.clear_color = request.clear_color;
  call.full_surface_pass = request.full_surface_pass;
  call.has_scissor = request.has_scissor;
  call.scissor_rect = request.scissor_rect;
  call.dirty_rects = request.dirty_rects;
  const std::uint64_t t0 = surfaceNowNs(canvas_);
  const std::int64_t r = compositePacketCommands(canvas_, {device_.get(), command_queue_.get()}, canvas_texture_, call);
  const std::uint64_t t1 = surfaceNowNs(canvas_);
  if (r != 1) return r;
  if (request.full_surface_pass) c.content_valid = true;
  canvas_.packet_pixels_valid = false;
  has_canvas_texture_ = true;
  c.present_count += 1;
  stopDisplayTimer();
  auto keep = self();
  renderFrame();
  runCompositeDebugHooks(request, t1 - t0, surfaceNowNs(canvas_) - t1);
  return 1;
}

void TeskarMetalSurfaceView::runCompositeDebugHooks(const CompositePacketRequest& request, std::uint64_t draw_ns,
                                                    std::uint64_t present_ns) {
  const GpuSurfaceSwitches& switches = canvas_.switches;
  if (switches.draw_trace) {
    writeSurfaceTrace(canvas_, compositeDrawTraceLine(canvas_, {request.load_action, request.has_scissor,
                                                                request.scissor_rect, request.dirty_rects.size(),
                                                                draw_ns, present_ns}));
  }
  const CheckedPacket packet{request.commands,       request.keys,           request.pixel_width,
                             request.pixel_height,   request.scale,          request.surface_width,
                             request.surface_height, request.clear_color,    request.scissor_rect};
  const CompositeGpu gpu{device_.get(), command_queue_.get()};
  if (request.direct_retained_dirty_update && switches.verify_incremental) {
    verifyCompositeIncremental(canvas_, gpu, canvas_texture_, packet);
  }
  if (switches.compare) compareCompositeAgainstReference(canvas_, canvas_texture_, packet);
  if (!switches.shot_dir.empty() && canvas_texture_ && compositeShotDue(canvas_.compositor.present_count)) {
    canvas_.compositor.waitForLastComposite();
    writeShot(*canvas_texture_, compositeShotPath(switches.shot_dir, surface_label_, canvas_.compositor.present_count));
  }
}

}  // namespace teskar
