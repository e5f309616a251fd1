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

struct FaceCharacter;
struct TextMeasureProvider;

// Advances of U+0020 to U+007E in the regular face, in em.
const std::array<float, 95>& asciiAdvances();

// Estimated advance of the bytes of one character.
float estimateTextAdvanceForBytes(std::uint64_t font_id, std::string_view bytes, float size);

// The same in two steps, for a caller that keeps what the regular face
// answers for a character: the em advance the estimates take for it (a
// character as faceCharacterAt reads it; `regular_glyph` is the regular
// face's glyph for it, 0 when the face does not map it, and
// `regular_advance` that glyph's advance in font units, glyph 0's
// included), and the advance of an em advance in a font id at a size.
float estimatedCharacterEm(const FaceCharacter& c, std::uint32_t regular_glyph, float regular_advance);
float estimateAdvanceForEm(std::uint64_t font_id, float em, float size);

// The provider can give whole-text widths.
bool hasMeasureText(const TextMeasureProvider* provider);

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
// Texts of 2049 to 32,768 bytes share these slots, least recently used
// first: a view can edit one long text while it shows up to seven others
// without any of them being measured again.
inline constexpr std::size_t kAdvanceCacheLargeSlots = 8;
inline constexpr std::size_t kAdvanceCacheLargeBytes = 32768;
// Texts longer than a large slot are measured in pieces of this size.
inline constexpr std::size_t kAdvancePieceBytes = kAdvanceCacheSmallBytes;
// Pieces of a long text whose key hashes RunAdvances keeps.
inline constexpr std::size_t kRunAdvancesKeptHashes = 36;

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

// A text's hash in the advance cache's keys, taken once by a caller that
// looks the same text up again and again.
struct AdvanceTextKey {
  std::uint64_t hash = 0;
  bool known = false;
};

// textRunAdvances, the text hashed into `key` only when it does not hold
// the hash yet (nor when the text is one the cache never holds).
std::optional<std::span<const float>> textRunAdvances(const TextMeasureProvider* provider, std::uint64_t font_id,
                                                      std::string_view text, float size, AdvanceTextKey& key);

// The platform advances of one text of any length, read byte by byte by a
// walk over it. A text of at most 32,768 bytes is measured whole
// (textRunAdvances); a longer one in pieces of at most 2048 bytes, each
// ending where a character starts and measured on its own, so that a walk
// stays linear in the text's length and allocates nothing. The text has
// advances only when the platform gives them for every piece.
//
// One piece is held at a time, in the thread's cache; a piece that the walk
// leaves, or that another lookup may have overwritten (see refresh), is
// looked up again when it is read.
struct RunAdvances {
  const TextMeasureProvider* provider = nullptr;
  std::uint64_t font_id = 0;
  std::string_view text;
  float size = 0;
  std::span<const float> piece{};  // advances of text[piece_start, piece_start + piece size)
  std::uint64_t piece_start = 0;
  std::uint64_t piece_index = 0;  // the held piece's place among the pieces
  std::uint64_t fills = 0;  // the cache's fill count once `piece` was taken
  // The key hashes of the first pieces, taken once when they are first
  // looked up: reading a piece again hashes nothing. Texts the view's store
  // accepts (65,536 bytes) have fewer pieces than this.
  std::array<std::uint64_t, kRunAdvancesKeptHashes> piece_hashes{};

  // Every piece looked up; nothing when the platform does not give them all.
  static std::optional<RunAdvances> of(const TextMeasureProvider* provider, std::uint64_t font_id,
                                       std::string_view text, float size);

  // Lets go of the held piece when the thread's cache has filled a slot
  // since it was taken: call before reading again after other lookups.
  void refresh();

  // The advance of text[byte] (byte < text size): a character's advance on
  // its first byte, 0 on continuation bytes.
  float operator[](std::uint64_t byte) {
    const std::uint64_t at = byte - piece_start;
    return at < piece.size() ? piece[at] : load(byte);
  }

  // The sum of the advances of the bytes [start, end), in order.
  float sum(std::uint64_t start, std::uint64_t end) {
    float total = 0;
    for (std::uint64_t i = start; i < end; ++i) total += (*this)[i];
    return total;
  }

 private:
  float load(std::uint64_t byte);
};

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
