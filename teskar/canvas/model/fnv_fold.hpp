#pragma once

// A running FNV-1a 64 state with the folding rules every canvas fingerprint
// follows: little-endian integers, f32 by bit pattern, enumerations and flags
// widened to eight bytes, words as their bytes without length.
#include <bit>
#include <cstdint>
#include <string_view>

#include "teskar/base/hash.hpp"
#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

struct FnvFold {
  std::uint64_t h;

  void byte(std::uint8_t b) { h = (h ^ b) * kFnv1a64Prime; }
  void le(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u32(std::uint32_t v) { le(v, 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  // Enumerations and flags: the value widened to 8 bytes.
  void flag(std::uint64_t v) { u64(v); }
  void word(std::string_view w) { h = fnv1a64(w, h); }
  void rect(Rect r) {
    f32(r.x);
    f32(r.y);
    f32(r.width);
    f32(r.height);
  }
  void radii(const CornerRadii& r) {
    f32(r.top_left);
    f32(r.top_right);
    f32(r.bottom_right);
    f32(r.bottom_left);
  }
  void color(const Color& c) {
    f32(c.r);
    f32(c.g);
    f32(c.b);
    f32(c.a);
  }
};

}  // namespace teskar
