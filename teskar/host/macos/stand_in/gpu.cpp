/*
 * Plays the part of a Metal device on the CPU: textures are plain byte arrays, and shaders are C++
 * functions found by their source text. Draws and blits change pixels at the moment they are
 * encoded, so committing a command buffer does no pixel work; it reports presented drawables to
 * their layers and queues the buffer for completion. In a virtual world the queue is completed on
 * the calling thread by drain or a wait, otherwise by a completion thread started at the first
 * commit. Completion sets the status, runs the handlers and lets go of the drawables, which is
 * what frees textures for a layer's nextDrawable.
 */
#include "teskar/host/macos/stand_in/gpu.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "teskar/host/macos/stand_in/shader_bindings.hpp"
#include "teskar/host/macos/stand_in/shader_programs.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

// Rounds to the nearest of 256 steps: 0.5 gives floor(127.5 + 0.5) = 128. The negated comparison
// also sends NaN to 0, which a plain value <= 0 would let through to the cast.
std::uint8_t unormByte(double value) {
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<std::uint8_t>(std::floor(value * 255.0 + 0.5));
}

// --- Texture ----------------------------------------------------------------------------------

namespace {

// Limits the list of recent upload regions, so a texture updated for a long time doesn't grow it
// without end.
constexpr std::size_t kKeptUploads = 64;

bool isBgra(int pixel_format) { return pixel_format == kPixelFormatBGRA8Unorm; }

// Compares against the space that is left instead of adding, so huge values can't wrap around and
// pass. In a texture 10 wide, a region at x 8 with width 3 fails, since 3 > 10 - 8.
bool regionFits(Region region, std::uint64_t width, std::uint64_t height) {
  return region.x <= width && region.y <= height && region.width <= width - region.x &&
         region.height <= height - region.y;
}

}  // namespace

Texture::Texture(const TextureDescriptor& descriptor)
    : width_(descriptor.width),
      height_(descriptor.height),
      pixel_format_(descriptor.pixel_format),
      usage_(descriptor.usage),
      storage_mode_(descriptor.storage_mode),
      bytes_(descriptor.width * descriptor.height * 4, 0) {}

// Only level 0 exists. A call with another level, null bytes or a region that sticks out changes
// nothing and isn't counted as an upload. bytes_per_row is the stride of the caller's data, which
// must hold a full row of pixels at each step.
void Texture::replaceRegion(Region region, int level, const std::uint8_t* bytes, std::uint64_t bytes_per_row) {
  if (level != 0 || !bytes || !regionFits(region, width_, height_)) return;
  const std::size_t row_bytes = region.width * 4;
  for (std::uint64_t row = 0; row < region.height; ++row) {
    std::memcpy(bytes_.data() + offsetOf(region.x, region.y + row), bytes + row * bytes_per_row, row_bytes);
  }
  // uploads_ keeps the latest 64 regions, oldest first, while upload_count_ goes on counting past
  // that.
  uploads_.push_back(region);
  if (uploads_.size() > kKeptUploads) uploads_.pop_front();
  ++upload_count_;
}

// Copies the stored bytes in the texture's own channel order, unlike rgbaAt, which turns BGRA into
// RGBA. A refused call leaves out untouched.
void Texture::getBytes(std::uint8_t* out, std::uint64_t bytes_per_row, Region region, int level) const {
  if (level != 0 || !out || !regionFits(region, width_, height_)) return;
  const std::size_t row_bytes = region.width * 4;
  for (std::uint64_t row = 0; row < region.height; ++row) {
    std::memcpy(out + row * bytes_per_row, bytes_.data() + offsetOf(region.x, region.y + row), row_bytes);
  }
}

// The coordinates aren't checked here, so callers must keep them inside the texture, as the
// sampler does by clamping and the draw loop by its pixel bounds.
std::array<std::uint8_t, 4> Texture::rgbaAt(std::uint64_t x, std::uint64_t y) const {
  const std::uint8_t* p = bytes_.data() + offsetOf(x, y);
  if (isBgra(pixel_format_)) return {p[2], p[1], p[0], p[3]};
  return {p[0], p[1], p[2], p[3]};
}

Float4 Texture::readTexel(std::uint64_t x, std::uint64_t y) const {
  std::array<std::uint8_t, 4> rgba = rgbaAt(x, y);
  return {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
}

// Takes RGBA in any format and stores it in the texture's order, at 8 bits per channel. A later
// readTexel therefore returns the rounded value: 0.5 comes back as 128 / 255.
void Texture::writeTexel(std::uint64_t x, std::uint64_t y, const Float4& rgba) {
  std::uint8_t* p = bytes_.data() + offsetOf(x, y);
  const std::uint8_t r = unormByte(rgba[0]), g = unormByte(rgba[1]), b = unormByte(rgba[2]), a = unormByte(rgba[3]);
  if (isBgra(pixel_format_)) {
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  } else {
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
}

void Texture::fill(const Float4& rgba) {
  // An empty texture has no texel at (0, 0) for the next line to write.
  if (width_ == 0 || height_ == 0) return;
  // The first texel goes through writeTexel, which settles rounding and channel order once; the
  // loop then repeats its four bytes.
  writeTexel(0, 0, rgba);
  std::array<std::uint8_t, 4> first;
  std::memcpy(first.data(), bytes_.data(), 4);
  for (std::size_t at = 4; at < bytes_.size(); at += 4) std::memcpy(bytes_.data() + at, first.data(), 4);
}

// --- Sampler ----------------------------------------------------------------------------------

Float4 SamplerState::sample(const Texture& texture, float u, float v) const {
  if (texture.width() == 0 || texture.height() == 0) return {0, 0, 0, 0};
  auto texel = [](float coordinate, std::uint64_t size) {
    // Picks the one texel the coordinate falls in, without filtering. With size 4, 0.6 gives
    // floor(2.4) = 2, while 1.0 gives 4 and is clamped to 3. Negative coordinates and NaN end at
    // texel 0.
    float scaled = std::floor(coordinate * static_cast<float>(size));
    if (!(scaled > 0)) return std::uint64_t{0};
    return std::min(static_cast<std::uint64_t>(scaled), size - 1);
  };
  return texture.readTexel(texel(u, texture.width()), texel(v, texture.height()));
}

// --- Library ----------------------------------------------------------------------------------

std::shared_ptr<Function> Library::newFunctionWithName(std::string_view name) const {
  for (const ShaderFunction& f : program_.functions) {
    if (f.name == name) return std::make_shared<Function>(std::string(name), f.vertex, f.fragment);
  }
  return nullptr;
}

// --- Render encoder ---------------------------------------------------------------------------

RenderCommandEncoder::RenderCommandEncoder(const RenderPassDescriptor& pass) : target_(pass.color_texture) {
  // Without a target the encoder still exists and takes calls, but each draw on it is counted as
  // skipped.
  if (!target_) return;
  scissor_ = {0, 0, target_->width(), target_->height()};
  // The clear happens here, when the encoder is made, so it shows even if no draw follows. With
  // another load action the target keeps its pixels.
  if (pass.load_action == kLoadActionClear) {
    const ClearColor& c = pass.clear_color;
    target_->fill({static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                   static_cast<float>(c.alpha)});
  }
}

// Holds a copy for the draws that follow, so the caller may reuse its memory at once. The slot is
// zeroed first, so a shorter block leaves no bytes of the previous one behind, and a block longer
// than the slot is cut off. Indexes other than 0 are ignored.
void RenderCommandEncoder::setVertexBytes(const void* bytes, std::size_t length, int index) {
  if (index != 0 || !bytes) return;
  bindings_.vertex_bytes = {};
  std::memcpy(bindings_.vertex_bytes.data(), bytes, std::min(length, bindings_.vertex_bytes.size()));
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, std::size_t length, int index) {
  if (index != 0 || !bytes) return;
  bindings_.fragment_bytes = {};
  std::memcpy(bindings_.fragment_bytes.data(), bytes, std::min(length, bindings_.fragment_bytes.size()));
}

// The encoder shares ownership here because the bindings carry just a raw pointer, which each draw
// takes afresh from this member.
void RenderCommandEncoder::setFragmentTexture(std::shared_ptr<Texture> texture, int index) {
  if (index == 0) fragment_texture_ = std::move(texture);
}

void RenderCommandEncoder::setFragmentSamplerState(std::shared_ptr<SamplerState> sampler, int index) {
  if (index == 0) fragment_sampler_ = std::move(sampler);
}

namespace {

struct WindowVertex {
  float x;
  float y;
  std::array<float, 2> uv;
};

// Clip space to window pixels: x −1..1 left to right, y 1..−1 top to bottom.
WindowVertex toWindow(const VertexOut& v, float width, float height) {
  // A w of 0 counts as 1 to avoid dividing by zero. With w 1 and a 200 by 100 target, the clip
  // position (-0.5, 0.5) lands at x = 0.5 * 0.5 * 200 = 50 and y = 0.5 * 0.5 * 100 = 25.
  const float w = v.position[3] != 0 ? v.position[3] : 1.0f;
  return {(v.position[0] / w + 1.0f) * 0.5f * width, (1.0f - v.position[1] / w) * 0.5f * height, v.uv};
}

// Fragment blending: premultiplied source-over.
Float4 blendOver(const Float4& source, const Float4& target) {
  // The source colour is already multiplied by its alpha, so only the target is scaled: source 0.2
  // with alpha 0.5 over target 0.6 gives 0.2 + 0.6 * 0.5 = 0.5.
  const float keep = 1.0f - source[3];
  return {source[0] + target[0] * keep, source[1] + target[1] * keep, source[2] + target[2] * keep,
          source[3] + target[3] * keep};
}

}  // namespace

// Rasterises one upright rectangle, given as a triangle strip of four vertices, straight into the
// target. A call ends in either draws_ or skipped_draws_, and all the skips are decided before a
// pixel is touched.
void RenderCommandEncoder::drawPrimitives(int primitive_type, std::uint64_t vertex_start, std::uint64_t vertex_count) {
  const RenderPipelineDescriptor* pipeline = pipeline_ ? &pipeline_->descriptor() : nullptr;
  const bool drawable = !ended_ && target_ && pipeline && pipeline->vertex_function &&
                        pipeline->vertex_function->vertex() && pipeline->fragment_function &&
                        pipeline->fragment_function->fragment() && primitive_type == kPrimitiveTypeTriangleStrip &&
                        vertex_count == 4;
  if (!drawable) {
    ++skipped_draws_;
    return;
  }
  // The raw pointers are refreshed before the vertex function runs, since it receives the same
  // bindings. They are null when nothing was set.
  bindings_.fragment_texture = fragment_texture_.get();
  bindings_.fragment_sampler = fragment_sampler_.get();
  const float width = static_cast<float>(target_->width());
  const float height = static_cast<float>(target_->height());
  std::array<WindowVertex, 4> v;
  for (std::uint32_t i = 0; i < 4; ++i) {
    v[i] = toWindow(pipeline->vertex_function->vertex()(static_cast<std::uint32_t>(vertex_start) + i, bindings_),
                    width, height);
  }
  // The corners by place: top-left, top-right, bottom-left, bottom-right.
  float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
  for (const WindowVertex& w : v) {
    x0 = std::min(x0, w.x), x1 = std::max(x1, w.x), y0 = std::min(y0, w.y), y1 = std::max(y1, w.y);
  }
  // Sorts the vertices by position, so their order in the strip doesn't matter. Left adds 0 and
  // right 1, top 0 and bottom 2; a coordinate on neither edge adds 4 and drops the vertex. Exact
  // comparison works because the edges are copies of vertex coordinates.
  const WindowVertex* corner[4] = {};
  for (const WindowVertex& w : v) {
    const int at = (w.x == x0 ? 0 : w.x == x1 ? 1 : 4) + (w.y == y0 ? 0 : w.y == y1 ? 2 : 4);
    if (at < 4) corner[at] = &w;
  }
  // A rotated or slanted shape leaves a corner empty, as do two vertices on the same spot. The
  // negated comparisons also catch rectangles without area.
  if (!corner[0] || !corner[1] || !corner[2] || !corner[3] || !(x1 > x0) || !(y1 > y0)) {
    ++skipped_draws_;
    return;
  }
  ++draws_;
  // Trims the scissor to the target, so the loops below stay inside the texture whatever rectangle
  // was set.
  const std::uint64_t sx0 = std::min(scissor_.x, target_->width());
  const std::uint64_t sy0 = std::min(scissor_.y, target_->height());
  const std::uint64_t sx1 = std::min(target_->width(), sx0 + scissor_.width);
  const std::uint64_t sy1 = std::min(target_->height(), sy0 + scissor_.height);
  // A pixel is covered when its centre lies at or after the starting edge and before the ending
  // one. Edges 2.5 and 5.5 give ceil(2) = 2 and ceil(5) = 5, so pixels 2, 3 and 4 are drawn. As
  // both lambdas round alike, rectangles that share an edge neither overlap nor leave a gap.
  auto first = [](float edge, std::uint64_t low) {
    float start = std::ceil(edge - 0.5f);
    // The comparison is made in float, so a start left of the target yields low and is never cast
    // to an unsigned number.
    return start > static_cast<float>(low) ? static_cast<std::uint64_t>(start) : low;
  };
  auto end = [](float edge, std::uint64_t high) {
    float stop = std::ceil(edge - 0.5f);
    if (!(stop > 0)) return std::uint64_t{0};
    return std::min(static_cast<std::uint64_t>(stop), high);
  };
  const FragmentFunction fragment = pipeline->fragment_function->fragment();
  for (std::uint64_t py = first(y0, sy0); py < end(y1, sy1); ++py) {
    const float cy = static_cast<float>(py) + 0.5f;
    const float t = (cy - y0) / (y1 - y0);
    for (std::uint64_t px = first(x0, sx0); px < end(x1, sx1); ++px) {
      const float cx = static_cast<float>(px) + 0.5f;
      const float s = (cx - x0) / (x1 - x0);
      FragmentIn in{cx, cy, {}};
      // Blends the uv along the top and bottom edges by s, then between the two by t, both
      // measured at the pixel's centre.
      for (int k = 0; k < 2; ++k) {
        const float top = corner[0]->uv[k] + (corner[1]->uv[k] - corner[0]->uv[k]) * s;
        const float bottom = corner[2]->uv[k] + (corner[3]->uv[k] - corner[2]->uv[k]) * s;
        in.uv[k] = top + (bottom - top) * t;
      }
      Float4 colour = fragment(in, bindings_);
      // Blending reads the target as earlier draws left it, so draw order matters. Without
      // blending the fragment colour replaces the pixel, alpha included.
      if (pipeline->blending_enabled) colour = blendOver(colour, target_->readTexel(px, py));
      target_->writeTexel(px, py, colour);
    }
  }
}

// --- Blit encoder -----------------------------------------------------------------------------

void BlitCommandEncoder::copyFromTexture(const Texture& source, int slice, int level, Region region, Buffer& buffer,
                                         std::uint64_t offset, std::uint64_t bytes_per_row,
                                         std::uint64_t bytes_per_image) {
  // The copy runs at once and so sees the draws encoded before it. A request that fails one of
  // these checks leaves the buffer as it was.
  if (slice != 0 || level != 0 || region.width == 0 || region.height == 0) return;
  if (!regionFits(region, source.width(), source.height())) return;
  if (bytes_per_row < region.width * 4 || bytes_per_image < bytes_per_row * region.height) return;
  // The last row needs just its pixels, not a full stride: 3 rows of 10 pixels at 256 bytes per
  // row need 2 * 256 + 40 = 552 bytes.
  const std::uint64_t needed = bytes_per_row * (region.height - 1) + region.width * 4;
  if (offset > buffer.length() || needed > buffer.length() - offset) return;
  source.getBytes(buffer.contents() + offset, bytes_per_row, region, 0);
}

// --- Command buffers --------------------------------------------------------------------------

RenderCommandEncoder& CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
  // The command buffer owns its encoders through pointers, so the returned reference stays valid
  // when more encoders are added.
  render_encoders_.push_back(std::make_unique<RenderCommandEncoder>(pass));
  return *render_encoders_.back();
}

BlitCommandEncoder& CommandBuffer::blitCommandEncoder() {
  blit_encoders_.push_back(std::make_unique<BlitCommandEncoder>());
  return *blit_encoders_.back();
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
  handlers_.push_back(std::move(handler));
}

void CommandBuffer::presentDrawable(std::shared_ptr<Drawable> drawable) {
  // Drawables are accepted only before the commit, because committed() looks at the list once to
  // decide whether this buffer holds any.
  if (drawable && status() == kCommandBufferStatusNotEnqueued) drawables_.push_back(std::move(drawable));
}

void CommandBuffer::commit() {
  {
    // The status changes under the lock before anything else, so a second commit returns here and
    // the buffer is queued once.
    std::lock_guard lock(mutex_);
    if (status_ != kCommandBufferStatusNotEnqueued) return;
    status_ = kCommandBufferStatusCommitted;
  }
  for (const auto& drawable : drawables_) {
    // The layer hears of the frame at commit, not at completion. It may be gone by then, since the
    // drawable refers to it weakly.
    if (auto layer = drawable->layer().lock()) layer->notePresented(drawable->texture());
  }
  // Comes last, as the completion thread may finish the buffer and clear its drawables as soon as
  // it is queued. shared_from_this needs a buffer owned by a shared_ptr, as commandBuffer() makes
  // it.
  gpu_.committed(shared_from_this());
}

int CommandBuffer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void CommandBuffer::complete(bool failed) {
  {
    std::lock_guard lock(mutex_);
    status_ = failed ? kCommandBufferStatusError : kCommandBufferStatusCompleted;
  }
  // Handlers run with no lock held, so they can call status() or commit other buffers. Moving them
  // out lets go of what they captured when this function returns, even if the buffer lives on.
  auto handlers = std::move(handlers_);
  for (auto& handler : handlers) handler(*this);
  completed_.notify_all();
  // The presented drawables go back to their layers.
  if (drawables_.empty()) return;
  // The drawables must go before the count drops and the waiters wake; otherwise nextDrawable
  // could look at the pool while its textures still seem taken.
  drawables_.clear();
  {
    std::lock_guard lock(gpu_.mutex_);
    // Undoes the increment in Gpu::committed, which likewise counts just buffers with drawables.
    // That is why a buffer without any returns above.
    --gpu_.buffers_holding_drawables_;
  }
  gpu_.drawables_released_.notify_all();
}

void CommandBuffer::waitUntilCompleted() {
  // A buffer that was never committed would not complete, so waiting for it returns at once.
  if (status() == kCommandBufferStatusNotEnqueued) return;
  // In a virtual world this does the completing on the calling thread, and the wait below finds
  // the status already set. Otherwise it returns at once and the wait sleeps until the completion
  // thread is done.
  gpu_.completeThrough(this);
  std::unique_lock lock(mutex_);
  // A failed buffer ends the wait too, which relies on the error status ranking above the
  // completed one.
  completed_.wait(lock, [&] { return status_ >= kCommandBufferStatusCompleted; });
}

std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() { return std::make_shared<CommandBuffer>(gpu_); }

// --- Device -----------------------------------------------------------------------------------

bool Device::hasUnifiedMemory() const { return gpu_.unifiedMemory(); }

std::shared_ptr<CommandQueue> Device::newCommandQueue() { return std::make_shared<CommandQueue>(gpu_); }

std::shared_ptr<Texture> Device::newTexture(const TextureDescriptor& descriptor) {
  // Zero sides and sides above the limit give null, which also bounds the width * height * 4 bytes
  // that a Texture allocates.
  const bool sized = descriptor.width > 0 && descriptor.height > 0 && descriptor.width <= kMaxTextureSide &&
                     descriptor.height <= kMaxTextureSide;
  const bool known = descriptor.pixel_format == kPixelFormatRGBA8Unorm ||
                     descriptor.pixel_format == kPixelFormatBGRA8Unorm;
  if (!sized || !known || gpu_.texture_creation_fails_) return nullptr;
  return std::make_shared<Texture>(descriptor);
}

std::shared_ptr<Buffer> Device::newBuffer(std::uint64_t length) {
  if (length == 0) return nullptr;
  return std::make_shared<Buffer>(length);
}

std::shared_ptr<Library> Device::newLibraryWithSource(std::string_view source) {
  // Counts attempts, so failed compiles and unknown sources are included.
  ++gpu_.library_compiles_;
  if (gpu_.compileFails()) return nullptr;
  const std::optional<ShaderProgram> program = gpu_.programWithSource(source);
  if (!program) return nullptr;
  return std::make_shared<Library>(*program);
}

std::shared_ptr<RenderPipelineState> Device::newRenderPipelineState(const RenderPipelineDescriptor& descriptor) {
  if (!descriptor.vertex_function || !descriptor.fragment_function) return nullptr;
  return std::make_shared<RenderPipelineState>(descriptor);
}

std::shared_ptr<SamplerState> Device::newSamplerState(const SamplerDescriptor& descriptor) {
  return std::make_shared<SamplerState>(descriptor);
}

// --- Layer ------------------------------------------------------------------------------------

namespace {

std::uint64_t drawableSide(double size) {
  // Sizes below 1 and NaN become 1, and fractions are cut off, so 1919.9 gives 1919. With the
  // upper limit, a layer never asks for a texture of no size or one too large.
  if (!(size >= 1)) return 1;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(size), kMaxTextureSide);
}

// Only the layer's own list refers to it.
bool isFree(const std::shared_ptr<Texture>& texture) { return texture.use_count() == 1; }

}  // namespace

std::shared_ptr<Texture> MetalLayer::takeFreeDrawable(std::uint64_t width, std::uint64_t height) {
  auto fits = [&](const std::shared_ptr<Texture>& t) {
    return t->width() == width && t->height() == height && t->pixelFormat() == pixel_format;
  };
  // Goes through the pool by reference, since a copied pointer would raise the use count and make
  // a free texture look taken. Returning one makes that very copy, so it stays taken until its
  // holders let go.
  for (const auto& pooled : pool_) {
    if (isFree(pooled) && fits(pooled)) return pooled;
  }
  // A free texture that fitted would have been returned above, so the free ones left here are
  // misfits, for instance after a resize. Textures still in use stay and count towards the limit.
  std::erase_if(pool_, [](const auto& pooled) { return isFree(pooled); });  // of another size or format
  if (pool_.size() >= kMaximumDrawableCount) return nullptr;
  TextureDescriptor descriptor{pixel_format, width, height, false, kTextureUsageRenderTarget, kStorageModeShared};
  pool_.push_back(std::make_shared<Texture>(descriptor));
  return pool_.back();
}

std::shared_ptr<Drawable> MetalLayer::nextDrawable() {
  ++drawables_asked_;
  if (gpu_.nextDrawableMissing()) return nullptr;
  const std::uint64_t width = drawableSide(drawable_width);
  const std::uint64_t height = drawableSide(drawable_height);
  std::shared_ptr<Texture> texture = takeFreeDrawable(width, height);
  // A virtual world has no completion thread that could free a drawable during a wait, so it goes
  // on to report the miss at once.
  if (!texture && !gpu_.world_.isVirtual()) {
    // Completed command buffers let go of theirs on the completion thread.
    // Without one still to complete nothing can free a drawable.
    std::unique_lock lock(gpu_.mutex_);
    // Any free texture will do, even of an old size, because takeFreeDrawable drops it and so
    // makes room for a new one.
    const auto ready = [&] {
      return gpu_.buffers_holding_drawables_ == 0 ||
             std::ranges::any_of(pool_, [](const auto& pooled) { return isFree(pooled); });
    };
    if (allows_next_drawable_timeout) {
      gpu_.drawables_released_.wait_for(lock, std::chrono::nanoseconds(kNextDrawableTimeoutNs), ready);
    } else {
      gpu_.drawables_released_.wait(lock, ready);
    }
    lock.unlock();
    // The wait can also end by timeout or because no buffer holds a drawable any more, so this
    // second try may still come back empty.
    texture = takeFreeDrawable(width, height);
  }
  if (!texture) {
    ++drawables_withheld_;
    return nullptr;
  }
  return std::make_shared<Drawable>(texture, weak_from_this());
}

void MetalLayer::notePresented(const std::shared_ptr<Texture>& texture) {
  last_presented_ = texture;
  ++presented_count_;
}

// --- GPU --------------------------------------------------------------------------------------

Gpu::~Gpu() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the completion thread can't miss it between its check and its sleep.
    // The thread still completes what is pending before it ends, and the join waits for that.
    stopping_ = true;
  }
  work_.notify_all();
  if (completion_thread_.joinable()) completion_thread_.join();
}

std::shared_ptr<Device> Gpu::createSystemDefaultDevice() {
  if (!world_.hasGpuDevice()) return nullptr;
  return std::make_shared<Device>(*this);
}

std::optional<ShaderProgram> Gpu::programWithSource(std::string_view source) const {
  // The shader files run as C++, where their binding attributes mean
  // nothing: a file bound otherwise than the device binds is refused here.
  for (const ShaderProgram& program : builtInShaderPrograms()) {
    if (program.source != source) continue;
    // Returns at once on a mismatch, so an added program with the same source can't take the place
    // of a refused built-in one.
    if (!shaderBindingsMatch(program.source, program.functions)) return std::nullopt;
    return program;
  }
  for (const ShaderProgram& program : added_programs_) {
    if (program.source == source) return program;
  }
  return std::nullopt;
}

void Gpu::committed(const std::shared_ptr<CommandBuffer>& buffer) {
  ++committed_count_;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(buffer);
    // Counted under the same lock as the queueing, so the completion thread can't take the buffer
    // and lower the count before it was raised.
    if (!buffer->drawables_.empty()) ++buffers_holding_drawables_;
    // The thread starts with the first commit in a world that isn't virtual; later commits find it
    // joinable and just wake it.
    if (!world_.isVirtual() && !completion_thread_.joinable()) {
      completion_thread_ = std::thread([this] { completionThreadMain(); });
    }
  }
  work_.notify_all();
}

void Gpu::completionThreadMain() {
  for (;;) {
    std::shared_ptr<CommandBuffer> next;
    bool failed = false;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      // An empty queue here means that stopping_ ended the wait. With buffers left the loop goes
      // on, so none is dropped at shutdown.
      if (pending_.empty()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
      failed = command_buffers_fail_;
    }
    // Runs after the lock is released, because complete() takes the same mutex to count down
    // drawables and its handlers may commit more buffers.
    next->complete(failed);
  }
}

// Completes buffers in commit order on the calling thread and returns how many. Those that
// handlers commit meanwhile are completed and counted too. Once a completion thread exists it does
// nothing and returns 0.
std::size_t Gpu::drain() {
  std::size_t count = 0;
  for (;;) {
    std::shared_ptr<CommandBuffer> next;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty() || completion_thread_.joinable()) return count;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    next->complete(command_buffers_fail_);
    ++count;
  }
}

void Gpu::completeThrough(const CommandBuffer* buffer) {
  if (!world_.isVirtual()) return;  // the completion thread gets there
  for (;;) {
    std::shared_ptr<CommandBuffer> next;
    {
      std::lock_guard lock(mutex_);
      // Searches again on each pass, as handlers may change the queue. With A, B and C pending and
      // B awaited, it completes A and B, then no longer finds B and returns, leaving C.
      auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& b) { return b.get() == buffer; });
      if (it == pending_.end()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    next->complete(command_buffers_fail_);
  }
}

// A buffer leaves the queue before its handlers run, so one that is just being completed is not
// counted.
std::size_t Gpu::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace teskar::stand_in
