#pragma once

// 64-bit hashes: wyhash (final version 4 with its default secret; the seed is
// the caller's) and FNV-1a 64. Each has a one-shot form and a streaming form
// that gives the same value for the same bytes however they are split.
#include <bit>
#include <cstdint>
#include <string_view>

namespace teskar {

std::uint64_t wyhash(std::string_view bytes, std::uint64_t seed);

class Wyhash {
 public:
  explicit Wyhash(std::uint64_t seed);
  void update(std::string_view bytes);
  std::uint64_t final() const;

 private:
  static constexpr std::size_t kBlockBytes = 48;

  std::uint64_t state_[3];
  // Unprocessed bytes; after the first block round the bytes past
  // `buffered_` still hold the end of the previous block.
  unsigned char buffer_[kBlockBytes] = {};
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
  bool rounds_ = false;
};

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t state = kFnv1a64Offset) {
  for (char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * kFnv1a64Prime;
  return state;
}

// A running FNV-1a 64 state with the folding rules every fingerprint
// follows: little-endian integers, f32 by bit pattern, enumerations and flags
// widened to eight bytes, words as their bytes without length.
struct Fnv1a64Fold {
  std::uint64_t h = kFnv1a64Offset;

  constexpr void byte(std::uint8_t b) { h = (h ^ b) * kFnv1a64Prime; }
  constexpr void le(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  constexpr void u32(std::uint32_t v) { le(v, 4); }
  constexpr void u64(std::uint64_t v) { le(v, 8); }
  constexpr void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  // Enumerations and flags: the value widened to 8 bytes.
  constexpr void flag(std::uint64_t v) { u64(v); }
  constexpr void word(std::string_view w) { h = fnv1a64(w, h); }
  // A key that may be absent: the present byte as given, then the key when
  // that byte is not 0.
  constexpr void optionalKey(std::uint8_t present, std::uint64_t key) {
    byte(present);
    if (present != 0) u64(key);
  }
};

// The splitmix64 finaliser: the home-slot hash of the open-addressing id
// indexes (slots hold position + 1, linear probing).
constexpr std::uint64_t splitmix64Finalize(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The splitmix64 finaliser without its last shift, for hashes that fold
// further words in before finishing with h ^ (h >> 31).
constexpr std::uint64_t splitmix64Mix(std::uint64_t h) {
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  return (h ^ (h >> 27)) * 0x94d049bb133111ebull;
}

struct Fnv1a64 {
  std::uint64_t state = kFnv1a64Offset;

  constexpr void update(std::string_view bytes) { state = fnv1a64(bytes, state); }
  constexpr std::uint64_t final() const { return state; }
};

}  // namespace teskar
