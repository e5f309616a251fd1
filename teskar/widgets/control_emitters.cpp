/*
 * Picks the drawing function for a widget kind through one switch and hands it back as a plain
 * pointer, drawing nothing itself; kinds that share an emitter still reach it with their own kind
 * in the node.
 */
#include "teskar/widgets/control_emitters.hpp"

namespace teskar {

ControlEmitter controlEmitterForKind(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::button:
    case WidgetKind::toggle_button:
    case WidgetKind::selectable_button: return emitButtonWidget;
    case WidgetKind::icon_button: return emitIconButtonWidget;
    case WidgetKind::select: return emitSelectWidget;
    case WidgetKind::text_field:
    case WidgetKind::input_field:
    case WidgetKind::text_area: return emitTextFieldWidget;
    case WidgetKind::search_field:
    case WidgetKind::search_input: return emitSearchFieldWidget;
    case WidgetKind::input_group: return emitInputGroupWidget;
    case WidgetKind::segmented_item: return emitSegmentedControlWidget;
    case WidgetKind::checkbox: return emitCheckboxWidget;
    case WidgetKind::radio: return emitRadioWidget;
    case WidgetKind::toggle: return emitToggleWidget;
    case WidgetKind::slider: return emitSliderWidget;
    case WidgetKind::progress: return emitProgressWidget;
    case WidgetKind::spinner: return emitSpinnerWidget;
    case WidgetKind::tooltip: return emitTooltipWidget;
    case WidgetKind::menu_item: return emitMenuItemWidget;
    case WidgetKind::list_item: return emitListItemWidget;
    // Any kind without a case ends here, so a caller has to test the pointer before calling it,
    // and a new control kind needs a case above.
    default: return nullptr;
  }
}

}  // namespace teskar
