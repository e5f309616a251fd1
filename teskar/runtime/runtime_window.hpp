#pragma once

// The runtime's record of one native window (the window table holds 16).
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "teskar/base/fixed_string.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/app_config.hpp"

namespace teskar {

inline constexpr std::size_t kWindowCapacity = 16;
inline constexpr std::size_t kWindowSourceBufferBytes = kWindowSourceTextBytes + 3 * kWindowSourceAssetTextBytes;

// A window content source held inside its owner: lengths into one buffer laid
// out as text, then asset root, entry and origin at fixed offsets. Holding
// lengths instead of spans keeps the owner movable between table slots.
struct StoredWindowSource {
  static constexpr std::size_t kRootOffset = kWindowSourceTextBytes;
  static constexpr std::size_t kEntryOffset = kRootOffset + kWindowSourceAssetTextBytes;
  static constexpr std::size_t kOriginOffset = kEntryOffset + kWindowSourceAssetTextBytes;

  bool present = false;
  WindowSourceKind kind = WindowSourceKind::html;
  bool has_assets = false;
  bool spa_fallback = false;
  std::uint32_t text_length = 0;
  std::uint32_t root_length = 0;
  std::uint32_t entry_length = 0;
  std::uint32_t origin_length = 0;
  char buffer[kWindowSourceBufferBytes];

  void clear() { present = false; }

  // Copies the source's texts into the buffer (`WindowSourceTooLarge` when a
  // text does not fit); leaves the record unchanged on failure.
  Status assign(const WindowSource& source);

  // The source with every span pointing into this record; valid until the
  // record changes or moves.
  WindowSource view() const;

  // Total bytes of the stored texts.
  std::uint64_t byteCount() const { return std::uint64_t{text_length} + root_length + entry_length + origin_length; }
};

struct RuntimeWindow {
  // The public state (the shape of WindowStateRecord). Width and height are
  // the content's size, without the title bar.
  std::uint64_t id = 1;
  FixedString<kWindowLabelBytes> label;
  FixedString<kWindowTitleBytes> title;
  float x = 0;
  float y = 0;
  float width = 720;
  float height = 480;
  float scale = 1;
  bool open = true;
  bool focused = false;
  bool maximized = false;
  bool fullscreen = false;

  // Id the main web view carries in view listings (from the object counter).
  std::uint64_t object_id = 0;

  // The main web view.
  bool has_main_web_view_parent = false;
  FixedString<kWindowLabelBytes> main_web_view_parent;
  double main_web_view_zoom = 1.0;
  Rect main_web_view_frame{0, 0, 720, 480};
  std::int32_t main_web_view_layer = 0;
  bool follows_app_source = false;
  bool main_web_view_frame_explicit = false;
  bool main_web_view_focused = false;

  StoredWindowSource source;

  // The public state with spans into this record.
  WindowStateRecord state() const;

  // Takes a content size; the main web view fills it unless its frame was
  // set.
  void setContentSize(float content_width, float content_height);
};

static_assert(std::is_trivially_copyable_v<StoredWindowSource>);
static_assert(std::is_trivially_copyable_v<RuntimeWindow>);
static_assert(sizeof(StoredWindowSource) == kWindowSourceBufferBytes + 20);
static_assert(sizeof(RuntimeWindow) == 78192);

}  // namespace teskar
