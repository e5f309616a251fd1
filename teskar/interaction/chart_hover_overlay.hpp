#pragma once

// The hover detail of an interactive chart, drawn above the rest of the
// view while the pointer rests on it: a line at the hovered point, a dot on
// every line series there, and a box with the point's label and one row per
// series (swatch, name, value).
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/widgets/model/widget_render_state.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// The three id families of the detail's commands.
enum class ChartHoverIdFamily : std::uint8_t { detail = 0, dot = 1, row = 2 };

// Wyhash of (widget id, a, b) as little-endian words under the family's
// seed; 0 and 1 become 1.
std::uint64_t chartHoverDiffId(ChartHoverIdFamily family, std::uint64_t widget_id, std::uint64_t a, std::uint64_t b);

// Decimals of the detail's values for a chart whose values span min..max:
// from a hundredth of the span, 0 from 1 up, 1 from 0.1, 2 from 0.01, else 3;
// 2 when that is not a positive finite number.
std::uint8_t chartHoverValueDecimals(float min, float max);

// Appends the detail of the hovered chart, when the render state's hovered
// widget is a visible interactive chart under a present pointer with a point
// under it; nothing otherwise. DisplayListFull and ChartLabelBytesFull.
Status emitChartHoverDetail(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                            const CanvasWidgetRenderState& state);

}  // namespace teskar
