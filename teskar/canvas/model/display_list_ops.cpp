/*
 * Works out the area canvas commands cover, compares commands for equality, and finds them by diff
 * id. Bounds are taken per command in canvasCommandBounds and folded into one rectangle for a
 * list, while commandsEqual descends through the stroke, paint, path and text-run helpers. The
 * diff-id index stores positions rather than ids, so buildDiffIdIndex has to succeed first and
 * findDiffId must then be given the same list in the same order.
 */
#include "teskar/canvas/model/display_list_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/text/text_layout.hpp"

namespace teskar {

namespace {

// Minimum and maximum that ignore a NaN operand.
float minOf(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
// With one NaN operand the other is returned; with two the result is still NaN.
float maxOf(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// The bounds the command carries for its run, else the padded bounds of the
// laid-out run (absent when there is neither text nor a glyph).
std::optional<Rect> drawTextBounds(const CanvasCommand& c) {
  if (hasArea(c.rect)) return standardizedRect(c.rect);
  return textBounds(c.text);
}

bool isEmpty(Rect r) { return r.width == 0 || r.height == 0; }

}  // namespace

std::optional<Rect> canvasCommandBounds(const CanvasCommand& c) {
  switch (c.kind) {
    case CanvasCommandKind::push_clip:
    case CanvasCommandKind::fill_rect:
    case CanvasCommandKind::fill_rounded_rect:
      return standardizedRect(c.rect);
    case CanvasCommandKind::stroke_rect:
      // Half of the stroke lies outside the edge: width 4 around (0, 0, 10, 10) gives (-2, -2, 14,
      // 14). A negative width counts as 0 and leaves the rectangle as it is.
      return outset(standardizedRect(c.rect), atLeastZero(c.stroke.width) / 2);
    case CanvasCommandKind::draw_line: {
      const Rect span{std::min(c.from.x, c.to.x), std::min(c.from.y, c.to.y), std::abs(c.to.x - c.from.x),
                      std::abs(c.to.y - c.from.y)};
      // The outset grows all four sides, so a horizontal or vertical line still gets an area. From
      // (10, 4) to (2, 8) the span is (2, 4, 8, 4), and width 2 makes it (1, 3, 10, 6).
      return outset(span, atLeastZero(c.stroke.width) / 2);
    }
    case CanvasCommandKind::fill_path:
      return pathPointBounds(c.elements);
    case CanvasCommandKind::stroke_path: {
      const auto points = pathPointBounds(c.elements);
      // A path without a point has no place to grow from, so it stays absent instead of becoming a
      // small rectangle at the origin.
      if (!points) return std::nullopt;
      return outset(*points, atLeastZero(c.stroke.width) / 2);
    }
    case CanvasCommandKind::draw_image:
      return standardizedRect(c.dst);
    case CanvasCommandKind::draw_text:
      return drawTextBounds(c);
    case CanvasCommandKind::shadow: {
      Rect moved = standardizedRect(c.rect);
      moved.x += c.offset.x;
      moved.y += c.offset.y;
      // The spread counts by its size, so a negative one also widens the bounds. Rectangle (0, 0,
      // 10, 10), offset (1, 1), blur 2 and spread -3 move to (1, 1, 10, 10) and grow by 5 to (-4,
      // -4, 20, 20).
      return outset(moved, atLeastZero(c.blur) + std::abs(c.spread));
    }
    case CanvasCommandKind::blur:
      return outset(standardizedRect(c.rect), atLeastZero(c.radius));
    default:
      return std::nullopt;
  }
}

namespace commands {

std::optional<Rect> unionOptionalBounds(std::optional<Rect> a, std::optional<Rect> b) {
  if (!a && !b) return std::nullopt;
  // An absent side differs from an empty one: the other rectangle is kept even when it has no
  // area, along with its position.
  if (!a) return standardizedRect(*b);
  if (!b) return standardizedRect(*a);
  const Rect ra = standardizedRect(*a);
  const Rect rb = standardizedRect(*b);
  if (isEmpty(ra) && isEmpty(rb)) return Rect{};
  if (isEmpty(ra)) return rb;
  if (isEmpty(rb)) return ra;
  const float left = minOf(ra.x, rb.x);
  const float top = minOf(ra.y, rb.y);
  // Works on edges, each passed through the NaN-ignoring helpers. For (NaN, 0, 10, 10) and (2, 2,
  // 4, 4) the right edge NaN + 10 drops out in favour of 6, which gives (2, 0, 4, 10).
  const float right = maxOf(ra.x + ra.width, rb.x + rb.width);
  const float bottom = maxOf(ra.y + ra.height, rb.y + rb.height);
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace commands

// Transforms and clips in the list are not applied; a push_clip adds its own rectangle like a
// drawing command. An absent result can mean text, an empty list, or a list where no command has
// bounds.
std::optional<Rect> displayListBoundsWithoutText(std::span<const CanvasCommand> list) {
  std::optional<Rect> total;
  for (const CanvasCommand& c : list) {
    if (c.kind == CanvasCommandKind::draw_text) return std::nullopt;
    if (const auto bounds = canvasCommandBounds(c)) total = commands::unionOptionalBounds(total, bounds);
  }
  return total;
}

namespace {

bool glyphsEqual(const TextGlyph& a, const TextGlyph& b) {
  return a.font_id == b.font_id && a.text_start == b.text_start && a.text_length == b.text_length &&
         a.glyph_id == b.glyph_id && a.x == b.x && a.y == b.y && a.advance == b.advance;
}

// The measurer is left out, so runs that differ just in it compare equal. Negative widths and line
// heights count as 0, which makes max_width -5 equal to 0.
bool layoutsEqual(const TextRun& a, const TextRun& b) {
  if (a.has_options != b.has_options) return false;
  // Neither run has options, so whatever their options members hold is ignored.
  if (!a.has_options) return true;
  const TextLayoutOptions& x = a.options;
  const TextLayoutOptions& y = b.options;
  return atLeastZero(x.max_width) == atLeastZero(y.max_width) &&
         atLeastZero(x.line_height) == atLeastZero(y.line_height) && x.wrap == y.wrap &&
         x.align == y.align && x.overflow == y.overflow;
}

// The four-iterator std::equal also compares lengths, so a glyph list that is a prefix of the
// other is unequal and nothing is read past its end.
bool textRunsEqual(const TextRun& a, const TextRun& b) {
  return a.font_id == b.font_id && a.size == b.size && a.x == b.x && a.y == b.y &&
         a.color == b.color && a.text == b.text &&
         std::equal(a.glyphs.begin(), a.glyphs.end(), b.glyphs.begin(), b.glyphs.end(), glyphsEqual) &&
         layoutsEqual(a, b);
}

bool elementsEqual(std::span<const PathElement> a, std::span<const PathElement> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool stopsEqual(const GradientStop& a, const GradientStop& b) { return a.offset == b.offset && a.color == b.color; }

}  // namespace

bool paintsEqual(const Paint& a, const Paint& b) {
  if (a.kind != b.kind) return false;
  // A solid paint's gradient is not compared, and below, a gradient paint's color is not.
  if (a.kind == PaintKind::solid) return a.color == b.color;
  const LinearGradient& x = a.gradient;
  const LinearGradient& y = b.gradient;
  return x.start == y.start && x.end == y.end &&
         std::equal(x.stops.begin(), x.stops.end(), y.stops.begin(), y.stops.end(), stopsEqual);
}

bool strokesEqual(const Stroke& a, const Stroke& b) { return a.width == b.width && paintsEqual(a.paint, b.paint); }

bool commandsEqual(const CanvasCommand& a, const CanvasCommand& b) {
  using K = CanvasCommandKind;
  if (a.kind != b.kind) return false;
  // The kinds already match here, so testing one of them is enough.
  if (canvasCommandHasDiffId(a.kind) && a.diff_id != b.diff_id) return false;
  switch (a.kind) {
    case K::pop_clip:
    case K::pop_opacity:
      return true;
    case K::push_opacity:
      return a.opacity == b.opacity;
    case K::transform:
      return std::equal(std::begin(a.transform), std::end(a.transform), std::begin(b.transform));
    case K::push_clip:
      return a.rect == b.rect && a.radii == b.radii;
    case K::fill_rect:
      return a.rect == b.rect && paintsEqual(a.paint, b.paint);
    case K::fill_rounded_rect:
      return a.rect == b.rect && a.radii == b.radii && paintsEqual(a.paint, b.paint);
    case K::stroke_rect:
      return a.rect == b.rect && a.radii == b.radii && strokesEqual(a.stroke, b.stroke);
    case K::draw_line:
      return a.from == b.from && a.to == b.to && strokesEqual(a.stroke, b.stroke);
    case K::fill_path:
      return elementsEqual(a.elements, b.elements) && paintsEqual(a.paint, b.paint);
    case K::stroke_path:
      return a.round_cap == b.round_cap && elementsEqual(a.elements, b.elements) && strokesEqual(a.stroke, b.stroke);
    case K::draw_image:
      // Without a source rectangle on either side, the src members are ignored.
      return a.image == b.image && a.src_present == b.src_present && (!a.src_present || a.src == b.src) &&
             a.dst == b.dst && a.opacity == b.opacity && a.radii == b.radii && a.fit == b.fit &&
             a.sampling == b.sampling;
    case K::draw_text:
      return a.rect == b.rect && textRunsEqual(a.text, b.text);
    case K::shadow:
      return a.rect == b.rect && a.radii == b.radii && a.offset == b.offset && a.blur == b.blur &&
             a.spread == b.spread && a.color == b.color;
    case K::blur:
      return a.rect == b.rect && a.radius == b.radius;
  }
  // The switch has no default, so a compiler can warn about a kind added without a case; until
  // then such commands compare unequal.
  return false;
}

DiffIdScratch& diffIdScratch() { return LazyTls<DiffIdScratch>::get(); }

namespace {

// Masking replaces the modulo because the slot count is a power of two: after slot 4095, 4096 &
// 4095 wraps to 0.
constexpr std::size_t kSlotMask = kDiffIdIndexSlots - 1;

bool isIndexed(const CanvasCommand& c) { return canvasCommandHasDiffId(c.kind) && c.diff_id != 0; }

// The finaliser mixes the high bits into the low twelve that the mask keeps, so ids that differ by
// multiples of 4096 do not all share one home slot.
std::size_t homeSlot(std::uint64_t diff_id) { return splitmix64Finalize(diff_id) & kSlotMask; }

}  // namespace

Status buildDiffIdIndex(std::span<const CanvasCommand> list, DiffIdIndex& index) {
  // Clearing comes before the size check, so a list that is too long leaves an empty index and not
  // the entries of an earlier one.
  std::memset(index.slots, 0, sizeof index.slots);
  // Past 2048 commands the table could fill up and a probe would never end.
  if (list.size() > kDisplayListCommandCapacity) return fail(Error::CanvasCommandLimitReached);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!isIndexed(list[i])) continue;
    std::size_t slot = homeSlot(list[i].diff_id);
    while (index.slots[slot] != 0) {
      // Equal ids share a home slot and nothing is ever removed, so a repeat has to meet its first
      // occurrence before it reaches an empty slot.
      if (list[index.slots[slot] - 1].diff_id == list[i].diff_id) return fail(Error::DuplicateObjectId);
      slot = (slot + 1) & kSlotMask;
    }
    index.slots[slot] = static_cast<std::uint32_t>(i + 1);
  }
  return {};
}

std::optional<std::size_t> findDiffId(std::span<const CanvasCommand> list, const DiffIdIndex& index,
                                      std::uint64_t diff_id) {
  if (diff_id == 0) return std::nullopt;
  // Every probe ends: at most 2048 of the 4096 slots are ever filled.
  for (std::size_t slot = homeSlot(diff_id);; slot = (slot + 1) & kSlotMask) {
    const std::uint32_t entry = index.slots[slot];
    if (entry == 0) return std::nullopt;
    // The size check keeps an entry beyond a shorter list from being read; the probe then goes on
    // to the next slot.
    if (entry <= list.size() && list[entry - 1].diff_id == diff_id) return entry - 1;
  }
}

}  // namespace teskar
