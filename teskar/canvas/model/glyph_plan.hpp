#pragma once

// The glyph atlas plan of a frame (the distinct glyph rasters its draw_text
// commands need) and the glyph cache with retention.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/cache_plan.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"

namespace teskar {

using GlyphAtlasList = BoundedList<GlyphAtlasEntry, kGlyphPlanCapacity>;

std::uint64_t glyphHash(const GlyphKey& key);

// Quarter-pixel bin 0..3 of the fractional part of `v`.
std::uint8_t quarterPixelBin(float v);

// Adds the key unless an equal one is planned; with a table (16,384 slots)
// the lookup goes through it. GlyphAtlasListFull for a new key at capacity.
Status appendUniqueGlyph(GlyphAtlasList& planner, const GlyphKey& key, std::uint64_t position,
                         std::uint64_t glyph_index, const IndexTable* table);

// Every glyph of the display list's draw_text commands, in order: glyph
// records, or the code points of the text (spaces and line breaks skipped
// but counted, each character half the size to the right of the last).
Status planGlyphAtlas(std::span<const CanvasCommand> display_list, GlyphAtlasList& out);

// Cache actions of the planned glyphs against the resident ones, keeping
// unused glyphs resident for `retention_frames`.
Status planGlyphCache(std::span<const GlyphAtlasEntry> plan, std::span<const CacheEntry<GlyphKey>> resident,
                      std::uint64_t frame_index, std::uint64_t retention_frames, GlyphCache& out);

}  // namespace teskar
