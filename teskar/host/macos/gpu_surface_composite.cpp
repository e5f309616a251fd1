// The GPU compositor of a surface view: its GPU objects, presenting a
// composite into the canvas texture, and the checking modes and snapshots
// that follow a presented composite.
#include <string>
#include <vector>

#include "teskar/base/byte_writer.hpp"
#include "teskar/host/macos/composite_shot.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/surface/composite_checks.hpp"
#include "teskar/host/macos/surface/composite_encoder.hpp"
#include "teskar/host/macos/surface/gpu_debug_checks.hpp"
#include "teskar/reference/png_writer.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/file_system_folders.hpp"

namespace teskar {
namespace {

// Straight-alpha bytes of premultiplied ones (opaque pixels stay as they
// are), as image files hold them.
void unpremultiply(std::vector<std::uint8_t>& rgba) {
  // Stopping at at + 3 < size leaves out a trailing partial pixel, and an empty vector is left
  // alone.
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    const unsigned alpha = rgba[at + 3];
    // Zero alpha has to be skipped here, because the line below divides by it.
    if (alpha == 255 || alpha == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding alpha / 2 rounds to the nearest value: 64 at alpha 128 gives (16320 + 64) / 128 =
      // 128. The min keeps a channel larger than its alpha from wrapping, so 200 at alpha 100
      // computes 510 and is stored as 255.
      rgba[at + c] = static_cast<std::uint8_t>(std::min(255u, (rgba[at + c] * 255u + alpha / 2) / alpha));
    }
  }
}

// Writes the shot of the latest composite; a failure is reported on the
// trace output and changes nothing shown.
void dumpShot(const SurfaceCanvasState& state, const stand_in::Texture& canvas, const std::string& path) {
  const Status written = writeCompositeShot(posixFileSystem(), canvas, path);
  if (written) return;
  std::string line = "teskar: gpu shot failed view=";
  line += state.view_label;
  line += " path=";
  line += path;
  line += " error=";
  line += errorName(written.error());
  line += '\n';
  writeSurfaceTrace(state, line);
}

}  // namespace

// Encodes the whole image in memory before touching the file system, so a size or encoding error
// returns through TRY with nothing written. The canvas's GPU work has to be finished by the time
// of the call; the debug hooks wait for it first.
Status writeCompositeShot(FileSystem& fs, const stand_in::Texture& canvas, std::string_view path) {
  std::vector<std::uint8_t> rgba = readTextureBytes(canvas);
  unpremultiply(rgba);
  const std::uint64_t size = TRY(pngEncodedSize(canvas.width(), canvas.height()));
  std::vector<char> file(size);
  ByteWriter out(file.data(), file.size());
  TRY(encodeRgba8Png(rgba, canvas.width(), canvas.height(), out));
  // With FolderMaking::none the folder has to exist already.
  return writeWholeFileInUsersFolder(fs, path, out.view(), kFileMode, FolderMaking::none);
}

bool TeskarMetalSurfaceView::ensureCanvasCompositor() {
  return ensureCompositorObjects(canvas_, {device_.get(), command_queue_.get()});
}

// Returns 1 once the composite is presented, 0 when an incremental packet has no valid full
// composite of the same size to build on, and -1 when the presenter or texture cannot be made. A
// result other than 1 from the encoder is passed on as it is.
std::int64_t TeskarMetalSurfaceView::presentCompositePacket(const CompositePacketRequest& request) {
  CanvasCompositorState& c = canvas_.compositor;
  const std::uint64_t pw = request.pixel_width;
  const std::uint64_t ph = request.pixel_height;
  const bool replace = !(canvas_texture_ && canvas_texture_renderable_ && canvas_texture_width_ == pw &&
                         canvas_texture_height_ == ph);
  // This refusal comes before any state changes, so the caller can follow up with a full
  // composite. A canvas of 100 × 50 pixels refuses an incremental packet of 80 × 50.
  if (!request.full_surface_pass && (replace || !c.content_valid)) return 0;
  // The composite is shown through the presenter, which a surface that never
  // took pixels has not made yet.
  if (!ensureCanvasPresenter()) return -1;
  if (replace) {
    auto texture = device_->newTexture({stand_in::kPixelFormatRGBA8Unorm, pw, ph, false,
                                        stand_in::kTextureUsageShaderRead | stand_in::kTextureUsageRenderTarget,
                                        stand_in::kStorageModeShared});
    // The old texture and its recorded size are still in place here, since the members change only
    // after the new texture exists.
    if (!texture) return -1;
    canvas_texture_ = std::move(texture);
    canvas_texture_width_ = pw;
    canvas_texture_height_ = ph;
    canvas_texture_renderable_ = true;
    // Nothing has been composited into the new texture yet. If the composite below fails, this
    // stays false and later incremental packets are refused.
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
  const std::uint64_t draw_ns = surfaceElapsedNs(canvas_, t0);
  // The present time starts where the draw time ended: with t0 = 1000 and draw_ns = 300, it is
  // measured from 1300.
  const std::uint64_t t1 = t0 + draw_ns;
  if (r != 1) return r;
  // An incremental pass needs no such line, as it gets this far only when the flag is already
  // true.
  if (request.full_surface_pass) c.content_valid = true;
  canvas_.packet_pixels_valid = false;
  has_canvas_texture_ = true;
  // Counted before the hooks run, because they use it to pick and number shots: the first
  // composite is 1.
  c.present_count += 1;
  stopDisplayTimer();
  // Never read, but held to the end of the function so that the view stays alive through
  // renderFrame and the hooks.
  auto keep = self();
  renderFrame();
  // The elapsed time is taken as an argument, before the hooks start, so their own cost is not
  // part of it.
  runCompositeDebugHooks(request, draw_ns, surfaceElapsedNs(canvas_, t1));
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
  // Filled by position, so the order here has to match the fields of CheckedPacket.
  const CheckedPacket packet{request.commands,       request.keys,           request.pixel_width,
                             request.pixel_height,   request.scale,          request.surface_width,
                             request.surface_height, request.clear_color,    request.scissor_rect};
  const CompositeGpu gpu{device_.get(), command_queue_.get()};
  if (request.direct_retained_dirty_update && switches.verify_incremental) {
    verifyCompositeIncremental(canvas_, gpu, canvas_texture_, packet);
  }
  if (switches.compare) compareCompositeAgainstReference(canvas_, canvas_texture_, packet);
  if (!switches.shot_dir.empty() && canvas_texture_ && compositeShotDue(canvas_.compositor.present_count)) {
    // The shot reads the texture's bytes on the CPU, so the GPU has to be done writing them.
    canvas_.compositor.waitForLastComposite();
    dumpShot(canvas_, *canvas_texture_,
             compositeShotPath(switches.shot_dir, surface_label_, canvas_.compositor.present_count));
  }
}

}  // namespace teskar
