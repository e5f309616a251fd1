/*
 * Keeps drawn pixels for later reuse in two slot arrays that share one tick as their clock and one
 * allocator for their buffers. For a command, a probe is taken first, replay is tried with it, and
 * after a miss the command is drawn and stored under the same probe. The probe must come before
 * the drawing, because it hashes the backdrop that the drawing changes. For an image copy, a
 * lookup comes first, and storing hands back a buffer for the caller to fill.
 */
#include "teskar/reference/render_memo.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>

#include "teskar/reference/render_surface.hpp"

namespace teskar {
namespace {

class HeapMemoAllocator final : public ReferenceMemoAllocator {
 public:
  // The nothrow form turns a failed allocation into the nullptr the interface promises instead of
  // an exception.
  std::uint8_t* allocate(std::uint64_t length) override { return new (std::nothrow) std::uint8_t[length]; }
  void release(std::uint8_t* buffer, std::uint64_t) override { delete[] buffer; }
};

std::string_view rowBytes(const ReferenceRenderSurface& surface, std::uint64_t first_row, std::uint64_t end_row) {
  const std::uint64_t stride = surface.width() * 4;
  // A view of the pixels, not a copy. The end row must not be below the first, or the unsigned
  // length would wrap.
  return {reinterpret_cast<const char*>(surface.pixels().data() + first_row * stride), (end_row - first_row) * stride};
}

std::uint64_t area(PixelRect rect) { return rect.width * rect.height; }

// The slot a store takes: the first empty one, else the least recently used
// (lowest index on ties).
template <class Slot, std::size_t N>
Slot* freeOrOldest(Slot (&slots)[N]) {
  // Never null on return, since an array has at least one slot; the callers dereference it
  // directly.
  Slot* oldest = nullptr;
  for (Slot& slot : slots) {
    if (slot.valid == 0) return &slot;
    if (oldest == nullptr || slot.last_use < oldest->last_use) oldest = &slot;
  }
  return oldest;
}

}  // namespace

ReferenceMemoAllocator& heapMemoAllocator() {
  static HeapMemoAllocator allocator;
  return allocator;
}

ReferenceRenderMemo::ReferenceRenderMemo(ReferenceMemoAllocator& allocator, std::uint64_t key_seed,
                                         std::uint64_t minimum_area)
    : allocator_(allocator), key_seed_(key_seed), minimum_area_(minimum_area) {}

ReferenceRenderMemo::~ReferenceRenderMemo() {
  // Buffers go back through the allocator, which must therefore outlive the memo.
  for (ReferenceMemoSlot& slot : slots_) emptySlot(slot);
  for (ImageScaleSlot& slot : image_slots_) emptyImageSlot(slot);
}

void ReferenceRenderMemo::emptySlot(ReferenceMemoSlot& slot) {
  if (slot.pixels != nullptr) allocator_.release(slot.pixels, slot.length);
  slot = ReferenceMemoSlot{};
}

void ReferenceRenderMemo::emptyImageSlot(ImageScaleSlot& slot) {
  if (slot.pixels != nullptr) {
    allocator_.release(slot.pixels, slot.length);
    // Keeps image_bytes equal to the summed lengths of the copies held.
    image_bytes -= slot.length;
  }
  slot = ImageScaleSlot{};
}

bool ReferenceRenderMemo::replay(ReferenceRenderSurface& surface, const ReferenceMemoProbe& probe, PixelRect rect) {
  ReferenceMemoSlot* found = nullptr;
  for (ReferenceMemoSlot& slot : slots_) {
    if (slot.valid != 0 && slot.surface_width == probe.surface_width &&
        slot.surface_height == probe.surface_height && slot.rect == probe.rect &&
        slot.command_hash == probe.command_hash && slot.backdrop_hash == probe.backdrop_hash) {
      found = &slot;
      break;
    }
  }
  if (found == nullptr) {
    ++command_misses;
    return false;
  }
  found->last_use = ++tick;
  ++command_hits;
  const std::uint64_t row_bytes = rect.width * 4;
  // The match was made on the probe's rectangle but the copy uses `rect`, so the buffer length is
  // checked first; false makes the caller draw.
  if (found->pixels == nullptr || found->length < row_bytes * rect.height) return false;
  for (std::uint64_t i = 0; i < rect.height; ++i) {
    // The surface steps by its full width, the slot by the rectangle's. For {2, 2, 4, 4} on a
    // surface 16 wide, the second row goes from slot byte 16 to surface byte (3 * 16 + 2) * 4 =
    // 200.
    std::memcpy(surface.pixels().data() + ((rect.y + i) * surface.width() + rect.x) * 4, found->pixels + i * row_bytes,
                row_bytes);
  }
  return true;
}

void ReferenceRenderMemo::store(ReferenceRenderSurface& surface, const ReferenceMemoProbe& probe, PixelRect rect) {
  if (area(rect) == 0) return;
  ReferenceMemoSlot& slot = *freeOrOldest(slots_);
  const std::uint64_t length = area(rect) * 4;
  // A buffer of the right length is overwritten in place. Otherwise the old entry is dropped
  // before allocating, so a failure leaves the slot empty and not valid.
  if (slot.length != length) {
    emptySlot(slot);
    slot.pixels = allocator_.allocate(length);
    if (slot.pixels == nullptr) return;
    slot.length = length;
  }
  slot.last_use = ++tick;
  slot.surface_width = probe.surface_width;
  slot.surface_height = probe.surface_height;
  slot.rect = probe.rect;
  slot.command_hash = probe.command_hash;
  slot.backdrop_hash = probe.backdrop_hash;
  slot.valid = 1;
  const std::uint64_t row_bytes = rect.width * 4;
  for (std::uint64_t i = 0; i < rect.height; ++i) {
    std::memcpy(slot.pixels + i * row_bytes, surface.pixels().data() + ((rect.y + i) * surface.width() + rect.x) * 4,
                row_bytes);
  }
}

ImageScaleSlot* ReferenceRenderMemo::oldestImageScaleEntry() {
  ImageScaleSlot* oldest = nullptr;
  for (ImageScaleSlot& slot : image_slots_) {
    // Empty slots are passed over, unlike in freeOrOldest, because only a valid one has bytes to
    // give back.
    if (slot.valid != 0 && (oldest == nullptr || slot.last_use < oldest->last_use)) oldest = &slot;
  }
  return oldest;
}

// The entry counts as valid before its pixels are written, so the caller must fill the whole
// buffer before the next lookup. A later store may evict it and release the pointer. An entry
// already under the key is not looked for here.
std::uint8_t* ReferenceRenderMemo::storeImageScale(const ImageScaleKey& key) {
  std::uint64_t pixels = 0;
  // The pixel limit also bounds the length at 8 MiB, so the multiplication and the sum below
  // cannot overflow.
  if (__builtin_mul_overflow(key.copy_width, key.copy_height, &pixels) || pixels == 0 ||
      pixels > kImageScaleMaxPixels) {
    return nullptr;
  }
  const std::uint64_t length = pixels * 4;
  // Ends at the latest when no copy is left, as one copy is far below the limit.
  while (image_bytes + length > kImageScaleBytesLimit) {
    ImageScaleSlot* oldest = oldestImageScaleEntry();
    if (oldest == nullptr) return nullptr;
    emptyImageSlot(*oldest);
  }
  ImageScaleSlot& slot = *freeOrOldest(image_slots_);
  // With all slots taken, this drops the oldest copy even when the bytes would fit.
  emptyImageSlot(slot);
  slot.pixels = allocator_.allocate(length);
  if (slot.pixels == nullptr) return nullptr;
  slot.length = length;
  image_bytes += length;
  slot.last_use = ++tick;
  slot.key = key;
  slot.valid = 1;
  return slot.pixels;
}

const std::uint8_t* ReferenceRenderMemo::findImageScale(const ImageScaleKey& key) {
  for (ImageScaleSlot& slot : image_slots_) {
    if (slot.valid != 0 && slot.key == key) {
      slot.last_use = ++tick;
      ++image_hits;
      return slot.pixels;
    }
  }
  ++image_misses;
  return nullptr;
}

std::optional<ReferenceMemoProbe> memoProbe(const ReferenceRenderSurface& surface, PixelRect rect,
                                            std::uint64_t margin_rows, std::uint64_t command_hash) {
  ReferenceRenderMemo* memo = surface.memo();
  if (memo == nullptr || area(rect) < memo->minimumArea()) return std::nullopt;
  const std::uint64_t first_row = rect.y > margin_rows ? rect.y - margin_rows : 0;
  // The margin is capped at the surface height so a huge one cannot wrap the sum. With height 32,
  // a rectangle over rows 8 to 15 and margin 2, rows 6 to 17 are hashed. A rectangle starting
  // below the surface gives an empty range through the max below.
  const std::uint64_t end_row = std::min(surface.height(), rect.y + rect.height + std::min(margin_rows, surface.height()));
  return ReferenceMemoProbe{
      .memo = memo,
      .surface_width = surface.width(),
      .surface_height = surface.height(),
      .rect = rect,
      .command_hash = command_hash,
      .backdrop_hash = wyhash(rowBytes(surface, first_row, std::max(first_row, end_row)), kMemoBackdropSeed),
  };
}

bool memoReplay(ReferenceRenderSurface& surface, const std::optional<ReferenceMemoProbe>& probe, PixelRect rect) {
  return probe && probe->memo->replay(surface, *probe, rect);
}

void memoStore(ReferenceRenderSurface& surface, const std::optional<ReferenceMemoProbe>& probe, PixelRect rect) {
  if (probe) probe->memo->store(surface, *probe, rect);
}

void memoHashU8(Wyhash& hasher, std::uint8_t value) {
  const char byte = static_cast<char>(value);
  hasher.update(std::string_view(&byte, 1));
}

void memoHashU64(Wyhash& hasher, std::uint64_t value) {
  char bytes[8];
  // Shifting fixes the byte order whatever the machine: 0x1234 is fed as 0x34, 0x12 and six zero
  // bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  hasher.update(std::string_view(bytes, 8));
}

void memoHashF32(Wyhash& hasher, float value) {
  // By bits, 0 and -0 give different keys although they compare equal.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
  hasher.update(std::string_view(bytes, 4));
}

void referenceMemoHashValue(Wyhash& hasher, const Paint& paint) {
  const auto color = [&](const Color& c) {
    memoHashF32(hasher, c.r);
    memoHashF32(hasher, c.g);
    memoHashF32(hasher, c.b);
    memoHashF32(hasher, c.a);
  };
  if (paint.kind == PaintKind::solid) {
    memoHashU8(hasher, 0);
    color(paint.color);
    return;
  }
  const LinearGradient& g = paint.gradient;
  memoHashU8(hasher, 1);
  memoHashF32(hasher, g.start.x);
  memoHashF32(hasher, g.start.y);
  memoHashF32(hasher, g.end.x);
  memoHashF32(hasher, g.end.y);
  // The count comes before the stops so that lists of different length feed different bytes from
  // here on.
  memoHashU64(hasher, g.stops.size());
  for (const GradientStop& stop : g.stops) {
    memoHashF32(hasher, stop.offset);
    color(stop.color);
  }
}

}  // namespace teskar
