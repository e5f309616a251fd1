/*
 * Applies one decoded or encoded command packet to a surface: it settles the command list, updates
 * images and cached rasters, draws and presents. The JSON and binary entries check the frame,
 * decode it and join in presentGpuPacketObject. A "clear" brings a full list and can leave it
 * behind as the retained set, a "patch" edits that set, and a "load" draws its own list over
 * existing pixels. Drawing goes to the view's compositor if it is switched on and ready, otherwise
 * to a CPU pixel buffer. Since patches edit the retained set in place, a failure after that
 * usually drops the set.
 */
#include "teskar/host/macos/surface/packet_application.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/clock.hpp"
#include "teskar/host/macos/surface/composite_checks.hpp"
#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_readers.hpp"
#include "teskar/host/macos/surface/packet_render.hpp"
#include "teskar/host/macos/surface/raster_cache.hpp"
#include "teskar/host/macos/surface/rgba8_image.hpp"

namespace teskar {
namespace {

using DirtyRects = std::array<stand_in::Rect, kMaxSurfaceDirtyRects>;

// A missing field reads as empty text, so a comparison with a kind name simply fails.
std::string_view textOf(const PacketValue* value) { return value != nullptr ? value->text() : std::string_view{}; }

std::span<const PacketValue> itemsOf(const PacketValue* value) {
  return value != nullptr ? value->items() : std::span<const PacketValue>{};
}

// An absent field and one of the wrong type both give null, so callers need a single test.
const PacketValue* arrayOf(const PacketValue* value) { return value != nullptr && value->isArray() ? value : nullptr; }

// Clearing the flag is enough: the map, order and generation stay in memory, but applyPatch
// refuses until a "clear" has stored a new set.
void dropRetainedState(SurfaceCanvasState& state) { state.has_retained_state = false; }

std::pmr::memory_resource& packetStorage(SurfaceCanvasState& state) {
  return state.packet_storage != nullptr ? *state.packet_storage : *std::pmr::new_delete_resource();
}

// --- Patch

// The command list goes to the state's `patch_commands`; false refuses and
// names the reason in `patch_refusal`.
bool applyPatch(SurfaceCanvasState& state, const PacketValue& packet) {
  // Used for the checks made before any edit; the retained set stays usable for a later, correct
  // patch.
  const auto refuseUnchanged = [&state](const char* reason) {
    state.patch_refusal = reason;
    return false;
  };
  if (!state.has_retained_state || !state.retained_order.isArray()) return refuseUnchanged("no retained command set");
  const PacketValue* generation = packet.find("generation");
  const auto wanted = generation != nullptr && generation->isNumber() ? packetKey(generation) : std::nullopt;
  // Generation 0 stands for no retained state, so it never matches. A different number means the
  // patch was made against another command set.
  if (!wanted || *wanted == 0 || *wanted != state.retained_generation) {
    return refuseUnchanged("generation differs from the retained set's");
  }
  const PacketValue* evicts = arrayOf(packet.find("patchEvicts"));
  const PacketValue* upserts = arrayOf(packet.find("patchUpserts"));
  const PacketValue* order = arrayOf(packet.find("patchOrder"));
  // All three arrays are checked before the first edit, so a malformed patch is turned away with
  // the set untouched.
  if (evicts == nullptr || upserts == nullptr || order == nullptr) {
    return refuseUnchanged("patchEvicts, patchUpserts and patchOrder must all be arrays");
  }

  auto& commands = state.retained_commands;
  // From here on the map is edited in place. A failure midway leaves a mix of old and new
  // commands, so the set is dropped along with the patch.
  const auto refuse = [&state](const char* reason) {
    dropRetainedState(state);
    state.patch_refusal = reason;
    return false;
  };
  for (const PacketValue& evict : evicts->items()) {
    const auto key = evict.isNumber() ? packetKey(&evict) : std::nullopt;
    // erase returns 0 for an unknown key, which also catches a key evicted twice in the same
    // patch.
    if (!key || commands.erase(*key) == 0) return refuse("an evicted key is not in the retained set");
    // The raster was drawn from the command that has just gone, and the key may come back with
    // another one.
    rasterCacheRemoveKey(state, *key);
  }
  for (const PacketValue& upsert : upserts->items()) {
    const PacketValue* key_value = upsert.isRecord() ? upsert.find("key") : nullptr;
    const auto key = key_value != nullptr && key_value->isNumber() ? packetKey(key_value) : std::nullopt;
    const PacketValue* command = upsert.isRecord() ? upsert.find("command") : nullptr;
    if (!key || command == nullptr || !command->isRecord()) return refuse("an upsert lacks its key or command record");
    // Upserts follow evictions, so a key may be evicted and supplied anew in one patch; if a key
    // is upserted twice, the later command stays.
    commands.insert_or_assign(*key, *command);
    rasterCacheRemoveKey(state, *key);
  }
  // The limit is tested after all edits, so a patch is judged by its final size and not by how
  // large the set grew on the way.
  if (commands.size() > kMaxRetainedCommands || order->items().size() != commands.size()) {
    return refuse("patchOrder does not list every retained key once");
  }
  std::vector<PacketValue>& list = state.patch_commands;
  list.clear();
  // clear() keeps the vector's capacity, so reserving the maximum once spares later patches from
  // growing the list.
  list.reserve(kMaxRetainedCommands);
  for (const PacketValue& element : order->items()) {
    const auto key = element.isNumber() ? packetKey(&element) : std::nullopt;
    const auto it = key ? commands.find(*key) : commands.end();
    if (it == commands.end()) return refuse("patchOrder names a key not in the retained set");
    // The map is sorted by key, while drawing needs the packet's order; the list therefore holds
    // copies in the order given by patchOrder.
    list.push_back(it->second);
  }
  // The new order is stored after each of its keys has been found. The generation is left alone,
  // so the next patch names the same one.
  state.retained_order = *order;
  return true;
}

// --- Image actions

void removeCachedImage(SurfaceCanvasState& state, std::uint64_t id) { state.image_cache.images.erase(std::to_string(id)); }

// The image of an "upload" that carries its pixels, or none.
std::shared_ptr<const stand_in::Image> imageFromPixels(const PacketValue& image) {
  const double width = std::round(packetNumberOr(image.find("width"), 0));
  const double height = std::round(packetNumberOr(image.find("height"), 0));
  // Larger sides are refused by the image maker; refusing them here keeps
  // the byte count small.
  const double side = static_cast<double>(kMaxRGBA8ImageSide);
  // Written as a negated condition so that a NaN side is refused as well. It must come before the
  // conversions, which are undefined for values out of range.
  if (!(width > 0 && height > 0 && width <= side && height <= side)) return nullptr;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  const std::uint64_t length = w * h * 4;
  // The loop below reads this many items, so it depends on the length being checked here. A 2 x 3
  // image needs 24.
  const PacketValue* pixels = TeskarPacketArray(image.find("pixels"), length);
  if (pixels == nullptr) return nullptr;
  std::vector<std::uint8_t> bytes(length);
  for (std::uint64_t i = 0; i < length; ++i) {
    const PacketValue& v = pixels->items()[i];
    const double n = v.isNumber() ? v.asDouble() : 0;
    // Clamping comes before the cast: 300 becomes 255, 127.5 rounds to 128, and negative numbers,
    // NaN and non-numbers become 0.
    bytes[i] = n > 0 ? static_cast<std::uint8_t>(std::round(std::min(n, 255.0))) : 0;
  }
  return TeskarCreateRGBA8Image(w, h, bytes.data(), length);
}

bool uploadImage(SurfaceCanvasState& state, const PacketValue& action, std::span<const PacketValue> images) {
  const PacketValue* index_value = action.find("imageIndex");
  const auto index = index_value != nullptr && index_value->isNumber() ? packetKey(index_value) : std::nullopt;
  // An upload that points at no image record makes the whole packet fail, unlike one whose pixels
  // cannot be used.
  if (!index || *index >= images.size()) return false;
  const PacketValue& image = images[*index];
  const PacketValue* id_value = image.isRecord() ? image.find("imageId") : nullptr;
  const auto id = id_value != nullptr && id_value->isNumber() ? packetKey(id_value) : std::nullopt;
  if (!id) return false;
  const std::string key = std::to_string(*id);
  // An image the host already holds under this id takes precedence, and the pixels in the packet
  // are then not decoded.
  if (state.host_image_store != nullptr) {
    if (const auto it = state.host_image_store->images.find(key); it != state.host_image_store->images.end()) {
      state.image_cache.images.insert_or_assign(key, it->second);
      return true;
    }
  }
  if (auto made = imageFromPixels(image)) {
    state.image_cache.images.insert_or_assign(key, std::move(made));
  } else {
    // With unusable pixels the older image under this id is removed, so that it is not drawn in
    // place of the new one. The packet still goes on.
    removeCachedImage(state, *id);
  }
  return true;
}

bool applyImageActions(SurfaceCanvasState& state, std::span<const PacketValue> images,
                       std::span<const PacketValue> actions) {
  // The first pass checks the kinds and carries out evictions; uploads wait for the second. An id
  // that is evicted and uploaded in one packet therefore ends up present, whichever action is
  // listed first.
  for (const PacketValue& action : actions) {
    if (!action.isRecord()) return false;
    const std::string_view kind = textOf(action.find("kind"));
    if (kind == "evict") {
      const PacketValue* key = action.find("key");
      const PacketValue* id_value = key != nullptr && key->isRecord() ? key->find("imageId") : nullptr;
      const auto id = id_value != nullptr && id_value->isNumber() ? packetKey(id_value) : std::nullopt;
      // An eviction without a readable id is skipped and does not fail the packet.
      if (id) removeCachedImage(state, *id);
    } else if (kind != "upload" && kind != "retain") {
      return false;
    }
  }
  for (const PacketValue& action : actions) {
    if (textOf(action.find("kind")) == "upload" && !uploadImage(state, action, images)) return false;
  }
  return true;
}

// A cached raster of a "draw_image" command shows the image as it was, and the command itself does
// not change when the image does. After an upload or eviction all such rasters are dropped,
// whichever image they used; a packet with nothing but "retain" actions keeps them.
void dropDrawImageEntries(SurfaceCanvasState& state, std::span<const PacketValue> actions) {
  if (actions.empty() || state.raster_cache.empty()) return;
  const bool changes = std::ranges::any_of(actions, [](const PacketValue& action) {
    const std::string_view kind = textOf(action.find("kind"));
    return kind == "upload" || kind == "evict";
  });
  if (!changes) return;
  for (auto it = state.raster_cache.begin(); it != state.raster_cache.end();) {
    // The successor is taken first because removing the entry invalidates its iterator.
    const auto next = std::next(it);
    if (textOf(it->second.command.find("kind")) == "draw_image") rasterCacheRemoveKey(state, it->first);
    it = next;
  }
}

// --- Scissor and dirty rectangles

std::size_t snapDirtyRects(const PacketValue& packet, std::uint64_t pw, std::uint64_t ph, double s,
                           stand_in::Rect scissor, DirtyRects& out) {
  const PacketValue* list = arrayOf(packet.find("dirtyRects"));
  // A count of 0 leaves the pass with the scissor alone. The upper limit also keeps the writes
  // below inside the fixed array.
  if (list == nullptr || list->items().empty() || list->items().size() > kMaxSurfaceDirtyRects) return 0;
  // One malformed rectangle discards the list, since skipping just that one would lose a damaged
  // area without notice.
  for (const PacketValue& element : list->items()) {
    if (TeskarPacketArray(&element, 4) == nullptr) return 0;
  }
  std::size_t count = 0;
  for (const PacketValue& element : list->items()) {
    const stand_in::Rect snapped = TeskarPacketAlignRectToPixels(pw, ph, TeskarPacketRect(&element), s);
    // Snapping can reach beyond the scissor, so each rectangle is cut to it, and those left empty
    // take no slot.
    const stand_in::Rect kept = packetRectIntersection(snapped, scissor);
    if (kept.width > 0 && kept.height > 0) out[count++] = kept;
  }
  return count;
}

// --- Presentation and trace

bool presentPixels(SurfaceCanvasState& state, std::uint64_t pw, std::uint64_t ph, double s, bool incremental,
                   stand_in::Rect scissor, std::span<const stand_in::Rect> dirty) {
  PresentedPixels& p = state.last_present;
  // The record outlives the call, so it is reset to keep the previous frame's rectangles out of
  // this one.
  p = {};
  p.width = pw;
  p.height = ph;
  p.scale = s;
  p.has_dirty_rect = incremental;
  p.dirty_rect = scissor;
  if (incremental) {
    p.dirty_rect_count = dirty.size();
    std::ranges::copy(dirty, p.dirty_rects.begin());
  }
  p.byte_length = state.packet_pixel_length;
  // Counts attempts: it goes up before the view has answered.
  state.present_count += 1;
  // Without a view callback the state's preset answer decides the outcome.
  if (state.view.present_pixels) return state.view.present_pixels(p, state.packet_pixels.get());
  return state.present_answer;
}

void writeDrawTrace(const SurfaceCanvasState& state, std::string_view action, bool has_scissor, stand_in::Rect scissor,
                    std::size_t dirty_count, std::uint64_t draw_ns, std::uint64_t present_ns) {
  const PacketRenderCounters& c = state.counters;
  char line[512];
  const int n = std::snprintf(
      line, sizeof line,
      "teskar: gpu draw-trace action=%.*s scissor=%d rect=%.0fx%.0f rects=%lu draw_us=%llu present_us=%llu "
      "drawn=%lu hit=%lu/%lluus fill=%lu/%lluus direct=%lu/%lluus\n",
      static_cast<int>(action.size()), action.data(), has_scissor ? 1 : 0, scissor.width, scissor.height,
      static_cast<unsigned long>(dirty_count), static_cast<unsigned long long>(draw_ns / 1000),
      static_cast<unsigned long long>(present_ns / 1000), static_cast<unsigned long>(c.drawn),
      static_cast<unsigned long>(c.hits), static_cast<unsigned long long>(c.hit_ns / 1000),
      static_cast<unsigned long>(c.fills), static_cast<unsigned long long>(c.fill_ns / 1000),
      static_cast<unsigned long>(c.direct), static_cast<unsigned long long>(c.direct_ns / 1000));
  // snprintf returns the length the full text would have had, or a negative number on error. The
  // clamp turns 600 into 511, the characters that fit before the closing null, and an error into
  // 0.
  writeSurfaceTrace(state, std::string_view(line, static_cast<std::size_t>(std::clamp(n, 0, 511))));
}

// The pixel buffer of a pass: a full pass reuses or allocates it, another
// pass needs the valid buffer of this size. 0 refuses, −1 has no buffer.
int preparePixels(SurfaceCanvasState& state, std::uint64_t pw, std::uint64_t ph, bool full_pass) {
  const std::uint64_t length = pw * ph * 4;
  const bool same = state.packet_pixels != nullptr && state.packet_pixel_width == pw &&
                    state.packet_pixel_height == ph && state.packet_pixel_length == length;
  if (full_pass && !same) {
    // A failed allocation yields null instead of an exception; the length then becomes 0 and the
    // check at the end returns -1.
    state.packet_pixels.reset(new (std::nothrow) std::uint8_t[length]());
    state.packet_pixel_length = state.packet_pixels != nullptr ? length : 0;
    state.packet_pixel_width = pw;
    state.packet_pixel_height = ph;
  } else if (!full_pass && !(same && state.packet_pixels_valid)) {
    // Such a pass paints over part of the existing picture, so it needs finished pixels of exactly
    // this size.
    return 0;
  }
  // The buffer counts as invalid while it is being drawn. The caller marks it valid after a
  // successful draw, so a later partial pass cannot build on half-drawn pixels.
  state.packet_pixels_valid = false;
  if (state.packet_pixels == nullptr || state.packet_pixel_length != length) return -1;
  return 1;
}

// Shared body of the two encoded entries, which differ in the decoder they pass. It returns 1 when
// done, 0 for a packet it refuses and -1 when the surface is unavailable or drawing or presenting
// fails.
template <class Decode>
std::int64_t presentEntry(SurfaceCanvasState& state, const GpuPacketFrame& f, Decode decode) {
  state.patch_refusal = nullptr;
  const bool available = state.available;
  // A frame that needs no render succeeds at once on an available surface, without its bytes being
  // looked at.
  if (!f.requires_render || !available) return available ? 1 : -1;
  // The sizes are tested in negated form so that NaN is refused too.
  if (!(f.surface_height > 0) || !(f.surface_width > 0) || f.byte_length == 0 || f.unsupported_command_count != 0 ||
      !f.representable || f.bytes == nullptr) {
    return 0;
  }
  const std::uint64_t t0 = surfaceNowNs(state);
  const std::optional<PacketValue> packet = decode(f.bytes, f.byte_length);
  if (!packet) return 0;
  const std::uint64_t t1 = surfaceNowNs(state);
  const std::int64_t r = presentGpuPacketObject(state, *packet, f.surface_width, f.surface_height, f.scale, f.clear_r,
                                                f.clear_g, f.clear_b, f.clear_a, f.command_count);
  // Times are stored on success alone, so they describe the last packet that was shown. The draw
  // time runs from the end of decoding and includes patching, image work and presentation.
  if (r == 1) {
    state.last_packet_decode_ns = elapsedNs(t0, t1);
    state.last_packet_draw_ns = surfaceElapsedNs(state, t1);
  }
  return r;
}

}  // namespace

std::int64_t presentGpuPacketJson(SurfaceCanvasState& state, const GpuPacketFrame& frame) {
  return presentEntry(state, frame, [&state](const std::uint8_t* bytes, std::uint64_t length) {
    return decodeJsonPacket(std::string_view(reinterpret_cast<const char*>(bytes), length), packetStorage(state));
  });
}

std::int64_t presentGpuPacketBinary(SurfaceCanvasState& state, const GpuPacketFrame& frame) {
  return presentEntry(state, frame, [&state](const std::uint8_t* bytes, std::uint64_t length) {
    return decodeBinaryPacket(std::span<const std::uint8_t>(bytes, length), packetStorage(state));
  });
}

// Both callbacks must exist before ensure_compositor is called, so nothing is set up that could
// not be presented. False sends the packet down the CPU path.
bool ensureCanvasCompositor(SurfaceCanvasState& state) {
  return state.view.ensure_compositor && state.view.present_composite && state.view.ensure_compositor();
}

// The steps depend on their order: the command list comes first, then images, then the stale
// rasters that used them, and drawing after that. The retained set is recorded last, so that it
// describes a frame that was presented. Returns 1 when presented, 0 for a refused packet and -1
// for a failure in drawing or presenting; with the compositor, its own answer is returned.
std::int64_t presentGpuPacketObject(SurfaceCanvasState& state, const PacketValue& packet, double surface_width,
                                    double surface_height, double scale, std::uint8_t clear_r, std::uint8_t clear_g,
                                    std::uint8_t clear_b, std::uint8_t clear_a, std::uint64_t command_count) {
  state.patch_refusal = nullptr;
  const double s = scale > 0 ? scale : 1;
  // Rounding up keeps a partly covered last pixel: 33.5 points at scale 1.5 are 50.25 and give 51
  // pixels.
  const double width_px = std::ceil(surface_width * s);
  const double height_px = std::ceil(surface_height * s);
  const auto max_side = static_cast<double>(kMaxSurfacePixels);
  // Tested while still floating point, because converting NaN or an oversized value to an integer
  // is undefined.
  if (!(width_px >= 1 && width_px <= max_side && height_px >= 1 && height_px <= max_side)) return 0;
  const auto pw = static_cast<std::uint64_t>(width_px);
  const auto ph = static_cast<std::uint64_t>(height_px);

  const PacketValue* load_value = packet.find("loadAction");
  const std::string_view action = load_value != nullptr && load_value->isString() ? load_value->text() : "";
  const bool is_clear = action == "clear";
  const bool is_patch = action == "patch";
  if (!is_clear && !is_patch && action != "load") return 0;

  // The patch's list holds its commands only while this packet is applied.
  struct ReleasePatchList {
    // The commands span below points into this list, so it is emptied when the function returns,
    // by whichever path, and not earlier.
    std::vector<PacketValue>& list;
    ~ReleasePatchList() { list.clear(); }
  } release_patch_list{state.patch_commands};
  std::span<const PacketValue> commands;
  if (is_patch) {
    if (!applyPatch(state, packet)) return 0;
    commands = state.patch_commands;
  } else {
    const PacketValue* list = arrayOf(packet.find("commands"));
    if (list == nullptr) return 0;
    commands = list->items();
  }
  // By now a patch has already changed the retained set, yet its picture will not be shown.
  // Dropping the set makes later patches fail until a "clear" starts afresh.
  const auto refuse = [&](std::int64_t result) {
    if (is_patch) dropRetainedState(state);
    return result;
  };
  // A count of 0 means the caller gave none, so nothing is compared.
  if (command_count != 0 && command_count != commands.size()) return refuse(0);

  const std::span<const PacketValue> images = itemsOf(arrayOf(packet.find("images")));
  const std::span<const PacketValue> actions = itemsOf(arrayOf(packet.find("imageActions")));
  if (!applyImageActions(state, images, actions)) return refuse(0);
  dropDrawImageEntries(state, actions);

  const PacketValue* scissor_value = TeskarPacketArray(packet.find("scissorBounds"), 4);
  const bool has_scissor = scissor_value != nullptr;
  const stand_in::Rect scissor =
      has_scissor ? TeskarPacketAlignRectToPixels(pw, ph, TeskarPacketRect(scissor_value), s) : stand_in::Rect{};
  DirtyRects dirty_store{};
  const std::size_t dirty_count = has_scissor ? snapDirtyRects(packet, pw, ph, s, scissor, dirty_store) : 0;
  const std::span<const stand_in::Rect> dirty(dirty_store.data(), dirty_count);

  rasterCacheEnsure(state, s, pw, ph);
  // A patch without a scissor repaints everything, which it can because its list holds the whole
  // retained set. A "load" without a scissor is neither full nor incremental: it still needs valid
  // pixels from before. A "clear" is a full pass even with a scissor.
  const bool full_pass = is_clear || (is_patch && !has_scissor);
  const bool incremental = has_scissor && !is_clear;
  // Keys are matched to commands by position. A "commandKeys" list of another length would pair
  // them wrongly, so it is ignored and the commands go without keys.
  const PacketValue* keys = nullptr;
  if (is_patch) {
    keys = &state.retained_order;
  } else if (const PacketValue* given = arrayOf(packet.find("commandKeys"));
             given != nullptr && given->items().size() == commands.size()) {
    keys = given;
  }
  const stand_in::DeviceColor clear{clear_r / 255.0, clear_g / 255.0, clear_b / 255.0, clear_a / 255.0};
  // A "clear" or "load" sends every command as a new record: those that did
  // not change keep their rasters.
  if (!is_patch) rasterCacheAdoptUnchanged(state, commands, keys);

  // Once the compositor is ready its answer is final: a failure here does not fall back to the CPU
  // path for this packet.
  if (state.switches.composite && ensureCanvasCompositor(state)) {
    CompositePacketRequest request;
    request.commands = commands;
    request.keys = keys;
    request.pixel_width = pw;
    request.pixel_height = ph;
    request.scale = s;
    request.surface_width = surface_width;
    request.surface_height = surface_height;
    request.clear_color = clear;
    request.load_action = action;
    request.full_surface_pass = full_pass;
    request.has_scissor = has_scissor;
    request.scissor_rect = scissor;
    request.dirty_rects = dirty;
    request.direct_retained_dirty_update = incremental;
    const std::int64_t r = state.view.present_composite(request);
    if (r == 1) {
      recordCanvasRetainedStateForPacket(state, packet, commands, is_patch, is_clear);
    } else if (is_patch) {
      dropRetainedState(state);
    }
    return r;
  }

  if (const int prepared = preparePixels(state, pw, ph, full_pass); prepared <= 0) return refuse(prepared);
  PacketRenderPass pass;
  pass.scale = s;
  pass.surface_width = surface_width;
  pass.surface_height = surface_height;
  pass.clear_color = clear;
  pass.full_surface_pass = full_pass;
  pass.has_scissor = has_scissor;
  pass.scissor_rect = scissor;
  pass.dirty_rects = dirty;
  const std::uint64_t t2 = surfaceNowNs(state);
  const std::int8_t rc = drawPacketCommands(state, commands, keys, state.packet_pixels.get(), pw, ph, pass);
  const std::uint64_t draw_ns = surfaceElapsedNs(state, t2);
  // Presentation is timed from the end of drawing, so present_us also includes the incremental
  // check when that is switched on.
  const std::uint64_t t3 = t2 + draw_ns;
  if (rc < 0) return -1;
  if (rc == 0) return refuse(0);

  state.packet_pixels_valid = true;
  // The check runs before presentation, on the pixels about to be handed over.
  if (incremental && state.switches.verify_incremental) {
    verifyIncrementalBacking(state, {commands, keys, pw, ph, s, surface_width, surface_height, clear, scissor});
  }
  const bool presented = presentPixels(state, pw, ph, s, incremental, scissor, dirty);
  const std::uint64_t present_ns = surfaceElapsedNs(state, t3);
  if (state.switches.draw_trace_present) {
    writeDrawTrace(state, action, has_scissor, scissor, dirty_count, draw_ns, present_ns);
  }
  // The pixels stay valid, but a patch still loses the retained set because its result was not
  // shown.
  if (!presented) return refuse(-1);
  recordCanvasRetainedStateForPacket(state, packet, commands, is_patch, is_clear);
  return 1;
}

// Decides what later patches may build on. A patch has already updated the set in applyPatch, so
// nothing is left to do. A "clear" with usable keys replaces the set, while a "load" or any other
// "clear" drops it and wipes the raster cache.
void recordCanvasRetainedStateForPacket(SurfaceCanvasState& state, const PacketValue& packet,
                                        std::span<const PacketValue> commands, bool is_patch, bool is_clear) {
  if (is_patch) return;
  if (is_clear) {
    // A generation of 0, or none that reads, keeps no state.
    const std::uint64_t generation = packetKey(packet.find("generation")).value_or(0);
    const PacketValue* keys = arrayOf(packet.find("commandKeys"));
    if (generation != 0 && keys != nullptr && keys->items().size() == commands.size() &&
        commands.size() <= kMaxRetainedCommands) {
      // The new map is filled on the side and moved in once it is complete. Giving it the same
      // allocator lets the move take over the nodes instead of moving element by element.
      std::pmr::map<std::uint64_t, PacketValue> map(state.retained_commands.get_allocator());
      bool usable = true;
      for (std::size_t i = 0; usable && i < commands.size(); ++i) {
        const PacketValue& key_value = keys->items()[i];
        const auto key = key_value.isNumber() ? packetKey(&key_value) : std::nullopt;
        // emplace reports false for a key already present, so a duplicate makes the set unusable,
        // as does an unreadable key or a command that is not a record.
        usable = key && commands[i].isRecord() && map.emplace(*key, commands[i]).second;
      }
      if (usable) {
        state.retained_commands = std::move(map);
        state.retained_order = *keys;
        state.retained_generation = generation;
        state.has_retained_state = true;
        return;
      }
    }
  }
  dropRetainedState(state);
  rasterCacheWipe(state);
}

}  // namespace teskar
