/*
 * Turns the draw_text commands of a frame into text layout plans and feeds those plans to the
 * cache planner. planTextLayouts lays the runs out one behind the other in the line storage of the
 * frame scratch and gives each plan a key and its hash; planTextLayoutCache then passes these as
 * identities to planCacheActions, next to the resident entries. Plans refer to their lines by
 * index, so they are only usable with the scratch filled by the same call.
 */
#include "teskar/canvas/model/text_layout_plan.hpp"

#include <bit>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/base/scoped_log.hpp"
#include "teskar/canvas/model/cache_plan.hpp"
#include "teskar/text/text_layout.hpp"

namespace teskar {

namespace {

constexpr std::size_t kCacheSlots = 8192;

struct TextLayoutCacheIndexScratch {
  std::uint32_t resident[kCacheSlots];
  std::uint32_t entries[kCacheSlots];
};
static_assert(sizeof(TextLayoutCacheIndexScratch) == 65536);

// Maps -0.0 to the bits of +0.0: the two compare equal in TextLayoutKey, so they must hash alike.
std::uint32_t floatBits(float v) { return v == 0 ? 0u : std::bit_cast<std::uint32_t>(v); }

// The error is returned whether or not the warning is written; without a FailureRun the warning is
// written on each failure.
Status budgetFailure(Error error, std::string_view warning, FailureRun* said) {
  if (said == nullptr || said->starts(error)) writeScopedWarning("quor_canvas_frame", warning);
  return fail(error);
}

}  // namespace

// The numbers in both warnings are typed into the text, so a change of either capacity has to be
// repeated here.
const std::string_view kTextLayoutPlanBudgetWarning =
    "text layout plan capacity exceeded: the per-frame budget is 2048 text runs "
    "(canvas_limits.max_canvas_text_layouts_per_view) - reduce visible draw_text commands or virtualize long "
    "text; snapshots report headroom as text_layout_plans=N/2048";
const std::string_view kTextLayoutLineBudgetWarning =
    "text layout line capacity exceeded: the per-frame budget is 8192 wrapped lines across all text runs "
    "(canvas_limits.max_canvas_text_layout_lines_per_view) - clip or window long wrapped text; snapshots report "
    "headroom as text_layout_lines=N/8192";

bool TextLayoutKey::operator==(const TextLayoutKey& o) const {
  return words[0] == o.words[0] && params[0] == o.params[0] && (wrap & 3) == (o.wrap & 3) &&
         (align & 3) == (o.align & 3) && params[1] == o.params[1] && params[2] == o.params[2] &&
         params[3] == o.params[3] && params[4] == o.params[4] && overflow == o.overflow && words[1] == o.words[1] &&
         words[2] == o.words[2] && words[3] == o.words[3];
}

// Equal keys must hash equal, so wrap and align are cut to the two bits operator== compares: wrap
// 2 and align 1 give 0x0201. Overflow is left out of the hash, so keys that differ in it alone
// share a hash and are told apart by operator==.
std::uint64_t textLayoutKeyHash(const TextLayoutKey& key) {
  std::uint64_t h = splitmix64Mix(key.words[0] ^ key.words[3]);
  for (float p : key.params) h = splitmix64Mix(h ^ (h >> 31) ^ floatBits(p));
  const std::uint64_t pair = ((std::uint64_t{key.wrap} << 8) | key.align) & 0x0303u;
  h = splitmix64Mix(h ^ (h >> 31) ^ pair);
  h = splitmix64Mix(h ^ key.words[1] ^ (key.words[2] << 20) ^ (h >> 31));
  return h ^ (h >> 31);
}

std::uint64_t identityHash(const TextLayoutCacheIdentity& id) {
  return id.key_hash_present ? id.key_hash : textLayoutKeyHash(id.key);
}

TextLayoutKey textLayoutKeyOf(const TextRunPlan& p) {
  TextLayoutKey key;
  key.words[0] = p.font_id;
  key.words[1] = p.text_length;
  key.words[2] = p.glyph_count;
  key.words[3] = p.layout_key;
  key.params[0] = p.size;
  key.params[1] = p.x;
  key.params[2] = p.y;
  key.params[3] = p.max_width;
  key.params[4] = p.line_height;
  key.wrap = static_cast<std::uint8_t>(p.wrap) & 3u;
  key.align = static_cast<std::uint8_t>(p.align) & 3u;
  key.overflow = static_cast<std::uint8_t>(p.overflow);
  return key;
}

Status planTextLayouts(std::span<const CanvasCommand> display_list, const TextLayoutOptions& default_layout,
                       CanvasFrameScratch& scratch, FailureRun* said) {
  scratch.text_layouts.clear();
  scratch.line_count = 0;
  for (const CanvasCommand& c : display_list) {
    if (c.kind != CanvasCommandKind::draw_text) continue;
    // Checked before the run is laid out, so the push below has room and its result can be
    // dropped. A list that ends exactly at capacity succeeds.
    if (scratch.text_layouts.full()) {
      return budgetFailure(Error::TextLayoutPlanListFull, kTextLayoutPlanBudgetWarning, said);
    }
    const TextLayoutOptions& options = c.text.has_options ? c.text.options : default_layout;
    const std::span<TextLine> room(scratch.lines + scratch.line_count, kTextLayoutLineCapacity - scratch.line_count);
    const Result<TextRunPlan> laid = layoutTextRunPlan(c.text, options, room);
    if (!laid) {
      if (laid.error() == Error::TextLayoutLineListFull) {
        return budgetFailure(Error::TextLayoutLineListFull, kTextLayoutLineBudgetWarning, said);
      }
      return fail(laid.error());
    }
    TextLayoutPlan plan;
    plan.key = textLayoutKeyOf(*laid);
    plan.key_hash = textLayoutKeyHash(plan.key);
    plan.first_line = scratch.line_count;
    plan.line_count = laid->lines.size();
    plan.bounds = laid->bounds;
    plan.has_bounds = laid->has_bounds;
    (void)scratch.text_layouts.push(plan, Error::TextLayoutPlanListFull);
    scratch.line_count += laid->lines.size();
  }
  if (said != nullptr) said->ends();
  return {};
}

Status planTextLayoutCache(std::span<const TextLayoutPlan> plans,
                           std::span<const CacheEntry<TextLayoutCacheIdentity>> resident, std::uint64_t frame_index,
                           std::uint64_t retention_frames, TextLayoutCache& out) {
  // Either side reaching the threshold asks for the tables, but both together may hold at most
  // 4096 items, half of a table's 8192 slots. Beyond that planCacheActions gets a null pointer
  // instead.
  const bool indexed = (plans.size() >= kIndexedLookupThreshold || resident.size() >= kIndexedLookupThreshold) &&
                       plans.size() + resident.size() <= kCacheSlots / 2;
  CacheIndexTables tables;
  if (indexed) {
    TextLayoutCacheIndexScratch& scratch = LazyTls<TextLayoutCacheIndexScratch>::get();
    tables = {{scratch.resident, kCacheSlots}, {scratch.entries, kCacheSlots}};
  }
  const CacheRetention retention{retention_frames};
  auto identity_at = [&](std::size_t i) {
    const TextLayoutPlan& p = plans[i];
    return TextLayoutCacheIdentity{p.key, p.line_count, p.bounds, p.has_bounds, 1, p.key_hash};
  };
  return planCacheActions(plans.size(), identity_at, resident, frame_index, out, Error::TextLayoutCacheListFull,
                          &retention, indexed ? &tables : nullptr);
}

// One block per thread, so a second planning pass on the same thread overwrites the plans and
// lines of the first.
CanvasFrameScratch& canvasFrameScratch() { return LazyTls<CanvasFrameScratch>::get(); }

}  // namespace teskar
