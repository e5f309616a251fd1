#pragma once

// The built-in line icons as constant path data, their lookup by name and
// their drawing, scaled and centred into a rectangle, as canvas paths.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {

// 0 none, 1 the caller's colour, 2 the path's own colour.
enum class IconPaintMode : std::uint8_t { none = 0, caller = 1, own = 2 };

// One sub-path of an icon: a range of the icon's elements and how it paints.
struct IconPath {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  Color fill_color{};
  IconPaintMode fill_mode = IconPaintMode::none;
  Color stroke_color{};
  IconPaintMode stroke_mode = IconPaintMode::none;
  float stroke_width = 0;  // view-box units
  std::uint8_t round = 0;  // round caps and joins
};

struct VectorIcon {
  std::span<const PathElement> elements;
  std::span<const IconPath> paths;
  Point view_box_origin;
  Point view_box_size;
};

struct VectorIconEntry {
  std::string_view name;
  const VectorIcon* icon = nullptr;
};

inline constexpr std::size_t kVectorIconCount = 50;

// The 50 built-in icons in table order.
std::span<const VectorIconEntry> vectorIconEntries();
// A slashed circle, drawn for names that find no icon.
const VectorIcon& missingVectorIcon();

// The icon of `name`, compared byte for byte; none when absent.
const VectorIcon* findVectorIcon(std::string_view name);

// The icon a widget shows for `name`: application icons ("app:" and at
// least one more byte) are not held here and, like unknown names, give the
// missing-icon glyph.
const VectorIcon& vectorIconForName(std::string_view name);

// Appends the icon scaled to fit `rect` and centred in it: a transform, one
// fill and/or stroke per sub-path (diff parts first_part + 2k and + 2k + 1),
// and the inverse transform. An empty or vanishing rectangle draws nothing.
Status emitVectorIcon(Builder& builder, std::uint64_t widget_id, std::uint64_t first_part, Rect rect, Color color,
                      const VectorIcon& icon);

}  // namespace teskar
