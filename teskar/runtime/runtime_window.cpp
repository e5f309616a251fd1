/*
 * Copies a window's content source into fixed areas of one buffer and rebuilds it as spans on
 * demand. assign() checks lengths, then copies, and view() combines the stored lengths with the
 * same offsets, so the two must agree on the layout. RuntimeWindow adds a snapshot of its public
 * state and the rule by which its main web view follows the content size.
 */
#include "teskar/runtime/runtime_window.hpp"

#include <cstring>

namespace teskar {
namespace {

// memmove allows the text to lie in this area already, as when a source taken from view() is
// assigned back to the same record. An empty text is skipped because its pointer may be null.
void copyInto(char* area, std::string_view text) {
  if (!text.empty()) std::memmove(area, text.data(), text.size());
}

}  // namespace

Status StoredWindowSource::assign(const WindowSource& source) {
  // Every length is checked before the first write, which is what leaves the record whole on
  // failure.
  if (source.text.size() > kWindowSourceTextBytes) return fail(Error::WindowSourceTooLarge);
  if (source.has_assets) {
    const auto& assets = source.assets;
    if (assets.asset_root.size() > kWindowSourceAssetTextBytes || assets.entry.size() > kWindowSourceAssetTextBytes ||
        assets.origin.size() > kWindowSourceAssetTextBytes) {
      return fail(Error::WindowSourceTooLarge);
    }
  }
  copyInto(buffer, source.text);
  text_length = static_cast<std::uint32_t>(source.text.size());
  has_assets = source.has_assets;
  spa_fallback = source.has_assets && source.assets.single_page_fallback;
  // Lengths from an earlier source with assets would otherwise still count in byteCount(). The old
  // bytes stay in the buffer, but no length reaches them.
  root_length = entry_length = origin_length = 0;
  if (source.has_assets) {
    copyInto(buffer + kRootOffset, source.assets.asset_root);
    copyInto(buffer + kEntryOffset, source.assets.entry);
    copyInto(buffer + kOriginOffset, source.assets.origin);
    root_length = static_cast<std::uint32_t>(source.assets.asset_root.size());
    entry_length = static_cast<std::uint32_t>(source.assets.entry.size());
    origin_length = static_cast<std::uint32_t>(source.assets.origin.size());
  }
  kind = source.kind;
  present = true;
  return {};
}

// Does not look at `present`, and clear() resets nothing else, so a caller has to check that flag
// before relying on the result.
WindowSource StoredWindowSource::view() const {
  WindowSource source;
  source.kind = kind;
  source.text = {buffer, text_length};
  source.has_assets = has_assets;
  if (has_assets) {
    source.assets.asset_root = {buffer + kRootOffset, root_length};
    source.assets.entry = {buffer + kEntryOffset, entry_length};
    source.assets.origin = {buffer + kOriginOffset, origin_length};
    source.assets.single_page_fallback = spa_fallback;
  }
  return source;
}

WindowStateRecord RuntimeWindow::state() const {
  WindowStateRecord record;
  record.id = id;
  record.label = label.view();
  record.title = title.view();
  record.x = x;
  record.y = y;
  record.width = width;
  record.height = height;
  record.scale = scale;
  record.open = open;
  record.focused = focused;
  record.maximized = maximized;
  record.fullscreen = fullscreen;
  return record;
}

void RuntimeWindow::setContentSize(float content_width, float content_height) {
  width = content_width;
  height = content_height;
  // A call with 1000 and 600 gives the frame {0, 0, 1000, 600}. With an explicit frame, the window
  // size changes and the frame stays.
  if (!main_web_view_frame_explicit) main_web_view_frame = {0, 0, content_width, content_height};
}

}  // namespace teskar
