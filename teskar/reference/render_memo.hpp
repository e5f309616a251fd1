#pragma once

// An optional cache a reference surface may carry. The command memo keeps
// the finished pixels of up to 16 drawn commands, keyed by a hash of the
// command and a hash of the rows it was drawn over, and copies them back when
// the same command meets the same backdrop again. The image-scale cache keeps
// up to 12 resampled copies of images at the device size they were drawn at,
// 48 MiB in all. Allocation failures are absorbed: the entry is simply not
// kept.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/reference/pixel_rules.hpp"

namespace teskar {

class ReferenceRenderSurface;
class ReferenceRenderMemo;

// What a memoised command looks up and, when it must draw, stores.
struct ReferenceMemoProbe {
  ReferenceRenderMemo* memo = nullptr;
  std::uint64_t surface_width = 0;
  std::uint64_t surface_height = 0;
  PixelRect rect;
  std::uint64_t command_hash = 0;
  std::uint64_t backdrop_hash = 0;
};

// Where the memo's pixel buffers come from.
class ReferenceMemoAllocator {
 public:
  // nullptr when the memory cannot be had.
  virtual std::uint8_t* allocate(std::uint64_t length) = 0;
  virtual void release(std::uint8_t* buffer, std::uint64_t length) = 0;

 protected:
  ~ReferenceMemoAllocator() = default;
};

// The process heap.
ReferenceMemoAllocator& heapMemoAllocator();

inline constexpr std::size_t kReferenceMemoSlots = 16;
inline constexpr std::size_t kImageScaleSlots = 12;
inline constexpr std::uint64_t kImageScaleBytesLimit = 50331648;  // 48 MiB
inline constexpr std::uint64_t kImageScaleMaxPixels = 2097152;
// Copies made through one memo: a copy is made only while fewer exist.
inline constexpr std::uint64_t kImageScaleMaxStores = 3;
inline constexpr std::uint64_t kMemoBackdropSeed = 0x5C7211B8;

struct ReferenceMemoSlot {
  std::uint64_t surface_width = 0;
  std::uint64_t surface_height = 0;
  PixelRect rect;
  std::uint64_t command_hash = 0;
  std::uint64_t backdrop_hash = 0;
  std::uint8_t* pixels = nullptr;
  std::uint64_t length = 0;
  std::uint64_t last_use = 0;
  std::uint8_t valid = 0;
};

// A resampled copy is reused only for exactly the same image, size and
// placement; floats compare by value.
struct ImageScaleKey {
  std::uint64_t image_fingerprint = 0;
  std::uint64_t copy_width = 0;
  std::uint64_t copy_height = 0;
  Rect source;
  float fitted_width = 0;
  float fitted_height = 0;
  float offset_x = 0;
  float offset_y = 0;
  std::uint8_t smooth = 0;

  bool operator==(const ImageScaleKey&) const = default;
};

struct ImageScaleSlot {
  ImageScaleKey key;
  std::uint8_t* pixels = nullptr;
  std::uint64_t length = 0;
  std::uint64_t last_use = 0;
  std::uint8_t valid = 0;
};

class ReferenceRenderMemo {
 public:
  // `key_seed` seeds the command keys; commands covering fewer than
  // `minimum_area` pixels are drawn every time.
  ReferenceRenderMemo(ReferenceMemoAllocator& allocator, std::uint64_t key_seed, std::uint64_t minimum_area);
  ReferenceRenderMemo(const ReferenceRenderMemo&) = delete;
  ReferenceRenderMemo& operator=(const ReferenceRenderMemo&) = delete;
  ~ReferenceRenderMemo();

  std::uint64_t keySeed() const { return key_seed_; }
  std::uint64_t minimumArea() const { return minimum_area_; }

  // A buffer of copy width × copy height × 4 bytes to fill, held under
  // `key`, evicting the least recently used copies until the total fits;
  // nullptr when the copy is empty, larger than 2,097,152 pixels, or memory
  // cannot be had.
  std::uint8_t* storeImageScale(const ImageScaleKey& key);
  // The valid copy used least recently (lowest index on ties), or nullptr.
  ImageScaleSlot* oldestImageScaleEntry();
  // The pixels of a copy held under `key`, counted as a hit; nullptr (and a
  // miss) when there is none.
  const std::uint8_t* findImageScale(const ImageScaleKey& key);

  // The command memo's halves of memoReplay and memoStore.
  bool replay(ReferenceRenderSurface& surface, const ReferenceMemoProbe& probe, PixelRect rect);
  void store(ReferenceRenderSurface& surface, const ReferenceMemoProbe& probe, PixelRect rect);

  std::span<const ReferenceMemoSlot> slots() const { return slots_; }
  std::span<const ImageScaleSlot> imageSlots() const { return image_slots_; }

  std::uint64_t tick = 0;
  std::uint64_t command_hits = 0;
  std::uint64_t command_misses = 0;
  std::uint64_t image_bytes = 0;
  std::uint64_t image_hits = 0;
  std::uint64_t image_misses = 0;
  std::uint64_t image_stores = 0;

 private:
  void emptySlot(ReferenceMemoSlot& slot);
  void emptyImageSlot(ImageScaleSlot& slot);

  ReferenceMemoAllocator& allocator_;
  std::uint64_t key_seed_;
  std::uint64_t minimum_area_;
  ReferenceMemoSlot slots_[kReferenceMemoSlots];
  ImageScaleSlot image_slots_[kImageScaleSlots];
};

// Absent without a memo or below its minimum area. The backdrop hash covers
// the whole rows of `rect` and `margin_rows` more above and below.
std::optional<ReferenceMemoProbe> memoProbe(const ReferenceRenderSurface& surface, PixelRect rect,
                                            std::uint64_t margin_rows, std::uint64_t command_hash);
// True when the rectangle's pixels were restored from a slot.
bool memoReplay(ReferenceRenderSurface& surface, const std::optional<ReferenceMemoProbe>& probe, PixelRect rect);
// Keeps the just-drawn pixels of the rectangle.
void memoStore(ReferenceRenderSurface& surface, const std::optional<ReferenceMemoProbe>& probe, PixelRect rect);

// Command keys: values fed as their little-endian bytes, f32 by bit pattern.
void memoHashU8(Wyhash& hasher, std::uint8_t value);
void memoHashU64(Wyhash& hasher, std::uint64_t value);
void memoHashF32(Wyhash& hasher, float value);
// A solid paint as byte 0 and its colour; a gradient as byte 1, its line,
// its stop count and every stop.
void referenceMemoHashValue(Wyhash& hasher, const Paint& paint);

}  // namespace teskar
