/*
 * Lends out upload textures by command key and remembers which were lent during the current
 * composite. beginComposite must run before each composite: until it does, keys already served get
 * fresh textures that the pool does not keep. textureFor marks an entry as it hands it out, and
 * shared ownership lets a texture outlive its entry.
 */
#include "teskar/host/macos/surface/composite_scratch_pool.hpp"

#include <algorithm>

#include "teskar/host/macos/surface/composite_plan.hpp"

namespace teskar {
namespace {

std::shared_ptr<stand_in::Texture> newScratchTexture(stand_in::Device& device, std::uint32_t width,
                                                     std::uint32_t height) {
  const auto texture_width = compositeScratchTextureSide(width);
  const auto texture_height = compositeScratchTextureSide(height);
  if (!texture_width || !texture_height) return nullptr;
  return device.newTexture({stand_in::kPixelFormatRGBA8Unorm, *texture_width, *texture_height, false,
                            stand_in::kTextureUsageShaderRead, stand_in::kStorageModeShared});
}

bool covers(const stand_in::Texture& texture, std::uint32_t width, std::uint32_t height) {
  return texture.width() >= width && texture.height() >= height;
}

}  // namespace

void CompositeScratchPool::beginComposite() {
  for (Entry& entry : entries_) entry.handed_out = false;
}

bool CompositeScratchPool::holds(std::uint64_t key) const {
  return std::ranges::any_of(entries_, [&](const Entry& e) { return e.key == key; });
}

std::shared_ptr<stand_in::Texture> CompositeScratchPool::textureFor(stand_in::Device& device,
                                                                    std::optional<std::uint64_t> key,
                                                                    std::uint32_t width, std::uint32_t height) {
  if (!key) return newScratchTexture(device, width, height);
  auto found = std::ranges::find_if(entries_, [&](const Entry& e) { return e.key == *key; });
  if (found != entries_.end() && found->handed_out) return newScratchTexture(device, width, height);
  if (found != entries_.end() && covers(*found->texture, width, height)) {
    found->handed_out = true;
    return found->texture;
  }
  std::shared_ptr<stand_in::Texture> texture = newScratchTexture(device, width, height);
  // Returning before any change keeps an existing smaller entry in place for later requests that
  // it still covers.
  if (texture == nullptr) return nullptr;
  if (found != entries_.end()) {
    found->texture = texture;
    found->handed_out = true;
    return texture;
  }
  // Only a key without an entry gets here, so found is the end iterator and is not used again
  // after clearing. Textures already lent stay alive through the pointers their callers hold.
  if (entries_.size() >= kCapacity) entries_.clear();
  entries_.push_back({*key, texture, true});
  return texture;
}

}  // namespace teskar
