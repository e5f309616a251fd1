/*
 * Computes 64-bit wyhash in one call or piecewise, both through the same helpers so that the
 * values agree. The seed is scrambled once; inputs of at most 16 bytes then become two words and
 * go straight to the finish, while longer ones run 48-byte rounds over three lanes, fold the lanes
 * into one seed and take the tail 16 bytes at a time. The streaming form keeps a full buffer back
 * until more bytes come, and its final step works on copies, so updates may go on after it.
 */
#include "teskar/base/hash.hpp"

#include <cstring>

namespace teskar {
namespace {

constexpr std::uint64_t kSecret[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull, 0x8ebc6af09c88c6e3ull,
                                      0x589965cc75374cc3ull};

void multiply(std::uint64_t& a, std::uint64_t& b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  a = static_cast<std::uint64_t>(product);
  b = static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  multiply(a, b);
  return a ^ b;
}

// Builds the word byte by byte, lowest first, so the value is the same on any byte order and `p`
// needs no alignment.
std::uint64_t read8(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

std::uint64_t read4(const unsigned char* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
         static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24;
}

// Covers 1 to 3 bytes without a branch by repeating some: k = 1 reads p[0] three times, k = 2
// reads p[0], p[1], p[1].
std::uint64_t read3(const unsigned char* p, std::size_t k) {
  return static_cast<std::uint64_t>(p[0]) << 16 | static_cast<std::uint64_t>(p[k >> 1]) << 8 | p[k - 1];
}

std::uint64_t startSeed(std::uint64_t seed) { return seed ^ mix(seed ^ kSecret[0], kSecret[1]); }

void blockRound(std::uint64_t (&state)[3], const unsigned char* p) {
  state[0] = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ state[0]);
  state[1] = mix(read8(p + 16) ^ kSecret[2], read8(p + 24) ^ state[1]);
  state[2] = mix(read8(p + 32) ^ kSecret[3], read8(p + 40) ^ state[2]);
}

// The length must go in because different inputs can give the same words: "a" and "aa" both read
// as 0x616161.
std::uint64_t finish(std::uint64_t a, std::uint64_t b, std::uint64_t seed, std::uint64_t length) {
  a ^= kSecret[1];
  b ^= seed;
  multiply(a, b);
  return mix(a ^ kSecret[0] ^ length, b ^ kSecret[1]);
}

// The input of at most 16 bytes as the two words a and b.
void shortWords(const unsigned char* p, std::size_t length, std::uint64_t& a, std::uint64_t& b) {
  if (length >= 4) {
    // The inner offset is 0 for 4 to 7 bytes, 4 for 8 to 15 and 8 for 16, so the four reads
    // overlap but cover everything. For 14 bytes they start at 0, 4, 10 and 6.
    a = (read4(p) << 32) | read4(p + ((length >> 3) << 2));
    b = (read4(p + length - 4) << 32) | read4(p + length - 4 - ((length >> 3) << 2));
  } else if (length > 0) {
    a = read3(p, length);
    b = 0;
  } else {
    a = b = 0;
  }
}

// `p` holds `remaining` (1 to 47, or 0 after a block round) unprocessed bytes,
// and the 16 bytes before p + remaining are readable.
std::uint64_t finishLong(const unsigned char* p, std::size_t remaining, std::uint64_t seed, std::uint64_t length) {
  while (remaining > 16) {
    seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
    p += 16;
    remaining -= 16;
  }
  // The last 16 bytes are read whole, overlapping bytes already mixed in when fewer than 16
  // remain; that is why bytes before `p` must be readable.
  return finish(read8(p + remaining - 16), read8(p + remaining - 8), seed, length);
}

}  // namespace

std::uint64_t wyhash(std::string_view bytes, std::uint64_t seed) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t length = bytes.size();
  seed = startSeed(seed);
  if (length <= 16) {
    std::uint64_t a, b;
    shortWords(p, length, a, b);
    return finish(a, b, seed, length);
  }
  std::size_t remaining = length;
  if (remaining >= 48) {
    std::uint64_t state[3] = {seed, seed, seed};
    do {
      blockRound(state, p);
      p += 48;
      remaining -= 48;
    } while (remaining >= 48);
    seed = state[0] ^ state[1] ^ state[2];
  }
  return finishLong(p, remaining, seed, length);
}

Wyhash::Wyhash(std::uint64_t seed) {
  const std::uint64_t start = startSeed(seed);
  state_[0] = state_[1] = state_[2] = start;
}

void Wyhash::update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  total_ += left;
  while (left > 0) {
    // A full buffer is a block round only once more bytes follow it.
    if (buffered_ == kBlockBytes) {
      blockRound(state_, buffer_);
      rounds_ = true;
      buffered_ = 0;
    }
    const std::size_t take = left < kBlockBytes - buffered_ ? left : kBlockBytes - buffered_;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    left -= take;
  }
}

std::uint64_t Wyhash::final() const {
  // A total this small has never caused a block round, so the buffer holds the whole input and
  // state_[0] is still the scrambled seed.
  if (total_ <= 16) {
    std::uint64_t a, b;
    shortWords(buffer_, buffered_, a, b);
    return finish(a, b, state_[0], total_);
  }
  std::uint64_t state[3] = {state_[0], state_[1], state_[2]};
  bool rounds = rounds_;
  std::size_t remaining = buffered_;
  // The tail words may reach back into the previous block, kept at the end of
  // the buffer: lay the last 16 bytes before the remaining ones out in order.
  unsigned char scratch[16 + kBlockBytes];
  // The one-shot form runs a round on a last full block too, so 48 bytes end with nothing
  // remaining; the round goes to the local state because the object must stay as it is.
  if (remaining == kBlockBytes) {
    blockRound(state, buffer_);
    rounds = true;
    std::memcpy(scratch, buffer_ + kBlockBytes - 16, 16);
    remaining = 0;
  } else {
    // These 16 bytes matter only after a round with fewer than 16 bytes buffered. With more, such
    // as 40, the buffer's end is already partly overwritten, but finishLong then never reads
    // before its start.
    std::memcpy(scratch, buffer_ + kBlockBytes - 16, 16);
    std::memcpy(scratch + 16, buffer_, remaining);
  }
  const std::uint64_t seed = rounds ? state[0] ^ state[1] ^ state[2] : state[0];
  return finishLong(scratch + 16, remaining, seed, total_);
}

}  // namespace teskar
