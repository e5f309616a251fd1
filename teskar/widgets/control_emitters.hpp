#pragma once

// Drawing of the controls into canvas commands: buttons, fields, selects and
// input groups, toggles, checkboxes, radios and segments, sliders, progress
// bars and spinners, list items, menu items and tooltips. Each emitter is
// handed the render copy of one node (laid-out frame, hover, press and focus
// from the view's render state) and appends its commands in a fixed order,
// every one with diff id widget id × 16 + part, the part fixed per command
// and always within 0 … 15. A full builder stops the emitter at once with
// DisplayListFull; the commands appended before stay.
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// button, toggle_button, selectable_button.
Status emitButtonWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitIconButtonWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
// The border of a button or icon button; a middle or last member of a
// joined group strokes inside a clip that drops its left border line.
Status emitButtonBorder(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                        const CornerRadii& radii);
// The label right of a toggle, checkbox or radio, starting at `label_x`.
Status emitControlLabelWithColor(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                 std::uint64_t part, Color color, float label_x);
// The four corners of a button by its group position.
CornerRadii buttonCornerRadii(const WidgetNode& node, const WidgetRenderTheme& theme);

// text_field, input_field, text_area.
Status emitTextFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
// search_field, search_input.
Status emitSearchFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
// The same in the reduced text form `form` (text_draw_form.hpp), `area`
// being where the input can be seen.
struct TextDrawArea;
struct WidgetTextDrawForm;
Status emitReducedTextFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                  const TextDrawArea& area, const WidgetTextDrawForm& form);
Status emitReducedSearchFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                    const TextDrawArea& area, const WidgetTextDrawForm& form);
Status emitInputGroupWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitSelectWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

Status emitToggleWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitCheckboxWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitRadioWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
// One segmented_item.
Status emitSegmentedControlWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

Status emitSliderWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitProgressWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitSpinnerWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

Status emitListItemWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitMenuItemWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitTooltipWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

// The emitter of a control kind, or nothing for kinds drawn elsewhere.
using ControlEmitter = Status (*)(Builder&, const WidgetNode&, const WidgetRenderTheme&);
ControlEmitter controlEmitterForKind(WidgetKind kind);

}  // namespace teskar
