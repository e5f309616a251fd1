/*
 * Compares a newly planned list of packet commands with a retained one to find what has to be
 * redrawn. Gathering drops commands outside the area, converts and fingerprints the rest and
 * refuses duplicate keys. The comparison pairs both lists by key, collects the bounds of added,
 * removed and altered commands, and checks that the unchanged ones kept their relative order. An
 * empty optional from either stage means the input cannot be patched. Returned spans point into
 * one scratch area per thread, so the next call of the same stage on that thread overwrites them.
 */
#include "teskar/canvas/model/packet_patch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/fnv_fold.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"
#include "teskar/text/text_layout.hpp"

namespace teskar {

namespace {

using K = CanvasCommandKind;

constexpr std::uint64_t kPacketFingerprintStart = 0x1F5D894791D630D4ull;
constexpr std::uint64_t kUnkeyedPacketKeyStart = 0xD86880B72F7D534Cull;

// The work areas of one thread: the gathered list with its key order, the
// retained key order and the three flag lists of a comparison.
struct PacketPatchScratch {
  // Backs the span that gathering returns; the comparison reads it through that span and must not
  // write to it.
  CanvasPacketCommand gathered[kPacketCommandCapacity];
  std::uint32_t gathered_order[kPacketCommandCapacity];
  std::uint32_t retained_order[kPacketCommandCapacity];
  std::uint8_t retained_matched[kPacketCommandCapacity];
  std::uint8_t retained_unchanged[kPacketCommandCapacity];
  std::uint8_t current_changed[kPacketCommandCapacity];
  // The render index of each retained command held unchanged.
  std::uint32_t retained_index[kPacketCommandCapacity];
  CanvasPacketPatchChange current_changes[kPacketCommandCapacity];
  CanvasPacketPatchChange retained_changes[kPacketCommandCapacity];
};

// The shape byte goes first, so a rectangle and a rounded rectangle with equal coordinates still
// fold different input.
void foldShape(FnvFold& f, const CanvasGpuCommand& g) {
  const CanvasCommand& c = g.command;
  f.byte(static_cast<std::uint8_t>(g.shape));
  switch (g.shape) {
    case CanvasGpuShape::rect:
      f.rect(c.rect);
      return;
    case CanvasGpuShape::rounded_rect:
      f.rect(c.rect);
      f.radii(c.radii);
      return;
    case CanvasGpuShape::stroked_rect:
      f.rect(c.rect);
      f.radii(c.radii);
      f.f32(c.stroke.width);
      return;
    case CanvasGpuShape::line:
      f.f32(c.from.x);
      f.f32(c.from.y);
      f.f32(c.to.x);
      f.f32(c.to.y);
      f.f32(c.stroke.width);
      return;
    case CanvasGpuShape::path:
      // The hash helpers take the running state and return the new one, so the result has to be
      // stored back or the elements would not count.
      f.h = resourceHashPath(f.h, c.elements);
      return;
    case CanvasGpuShape::none:
      return;
  }
}

// Folds a tag of 0 for no paint, 1 for solid or 2 for gradient. Shapeless commands such as text
// take the 0 branch, and their colour is folded with their own data.
void foldPaint(FnvFold& f, const CanvasGpuCommand& g) {
  const Paint* drawn = canvasCommandPaint(g.command);
  if (g.shape == CanvasGpuShape::none || drawn == nullptr) {
    f.byte(0);
    return;
  }
  const Paint& paint = *drawn;
  if (paint.kind == PaintKind::solid) {
    f.byte(1);
    f.color(paint.color);
    return;
  }
  f.byte(2);
  f.gradient(paint.gradient);
}

void foldImage(FnvFold& f, const CanvasCommand& c) {
  f.byte(c.kind == K::draw_image);
  if (c.kind != K::draw_image) return;
  f.u64(c.image);
  f.h = resourceHashOptionalRect(f.h, c.src_present ? std::optional<Rect>(c.src) : std::nullopt);
  f.rect(c.dst);
  f.f32(c.opacity);
  f.flag(static_cast<std::uint8_t>(c.fit));
  f.flag(static_cast<std::uint8_t>(c.sampling));
  f.radii(c.radii);
}

void foldText(FnvFold& f, const CanvasCommand& c) {
  f.byte(c.kind == K::draw_text);
  if (c.kind != K::draw_text) return;
  const TextRun& run = c.text;
  f.u64(run.font_id);
  f.f32(run.size);
  f.f32(run.x);
  f.f32(run.y);
  f.color(run.color);
  f.word(run.text);
  // The count precedes the glyphs so that lists of different length cannot run into the fields
  // that follow.
  f.u64(run.glyphs.size());
  for (const TextGlyph& glyph : run.glyphs) {
    f.u32(glyph.glyph_id);
    f.u64(glyph.font_id);
    f.f32(glyph.x);
    f.f32(glyph.y);
    f.f32(glyph.advance);
    f.u64(glyph.text_start);
    f.u64(glyph.text_length);
  }
  f.byte(run.has_options);
  if (run.has_options) foldTextLayoutOptions(f, run.options);
}

void foldEffect(FnvFold& f, const CanvasCommand& c) {
  if (c.kind == K::shadow) {
    f.byte(1);
    f.shadow(c);
  } else if (c.kind == K::blur) {
    f.byte(2);
    f.blur(c);
  } else {
    f.byte(0);
  }
}

// Mixes position and content, so an unkeyed command that moves from index 3 to 4 or changes its
// look gets a new key. The comparison then sees a removal and an addition, not an alteration.
std::uint64_t unkeyedPacketKey(std::uint64_t index, std::uint64_t fingerprint) {
  FnvFold f{kUnkeyedPacketKeyStart};
  f.u64(index);
  f.u64(fingerprint);
  return f.h;
}

bool hasSize(Rect r) { return std::fabs(r.width) != 0 && std::fabs(r.height) != 0; }

// The surface size wins when both sides are nonzero; 800 by 0 uses the fallback, and without one
// there is no area.
std::optional<Rect> gatherArea(float width, float height, std::optional<Rect> fallback) {
  if (std::fabs(width) > 0 && std::fabs(height) > 0) return standardizedRect(Rect{0, 0, width, height});
  if (fallback) return standardizedRect(*fallback);
  return std::nullopt;
}

// Orders positions 0..n-1 by the keys `key_at` gives.
template <class KeyAt>
void orderByKey(std::uint32_t* order, std::size_t n, KeyAt key_at) {
  // Sorts positions and not the commands, which have to stay in packet order for the later order
  // check.
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order, order + n, [&](std::uint32_t a, std::uint32_t b) { return key_at(a) < key_at(b); });
}

// The changes of a patch whose flags are set, in the order of each packet.
CanvasPacketPatchChanges listChanges(std::span<const RetainedPacketCommand> retained,
                                     std::span<const CanvasPacketCommand> current, PacketPatchScratch& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < current.size(); ++i) {
    // A changed command at render index 4 is listed with 5, just past itself.
    if (s.current_changed[i]) s.current_changes[n++] = {current[i].bounds, current[i].index + 1};
  }
  const std::span<const CanvasPacketPatchChange> current_changes(s.current_changes, n);
  // Backwards, so that each retained change meets the first unchanged
  // command after it.
  std::uint32_t ahead_of = kAheadOfNone;
  n = 0;
  for (std::size_t p = retained.size(); p-- > 0;) {
    if (s.retained_unchanged[p]) {
      ahead_of = s.retained_index[p];
      continue;
    }
    // Fills the array from its end, so the backward walk still leaves packet order: with 5
    // retained commands, the first change found goes to slot 4 and the next to slot 3.
    ++n;
    s.retained_changes[retained.size() - n] = {retained[p].bounds, ahead_of};
  }
  return {current_changes, {s.retained_changes + retained.size() - n, n}};
}

// The area a merge would add: a 10 by 10 box joined with another 20 to its right spans 30 by 10,
// which costs 300 - 100 = 200.
float mergeCost(Rect existing, Rect r) {
  if (isEmptyRect(existing)) return r.width * r.height;
  const Rect box = boundingBox(existing, r);
  return box.width * box.height - existing.width * existing.height;
}

}  // namespace

// The render index is left out, so a keyed command that only shifts in the list keeps its
// fingerprint. Fold order is part of the value.
std::uint64_t canvasPacketFingerprint(const CanvasGpuCommand& g) {
  const CanvasCommand& c = g.command;
  FnvFold f{kPacketFingerprintStart};
  f.byte(static_cast<std::uint8_t>(g.cls.kind));
  f.rect(g.bounds);
  f.f32(g.opacity);
  f.f32(canvasCommandIsStroked(c.kind) ? c.stroke.width : 0.0f);
  f.flag(g.cls.round_cap);
  f.optionalKey(g.key_present, g.key);
  f.h = resourceHashOptionalRect(f.h, g.clip_present ? std::optional<Rect>(g.clip) : std::nullopt);
  f.h = resourceHashAffine(f.h, g.transform);
  foldShape(f, g);
  foldPaint(f, g);
  foldImage(f, c);
  foldText(f, c);
  foldEffect(f, c);
  return f.h;
}

void CanvasPacketPatchDirty::add(Rect rect) {
  const Rect r = standardizedRect(rect);
  // Written as negations so that a NaN size is rejected too.
  if (!(r.width > 0) || !(r.height > 0)) return;
  union_bounds = optionalRectOf(commands::unionOptionalBounds(optionalOf(union_bounds), r));
  // The rectangle joins the first entry it overlaps and the search stops there, so a grown entry
  // may overlap its neighbours.
  for (std::size_t i = 0; i < count; ++i) {
    if (overlapsWithArea(rects[i], r)) {
      rects[i] = boundingBox(rects[i], r);
      return;
    }
  }
  if (count < kPatchRectangleCapacity) {
    rects[count++] = r;
    return;
  }
  // An infinite or NaN cost for slot 0 is capped here, so that a later slot with a smaller finite
  // cost can still win. On a tie the lowest slot is kept.
  constexpr float kLargest = std::numeric_limits<float>::max();
  const float first = mergeCost(rects[0], r);
  float best = first <= kLargest ? first : kLargest;
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < kPatchRectangleCapacity; ++i) {
    const float cost = mergeCost(rects[i], r);
    if (cost < best) {
      best = cost;
      chosen = i;
    }
  }
  rects[chosen] = isEmptyRect(rects[chosen]) ? r : boundingBox(rects[chosen], r);
}

std::optional<std::span<const CanvasPacketCommand>> gatherCanvasPacketCurrentCommandsFromPlan(
    std::span<const RenderCommand> commands, float width, float height, std::optional<Rect> fallback_area) {
  const std::optional<Rect> area = gatherArea(width, height, fallback_area);
  if (!area) return std::nullopt;
  PacketPatchScratch& s = LazyTls<PacketPatchScratch>::get();
  std::size_t count = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const RenderCommand& rc = commands[i];
    // Culling comes before conversion, so an unsupported command outside the area does not make
    // the whole gathering fail.
    if (!hasSize(rc.bounds) || !hasSize(*area) || !overlapsWithArea(standardizedRect(rc.bounds), *area)) continue;
    const CanvasGpuCommand g = canvasGpuCommandFromRenderCommand(rc, i);
    if (g.cls.kind == CanvasGpuKind::unsupported || count == kPacketCommandCapacity) return std::nullopt;
    const std::uint64_t fingerprint = canvasPacketFingerprint(g);
    const std::uint64_t key = rc.key_present ? rc.key : unkeyedPacketKey(i, fingerprint);
    // The stored index is the position in the full render list, so it has gaps where commands were
    // culled.
    s.gathered[count++] = {key, fingerprint, static_cast<std::uint32_t>(i), rc.bounds};
  }
  if (count >= 2) {
    orderByKey(s.gathered_order, count, [&](std::uint32_t i) { return s.gathered[i].key; });
    // Equal keys are neighbours once sorted, so one pass finds duplicates, which would make
    // pairing by key ambiguous.
    for (std::size_t i = 1; i < count; ++i) {
      if (s.gathered[s.gathered_order[i]].key == s.gathered[s.gathered_order[i - 1]].key) return std::nullopt;
    }
  }
  return std::span<const CanvasPacketCommand>(s.gathered, count);
}

std::optional<CanvasPacketPatchDirty> canvasPacketPatchDirtyBounds(std::span<const RetainedPacketCommand> retained,
                                                                   std::span<const CanvasPacketCommand> current,
                                                                   CanvasPacketPatchChanges* changes) {
  if (retained.size() > kPacketCommandCapacity || current.size() > kPacketCommandCapacity) return std::nullopt;
  PacketPatchScratch& s = LazyTls<PacketPatchScratch>::get();
  CanvasPacketPatchDirty set;
  // The scratch still holds flags from earlier comparisons on this thread, so the part in use is
  // cleared first.
  std::fill_n(s.retained_matched, retained.size(), 0);
  std::fill_n(s.retained_unchanged, retained.size(), 0);
  orderByKey(s.retained_order, retained.size(), [&](std::uint32_t i) { return retained[i].key; });
  const std::span<const std::uint32_t> order(s.retained_order, retained.size());
  for (std::size_t i = 0; i < current.size(); ++i) {
    const CanvasPacketCommand& c = current[i];
    s.current_changed[i] = 1;
    const auto at = std::lower_bound(order.begin(), order.end(), c.key,
                                     [&](std::uint32_t p, std::uint64_t key) { return retained[p].key < key; });
    if (at == order.end() || retained[*at].key != c.key) {
      set.add(c.bounds);
      continue;
    }
    s.retained_matched[*at] = 1;
    if (retained[*at].fingerprint == c.fingerprint) {
      s.retained_unchanged[*at] = 1;
      s.retained_index[*at] = c.index;
      s.current_changed[i] = 0;
    } else {
      // Both places are dirty: the old one to remove the former drawing, the new one to show the
      // current drawing.
      set.add(retained[*at].bounds);
      set.add(c.bounds);
    }
  }
  // A retained command that no current key matched has been removed, so its old place is
  // repainted.
  for (std::size_t p = 0; p < retained.size(); ++p) {
    if (!s.retained_matched[p]) set.add(retained[p].bounds);
  }
  // Walks the unchanged commands of both lists in step. Retained A, B, C against current A, C, B
  // fails at C, because overlapping drawings may have swapped depth; an added X in front of A is
  // skipped and does no harm.
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (s.current_changed[i]) continue;
    while (cursor < retained.size() && !s.retained_unchanged[cursor]) ++cursor;
    if (cursor == retained.size() || retained[cursor].key != current[i].key) return std::nullopt;
    ++cursor;
  }
  // Written only after the order check, so a refused comparison leaves the caller's changes
  // untouched.
  if (changes != nullptr) *changes = listChanges(retained, current, s);
  return set;
}

}  // namespace teskar
