#pragma once

// Stand-in cursors and tracking areas. The cursor record keeps which cursor
// is shown and how often views asked their window to rebuild cursor
// rectangles; a tracking area is the record a view installs to be told of
// mouse movement over it.
#include <cstdint>
#include <string>
#include <string_view>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

// Tracking-area options: mouse entered and exited, mouse moved, active in
// the key window, in the visible rectangle.
inline constexpr std::uint64_t kTrackingMouseEnteredAndExited = 0x01;
inline constexpr std::uint64_t kTrackingMouseMoved = 0x02;
inline constexpr std::uint64_t kTrackingActiveInKeyWindow = 0x20;
inline constexpr std::uint64_t kTrackingInVisibleRect = 0x200;

struct TrackingArea {
  Rect rect;
  std::uint64_t options = 0;
};

class Cursors {
 public:
  // Host face.
  void set(std::string_view cursor) {
    current_ = cursor;
    ++set_count_;
  }
  void invalidateCursorRects() { ++invalidations_; }

  // Observe face.
  const std::string& current() const { return current_; }
  std::uint64_t setCount() const { return set_count_; }
  std::uint64_t invalidations() const { return invalidations_; }

 private:
  std::string current_ = "arrow";
  std::uint64_t set_count_ = 0;
  std::uint64_t invalidations_ = 0;
};

}  // namespace teskar::stand_in
