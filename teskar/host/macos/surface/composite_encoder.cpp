/*
 * Draws a packet into a GPU texture as quads, one for each region an item touches. All commands
 * are classified and their textures prepared before the first render pass opens, so a refused
 * packet returns 0 with the target untouched. Textures come from the raster cache or from a
 * scratch raster painted on the CPU, and a blur interrupts the pass to work on read-back pixels.
 * ensureCompositorObjects must have succeeded beforehand. A result of 1 means the work was
 * committed, and -1 means that objects were missing or drawing failed.
 */
#include "teskar/host/macos/surface/composite_encoder.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>

#include "teskar/host/macos/surface/gpu_shader_functions.hpp"
#include "teskar/host/macos/surface/packet_content.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"
#include "teskar/host/macos/surface/packet_readers.hpp"
#include "teskar/host/macos/surface/raster_cache.hpp"
#include "teskar/resources/gpu_shaders.hpp"

namespace teskar {
namespace {

using stand_in::Texture;

// Shared storage lets the CPU write and read the texture directly; ensureCompositorObjects accepts
// only devices with unified memory for that reason.
std::shared_ptr<Texture> newTexture(stand_in::Device& device, std::uint64_t width, std::uint64_t height,
                                    std::uint64_t usage) {
  return device.newTexture(
      {stand_in::kPixelFormatRGBA8Unorm, width, height, false, usage, stand_in::kStorageModeShared});
}

// Uploads width × height pixels (rows `bytes_per_row` apart) to the texture's
// top-left corner.
void upload(Texture& texture, const std::uint8_t* pixels, std::uint64_t width, std::uint64_t height,
            std::uint64_t bytes_per_row) {
  texture.replaceRegion({0, 0, width, height}, 0, pixels, bytes_per_row);
}

std::string_view kindOf(const PacketValue& command) {
  const PacketValue* kind = command.find("kind");
  return kind != nullptr ? kind->text() : std::string_view{};
}

// Keys run parallel to the commands. With three commands and two keys the third has none, and a
// missing or non-numeric key merely sends its command to a scratch raster.
std::optional<std::uint64_t> keyAt(const PacketValue* keys, std::size_t index) {
  if (keys == nullptr || !keys->isArray() || index >= keys->items().size()) return std::nullopt;
  const PacketValue& key = keys->items()[index];
  return key.isNumber() ? packetKey(&key) : std::nullopt;
}

// What one composite works with.
struct Pass {
  // The first three members are references, so a Pass is valid only during the composite that
  // built it.
  SurfaceCanvasState& state;
  const CompositeGpu& gpu;
  const CompositeCall& call;
  CompositeTarget target;
  CompositeRegions regions;
  CompositeCounters counters;
};

// --- Raster road

// The entry's pixels as a texture; false when none could be made.
bool giveEntryTexture(stand_in::Device& device, RasterEntry& entry) {
  // Pixels are uploaded once for each entry; later hits reuse the texture.
  if (entry.texture) return true;
  if (entry.pixel_width == 0 || entry.pixel_height == 0) return false;
  entry.texture = newTexture(device, entry.pixel_width, entry.pixel_height, stand_in::kTextureUsageShaderRead);
  if (!entry.texture) return false;
  upload(*entry.texture, entry.pixels.data(), entry.pixel_width, entry.pixel_height, entry.pixel_width * 4);
  return true;
}

// Null means the cache gave no entry, while an entry without a texture means the upload side
// failed. Callers must test both. The time covers the raster and the upload.
RasterEntry* fillEntry(Pass& pass, const PacketValue& command, std::string_view kind, std::uint64_t key) {
  const std::uint64_t start = surfaceNowNs(pass.state);
  RasterEntry* entry = rasterCacheFill(pass.state, &command, kind, key, pass.target.scale, pass.target.pixel_width,
                                       pass.target.pixel_height);
  if (entry != nullptr && !giveEntryTexture(*pass.gpu.device, *entry)) entry->texture.reset();
  pass.counters.cache_fill_ns += surfaceElapsedNs(pass.state, start);
  return entry;
}

// The raster cache's texture for the command: a hit on the very same command
// object, else a fill; none sends the command to a scratch raster.
bool takeCachedRaster(Pass& pass, const PacketValue& command, std::string_view kind, std::uint64_t key,
                      CompositeItem& item, std::shared_ptr<Texture>& texture) {
  SurfaceCanvasState& state = pass.state;
  RasterEntry* entry = nullptr;
  bool hit = false;
  if (const auto it = state.raster_cache.find(key); it != state.raster_cache.end()) {
    // An equal key is not enough: another command object under the same key makes the entry stale,
    // so it is removed and rastered anew.
    if (it->second.command.identity() == command.identity()) {
      entry = &it->second;
      hit = true;
    } else {
      rasterCacheRemoveKey(state, key);
    }
  }
  if (entry == nullptr) entry = fillEntry(pass, command, kind, key);
  if (entry == nullptr) return false;
  if (!entry->texture) {  // made by the CPU path, or its texture failed
    // The entry is dropped and filled once more, this time with a texture. It then counts as a
    // fill although the key was found, and a second failure falls back to the scratch raster.
    rasterCacheRemoveKey(state, key);
    hit = false;
    entry = fillEntry(pass, command, kind, key);
    if (entry == nullptr || !entry->texture) return false;
  }
  // Reached only with a usable texture, so a command that falls back is counted under direct and
  // not here.
  ++(hit ? pass.counters.cache_hit : pass.counters.cache_fill);
  // The tick grows by one with each use, which puts the entries in order of their last use.
  state.raster_cache_tick += 1;
  entry->last_use_tick = state.raster_cache_tick;
  // The caller shares ownership, so the texture survives until it is drawn even if a later command
  // in the same packet removes the entry.
  texture = entry->texture;
  item.pixels = {static_cast<std::uint32_t>(entry->pixel_x), static_cast<std::uint32_t>(entry->pixel_y),
                 static_cast<std::uint32_t>(entry->pixel_width), static_cast<std::uint32_t>(entry->pixel_height)};
  return true;
}

// False ends the composite with 0.
bool takeRasterRoad(Pass& pass, const PacketValue& command, std::size_t index, CompositeItem& item,
                    std::shared_ptr<Texture>& texture) {
  const std::string_view kind = kindOf(command);
  const std::optional<std::uint64_t> key = keyAt(pass.call.keys, index);
  // The cache attempt stands last because it may remove and fill entries; the conditions before it
  // change nothing.
  if (key && item.has_bounds && pass.state.raster_cache_exists &&
      TeskarPacketCommandRasterCacheable(&command, kind) && takeCachedRaster(pass, command, kind, *key, item, texture)) {
    return true;
  }
  const std::uint64_t start = surfaceNowNs(pass.state);
  CompositePixelRect region;
  // Only a partial pass hands over its repaint area, which lets the scratch raster be limited to
  // it.
  const std::optional<stand_in::Rect> repaint =
      pass.regions.partial ? std::optional<stand_in::Rect>(pass.regions.repaint) : std::nullopt;
  texture = compositeScratchTextureForCommand(pass.state, *pass.gpu.device, command, key, pass.target, repaint, region);
  pass.counters.direct_ns += surfaceElapsedNs(pass.state, start);
  if (!texture) return false;
  // Counted only on success, whereas the time above is added for failed attempts as well.
  ++pass.counters.direct;
  item.pixels = region;
  return true;
}

// --- Encoding

struct Encoding {
  std::shared_ptr<stand_in::CommandBuffer> buffer;
  // Obtained from `buffer`, so the two are replaced together by openPass.
  stand_in::RenderCommandEncoder* encoder = nullptr;
  // The pipeline last set on this encoder, kept to skip repeated binds.
  const stand_in::RenderPipelineState* bound = nullptr;
};

// Opens the first pass of a composite and again a new one after each blur. On false there is no
// command buffer to go on with.
bool openPass(Pass& pass, const std::shared_ptr<Texture>& target, Encoding& encoding, int load_action,
              stand_in::ClearColor clear) {
  encoding.buffer = pass.gpu.queue->commandBuffer();
  if (!encoding.buffer) return false;
  stand_in::RenderPassDescriptor descriptor;
  descriptor.color_texture = target;
  descriptor.load_action = load_action;
  // The result must be stored, since a blur reads it back and later passes load it.
  descriptor.store_action = stand_in::kStoreActionStore;
  descriptor.clear_color = clear;
  encoding.encoder = &encoding.buffer->renderCommandEncoder(descriptor);
  // A new encoder has no pipeline set, so the remembered one must not suppress the first bind.
  encoding.bound = nullptr;
  return true;
}

// Counts real switches only: two flat items followed by two rasters give two binds, not four.
void bindPipeline(Pass& pass, Encoding& encoding, const std::shared_ptr<stand_in::RenderPipelineState>& pipeline) {
  if (encoding.bound == pipeline.get()) return;
  encoding.encoder->setRenderPipelineState(pipeline);
  encoding.bound = pipeline.get();
  ++pass.state.compositor.bind_count;
}

// `rect` places the quad in target pixels and `scissor` cuts it, so an item can be drawn at its
// full size while only one region of it changes.
void drawQuad(Pass& pass, Encoding& encoding, CompositePixelRect scissor, CompositePixelRect rect,
              const std::array<float, 4>& color, const std::shared_ptr<Texture>& texture) {
  stand_in::RenderCommandEncoder& encoder = *encoding.encoder;
  encoder.setScissorRect({scissor.x, scissor.y, scissor.width, scissor.height});
  TeskarCompositeUniforms uniforms{};
  uniforms.viewport[0] = static_cast<float>(pass.target.pixel_width);
  uniforms.viewport[1] = static_cast<float>(pass.target.pixel_height);
  uniforms.rect_origin[0] = static_cast<float>(rect.x);
  uniforms.rect_origin[1] = static_cast<float>(rect.y);
  uniforms.rect_size[0] = static_cast<float>(rect.width);
  uniforms.rect_size[1] = static_cast<float>(rect.height);
  std::copy(color.begin(), color.end(), uniforms.color);
  uniforms.textured = texture ? 1 : 0;
  encoder.setVertexBytes(&uniforms, sizeof uniforms, 0);
  encoder.setFragmentBytes(&uniforms, sizeof uniforms, 0);
  // A flat quad still gets a texture, the 1 × 1 one, so that slot 0 is filled for both kinds; the
  // textured flag tells them apart.
  encoder.setFragmentTexture(texture ? texture : pass.state.compositor.flat_texture, 0);
  encoder.drawPrimitives(stand_in::kPrimitiveTypeTriangleStrip, 0, 4);
  ++pass.state.compositor.quad_count;
}

// Clearing by load action would wipe the whole target, so a partial pass clears with quads. The
// pipeline without blending is needed here, as a transparent clear color would otherwise leave the
// old pixels standing.
void clearRegions(Pass& pass, Encoding& encoding, const std::array<float, 4>& clear) {
  bindPipeline(pass, encoding, pass.state.compositor.opaque_pipeline);
  for (const CompositeRegion& region : pass.regions.regions()) {
    drawQuad(pass, encoding, region.scissor, region.scissor, clear, nullptr);
  }
}

void drawItem(Pass& pass, Encoding& encoding, const CompositeItem& item, const std::shared_ptr<Texture>& texture) {
  const bool flat = item.mode == CompositeMode::flat;
  for (const CompositeRegion& region : pass.regions.regions()) {
    // Tested before the pipeline is bound, so an item outside all regions costs neither a bind nor
    // a quad. An item that touches two of three regions gives two quads.
    if (!compositeItemDrawsInRegion(item, region, pass.regions.partial)) continue;
    // Flat items replace what is below them, while rasters are blended because their pixels may be
    // partly transparent.
    bindPipeline(pass, encoding, flat ? pass.state.compositor.opaque_pipeline : pass.state.compositor.blend_pipeline);
    drawQuad(pass, encoding, region.scissor, item.pixels, flat ? item.color : std::array<float, 4>{0, 0, 0, 0},
             flat ? nullptr : texture);
  }
}

// The clip a blur is drawn under on the CPU, on the bitmap of the read-back
// pixels: the scissor, the command's own clip and the regions of a partial
// pass, so that the blur changes the same pixels as far as there. False
// when a clip cannot be set.
bool clipBlurAsTheCpuDoes(const Pass& pass, const PacketValue& command, stand_in::BitmapContext& bitmap) {
  if (pass.call.has_scissor) {
    const stand_in::Rect& s = pass.call.scissor_rect;
    if (!bitmap.clipToRect(s.x, s.y, s.width, s.height)) return false;
  }
  if (const PacketValue* clip = TeskarPacketArray(command.find("clip"), 4)) {
    const stand_in::Rect c = TeskarPacketRect(clip);
    if (!bitmap.clipToRect(c.x, c.y, c.width, c.height)) return false;
  }
  if (!pass.regions.partial) return true;
  // The regions go into one path because successive clips intersect: clipping to two separate
  // rectangles in turn would leave nothing to draw.
  stand_in::BezierPath& area = bitmap.scratchPath();
  area.reset();
  for (const CompositeRegion& region : pass.regions.regions()) {
    area.appendRect(region.rect.x, region.rect.y, region.rect.width, region.rect.height);
  }
  return bitmap.clipToPath(area).has_value();
}

// A blur: the work so far is finished and read back, blurred on the CPU,
// and its rectangle written back by a copy quad in a new command buffer.
// False on any failure.
bool drawBlur(Pass& pass, Encoding& encoding, const std::shared_ptr<Texture>& target, const PacketValue& command,
              const CompositeItem& item) {
  // The encoder has to end before its buffer is committed, and the wait makes sure that the
  // commands drawn so far are in the bytes read below. After this the old encoder must not be used
  // again.
  encoding.encoder->endEncoding();
  encoding.buffer->commit();
  encoding.buffer->waitUntilCompleted();
  const std::uint64_t w = pass.target.pixel_width;
  // The whole target is read, since a blur also draws on pixels around its rectangle.
  std::vector<std::uint8_t> pixels = readTextureBytes(*target);
  if (pixels.empty()) return false;
  // The bitmap works directly on `pixels`, so the blur changes the vector in place and the vector
  // must outlive it.
  const auto bitmap = makePacketBitmapContext(pixels.data(), w, pass.target.pixel_height, pass.target.scale);
  if (!bitmap) return false;
  const CompositeBlurClip clip = compositeBlurClip(command, pass.call.has_scissor, pass.call.scissor_rect);
  if (!clipBlurAsTheCpuDoes(pass, command, *bitmap)) return false;
  // A missing opacity counts as 1, and the value is held between 0 and 1.
  const double opacity = packetClampUnit(packetNumberOr(command.find("opacity"), 1));
  const std::uint64_t start = surfaceNowNs(pass.state);
  const bool blurred = TeskarPacketApplyBlur(command.find("effect"), bitmap.get(), command.find("transform"),
                                             clip.applies, opacity, pass.target.scale, clip.rect);
  // Adds the blur's time to the direct figure without raising the count of direct rasters.
  pass.counters.direct_ns += surfaceElapsedNs(pass.state, start);
  if (!blurred) return false;
  auto texture = newTexture(*pass.gpu.device, item.pixels.width, item.pixels.height, stand_in::kTextureUsageShaderRead);
  if (!texture) return false;
  // Starts at the item's first pixel but steps by rows of the full target. With w = 20 and an item
  // at (2,3) the offset is (2 + 3 × 20) × 4 = 248 bytes, and rows are 80 bytes apart.
  upload(*texture, pixels.data() + (item.pixels.x + item.pixels.y * w) * 4, item.pixels.width, item.pixels.height,
         w * 4);
  // Loading keeps what was drawn before the blur. The pass stays open on return, and the commands
  // that follow continue in it.
  if (!openPass(pass, target, encoding, stand_in::kLoadActionLoad, {})) return false;
  // The blurred bytes already contain the backdrop, so they replace the target's pixels; blending
  // would apply the backdrop twice.
  bindPipeline(pass, encoding, pass.state.compositor.opaque_pipeline);
  // No scissor is needed, because the clips were applied on the CPU and pixels outside them are
  // copied back as they were.
  const CompositePixelRect whole{0, 0, static_cast<std::uint32_t>(w),
                                 static_cast<std::uint32_t>(pass.target.pixel_height)};
  drawQuad(pass, encoding, whole, item.pixels, {0, 0, 0, 0}, texture);
  return true;
}

// Starts from empty counters, so figures not listed here become zero. It runs after classification
// and again after drawing, since blurs add to the direct time.
void publishCounters(SurfaceCanvasState& state, const CompositeCounters& c) {
  state.counters = {};
  state.counters.drawn = c.drawn;
  state.counters.hits = c.cache_hit;
  state.counters.fills = c.cache_fill;
  state.counters.direct = c.direct;
  state.counters.fill_ns = c.cache_fill_ns;
  state.counters.direct_ns = c.direct_ns;
}

// Classifies every command; false when the composite ends with 0.
bool classifyAll(Pass& pass, std::vector<CompositeItem>& items, std::vector<std::shared_ptr<Texture>>& textures) {
  // Items and textures share the index of their command. A texture stays null unless the command
  // took the raster road, and the first refusal ends the loop.
  CompositeClassifyInput input;
  input.target = pass.target;
  input.regions = &pass.regions;
  input.has_scissor = pass.call.has_scissor;
  input.scissor_rect = pass.call.scissor_rect;
  for (std::size_t i = 0; i < pass.call.commands.size(); ++i) {
    const PacketValue& command = pass.call.commands[i];
    const CompositeVerdict verdict = classifyCompositeCommand(command, input, pass.counters, items[i]);
    if (verdict == CompositeVerdict::refuse) return false;
    if (verdict == CompositeVerdict::raster_road && !takeRasterRoad(pass, command, i, items[i], textures[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Builds everything in locals and stores it only when complete, so a failed attempt leaves the
// state as it was and a later call can try again.
bool ensureCompositorObjects(SurfaceCanvasState& state, const CompositeGpu& gpu) {
  CanvasCompositorState& c = state.compositor;
  if (c.ready()) return true;
  if (gpu.device == nullptr || gpu.queue == nullptr || !gpu.device->hasUnifiedMemory()) return false;
  auto library = gpu.device->newLibraryWithSource(compositeShaderSource());
  if (!library) return false;
  auto vertex = library->newFunctionWithName(kCompositeVertexFunction);
  auto fragment = library->newFunctionWithName(kCompositeFragmentFunction);
  if (!vertex || !fragment) return false;
  stand_in::RenderPipelineDescriptor descriptor;
  descriptor.vertex_function = vertex;
  descriptor.fragment_function = fragment;
  descriptor.color_pixel_format = stand_in::kPixelFormatRGBA8Unorm;
  // One descriptor serves both pipelines; only the label and the blending switch differ between
  // them.
  descriptor.label = kCompositeBlendLabel;
  descriptor.blending_enabled = true;
  auto blend = gpu.device->newRenderPipelineState(descriptor);
  descriptor.label = kCompositeCopyLabel;
  descriptor.blending_enabled = false;
  auto opaque = gpu.device->newRenderPipelineState(descriptor);
  auto flat = newTexture(*gpu.device, 1, 1, stand_in::kTextureUsageShaderRead);
  if (!blend || !opaque || !flat) return false;
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  upload(*flat, zero, 1, 1, 4);
  c.blend_pipeline = std::move(blend);
  c.opaque_pipeline = std::move(opaque);
  c.flat_texture = std::move(flat);
  return true;
}

std::int64_t compositePacketCommands(SurfaceCanvasState& state, const CompositeGpu& gpu,
                                     const std::shared_ptr<stand_in::Texture>& target, const CompositeCall& call) {
  // Nothing has been changed yet at this point, so the counters of the previous packet remain.
  if (!target || !state.compositor.ready() || gpu.device == nullptr || gpu.queue == nullptr) return -1;
  // compositeScratchTextureForCommand returns null without this flag, so it must be set before
  // classification.
  state.has_color_space = true;
  // The previous composite may still be reading pooled textures; uploading into them before it
  // ends would alter its picture.
  state.compositor.waitForLastComposite();
  state.counters = {};
  state.compositor.quad_count = 0;
  state.compositor.bind_count = 0;

  // A scale of zero or below is taken as 1.
  Pass pass{state, gpu, call, {target->width(), target->height(), call.scale > 0 ? call.scale : 1}, {}, {}};
  CompositePassRequest request;
  request.full_surface_pass = call.full_surface_pass;
  request.has_scissor = call.has_scissor;
  request.scissor_rect = call.scissor_rect;
  // Dirty rectangles count only together with a scissor and never in a full pass; otherwise the
  // request goes out without them.
  if (!call.full_surface_pass && call.has_scissor) request.dirty_rects = call.dirty_rects;
  pass.regions = compositeRegions(pass.target, request);

  std::vector<CompositeItem> items(std::max<std::size_t>(call.commands.size(), 1));
  std::vector<std::shared_ptr<Texture>> textures(items.size());
  // The cache and the scratch pool are made ready before classification, which already rasters and
  // uploads.
  rasterCacheEnsure(state, pass.target.scale, pass.target.pixel_width, pass.target.pixel_height);
  state.compositor.scratch_pool.beginComposite();
  const bool classified = classifyAll(pass, items, textures);
  // Published for a refused packet too, so the trace shows the work spent before the refusal.
  publishCounters(state, pass.counters);
  if (!classified) return 0;

  const stand_in::DeviceColor& k = call.clear_color;
  // The color is multiplied by its alpha: red 1 at alpha 0.5 becomes (0.5, 0, 0, 0.5).
  const std::array<float, 4> clear{static_cast<float>(k.red * k.alpha), static_cast<float>(k.green * k.alpha),
                                   static_cast<float>(k.blue * k.alpha), static_cast<float>(k.alpha)};
  Encoding encoding;
  const int load = call.full_surface_pass ? stand_in::kLoadActionClear : stand_in::kLoadActionLoad;
  // A packet without commands still gets here, so a full pass with no items clears the target.
  if (!openPass(pass, target, encoding, load, {clear[0], clear[1], clear[2], clear[3]})) return -1;
  if (pass.regions.partial) clearRegions(pass, encoding, clear);
  // Packet order is drawing order, so later items cover earlier ones. Items whose mode is none of
  // flat, raster and blur draw nothing.
  for (std::size_t i = 0; i < call.commands.size(); ++i) {
    const CompositeItem& item = items[i];
    if (item.mode == CompositeMode::flat || item.mode == CompositeMode::raster) {
      drawItem(pass, encoding, item, textures[i]);
    } else if (item.mode == CompositeMode::blur && !drawBlur(pass, encoding, target, call.commands[i], item)) {
      // By now earlier items may have been committed to the target, so its content is marked as no
      // longer valid.
      state.compositor.content_valid = false;
      publishCounters(state, pass.counters);
      return -1;
    }
  }
  publishCounters(state, pass.counters);
  encoding.encoder->endEncoding();
  encoding.buffer->commit();
  // Kept even when the call waits itself, so that waitForLastComposite has the newest buffer to
  // wait for.
  state.compositor.last_command_buffer = encoding.buffer;
  if (call.wait_until_completed) encoding.buffer->waitUntilCompleted();
  return 1;
}

// Paints one command on the CPU into a bitmap just large enough for its area and uploads that.
// Null stands for any failure, and `region` is written only on success.
std::shared_ptr<stand_in::Texture> compositeScratchTextureForCommand(SurfaceCanvasState& state,
                                                                     stand_in::Device& device,
                                                                     const PacketValue& command,
                                                                     std::optional<std::uint64_t> pool_key,
                                                                     const CompositeTarget& target,
                                                                     std::optional<stand_in::Rect> repaint,
                                                                     CompositePixelRect& region) {
  const PacketValue* bounds = TeskarPacketArray(command.find("bounds"), 4);
  if (bounds == nullptr || !state.has_color_space) return nullptr;
  const std::optional<CompositePixelRect> area = compositeScratchRegion(TeskarPacketRect(bounds), target, repaint);
  if (!area) return nullptr;
  const std::uint64_t w = area->width;
  const std::uint64_t h = area->height;
  // The parentheses zero the memory, so pixels the command does not touch stay transparent. When
  // memory runs out the result is null instead of an exception.
  std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[w * h * 4]());
  if (!pixels) return nullptr;
  // The area's corner is passed along because the command draws in surface coordinates, while the
  // bitmap holds only that area.
  const auto bitmap = makePacketBitmapContext(pixels.get(), w, h, target.scale, area->x, area->y);
  if (!bitmap) return nullptr;
  const auto context = stand_in::GraphicsContext::withBitmapContext(*bitmap, true);
  if (!TeskarPacketDrawCommand(&command, context, false, &state.image_cache, target.scale, {})) return nullptr;
  // Asked only after painting succeeded, so a command that cannot be drawn takes no texture from
  // the pool.
  auto texture = state.compositor.scratch_pool.textureFor(device, pool_key, area->width, area->height);
  if (!texture) return nullptr;
  upload(*texture, pixels.get(), w, h, w * 4);
  region = *area;
  return texture;
}

std::vector<std::uint8_t> readTextureBytes(const stand_in::Texture& texture) {
  std::vector<std::uint8_t> out(texture.width() * texture.height() * 4);
  // A texture without pixels gives an empty vector, which drawBlur treats as a failure.
  if (out.empty()) return out;
  std::vector<std::uint8_t> raw(out.size());
  texture.getBytes(raw.data(), texture.width() * 4, {0, 0, texture.width(), texture.height()}, 0);
  // The bytes as red, green, blue, alpha whatever the texture's order.
  const bool bgra = texture.pixelFormat() == stand_in::kPixelFormatBGRA8Unorm;
  // For BGRA the first and third bytes change places: 30, 20, 10, 255 becomes 10, 20, 30, 255.
  // Green and alpha stay where they are.
  for (std::size_t at = 0; at < out.size(); at += 4) {
    out[at] = raw[at + (bgra ? 2 : 0)];
    out[at + 1] = raw[at + 1];
    out[at + 2] = raw[at + (bgra ? 0 : 2)];
    out[at + 3] = raw[at + 3];
  }
  return out;
}

std::string compositeDrawTraceLine(const SurfaceCanvasState& state, const CompositeTraceFigures& f) {
  const PacketRenderCounters& c = state.counters;
  char line[512];
  // The action is printed with an explicit length, at most 64 characters, because a string view
  // need not end in a zero byte. Times are cut to whole microseconds, so 1999 ns shows as 1.
  const int n = std::snprintf(
      line, sizeof line,
      "teskar: gpu draw-trace action=%.*s mode=gpu scissor=%d rect=%.0fx%.0f rects=%lu draw_us=%llu present_us=%llu "
      "drawn=%lu hit=%lu fill=%lu/%lluus direct=%lu/%lluus quads=%lu binds=%lu\n",
      static_cast<int>(std::min<std::size_t>(f.action.size(), 64)), f.action.data(), f.has_scissor ? 1 : 0,
      f.scissor.width, f.scissor.height, static_cast<unsigned long>(f.rects),
      static_cast<unsigned long long>(f.draw_ns / 1000), static_cast<unsigned long long>(f.present_ns / 1000),
      static_cast<unsigned long>(c.drawn), static_cast<unsigned long>(c.hits), static_cast<unsigned long>(c.fills),
      static_cast<unsigned long long>(c.fill_ns / 1000), static_cast<unsigned long>(c.direct),
      static_cast<unsigned long long>(c.direct_ns / 1000),
      static_cast<unsigned long>(state.compositor.quad_count), static_cast<unsigned long>(state.compositor.bind_count));
  if (n <= 0) return {};
  // snprintf returns the length the full text would have had, which can exceed the buffer; the
  // minimum keeps the copy to the 511 characters actually written.
  return std::string(line, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
}

}  // namespace teskar
