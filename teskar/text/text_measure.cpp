#include "teskar/text/text_measure.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/base/utf8.hpp"
#include "teskar/text/font_face.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/text_edit_ops.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

constexpr float kFallbackEm = 0.6f;
constexpr float kWideEm = 1.0f;
constexpr float kSymbolEm = 0.8f;

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Characters drawn a full em wide when the regular face lacks them.
constexpr CodePointRange kWideRanges[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x4DBF}, {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1FAFF}, {0x20000, 0x3FFFD},
};
constexpr CodePointRange kSymbolRange = {0x2190, 0x2BFF};

bool inRange(char32_t c, CodePointRange range) { return c >= range.first && c <= range.last; }

float weightFactor(std::uint64_t font_id) {
  if (font_id == 3) return 1.02f;
  if (font_id == 4 || font_id == 6) return 1.04f;
  return 1.0f;
}

float missingGlyphEm(char32_t c) {
  for (const CodePointRange& range : kWideRanges) {
    if (inRange(c, range)) return kWideEm;
  }
  return inRange(c, kSymbolRange) ? kSymbolEm : kFallbackEm;
}

float asciiEm(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E ? asciiAdvances()[byte - 0x20] : kFallbackEm; }

float emAdvance(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return asciiEm(first);
  const FaceCharacter c = faceCharacterAt(bytes, 0);
  if (c.bytes != bytes.size()) return kFallbackEm;
  const std::uint32_t glyph = faceGlyphOf(geistRegular(), c);
  return estimatedCharacterEm(c, glyph, advance(geistRegular(), glyph));
}

bool usable(float width) { return width >= 0 && width - width == 0; }

// --- Advance cache ---------------------------------------------------------

constexpr std::uint64_t kAdvanceKeySeed = 0x746578746164;

struct AdvanceKey {
  std::uint64_t hash = 0;
  std::uint64_t length = 0;
  std::uint64_t font_id = 0;
  std::uint32_t size_bits = 0;
  const void* context = nullptr;
  const void* function = nullptr;
  std::uint64_t generation = 0;

  bool operator==(const AdvanceKey&) const = default;
};

struct AdvanceSlotHeader {
  AdvanceKey key;
  bool valid = false;
  std::uint64_t tick = 0;
};

struct AdvanceCache {
  AdvanceSlotHeader small[kAdvanceCacheSmallSlots];
  AdvanceSlotHeader large[kAdvanceCacheLargeSlots];
  AdvanceCacheCounters counters;
  // Left as the fresh pages give them: only filled entries are read.
  float small_advances[kAdvanceCacheSmallSlots][kAdvanceCacheSmallBytes];
  float large_advances[kAdvanceCacheLargeSlots][kAdvanceCacheLargeBytes];

  AdvanceCache() {}  // NOLINT: keeps the advance arrays untouched
};

// Only the thread's own cache is read; a thread that never used it reports 0.
thread_local AdvanceCache* thread_cache = nullptr;

AdvanceCache& cache() {
  if (thread_cache == nullptr) thread_cache = &LazyTls<AdvanceCache>::get();
  return *thread_cache;
}

std::uint64_t advanceTextHash(std::string_view text) { return wyhash(text, kAdvanceKeySeed); }

// `text_hash` is advanceTextHash(text), taken once by a caller that looks
// the same text up again.
AdvanceKey advanceKey(const TextMeasureProvider& provider, std::uint64_t font_id, std::string_view text, float size,
                      std::uint64_t text_hash) {
  return AdvanceKey{
      .hash = text_hash,
      .length = text.size(),
      .font_id = font_id,
      .size_bits = std::bit_cast<std::uint32_t>(size),
      .context = provider.context,
      .function = reinterpret_cast<const void*>(provider.measureTextAdvances),
      .generation = textMeasureGeneration().load(std::memory_order_relaxed),
  };
}

struct SlotChoice {
  AdvanceSlotHeader* header = nullptr;
  float* advances = nullptr;
  bool hit = false;
};

// The slot among `headers` holding `key`, else the one to refill: the least
// recently used (empty slots count as tick 0, the first wins).
template <std::size_t Slots, std::size_t Bytes>
SlotChoice leastRecentlyUsed(AdvanceSlotHeader (&headers)[Slots], float (&advances)[Slots][Bytes],
                             const AdvanceKey& key) {
  std::size_t oldest = 0;
  std::uint64_t oldest_tick = UINT64_MAX;
  for (std::size_t i = 0; i < Slots; ++i) {
    const AdvanceSlotHeader& slot = headers[i];
    if (slot.valid && slot.key == key) return {&headers[i], advances[i], true};
    const std::uint64_t tick = slot.valid ? slot.tick : 0;
    if (tick < oldest_tick) {
      oldest = i;
      oldest_tick = tick;
    }
  }
  return {&headers[oldest], advances[oldest], false};
}

// A text up to the small slots' size goes to a small slot, a longer one to
// a large slot.
SlotChoice findSlot(AdvanceCache& c, const AdvanceKey& key) {
  if (key.length > kAdvanceCacheSmallBytes) return leastRecentlyUsed(c.large, c.large_advances, key);
  return leastRecentlyUsed(c.small, c.small_advances, key);
}

bool allUsable(std::span<const float> advances) {
  for (float value : advances) {
    if (!usable(value)) return false;
  }
  return true;
}

// `text_key`, when given, holds the text's hash once taken.
std::optional<std::span<const float>> lookUpAdvances(const TextMeasureProvider* provider, std::uint64_t font_id,
                                                     std::string_view text, float size, bool ask_platform,
                                                     AdvanceTextKey* text_key = nullptr) {
  if (provider == nullptr || provider->measureTextAdvances == nullptr) return std::nullopt;
  if (text.empty()) return std::span<const float>{};
  if (text.size() > kAdvanceCacheLargeBytes) return std::nullopt;
  AdvanceCache& c = cache();
  AdvanceTextKey own;
  AdvanceTextKey& hashed = text_key != nullptr ? *text_key : own;
  if (!hashed.known) hashed = {advanceTextHash(text), true};
  const AdvanceKey key = advanceKey(*provider, font_id, text, size, hashed.hash);
  const std::uint64_t clock = ++c.counters.clock;
  const SlotChoice slot = findSlot(c, key);
  const std::span<float> advances(slot.advances, text.size());
  if (slot.hit) {
    slot.header->tick = clock;
    ++c.counters.hits;
    return advances;
  }
  if (!ask_platform) return std::nullopt;
  slot.header->valid = false;
  ++c.counters.misses;
  ++c.counters.fills;
  if (!provider->measureTextAdvances(provider->context, font_id, text, advances, size)) return std::nullopt;
  if (!allUsable(advances)) return std::nullopt;
  *slot.header = AdvanceSlotHeader{key, true, clock};
  return advances;
}

}  // namespace

bool hasMeasureText(const TextMeasureProvider* provider) {
  return provider != nullptr && provider->measureText != nullptr;
}

const std::array<float, 95>& asciiAdvances() {
  static const std::array<float, 95> table = [] {
    std::array<float, 95> advances{};
    const Face& face = geistRegular();
    for (char32_t c = 0x20; c <= 0x7E; ++c) advances[c - 0x20] = advance(face, glyphIndex(face, c)) / 1000.0f;
    return advances;
  }();
  return table;
}

float estimatedCharacterEm(const FaceCharacter& c, std::uint32_t regular_glyph, float regular_advance) {
  if (!c.valid) return kFallbackEm;
  // The printable ASCII characters take their glyphs' advances, as
  // asciiAdvances holds them.
  if (c.code_point < 0x80) return c.code_point >= 0x20 && c.code_point <= 0x7E ? regular_advance / 1000.0f : kFallbackEm;
  return regular_glyph != 0 ? regular_advance / 1000.0f : missingGlyphEm(c.code_point);
}

float estimateAdvanceForEm(std::uint64_t font_id, float em, float size) {
  if (font_id == 2) return kFallbackEm * size;
  return (size * em) * weightFactor(font_id);
}

float estimateTextAdvanceForBytes(std::uint64_t font_id, std::string_view bytes, float size) {
  if (bytes.empty()) return 0;
  return estimateAdvanceForEm(font_id, font_id == 2 ? kFallbackEm : emAdvance(bytes), size);
}

namespace {

float measuredWidth(const TextMeasureProvider* provider, std::uint64_t font_id, std::string_view text, float size) {
  if (hasMeasureText(provider)) {
    const float width = provider->measureText(provider->context, font_id, text, size);
    if (usable(width)) return width;
  }
  float sum = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = textCharacterEnd(text, at);
    sum += estimateTextAdvanceForBytes(font_id, text.substr(at, end - at), size);
    at = end;
  }
  return sum;
}

// The widths of the last long texts measured on this thread. A long line is
// measured whole by its caret, its scroll offset, its clip and its bounds in
// turn, each from its first character; the memo answers the same bytes in
// the same font, size and measurer again at once (a measurer answers the
// same bytes alike until the measure generation moves, as it does when a
// font is registered). Least recently used entries give way.
constexpr std::size_t kWidthMemoMinBytes = 4096;
constexpr std::size_t kWidthMemoEntries = 4;

// What an entry answers for, but for its bytes.
struct WidthMemoKey {
  std::size_t length = 0;
  std::uint64_t font_id = 0;
  std::uint32_t size_bits = 0;
  const TextMeasureProvider* provider = nullptr;
  void* context = nullptr;
  std::uint64_t generation = 0;

  bool operator==(const WidthMemoKey&) const = default;
};

struct WidthMemoEntry {
  char text[kTextEditBufferBytes];
  WidthMemoKey key;
  float width = 0;
  std::uint64_t tick = 0;  // 0: empty
};

struct WidthMemo {
  WidthMemoEntry entries[kWidthMemoEntries];
  std::uint64_t clock = 0;
};

float memoizedWidth(const TextMeasureProvider* provider, std::uint64_t font_id, std::string_view text, float size) {
  WidthMemo& memo = LazyTls<WidthMemo>::get();
  const WidthMemoKey key{
      .length = text.size(),
      .font_id = font_id,
      .size_bits = std::bit_cast<std::uint32_t>(size),
      .provider = provider,
      .context = provider != nullptr ? provider->context : nullptr,
      .generation = textMeasureGeneration().load(std::memory_order_relaxed),
  };
  ++memo.clock;
  WidthMemoEntry* oldest = &memo.entries[0];
  for (WidthMemoEntry& e : memo.entries) {
    if (e.tick < oldest->tick) oldest = &e;
    if (e.tick == 0 || e.key != key || std::memcmp(e.text, text.data(), text.size()) != 0) continue;
    e.tick = memo.clock;
    return e.width;
  }
  const float width = measuredWidth(provider, font_id, text, size);
  WidthMemoEntry& e = *oldest;
  std::memcpy(e.text, text.data(), text.size());
  e.key = key;
  e.width = width;
  e.tick = memo.clock;
  return width;
}

}  // namespace

float measureTextWidthForFont(const TextMeasureProvider* provider, std::uint64_t font_id, std::string_view text,
                              float size) {
  if (text.empty()) return 0;
  if (text.size() >= kWidthMemoMinBytes && text.size() <= kTextEditBufferBytes) {
    return memoizedWidth(provider, font_id, text, size);
  }
  return measuredWidth(provider, font_id, text, size);
}

float measureTextAdvance(const TextMeasureProvider* provider, std::uint64_t font_id, std::string_view text,
                         std::uint64_t run_start, std::uint64_t start, std::uint64_t end, float size) {
  end = std::min<std::uint64_t>(end, text.size());
  start = std::min(start, end);
  run_start = std::min(run_start, start);
  if (!hasMeasureText(provider)) return estimateTextAdvanceForBytes(font_id, text.substr(start, end - start), size);
  const float total = measureTextWidthForFont(provider, font_id, text.substr(run_start, end - run_start), size);
  const float prefix = measureTextWidthForFont(provider, font_id, text.substr(run_start, start - run_start), size);
  const float difference = total - prefix;
  return difference > 0 ? difference : 0.0f;
}

std::optional<std::span<const float>> textRunAdvances(const TextMeasureProvider* provider, std::uint64_t font_id,
                                                      std::string_view text, float size) {
  return lookUpAdvances(provider, font_id, text, size, true);
}

std::optional<std::span<const float>> textRunAdvances(const TextMeasureProvider* provider, std::uint64_t font_id,
                                                      std::string_view text, float size, AdvanceTextKey& key) {
  return lookUpAdvances(provider, font_id, text, size, true, &key);
}

std::optional<std::span<const float>> cachedTextRunAdvances(const TextMeasureProvider* provider,
                                                            std::uint64_t font_id, std::string_view text, float size) {
  return lookUpAdvances(provider, font_id, text, size, false);
}

namespace {

// End of the piece that starts at `start`: a whole text that the cache
// holds in one slot is one piece; a longer one is cut every 2048 bytes,
// moved back to where a character starts.
std::uint64_t pieceEnd(std::string_view text, std::uint64_t start) {
  if (text.size() <= kAdvanceCacheLargeBytes) return text.size();
  return start + textCutWithin(text.substr(start), kAdvancePieceBytes).size();
}

}  // namespace

std::optional<RunAdvances> RunAdvances::of(const TextMeasureProvider* provider, std::uint64_t font_id,
                                           std::string_view text, float size) {
  RunAdvances advances{provider, font_id, text, size};
  std::uint64_t index = 0;
  for (std::uint64_t start = 0; start < text.size(); ++index) {
    const std::uint64_t end = pieceEnd(text, start);
    const std::string_view bytes = text.substr(start, end - start);
    AdvanceTextKey key{advanceTextHash(bytes), true};
    if (index < kRunAdvancesKeptHashes) advances.piece_hashes[index] = key.hash;
    const auto piece = lookUpAdvances(provider, font_id, bytes, size, true, &key);
    if (!piece) return std::nullopt;
    advances.piece = *piece;
    advances.piece_start = start;
    advances.piece_index = index;
    start = end;
  }
  if (text.empty() && !textRunAdvances(provider, font_id, text, size)) return std::nullopt;
  advances.fills = advanceCacheCounters().fills;
  return advances;
}

void RunAdvances::refresh() {
  if (fills != advanceCacheCounters().fills) piece = {};
}

float RunAdvances::load(std::uint64_t byte) {
  // Pieces are found from the start of the text, or onwards from the held
  // one: a walk that moves forward finds each once.
  std::uint64_t start = byte >= piece_start ? piece_start : 0;
  std::uint64_t index = byte >= piece_start ? piece_index : 0;
  std::uint64_t end = pieceEnd(text, start);
  while (end <= byte && end < text.size()) {
    start = end;
    end = pieceEnd(text, start);
    ++index;
  }
  const std::string_view bytes = text.substr(start, end - start);
  AdvanceTextKey key{index < kRunAdvancesKeptHashes ? piece_hashes[index] : advanceTextHash(bytes), true};
  const auto values = lookUpAdvances(provider, font_id, bytes, size, true, &key);
  fills = advanceCacheCounters().fills;
  piece_start = start;
  piece_index = index;
  // The platform gave this piece before; one that now refuses it reads 0.
  piece = values.value_or(std::span<const float>{});
  const std::uint64_t at = byte - piece_start;
  return at < piece.size() ? piece[at] : 0.0f;
}

AdvanceCacheCounters advanceCacheCounters() {
  return thread_cache == nullptr ? AdvanceCacheCounters{} : thread_cache->counters;
}

}  // namespace teskar
