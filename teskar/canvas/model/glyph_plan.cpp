/*
 * Turns the draw_text commands of a display list into a list of distinct glyph keys, then compares
 * such a list with the resident glyphs to get cache actions. planGlyphAtlas walks the commands and
 * sends each glyph it keeps through appendUniqueGlyph, which stores the first use of a key and
 * drops repeats. Large inputs look keys up in hash tables held in a scratch block, small ones by
 * scanning the list. The two ways agree only as long as equal keys have equal hashes.
 */
#include "teskar/canvas/model/glyph_plan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"

namespace teskar {

namespace {

constexpr std::size_t kPlannerSlots = 16384;
constexpr std::size_t kCacheSlots = 32768;
constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

struct GlyphAtlasIndexScratch {
  std::uint32_t planner[kPlannerSlots];
  std::uint32_t resident[kCacheSlots];
  std::uint32_t entries[kCacheSlots];
};
static_assert(sizeof(GlyphAtlasIndexScratch) == 327680);

// 0.0 and -0.0 compare equal but differ in bits, so both hash as 0; otherwise equal keys could get
// different hashes.
std::uint32_t sizeBits(float size) { return size == 0 ? 0u : std::bit_cast<std::uint32_t>(size); }

// One character of UTF-8 text: its code point and byte length. A sequence
// its lead byte says is longer than the bytes left is one character, U+FFFD,
// reaching to the end of the text.
struct Character {
  std::uint32_t code_point = 0;
  std::size_t length = 1;
};

Character decodeCharacter(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC0 && lead <= 0xDF ? 2 : 1;
  // Without this the loop below would read past the end of the text.
  if (length > text.size() - at) return {kReplacementCharacter, text.size() - at};
  if (length == 1) return {lead, 1};
  constexpr std::uint32_t kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
  std::uint32_t cp = lead & kLeadMask[length];
  // Each further byte adds its low six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
  return {cp, length};
}

bool isSkippedSpace(std::uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

std::size_t glyphCount(std::span<const CanvasCommand> display_list) {
  std::size_t total = 0;
  for (const CanvasCommand& c : display_list) {
    if (c.kind != CanvasCommandKind::draw_text) continue;
    // The byte count is an upper bound on the characters, which is enough, as the sum only decides
    // whether to index.
    total += c.text.glyphs.empty() ? c.text.text.size() : c.text.glyphs.size();
  }
  return total;
}

Status planCommandGlyphs(const CanvasCommand& c, std::uint64_t position, GlyphAtlasList& out, const IndexTable* table) {
  const TextRun& run = c.text;
  if (!run.glyphs.empty()) {
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      const TextGlyph& g = run.glyphs[i];
      const GlyphKey key{g.font_id != 0 ? g.font_id : run.font_id, g.glyph_id, run.size, quarterPixelBin(run.x + g.x),
                         quarterPixelBin(run.y + g.y)};
      TRY(appendUniqueGlyph(out, key, position, i, table));
    }
    return {};
  }
  std::uint64_t index = 0;
  // The loop header advances index for skipped spaces too, so in "a b" the b has index 2 and sits
  // one full size right of the origin.
  for (std::size_t at = 0; at < run.text.size(); ++index) {
    const Character ch = decodeCharacter(run.text, at);
    at += ch.length;
    if (isSkippedSpace(ch.code_point)) continue;
    const float x = run.x + static_cast<float>(index) * run.size * 0.5f;
    const GlyphKey key{run.font_id, ch.code_point, run.size, quarterPixelBin(x), quarterPixelBin(run.y)};
    TRY(appendUniqueGlyph(out, key, position, index, table));
  }
  return {};
}

}  // namespace

std::uint64_t glyphHash(const GlyphKey& key) {
  std::uint64_t h = key.font_id ^ (std::uint64_t{key.glyph} << 32);
  h = splitmix64Mix(h);
  h = h ^ (h >> 31) ^ sizeBits(key.size);
  h = splitmix64Mix(h);
  h = h ^ (h >> 31) ^ (std::uint64_t{key.x_bin} + std::uint64_t{key.y_bin} * 256);
  h = splitmix64Mix(h);
  return h ^ (h >> 31);
}

std::uint64_t identityHash(const GlyphKey& key) { return glyphHash(key); }

std::uint8_t quarterPixelBin(float v) {
  const float frac = v - std::floor(v);
  const float bin = std::floor(frac * 4.0f);
  // The negated test also sends NaN, as from an infinite v, to bin 0. The cap at 3 is needed
  // because a tiny negative v such as -1e-9 has a fraction that rounds to 1.0, which gives 4.
  if (!(bin > 0)) return 0;
  return bin >= 3 ? 3 : static_cast<std::uint8_t>(bin);
}

Status appendUniqueGlyph(GlyphAtlasList& planner, const GlyphKey& key, std::uint64_t position,
                         std::uint64_t glyph_index, const IndexTable* table) {
  auto equal_at = [&](std::size_t i) { return planner[i].key == key; };
  if (table != nullptr) {
    if (indexFind<GlyphKey>(*table, glyphHash(key), equal_at)) return {};
  } else {
    for (std::size_t i = 0; i < planner.size(); ++i) {
      if (equal_at(i)) return {};
    }
  }
  TRY(planner.push({key, position, glyph_index}, Error::GlyphAtlasListFull));
  // Insert only after the push has succeeded: the table stores the new entry's index, size() - 1,
  // and must match the list.
  if (table != nullptr) indexInsert(*table, glyphHash(key), planner.size() - 1);
  return {};
}

Status planGlyphAtlas(std::span<const CanvasCommand> display_list, GlyphAtlasList& out) {
  out.clear();
  std::optional<IndexTable> table;
  // The capacity check keeps the table at most half full even when the list is full.
  if (glyphCount(display_list) >= kIndexedLookupThreshold && GlyphAtlasList::kCapacity <= kPlannerSlots / 2) {
    table = IndexTable{LazyTls<GlyphAtlasIndexScratch>::get().planner, kPlannerSlots};
    // The scratch outlives the call, so slots left by an earlier plan must go before the first
    // lookup.
    table->clear();
  }
  for (std::size_t i = 0; i < display_list.size(); ++i) {
    if (display_list[i].kind != CanvasCommandKind::draw_text) continue;
    TRY(planCommandGlyphs(display_list[i], i, out, table ? &*table : nullptr));
  }
  return {};
}

Status planGlyphCache(std::span<const GlyphAtlasEntry> plan, std::span<const CacheEntry<GlyphKey>> resident,
                      std::uint64_t frame_index, std::uint64_t retention_frames, GlyphCache& out) {
  // One long list is enough to index, but both together may fill at most half of a table's slots;
  // beyond that the plan is made without tables.
  const bool indexed = (plan.size() >= kIndexedLookupThreshold || resident.size() >= kIndexedLookupThreshold) &&
                       plan.size() + resident.size() <= kCacheSlots / 2;
  CacheIndexTables tables;
  if (indexed) {
    GlyphAtlasIndexScratch& scratch = LazyTls<GlyphAtlasIndexScratch>::get();
    tables = {{scratch.resident, kCacheSlots}, {scratch.entries, kCacheSlots}};
  }
  const CacheRetention retention{retention_frames};
  return planCacheActions(
      plan.size(), [&](std::size_t i) { return plan[i].key; }, resident, frame_index, out,
      Error::GlyphAtlasCacheListFull, &retention, indexed ? &tables : nullptr);
}

}  // namespace teskar
