/*
 * Grows the given shape outward by the theme's offset into a single stroke_rect command, snaps it
 * and appends it, passing the builder's status back.
 */
#include "teskar/widgets/focus_ring.hpp"

#include <cmath>

#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {

Status emitWidgetFocusRingForRect(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                  std::uint64_t part, Rect rect, CornerRadii radii) {
  const Rect r = standardizedRect(rect);
  // A negative offset counts as 0, so the ring never shrinks into the shape.
  const float o = std::fmax(theme.focus_ring_offset, 0.0f);
  CanvasCommand ring;
  ring.kind = CanvasCommandKind::stroke_rect;
  ring.diff_id = widgetDiffId(node.widget_id, part);
  ring.rect = {r.x - o, r.y - o, r.width + 2 * o, r.height + 2 * o};
  // Growing each radius by the offset keeps the corners concentric: 10 becomes 12 at offset 2.
  ring.radii = {radii.top_left + o, radii.top_right + o, radii.bottom_right + o, radii.bottom_left + o};
  ring.stroke.paint.color =
      node.focus_ring_color.set ? node.focus_ring_color.value : themeColor(theme, ThemeColor::focus_ring);
  ring.stroke.width = theme.focus_ring_width;
  return append(builder, snapHairlineStrokeRect(ring, theme.snap_frames != 0, theme.snap_scale));
}

}  // namespace teskar
