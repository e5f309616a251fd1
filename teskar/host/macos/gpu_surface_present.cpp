// Presentation of a GPU surface: the canvas texture, the presenter, taking
// pixel buffers whole or by dirty rectangles, rendering a frame onto the
// layer's drawable and reading back its centre pixel until a non-black
// frame was seen.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/surface/gpu_shader_functions.hpp"
#include "teskar/host/macos/surface/gpu_switches.hpp"
#include "teskar/host/macos/surface/present_math.hpp"
#include "teskar/resources/gpu_shaders.hpp"

namespace teskar {
namespace {

// Asks for the switches through the world at each use instead of keeping a copy, so a change
// between two presents takes effect on the next one.
GpuSurfaceSwitches switchesOf(const stand_in::World& world) {
  return gpuSurfaceSwitches([&world](std::string_view name) { return world.env(name); });
}

}  // namespace

// Makes the pipeline and sampler on first use and keeps them. The members are set only when both
// exist, so after a failure the next present starts again from compiling the library.
bool TeskarMetalSurfaceView::ensureCanvasPresenter() {
  if (canvas_render_pipeline_ && canvas_sampler_) return true;
  if (!device_ || !metal_layer_) return false;
  auto library = device_->newLibraryWithSource(canvasShaderSource());
  if (!library) return false;
  auto vertex = library->newFunctionWithName(kCanvasVertexFunction);
  auto fragment = library->newFunctionWithName(kCanvasFragmentFunction);
  if (!vertex || !fragment) return false;
  stand_in::RenderPipelineDescriptor descriptor;
  descriptor.label = "teskar canvas presenter";
  descriptor.vertex_function = vertex;
  descriptor.fragment_function = fragment;
  // The pipeline's colour format has to match the texture it renders to, which is the layer's
  // drawable.
  descriptor.color_pixel_format = metal_layer_->pixel_format;
  descriptor.blending_enabled = false;
  auto pipeline = device_->newRenderPipelineState(descriptor);
  stand_in::SamplerDescriptor sampling;  // nearest, no mipmaps, clamp to edge
  auto sampler = device_->newSamplerState(sampling);
  if (pipeline && sampler) {
    canvas_render_pipeline_ = std::move(pipeline);
    canvas_sampler_ = sampler;
  }
  return sampler != nullptr && canvas_render_pipeline_ != nullptr;
}

// Returns true when the texture was replaced, which tells presentPixels that the old contents are
// gone and the whole frame must be uploaded. It also returns true when creation failed, so the
// caller has to check canvas_texture_ itself.
bool TeskarMetalSurfaceView::ensureCanvasTexture(std::uint64_t width, std::uint64_t height) {
  if (canvas_texture_ && canvas_texture_width_ == width && canvas_texture_height_ == height) return false;
  const bool renderable = switchesOf(world_).composite && device_->hasUnifiedMemory();
  stand_in::TextureDescriptor descriptor;
  descriptor.pixel_format = stand_in::kPixelFormatRGBA8Unorm;
  descriptor.width = width;
  descriptor.height = height;
  descriptor.mipmapped = false;
  descriptor.usage = stand_in::kTextureUsageShaderRead | (renderable ? stand_in::kTextureUsageRenderTarget : 0);
  // Shared storage lets the CPU write the texture directly with replaceRegion.
  descriptor.storage_mode = stand_in::kStorageModeShared;
  canvas_texture_ = device_->newTexture(descriptor);
  canvas_texture_renderable_ = canvas_texture_ && renderable;
  // A failed creation records size 0 × 0, which no accepted frame has, so the next present tries
  // again.
  canvas_texture_width_ = canvas_texture_ ? width : 0;
  canvas_texture_height_ = canvas_texture_ ? height : 0;
  return true;
}

// Makes the retained buffer fit the frame without filling it. Width and height are compared as
// well as length, because 100 × 40 and 50 × 80 both take 16,000 bytes but lay out their rows
// differently.
void TeskarMetalSurfaceView::keepRetainedCopy(const GpuPixelFrame& frame, std::unique_ptr<std::uint8_t[]>& previous) {
  SurfaceCanvasState& c = canvas_;
  if (c.packet_pixels && c.packet_pixel_width == frame.width && c.packet_pixel_height == frame.height &&
      c.packet_pixel_length == frame.byte_length) {
    return;
  }
  // The old buffer stays alive until the call ends: it may be the bytes
  // being presented.
  previous = std::move(c.packet_pixels);
  // If the allocation fails the pointer is null and the length 0; uploadRegion then skips the copy
  // and the frame is still presented.
  c.packet_pixels.reset(new (std::nothrow) std::uint8_t[frame.byte_length]());
  c.packet_pixel_length = c.packet_pixels ? frame.byte_length : 0;
  c.packet_pixel_width = frame.width;
  c.packet_pixel_height = frame.height;
  // The new buffer holds only zeros, so it stays invalid until a whole frame is copied in.
  c.packet_pixels_valid = false;
}

// Takes the pixels from x0 up to but not including x1, and likewise for y. frame.rgba8 is the full
// frame, so the region's first byte is found by offset: with width 100, pixel (20, 5) starts at
// (20 + 5 × 100) × 4 = 2080.
void TeskarMetalSurfaceView::uploadRegion(const GpuPixelFrame& frame, std::uint64_t x0, std::uint64_t y0,
                                          std::uint64_t x1, std::uint64_t y1, bool whole) {
  const std::uint64_t stride = frame.width * 4;
  const std::uint64_t start = (x0 + y0 * frame.width) * 4;
  canvas_texture_->replaceRegion({x0, y0, x1 - x0, y1 - y0}, 0, frame.rgba8 + start, stride);
  std::uint8_t* target = canvas_.packet_pixels.get();
  if (target == nullptr || target == frame.rgba8) return;  // none, or presenting the retained buffer itself
  if (whole) {
    std::memcpy(target, frame.rgba8, frame.byte_length);
    canvas_.packet_pixels_valid = true;
    return;
  }
  // A partial copy leaves packet_pixels_valid as it was: a valid buffer stays valid, and a newly
  // made one is not declared complete by a few rows.
  for (std::uint64_t row = y0; row < y1; ++row) {
    const std::uint64_t at = (x0 + row * frame.width) * 4;
    std::memcpy(target + at, frame.rgba8 + at, (x1 - x0) * 4);
  }
}

// Returns false when the frame is refused and true when it is taken, even if no render follows.
// The size and pointer checks come before the texture or the retained copy is touched, so a
// malformed frame leaves both as they were.
bool TeskarMetalSurfaceView::presentPixels(const GpuPixelFrame& frame, const std::vector<stand_in::Rect>* dirty_rects) {
  ++pixel_frames_;
  if (!isAvailable() || frame.width == 0 || frame.height == 0 || !frame.rgba8) return false;
  // The length is optional because the product can overflow: 2^32 × 2^30 pixels × 4 bytes is 2^64,
  // which would wrap to 0 and agree with a byte_length of 0.
  std::optional<std::uint64_t> length = rgbaByteLength(frame.width, frame.height);
  if (!length || frame.byte_length != *length) return false;
  if (!ensureCanvasPresenter()) return false;
  const bool fresh = ensureCanvasTexture(frame.width, frame.height);
  if (!canvas_texture_) return false;
  // The texture is about to take pixels that the compositor did not draw, so its content no longer
  // counts as current.
  canvas_.compositor.content_valid = false;

  // Writing the tests as !(x > 0) also sends NaN down the whole-frame path, along with zero and
  // negative values.
  const bool whole = fresh || !(frame.scale > 0) || !frame.has_dirty_rect || !(frame.dirty_width > 0) ||
                     !(frame.dirty_height > 0);
  // Declared here so that a replaced buffer lives until the uploads below are done; frame.rgba8
  // may point into it.
  std::unique_ptr<std::uint8_t[]> previous;
  keepRetainedCopy(frame, previous);
  if (whole) {
    uploadRegion(frame, 0, 0, frame.width, frame.height, true);
  } else if (dirty_rects) {
    // An empty list, or one whose rectangles cover no pixel, uploads nothing but still goes on to
    // render, unlike the single rectangle below.
    for (const stand_in::Rect& r : *dirty_rects) {
      PixelRegion p = dirtyPixelRegion(r.x, r.y, r.width, r.height, frame.scale, frame.width, frame.height);
      if (!p.empty()) uploadRegion(frame, p.x0, p.y0, p.x1, p.y1, false);
    }
  } else {
    PixelRegion p = dirtyPixelRegion(frame.dirty_x, frame.dirty_y, frame.dirty_width, frame.dirty_height,
                                     frame.scale, frame.width, frame.height);
    if (p.empty()) return true;  // nothing to take: no frame either
    uploadRegion(frame, p.x0, p.y0, p.x1, p.y1, false);
  }
  // From here on renderFrame clears to the content background instead of the placeholder colour,
  // and its outcomes may ask for frame events. That is why the flag is set before the render.
  has_canvas_texture_ = true;
  stopDisplayTimer();
  auto keep = self();
  renderFrame();
  return true;
}

// vend_us is left out when no drawable was asked for. A line that does not fit the buffer is
// dropped rather than written cut off, since snprintf returns the length it needed.
void TeskarMetalSurfaceView::writeFrameTrace(std::string_view path, std::uint64_t frame,
                                             std::optional<std::uint64_t> vend_us) {
  if (!switchesOf(world_).frame_trace) return;
  char line[160];
  int n = vend_us ? std::snprintf(line, sizeof line, "teskar: gpu frame-trace path=%.*s frame=%" PRIu64
                                  " vend_us=%" PRIu64 "\n",
                                  static_cast<int>(path.size()), path.data(), frame, *vend_us)
                  : std::snprintf(line, sizeof line, "teskar: gpu frame-trace path=%.*s frame=%" PRIu64 "\n",
                                  static_cast<int>(path.size()), path.data(), frame);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof line) world_.writeStderr({line, static_cast<std::size_t>(n)});
}

void TeskarMetalSurfaceView::renderFrame() {
  const stand_in::Rect b = bounds();
  if (!isAvailable() || isHidden() || !(b.width > 0) || !(b.height > 0)) return;
  auto keep = self();
  updateDrawableSize();
  // The first frame is rendered even in an occluded window. Later ones stop here, before a
  // drawable is asked for, and glass_flush_pending_ records that the screen is behind the texture.
  const stand_in::Window* w = window();
  if (w && !(w->occlusionState() & stand_in::kWindowOcclusionStateVisible) && has_ever_presented_) {
    writeFrameTrace("occluded", frame_index_, std::nullopt);
    glass_flush_pending_ = true;
    frameEventAfterRender(false);
    return;
  }
  const std::uint64_t asked_ns = surfaceNowNs(canvas_);
  std::shared_ptr<stand_in::Drawable> drawable = metal_layer_->nextDrawable();
  const std::uint64_t vend_us = surfaceElapsedNs(canvas_, asked_ns) / 1000;
  writeFrameTrace(drawable ? "present" : "nil-drawable", frame_index_, vend_us);
  if (!drawable) {
    glass_flush_pending_ = true;
    frameEventAfterRender(false);
    return;
  }
  const std::shared_ptr<stand_in::Texture>& target = drawable->texture();

  stand_in::RenderPassDescriptor pass;
  pass.color_texture = target;
  pass.load_action = stand_in::kLoadActionClear;
  pass.store_action = stand_in::kStoreActionStore;
  // The placeholder colour depends on frame_index_, which advances only for frames that were
  // committed.
  const std::array<double, 3> clear = has_canvas_texture_ ? kContentBackground : placeholderColor(frame_index_);
  pass.clear_color = {clear[0], clear[1], clear[2], 1.0};

  std::shared_ptr<stand_in::CommandBuffer> buffer = command_queue_->commandBuffer();
  if (!buffer) return;
  stand_in::RenderCommandEncoder& encoder = buffer->renderCommandEncoder(pass);
  // The canvas is drawn only at exactly the drawable's size. After a 90 × 40 frame on a 100 × 40
  // drawable the pass shows just the background.
  const bool draw_canvas = has_canvas_texture_ && canvas_texture_width_ == target->width() &&
                           canvas_texture_height_ == target->height() && canvas_texture_ &&
                           canvas_render_pipeline_ && canvas_sampler_;
  if (draw_canvas) {
    encoder.setRenderPipelineState(canvas_render_pipeline_);
    encoder.setFragmentTexture(canvas_texture_, 0);
    encoder.setFragmentSamplerState(canvas_sampler_, 0);
    encoder.drawPrimitives(stand_in::kPrimitiveTypeTriangleStrip, 0, 4);
  }
  encoder.endEncoding();

  std::shared_ptr<stand_in::Buffer> sample;
  if (!verified_nonblank_frame_) {
    if (!sample_buffer_) sample_buffer_ = device_->newBuffer(kSampleBufferBytes);
    sample = sample_buffer_;
  }
  if (sample) {
    stand_in::BlitCommandEncoder& blit = buffer->blitCommandEncoder();
    // Copies the single pixel at half the width and height, (50, 20) on a 100 × 40 drawable.
    blit.copyFromTexture(*target, 0, 0, {target->width() / 2, target->height() / 2, 1, 1}, *sample, 0,
                         kSampleBufferBytes, kSampleBufferBytes);
    blit.endEncoding();
  }

  // Runs on the GPU's completion thread: reads the sample only, then hops
  // to the main queue holding the view weakly.
  stand_in::World* world = &world_;
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  // The handler has to be added before commit. It shares ownership of the sample buffer, so the
  // bytes stay readable even if the view is gone by then.
  buffer->addCompletedHandler([world, weak, sample](stand_in::CommandBuffer& done) {
    bool nonblank = false;
    std::uint32_t colour = 0;
    if (sample && done.status() == stand_in::kCommandBufferStatusCompleted) {
      const std::uint8_t* b = sample->contents();
      colour = packedSampleColor(b);
      // Alpha is ignored, so black with any alpha still counts as blank.
      nonblank = b[0] != 0 || b[1] != 0 || b[2] != 0;
    }
    world->dispatchAsyncMain([weak, nonblank, colour] {
      if (auto view = weak.lock()) view->renderCompleted(nonblank, colour);
    });
  });
  glass_flush_pending_ = false;
  buffer->presentDrawable(drawable);
  buffer->commit();
  has_ever_presented_ = true;
  ++frame_index_;
}

// Runs on the main queue. A blank, failed or omitted sample leaves last_sample_color_ alone, but
// the render still counts as done and may ask for a frame event.
void TeskarMetalSurfaceView::renderCompleted(bool nonblank, std::uint32_t sample) {
  if (nonblank) {
    verified_nonblank_frame_ = true;
    last_sample_color_ = sample;
  }
  rendered_frame_ = true;
  frameEventAfterRender(true);
}

// A render of content (completed, or skipped for want of a drawable or a
// visible window) asks for a frame event. The placeholder's renders do not:
// they are the view's own animation and show nothing the runtime drew, and
// while no content comes they would keep frame events coming at the
// display's rate with nothing to draw.
void TeskarMetalSurfaceView::frameEventAfterRender(bool completed) {
  if (has_canvas_texture_) scheduleFrameEventEmissionForPresentCompletion(completed);
}

}  // namespace teskar
