#pragma once

// The compositor's pool of scratch textures: rasters of commands that are
// not in the raster cache are uploaded into textures kept per command key,
// so that the next composite reuses them.
//
// A texture handed to an item of the composite being built is never handed
// again in that composite: two commands under one key (a packet may repeat
// a key) would otherwise share one texture and the first would show the
// second's pixels. The repeat gets a texture of its own outside the pool.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "teskar/host/macos/stand_in/gpu.hpp"

namespace teskar {

class CompositeScratchPool {
 public:
  static constexpr std::size_t kCapacity = 64;

  CompositeScratchPool() { entries_.reserve(kCapacity); }

  // A new composite starts: every pooled texture may be rewritten again.
  void beginComposite();

  // A texture of at least width × height pixels for a raster of the command
  // under `key` (none: a texture outside the pool). Pooled textures are
  // reused while large enough; new ones have sides rounded up to multiples
  // of 64 and a full pool is emptied before one is added. None when a side
  // exceeds the largest scratch texture or the device makes none.
  std::shared_ptr<stand_in::Texture> textureFor(stand_in::Device& device, std::optional<std::uint64_t> key,
                                                std::uint32_t width, std::uint32_t height);

  // Empties the pool (with the raster cache, on a change of scale or size).
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  bool holds(std::uint64_t key) const;

 private:
  struct Entry {
    std::uint64_t key = 0;
    std::shared_ptr<stand_in::Texture> texture;
    bool handed_out = false;
  };

  std::vector<Entry> entries_;
};

}  // namespace teskar
