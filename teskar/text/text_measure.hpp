#pragma once

// Widths of UTF-8 text: the platform's measurement through a provider when it
// gives a usable answer, else estimates from the embedded regular face.
// Per-byte advances from the platform are cached per thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace teskar {

struct TextMeasureProvider;

// Advances of U+0020 to U+007E in the regular face, in em.
const std::array<float, 95>& asciiAdvances();

// Estimated advance of the bytes of one character.
float estimateTextAdvanceForBytes(std::uint64_t font_id, std::string_view bytes, float size);

// Width of a run: the provider's answer when it is finite and not negative,
// else the sum of the estimates of its characters.
float measureTextWidthForFont(const TextMeasureProvider* provider, std::uint64_t font_id, std::string_view text,
                              float size);

// Advance of the bytes [start, end) of `text` measured from `run_start`, so
// that the platform can shape across the boundary; never below 0. Offsets
// are clamped to run_start <= start <= end <= text size.
float measureTextAdvance(const TextMeasureProvider* provider, std::uint64_t font_id, std::string_view text,
                         std::uint64_t run_start, std::uint64_t start, std::uint64_t end, float size);

inline constexpr std::size_t kAdvanceCacheSmallSlots = 256;
inline constexpr std::size_t kAdvanceCacheSmallBytes = 2048;
inline constexpr std::size_t kAdvanceCacheLargeBytes = 32768;

// One float per byte of `text` from the platform (a character's advance on
// its first byte, 0 on continuation bytes), or nothing when the provider has
// no advances, refuses, answers a negative or non-finite value, or the text
// is longer than 32,768 bytes. The array lives in the calling thread's cache
// until the thread's next call.
std::optional<std::span<const float>> textRunAdvances(const TextMeasureProvider* provider, std::uint64_t font_id,
                                                      std::string_view text, float size);

// The cached advances of `text` when the thread's cache holds them under the
// current key (counted as a hit); never asks the platform.
std::optional<std::span<const float>> cachedTextRunAdvances(const TextMeasureProvider* provider,
                                                            std::uint64_t font_id, std::string_view text, float size);

struct AdvanceCacheCounters {
  std::uint64_t clock = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  // Slots handed to the platform to fill: arrays returned earlier stay
  // unchanged while this count does.
  std::uint64_t fills = 0;
};

// The calling thread's counters (all 0 before its first use of the cache).
AdvanceCacheCounters advanceCacheCounters();

}  // namespace teskar
