#pragma once

// The answer of every operation that changes a control's state: the rectangle
// to repaint, whether anything changed, and an error met after the change was
// written. The empty record (all 0) means that nothing changed.
#include <cstdint>
#include <type_traits>

#include "teskar/base/error.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

struct CanvasWidgetControlChange {
  Rect dirty;
  std::uint8_t changed = 0;
  std::uint8_t has_error = 0;
  Error error{};

  bool operator==(const CanvasWidgetControlChange&) const = default;
};

static_assert(std::is_trivially_copyable_v<CanvasWidgetControlChange>);

}  // namespace teskar
