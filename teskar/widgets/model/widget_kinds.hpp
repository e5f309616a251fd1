#pragma once

// Names of the widget kinds and the kind sets that several widget layers
// share. A set is a 64-bit mask with bit k for kind k; the three values past
// the last kind are never members, so a spare kind belongs to no set and
// reads no table out of bounds.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

inline constexpr std::string_view kWidgetKindNames[kWidgetKindCount] = {
    "stack",          "row",           "column",        "grid",          "table",
    "data_grid",      "scroll_view",   "list",          "button_group",  "toolbar",
    "action_bar",     "radio_group",   "tabs_list",     "toggle_group",  "accordion",
    "message_bubble", "resizable_panel", "alert",       "card",          "dialog",
    "drawer",         "sheet",         "panel",         "popover",       "menu",
    "popup_menu",     "text",          "icon",          "image",         "avatar",
    "badge",          "button",        "toggle_button", "icon_button",   "select",
    "text_field",     "input_field",   "search_field",  "search_input",  "text_area",
    "tooltip",        "menu_item",     "list_item",     "data_row",      "data_cell",
    "status_bar",     "segmented_item", "checkbox",     "radio",         "toggle",
    "selectable_button", "slider",     "progress",      "separator",     "skeleton",
    "spinner",        "chart",         "split_view",    "split_divider", "tree",
    "input_group",
};

constexpr bool isValidWidgetKind(WidgetKind kind) { return static_cast<std::size_t>(kind) < kWidgetKindCount; }

// The kind's name; empty for a value past the last kind.
constexpr std::string_view widgetKindName(WidgetKind kind) {
  return isValidWidgetKind(kind) ? kWidgetKindNames[static_cast<std::size_t>(kind)] : std::string_view{};
}

constexpr std::optional<WidgetKind> widgetKindFromName(std::string_view name) {
  for (std::size_t k = 0; k < kWidgetKindCount; ++k) {
    if (kWidgetKindNames[k] == name) return static_cast<WidgetKind>(k);
  }
  return std::nullopt;
}

using WidgetKindSet = std::uint64_t;

constexpr WidgetKindSet widgetKindBit(WidgetKind kind) {
  return isValidWidgetKind(kind) ? WidgetKindSet{1} << static_cast<unsigned>(kind) : 0;
}

// Every kind from `first` to `last`, both included.
constexpr WidgetKindSet widgetKindRange(WidgetKind first, WidgetKind last) {
  WidgetKindSet set = 0;
  for (unsigned k = static_cast<unsigned>(first); k <= static_cast<unsigned>(last); ++k) {
    set |= widgetKindBit(static_cast<WidgetKind>(k));
  }
  return set;
}

constexpr bool widgetKindIn(WidgetKindSet set, WidgetKind kind) { return (set & widgetKindBit(kind)) != 0; }

namespace widget_kind_sets {
using enum WidgetKind;

// Nodes a hit test can land on.
inline constexpr WidgetKindSet kInteractionTarget =
    widgetKindBit(scroll_view) | widgetKindRange(accordion, text) | widgetKindRange(button, text_area) |
    widgetKindBit(menu_item) | widgetKindBit(list_item) | widgetKindRange(data_cell, progress) |
    widgetKindBit(split_divider);

// Nodes that take the hover when the pointer is over them or a descendant.
inline constexpr WidgetKindSet kHoverable =
    widgetKindBit(scroll_view) | widgetKindBit(accordion) | widgetKindBit(resizable_panel) |
    widgetKindRange(dialog, sheet) | widgetKindRange(popover, popup_menu) | widgetKindRange(button, text_area) |
    widgetKindBit(menu_item) | widgetKindBit(list_item) | widgetKindBit(data_cell) |
    widgetKindRange(segmented_item, slider) | widgetKindBit(split_divider);

// Nodes that take keyboard focus without a flag of their own.
inline constexpr WidgetKindSet kFocusByDefault =
    widgetKindBit(scroll_view) | widgetKindBit(accordion) | widgetKindRange(button, text_area) |
    widgetKindBit(menu_item) | widgetKindBit(list_item) | widgetKindBit(data_cell) |
    widgetKindRange(segmented_item, slider) | widgetKindBit(split_divider);

// Controls that draw a focus ring when focus is visible on them.
inline constexpr WidgetKindSet kFocusRing =
    widgetKindRange(button, text_area) | widgetKindBit(menu_item) | widgetKindBit(list_item) |
    widgetKindBit(data_cell) | widgetKindRange(segmented_item, slider) | widgetKindBit(input_group);

// Nodes a pressed widget id resolves to, as the render state draws the press:
// the same kinds that take the hover.
inline constexpr WidgetKindSet kPressable = kHoverable;

// Nodes whose command name a click or an activation key raises.
inline constexpr WidgetKindSet kCommandable =
    widgetKindBit(accordion) | widgetKindRange(button, select) | widgetKindBit(search_input) |
    widgetKindBit(menu_item) | widgetKindBit(list_item) | widgetKindBit(data_cell) |
    widgetKindRange(segmented_item, selectable_button);

// Surfaces that open over other content and can be dismissed.
inline constexpr WidgetKindSet kSurface =
    widgetKindRange(dialog, sheet) | widgetKindRange(popover, popup_menu) | widgetKindBit(tooltip);

inline constexpr WidgetKindSet kEditableText = widgetKindRange(text_field, text_area);

inline constexpr WidgetKindSet kBooleanToggle = widgetKindBit(accordion) | widgetKindBit(toggle_button) |
                                                widgetKindBit(checkbox) | widgetKindBit(toggle) |
                                                widgetKindBit(selectable_button);
}  // namespace widget_kind_sets

constexpr bool isInteractionTargetKind(WidgetKind kind) {
  return widgetKindIn(widget_kind_sets::kInteractionTarget, kind);
}
constexpr bool isHoverableKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kHoverable, kind); }
constexpr bool isFocusByDefaultKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kFocusByDefault, kind); }
constexpr bool isFocusRingKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kFocusRing, kind); }
constexpr bool isPressableKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kPressable, kind); }
constexpr bool isCommandableKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kCommandable, kind); }
constexpr bool isSurfaceKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kSurface, kind); }
constexpr bool isEditableTextKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kEditableText, kind); }
constexpr bool isBooleanToggleKind(WidgetKind kind) { return widgetKindIn(widget_kind_sets::kBooleanToggle, kind); }

}  // namespace teskar
