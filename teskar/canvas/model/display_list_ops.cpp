#include "teskar/canvas/model/display_list_ops.hpp"

#include <algorithm>

namespace teskar {

namespace {

Rect spanOf(Point a, Point b) {
  const float left = std::min(a.x, b.x);
  const float top = std::min(a.y, b.y);
  return {left, top, std::max(a.x, b.x) - left, std::max(a.y, b.y) - top};
}

bool isIndexed(const CanvasCommand& command) {
  switch (command.kind) {
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::push_opacity:
    case CanvasCommandKind::pop_opacity:
    case CanvasCommandKind::transform:
      return false;
    default:
      return command.diff_id != 0;
  }
}

}  // namespace

Rect canvasCommandBounds(const CanvasCommand& command) {
  switch (command.kind) {
    case CanvasCommandKind::push_clip:
    case CanvasCommandKind::fill_rect:
    case CanvasCommandKind::stroke_rect:
    case CanvasCommandKind::fill_rounded_rect:
    case CanvasCommandKind::draw_image:
    case CanvasCommandKind::shadow:
    case CanvasCommandKind::blur:
      return command.rect;
    case CanvasCommandKind::draw_line:
      return spanOf(command.line_start, command.line_end);
    case CanvasCommandKind::draw_text:
      return {command.text.origin_x, command.text.origin_y, 0, 0};
    default:
      return {};
  }
}

std::optional<Rect> unionOptionalBounds(std::optional<Rect> a, std::optional<Rect> b) {
  if (!a) return b;
  if (!b) return a;
  const float left = std::min(a->x, b->x);
  const float top = std::min(a->y, b->y);
  const float right = std::max(a->x + a->width, b->x + b->width);
  const float bottom = std::max(a->y + a->height, b->y + b->height);
  return Rect{left, top, right - left, bottom - top};
}

Status buildDiffIdIndex(std::span<const CanvasCommand> commands, DiffIdIndex& index) {
  index.clear();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!isIndexed(commands[i])) continue;
    TRY(index.push({commands[i].diff_id, static_cast<std::uint32_t>(i)}, Error::CanvasCommandLimitReached));
  }
  std::sort(index.begin(), index.end(),
            [](const DiffIdEntry& a, const DiffIdEntry& b) { return a.diff_id < b.diff_id; });
  for (std::size_t i = 1; i < index.size(); ++i) {
    if (index[i].diff_id == index[i - 1].diff_id) return fail(Error::DuplicateObjectId);
  }
  return {};
}

namespace {

struct ArenaTotals {
  std::size_t stops = 0;
  std::size_t elements = 0;
  std::size_t text_bytes = 0;
  std::size_t glyphs = 0;
};

Status addStops(ArenaTotals& totals, const Paint& paint) {
  if (paint.kind != PaintKind::linear_gradient) return {};
  totals.stops += paint.stops.size();
  if (totals.stops > kDisplayListGradientStopCapacity) return fail(Error::CanvasGradientStopLimitReached);
  return {};
}

Status addArenaUse(ArenaTotals& totals, const CanvasCommand& command) {
  switch (command.kind) {
    case CanvasCommandKind::fill_rect:
    case CanvasCommandKind::stroke_rect:
    case CanvasCommandKind::fill_rounded_rect:
    case CanvasCommandKind::draw_line:
      return addStops(totals, command.paint);
    case CanvasCommandKind::fill_path:
    case CanvasCommandKind::stroke_path:
      totals.elements += command.path.size();
      if (totals.elements > kDisplayListPathElementCapacity) return fail(Error::CanvasPathElementLimitReached);
      return addStops(totals, command.paint);
    case CanvasCommandKind::draw_text:
      totals.text_bytes += command.text.text.size();
      if (totals.text_bytes > kDisplayListTextBytes) return fail(Error::CanvasTextTooLarge);
      totals.glyphs += command.text.glyphs.size();
      if (totals.glyphs > kDisplayListGlyphCapacity) return fail(Error::CanvasGlyphLimitReached);
      return {};
    default:
      return {};
  }
}

}  // namespace

// The retained list and its arenas join the view with the frame pipeline;
// until then a copy runs the budget pass over the limits it will have to hold.
Status copyCanvasDisplayList(RetainedDisplayList&, std::span<const CanvasCommand> commands) {
  if (commands.size() > kDisplayListCommandCapacity) return fail(Error::CanvasCommandLimitReached);
  ArenaTotals totals;
  for (const CanvasCommand& command : commands) TRY(addArenaUse(totals, command));
  return {};
}

}  // namespace teskar
