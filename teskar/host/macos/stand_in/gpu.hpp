#pragma once

// The stand-in GPU: a device, command queues and command buffers, textures
// and buffers in shared memory, render passes, a render encoder that runs
// the program's shader functions in software, a blit encoder, shader
// libraries, and the drawable layer a view shows its frames through.
//
// The work an encoder records runs at once on the calling thread; a command
// buffer only completes later: on the real clock its completion handlers run
// on a completion thread of their own, on the virtual clock when a test
// drains the GPU (`Gpu::drain`). Numeric constants are the platform's.
//
// Shader programs: the program's shader files are compiled into the
// stand-in as C++ (shading.hpp, shader_programs.cpp). Compiling a library
// from source text finds the program built from exactly that text; any
// other text fails to compile, as a source with an error would.
//
// Inject: no device, unified memory, `nextDrawable` answering none, library
// compiles failing, further programs, command buffers completing with an
// error, textures refused. Observe:
// texture bytes and uploads, presented drawables, committed buffers.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace teskar::stand_in {

class World;
class Gpu;

inline constexpr int kPixelFormatRGBA8Unorm = 70;
inline constexpr int kPixelFormatBGRA8Unorm = 80;

inline constexpr std::uint64_t kTextureUsageShaderRead = 0x1;
inline constexpr std::uint64_t kTextureUsageShaderWrite = 0x2;
inline constexpr std::uint64_t kTextureUsageRenderTarget = 0x4;

inline constexpr int kStorageModeShared = 0;
inline constexpr int kStorageModePrivate = 2;

inline constexpr int kLoadActionDontCare = 0;
inline constexpr int kLoadActionLoad = 1;
inline constexpr int kLoadActionClear = 2;
inline constexpr int kStoreActionDontCare = 0;
inline constexpr int kStoreActionStore = 1;

inline constexpr int kPrimitiveTypeTriangleStrip = 4;

inline constexpr int kSamplerFilterNearest = 0;
inline constexpr int kSamplerMipFilterNotMipmapped = 0;
inline constexpr int kSamplerAddressClampToEdge = 0;

inline constexpr int kCommandBufferStatusNotEnqueued = 0;
inline constexpr int kCommandBufferStatusCommitted = 2;
inline constexpr int kCommandBufferStatusCompleted = 4;
inline constexpr int kCommandBufferStatusError = 5;

// The largest texture side the device accepts.
inline constexpr std::uint64_t kMaxTextureSide = 16384;

// A float colour channel as an 8-bit normalised byte: clamped to 0..1, times
// 255, rounded to the nearest integer with halves away from zero; NaN is 0.
std::uint8_t unormByte(double value);

struct ClearColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

// A pixel region (origin and size, in texels).
struct Region {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  bool operator==(const Region&) const = default;
};

struct TextureDescriptor {
  int pixel_format = kPixelFormatRGBA8Unorm;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool mipmapped = false;
  std::uint64_t usage = kTextureUsageShaderRead;
  int storage_mode = kStorageModeShared;
};

// Four channels as floats, red first, whatever the texture's byte order.
using Float4 = std::array<float, 4>;

class Texture {
 public:
  explicit Texture(const TextureDescriptor& descriptor);

  // Host face.
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  int pixelFormat() const { return pixel_format_; }
  std::uint64_t usage() const { return usage_; }
  int storageMode() const { return storage_mode_; }
  // Copies a region from `bytes` (rows `bytes_per_row` apart) into level 0.
  // A region outside the texture copies nothing.
  void replaceRegion(Region region, int level, const std::uint8_t* bytes, std::uint64_t bytes_per_row);
  // Copies a region of level 0 out into `out` (rows `bytes_per_row` apart).
  void getBytes(std::uint8_t* out, std::uint64_t bytes_per_row, Region region, int level) const;

  // What a shader reads and writes: channels red first as 0..1.
  Float4 readTexel(std::uint64_t x, std::uint64_t y) const;
  void writeTexel(std::uint64_t x, std::uint64_t y, const Float4& rgba);
  void fill(const Float4& rgba);

  // Observe face.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& mutableBytes() { return bytes_; }
  // Red, green, blue and alpha bytes of one texel.
  std::array<std::uint8_t, 4> rgbaAt(std::uint64_t x, std::uint64_t y) const;
  // The regions uploaded by replaceRegion, oldest first (the last 64).
  const std::deque<Region>& uploads() const { return uploads_; }
  std::uint64_t uploadCount() const { return upload_count_; }

 private:
  std::size_t offsetOf(std::uint64_t x, std::uint64_t y) const { return (y * width_ + x) * 4; }

  std::uint64_t width_;
  std::uint64_t height_;
  int pixel_format_;
  std::uint64_t usage_;
  int storage_mode_;
  std::vector<std::uint8_t> bytes_;
  std::deque<Region> uploads_;
  std::uint64_t upload_count_ = 0;
};

class Buffer {
 public:
  explicit Buffer(std::uint64_t length) : bytes_(length, 0) {}
  std::uint64_t length() const { return bytes_.size(); }
  std::uint8_t* contents() { return bytes_.data(); }
  const std::uint8_t* contents() const { return bytes_.data(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct SamplerDescriptor {
  int min_filter = kSamplerFilterNearest;
  int mag_filter = kSamplerFilterNearest;
  int mip_filter = kSamplerMipFilterNotMipmapped;
  int s_address_mode = kSamplerAddressClampToEdge;
  int t_address_mode = kSamplerAddressClampToEdge;
};

// Nearest filtering with clamp-to-edge addressing (the only sampler the
// stand-in runs).
class SamplerState {
 public:
  explicit SamplerState(const SamplerDescriptor& descriptor) : descriptor_(descriptor) {}
  const SamplerDescriptor& descriptor() const { return descriptor_; }
  Float4 sample(const Texture& texture, float u, float v) const;

 private:
  SamplerDescriptor descriptor_;
};

// What a draw hands the shader functions: the bytes set at buffer index 0
// (vertex and fragment), fragment texture 0 and fragment sampler 0.
struct ShaderBindings {
  std::array<std::uint8_t, 64> vertex_bytes{};
  std::array<std::uint8_t, 64> fragment_bytes{};
  const Texture* fragment_texture = nullptr;
  const SamplerState* fragment_sampler = nullptr;
};

// A vertex function's output: clip-space position and one varying pair.
struct VertexOut {
  std::array<float, 4> position{0, 0, 0, 1};
  std::array<float, 2> uv{0, 0};
};

// A fragment's input: its window position (pixel centre, top-left origin,
// y down) and the interpolated varying pair.
struct FragmentIn {
  float x = 0;
  float y = 0;
  std::array<float, 2> uv{0, 0};
};

using VertexFunction = VertexOut (*)(std::uint32_t vertex_id, const ShaderBindings& bindings);
using FragmentFunction = Float4 (*)(const FragmentIn& in, const ShaderBindings& bindings);

// A function of a compiled shader program: its name and its entry point
// (vertex or fragment).
struct ShaderFunction {
  std::string_view name;
  VertexFunction vertex = nullptr;
  FragmentFunction fragment = nullptr;
};

// A program the device compiles: its exact source text and its functions.
struct ShaderProgram {
  std::string_view source;
  std::span<const ShaderFunction> functions;
};

class Function {
 public:
  Function(std::string name, VertexFunction vertex, FragmentFunction fragment)
      : name_(std::move(name)), vertex_(vertex), fragment_(fragment) {}
  const std::string& name() const { return name_; }
  VertexFunction vertex() const { return vertex_; }
  FragmentFunction fragment() const { return fragment_; }

 private:
  std::string name_;
  VertexFunction vertex_;
  FragmentFunction fragment_;
};

class Library {
 public:
  explicit Library(ShaderProgram program) : program_(program) {}
  // The program's function of that name, or none.
  std::shared_ptr<Function> newFunctionWithName(std::string_view name) const;

 private:
  ShaderProgram program_;
};

struct RenderPipelineDescriptor {
  std::string label;
  std::shared_ptr<Function> vertex_function;
  std::shared_ptr<Function> fragment_function;
  int color_pixel_format = kPixelFormatBGRA8Unorm;
  // Blending on: premultiplied source-over (source one, destination one
  // minus source alpha, for colour and alpha alike), computed in floats from
  // the 8-bit target and rounded once when stored (to the nearest byte,
  // halves up, as every unorm8 write).
  bool blending_enabled = false;
};

class RenderPipelineState {
 public:
  explicit RenderPipelineState(RenderPipelineDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  const RenderPipelineDescriptor& descriptor() const { return descriptor_; }

 private:
  RenderPipelineDescriptor descriptor_;
};

struct RenderPassDescriptor {
  std::shared_ptr<Texture> color_texture;
  int load_action = kLoadActionDontCare;
  int store_action = kStoreActionDontCare;
  ClearColor clear_color{0, 0, 0, 1};
};

struct ScissorRect {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Runs each draw at once on its pass's colour texture.
class RenderCommandEncoder {
 public:
  explicit RenderCommandEncoder(const RenderPassDescriptor& pass);
  void setRenderPipelineState(std::shared_ptr<RenderPipelineState> pipeline) { pipeline_ = std::move(pipeline); }
  void setVertexBytes(const void* bytes, std::size_t length, int index);
  void setFragmentBytes(const void* bytes, std::size_t length, int index);
  void setFragmentTexture(std::shared_ptr<Texture> texture, int index);
  void setFragmentSamplerState(std::shared_ptr<SamplerState> sampler, int index);
  void setScissorRect(ScissorRect rect) { scissor_ = rect; }
  // Only 4-vertex triangle strips forming an axis-aligned quad are drawn: a
  // pixel is covered when its centre lies in the quad (left and top edges
  // in, right and bottom edges out) and inside the scissor rectangle.
  void drawPrimitives(int primitive_type, std::uint64_t vertex_start, std::uint64_t vertex_count);
  void endEncoding() { ended_ = true; }

  // Observe face.
  std::uint64_t drawCount() const { return draws_; }
  std::uint64_t skippedDrawCount() const { return skipped_draws_; }

 private:
  std::shared_ptr<Texture> target_;
  std::shared_ptr<RenderPipelineState> pipeline_;
  ShaderBindings bindings_;
  std::shared_ptr<Texture> fragment_texture_;
  std::shared_ptr<SamplerState> fragment_sampler_;
  ScissorRect scissor_;
  std::uint64_t draws_ = 0;
  std::uint64_t skipped_draws_ = 0;
  bool ended_ = false;
};

class BlitCommandEncoder {
 public:
  // Copies a texel region (slice 0, level 0, depth 1) as raw bytes in the
  // texture's byte order into `buffer` at `offset`; a copy that does not
  // fit either side copies nothing.
  void copyFromTexture(const Texture& source, int slice, int level, Region region, Buffer& buffer,
                       std::uint64_t offset, std::uint64_t bytes_per_row, std::uint64_t bytes_per_image);
  void endEncoding() {}
};

class MetalLayer;

// A layer's drawables, the one shown included, and how long asking for one
// waits when all are held.
inline constexpr std::size_t kMaximumDrawableCount = 3;
inline constexpr std::uint64_t kNextDrawableTimeoutNs = 1'000'000'000;

// A frame of a layer: its texture, shown once presented.
class Drawable {
 public:
  Drawable(std::shared_ptr<Texture> texture, std::weak_ptr<MetalLayer> layer)
      : texture_(std::move(texture)), layer_(std::move(layer)) {}
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  const std::weak_ptr<MetalLayer>& layer() const { return layer_; }

 private:
  std::shared_ptr<Texture> texture_;
  std::weak_ptr<MetalLayer> layer_;
};

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
 public:
  explicit CommandBuffer(Gpu& gpu) : gpu_(gpu) {}
  RenderCommandEncoder& renderCommandEncoder(const RenderPassDescriptor& pass);
  BlitCommandEncoder& blitCommandEncoder();
  // Handlers run once the buffer has completed, in the order added.
  void addCompletedHandler(std::function<void(CommandBuffer&)> handler);
  // Before the commit only (later asks change nothing).
  void presentDrawable(std::shared_ptr<Drawable> drawable);
  void commit();
  // Blocks until completed (on the virtual clock: completes the committed
  // buffers up to this one at once).
  void waitUntilCompleted();
  int status() const;

  // Observe face: the encoders made, in order.
  const std::vector<std::unique_ptr<RenderCommandEncoder>>& renderEncoders() const { return render_encoders_; }

 private:
  friend class Gpu;
  void complete(bool failed);

  Gpu& gpu_;
  std::vector<std::unique_ptr<RenderCommandEncoder>> render_encoders_;
  std::vector<std::unique_ptr<BlitCommandEncoder>> blit_encoders_;
  std::vector<std::function<void(CommandBuffer&)>> handlers_;
  std::vector<std::shared_ptr<Drawable>> drawables_;
  mutable std::mutex mutex_;
  std::condition_variable completed_;
  int status_ = kCommandBufferStatusNotEnqueued;
};

class CommandQueue {
 public:
  explicit CommandQueue(Gpu& gpu) : gpu_(gpu) {}
  std::shared_ptr<CommandBuffer> commandBuffer();

 private:
  Gpu& gpu_;
};

class Device {
 public:
  explicit Device(Gpu& gpu) : gpu_(gpu) {}
  bool hasUnifiedMemory() const;
  std::shared_ptr<CommandQueue> newCommandQueue();
  // None for a size of 0 or above the largest side.
  std::shared_ptr<Texture> newTexture(const TextureDescriptor& descriptor);
  std::shared_ptr<Buffer> newBuffer(std::uint64_t length);
  // None when compiling is switched to fail or no program has that text.
  std::shared_ptr<Library> newLibraryWithSource(std::string_view source);
  // None without both functions.
  std::shared_ptr<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& descriptor);
  std::shared_ptr<SamplerState> newSamplerState(const SamplerDescriptor& descriptor);
  Gpu& gpu() const { return gpu_; }

 private:
  Gpu& gpu_;
};

// The layer behind a GPU view: its settings, drawable size and contents
// scale, and its drawables.
class MetalLayer : public std::enable_shared_from_this<MetalLayer> {
 public:
  explicit MetalLayer(Gpu& gpu) : gpu_(gpu) {}

  // Host face.
  std::shared_ptr<Device> device;
  int pixel_format = kPixelFormatBGRA8Unorm;
  bool framebuffer_only = true;
  bool opaque = false;
  std::string contents_gravity = "resize";
  bool allows_next_drawable_timeout = true;
  double contents_scale = 1;
  double drawable_width = 0;
  double drawable_height = 0;
  // A drawable of the drawable size (texels rounded down, at least 1). The
  // layer owns at most `kMaximumDrawableCount` drawables; one is free again
  // once nothing holds it any more (not the frame shown, not an uncompleted
  // command buffer, not the caller). When all are held it waits for a
  // command buffer to complete and free one, at most
  // `kNextDrawableTimeoutNs` when `allows_next_drawable_timeout` is set, and
  // then gives none; it gives none at once when no uncompleted command
  // buffer holds a drawable, and on the virtual clock, where nothing
  // completes while the caller waits. None as well when the GPU is switched
  // to give none.
  std::shared_ptr<Drawable> nextDrawable();

  // Observe face.
  const std::shared_ptr<Texture>& lastPresented() const { return last_presented_; }
  std::uint64_t presentedCount() const { return presented_count_; }
  std::uint64_t drawablesAskedFor() const { return drawables_asked_; }
  // Asks answered with none because every drawable was held.
  std::uint64_t drawablesWithheld() const { return drawables_withheld_; }
  // Drawables the layer owns now (at most `kMaximumDrawableCount`).
  std::size_t drawableCount() const { return pool_.size(); }
  void notePresented(const std::shared_ptr<Texture>& texture);

 private:
  std::shared_ptr<Texture> takeFreeDrawable(std::uint64_t width, std::uint64_t height);

  Gpu& gpu_;
  std::vector<std::shared_ptr<Texture>> pool_;
  std::uint64_t drawables_withheld_ = 0;
  std::shared_ptr<Texture> last_presented_;
  std::uint64_t presented_count_ = 0;
  std::uint64_t drawables_asked_ = 0;
};

class Gpu {
 public:
  explicit Gpu(World& world) : world_(world) {}
  ~Gpu();
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  // Host face: the system default device (none on a machine without one).
  std::shared_ptr<Device> createSystemDefaultDevice();
  std::shared_ptr<MetalLayer> makeLayer() { return std::make_shared<MetalLayer>(*this); }

  // The program compiled from exactly `source`: the built-in ones
  // (shader_programs.hpp), refused when their binding attributes are not
  // the device's (shader_bindings.hpp), then those added.
  std::optional<ShaderProgram> programWithSource(std::string_view source) const;

  // Inject face.
  void setUnifiedMemory(bool on) { unified_memory_ = on; }
  bool unifiedMemory() const { return unified_memory_; }
  void setNextDrawableMissing(bool on) { next_drawable_missing_ = on; }
  bool nextDrawableMissing() const { return next_drawable_missing_; }
  void setCompileFails(bool on) { compile_fails_ = on; }
  bool compileFails() const { return compile_fails_; }
  // A program the device compiles besides the built-in ones; its text and
  // functions must outlive the GPU.
  void addShaderProgram(ShaderProgram program) { added_programs_.push_back(program); }
  void setCommandBuffersFail(bool on) { command_buffers_fail_ = on; }
  // Every new texture is refused (as when memory runs out).
  void setTextureCreationFails(bool on) { texture_creation_fails_ = on; }
  // Completes every committed buffer in commit order, running its handlers
  // (virtual clock); answers how many completed.
  std::size_t drain();

  // Observe face.
  std::size_t pendingCount() const;
  std::uint64_t committedCount() const { return committed_count_; }
  std::uint64_t libraryCompiles() const { return library_compiles_; }

 private:
  friend class CommandBuffer;
  void committed(const std::shared_ptr<CommandBuffer>& buffer);
  void completeThrough(const CommandBuffer* buffer);
  void completionThreadMain();

  World& world_;
  std::vector<ShaderProgram> added_programs_;
  bool unified_memory_ = true;
  bool next_drawable_missing_ = false;
  bool compile_fails_ = false;
  bool command_buffers_fail_ = false;
  bool texture_creation_fails_ = false;
  std::uint64_t committed_count_ = 0;
  std::uint64_t library_compiles_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<CommandBuffer>> pending_;
  std::thread completion_thread_;
  bool stopping_ = false;
  // Committed command buffers not yet completed that hold drawables, and
  // the signal that one of them let go of its drawables.
  std::size_t buffers_holding_drawables_ = 0;
  std::condition_variable drawables_released_;
  friend class Device;
  friend class MetalLayer;
};

}  // namespace teskar::stand_in
