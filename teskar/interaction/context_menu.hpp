#pragma once

// Native context menus of canvas views: presenting a menu through the
// platform and remembering it, carrying out the item the user picked, and
// applying a keyboard edit that a menu item stands for.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

struct Runtime;

enum class CanvasContextMenuKind : std::uint8_t {
  declared = 0,  // the items a widget declares
  edit = 1,      // Cut, Copy, Paste, Select All of a text input
  copy = 2,      // Copy of selected static text
};

// Item ids of the edit and Copy menus.
inline constexpr std::uint32_t kEditMenuCutId = 1;
inline constexpr std::uint32_t kEditMenuCopyId = 2;
inline constexpr std::uint32_t kEditMenuPasteId = 3;
inline constexpr std::uint32_t kEditMenuSelectAllId = 4;

struct CanvasContextMenuRequest {
  std::uint64_t window_id = 0;
  std::uint64_t widget_id = 0;  // the token the platform answers with
  CanvasContextMenuKind kind = CanvasContextMenuKind::declared;
};

// Presents `items` (the first 32) at `point` for the view at `view_index`.
// Answers whether the platform showed the menu; only then is the request
// remembered. Never fails: a platform error other than UnsupportedService is
// written to standard error as a warning.
bool showMenu(Runtime& runtime, std::uint32_t view_index, const CanvasContextMenuRequest& request, Point point,
              std::span<const ContextMenuItem> items);

// Applies a keyboard edit record to its focused text input and, once
// applied, hands the record to the application as canvas_widget_keyboard.
// An edit that fails is never announced.
Status applyEditKeyboardEvent(Runtime& runtime, const AppHandle& app, CanvasWidgetKeyboardInput& record);

}  // namespace teskar
