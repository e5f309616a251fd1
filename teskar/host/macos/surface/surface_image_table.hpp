#pragma once

// The surface's decoded images, keyed by the image id in unsigned decimal.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

struct PacketImageTable {
  std::map<std::string, std::shared_ptr<const stand_in::Image>, std::less<>> images;

  void put(std::uint64_t id, std::shared_ptr<const stand_in::Image> image) {
    images.insert_or_assign(std::to_string(id), std::move(image));
  }
  const stand_in::Image* find(std::uint64_t id) const {
    const auto it = images.find(std::to_string(id));
    return it == images.end() ? nullptr : it->second.get();
  }
};

}  // namespace teskar
