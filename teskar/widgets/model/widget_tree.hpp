#pragma once

// The canvas widget tree as data: the widget kinds, the widget record, its
// laid-out form and the flat tree in pre-order that every canvas layer reads.
// Trees arrive complete with their frames; widgets are addressed by id.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

enum class WidgetKind : std::uint8_t {
  stack = 0, row, column, grid, table, data_grid, scroll_view, list, button_group, toolbar,
  action_bar, radio_group, tabs_list, toggle_group, accordion, message_bubble, resizable_panel, alert, card, dialog,
  drawer, sheet, panel, popover, menu, popup_menu, text, icon, image, avatar,
  badge, button, toggle_button, icon_button, select, text_field, input_field, search_field, search_input, text_area,
  tooltip, menu_item, list_item, data_row, data_cell, status_bar, segmented_item, checkbox, radio, toggle,
  selectable_button, slider, progress, separator, skeleton, spinner, chart, split_view, split_divider, tree,
  input_group,
};
inline constexpr std::size_t kWidgetKindCount = 61;
static_assert(static_cast<std::size_t>(WidgetKind::input_group) + 1 == kWidgetKindCount);

// 0 medium, 1 small, 2 large, 3 square, 4 title, 5 display.
enum class WidgetSize : std::uint8_t { medium = 0, small = 1, large = 2, square = 3, title = 4, display = 5 };

enum class SemanticRole : std::uint8_t {
  none = 0, group, text, link, image, button, textbox, tooltip, dialog, menu,
  menuitem, list, listitem, row, grid, gridcell, tab, checkbox, radio, switch_,
  slider, progressbar, chart, tree, treeitem, separator,
};
inline constexpr std::size_t kSemanticRoleCount = 26;
static_assert(static_cast<std::size_t>(SemanticRole::separator) + 1 == kSemanticRoleCount);

template <class T>
struct OptionalValue {
  T value{};
  bool set = false;

  bool operator==(const OptionalValue&) const = default;
};

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

// Owned by the chart and rich-text layers; the tree only refers to them.
struct ChartSeries;
struct TextSpan;

// The own action flags of a node, in semantics order.
struct WidgetActionFlags {
  std::uint8_t focus = 0;
  std::uint8_t press = 0;
  std::uint8_t toggle = 0;
  std::uint8_t increment = 0;
  std::uint8_t decrement = 0;
  std::uint8_t set_text = 0;
  std::uint8_t set_selection = 0;
  std::uint8_t select = 0;
  std::uint8_t drag = 0;
  std::uint8_t drop_files = 0;
  std::uint8_t dismiss = 0;
};

// One item of a widget's declared context menu.
struct WidgetMenuItem {
  std::string_view label;
  std::uint8_t enabled = 1;
  std::uint8_t separator = 0;
};

inline constexpr std::size_t kWidgetMenuItemCapacity = 512;

// The widget record, as a producer hands it over. Slices are borrowed from
// the producer (or, in a view's copy, from the view's own arenas).
struct WidgetNode {
  std::string_view accessibility_label{};
  OptionalValue<float> numeric_value{};
  OptionalValue<std::uint32_t> index{};
  OptionalValue<std::uint32_t> count{};
  std::uint8_t role_override = 0;  // 0: follows the kind; else a SemanticRole
  WidgetActionFlags actions{};
  std::uint8_t hidden = 0;
  std::uint8_t focusable = 0;
  std::span<const WidgetNode> children{};
  OptionalValue<ByteRange> composition_range{};
  OptionalValue<ByteRange> selection_range{};
  std::uint64_t widget_id = 0;
  std::uint64_t column_count = 0;
  std::uint64_t virtual_item_count = 0;
  std::uint64_t virtual_first_index = 0;
  std::uint64_t overscan_count = 0;  // items rendered beyond a virtual list's viewport
  float padding[4] = {};  // top, right, bottom, left
  float gap = 0;
  float virtual_item_extent = 0;
  float virtual_content_extent = 0;
  std::uint8_t floating = 0;
  float min_size[2] = {};
  float max_size[2] = {};
  std::uint8_t clips_children = 0;
  std::uint8_t virtualised = 0;
  std::span<const ChartSeries> chart_series{};
  std::span<const std::string_view> chart_category_labels{};
  OptionalValue<float> chart_domain_min{};
  OptionalValue<float> chart_domain_max{};
  std::uint8_t chart_tick_count = 0;
  std::uint8_t chart_base_line = 0;
  std::uint8_t chart_value_axis = 0;
  std::uint8_t chart_hover_detail = 0;
  std::string_view text{};
  std::span<const TextSpan> spans{};
  std::string_view placeholder{};
  std::string_view icon{};
  std::uint64_t image_id = 0;
  std::string_view command{};
  std::span<const WidgetMenuItem> context_menu{};  // at most 512 items
  OptionalValue<Color> fill_color{};
  OptionalValue<Color> text_color{};
  OptionalValue<Color> accent_fill_color{};
  OptionalValue<Color> accent_text_color{};
  OptionalValue<Color> border_color{};
  OptionalValue<Color> focus_ring_color{};
  OptionalValue<float> corner_radius{};
  OptionalValue<float> stroke_width{};
  std::uint8_t hover_fill_suppressed = 0;
  OptionalValue<std::int32_t> z_index{};
  OptionalValue<Rect> image_source{};
  float backdrop_blur_radius = 0;
  float transform[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, tx, ty
  float image_opacity = 1;
  float opacity = 1;
  Rect frame{};  // declared frame; the laid-out frame in the emitters' copy
  float value = 0;
  std::uint8_t image_sampling = 0;  // 0 nearest, 1 linear
  std::uint8_t modal = 0;
  std::uint8_t hovered = 0;
  std::uint8_t pressed = 0;
  std::uint8_t focused = 0;
  std::uint8_t disabled = 0;
  std::uint8_t selected = 0;
  OptionalValue<bool> expanded{};
  std::uint8_t required = 0;
  std::uint8_t read_only = 0;
  std::uint8_t invalid = 0;
  std::uint8_t image_fit = 0;  // 0 stretch, 1 contain, 2 cover
  std::uint8_t variant = 0;
  WidgetSize size = WidgetSize::medium;
  std::uint8_t text_overflow = 0;
  std::uint8_t scroll_bar_hidden = 0;
  std::uint8_t text_alignment = 0;  // 0 start, 1 center, 2 end
  std::uint8_t icon_trailing = 0;
  std::uint8_t pointer_target = 0;  // takes hover and press without a target kind
  std::uint8_t window_drag = 0;     // a region that drags the window
  std::uint8_t draggable = 0;       // reports drags of its own
  std::uint8_t non_elastic = 0;     // a scroll container that never overscrolls
  std::uint8_t elastic_override = 0;  // 0 theme default, 1 off, 2 on
  OptionalValue<float> chart_line_width{};
  OptionalValue<std::uint8_t> backdrop_blur_preset{};
  std::uint8_t group_position = 0;  // 0 alone, 1 first, 2 middle, 3 last
  WidgetKind kind = WidgetKind::stack;
};

struct WidgetLayoutNode {
  WidgetNode node;
  std::uint64_t depth = 0;  // roots 0
  OptionalValue<std::uint64_t> parent_index;
  Rect frame;  // laid out, view points, top-left origin
};

// Nodes in pre-order: each node is followed by its descendants.
using WidgetLayoutTree = std::span<const WidgetLayoutNode>;

// The parent of node `index`. Parent links are only promised by whoever
// built the tree, so every walk over them goes through here: a link that
// does not point backwards, or a node past the end, reads as no parent. A
// walk up the tree therefore always moves to a smaller index and ends.
constexpr std::optional<std::size_t> widgetParentIndex(const WidgetLayoutNode* nodes, std::size_t count,
                                                       std::size_t index) {
  if (nodes == nullptr || index >= count) return std::nullopt;
  const OptionalValue<std::uint64_t>& parent = nodes[index].parent_index;
  if (!parent.set || parent.value >= index) return std::nullopt;
  return static_cast<std::size_t>(parent.value);
}

constexpr std::optional<std::size_t> widgetParentIndex(WidgetLayoutTree tree, std::size_t index) {
  return widgetParentIndex(tree.data(), tree.size(), index);
}

inline constexpr std::size_t kWidgetNodeCapacity = 1024;
inline constexpr std::size_t kWidgetDepthLimit = 32;

static_assert(std::is_trivially_copyable_v<WidgetNode>);
static_assert(std::is_trivially_copyable_v<WidgetLayoutNode>);

}  // namespace teskar
