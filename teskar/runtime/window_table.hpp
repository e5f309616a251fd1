#pragma once

// The window table: 16 window records kept dense in creation order, their
// id counters, window creation through the platform, closing and removal.
// Windows are found by id, scanning in table order; the first match counts.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/platform/platform.hpp"

namespace teskar {

struct Runtime;
struct RuntimeWindow;

// A window request.
struct WindowOptions {
  std::uint64_t id = 0;  // 0 takes the next free id
  std::string_view label;
  std::string_view title;
  std::optional<WindowSource> source;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  // 0 or less leaves the platform's minimum alone.
  float min_content_width = 0;
  float min_content_height = 0;
  // Passed to the platform unchanged.
  bool resizable = false;
  bool restore_frame = false;
  bool reserved_flag = false;
  std::uint8_t title_bar_style = 0;
  std::uint8_t show_policy = 0;
};

// Looks a window up by id.
RuntimeWindow* findWindowById(Runtime& runtime, std::uint64_t window_id);
const RuntimeWindow* findWindowById(const Runtime& runtime, std::uint64_t window_id);
// An open window, or none.
RuntimeWindow* findOpenWindow(Runtime& runtime, std::uint64_t window_id);

// Appends an open window record with the default frame (0, 0, 720, 480) and
// a main web view filling it; the first record of the table is focused. No
// duplicate checks. WindowLimitReached with 16 records, InvalidWindowOptions
// for an empty label, NoSpaceLeft for a label over 64 or a title over 128
// bytes, WindowSourceTooLarge for a source that does not fit. The table is
// unchanged on failure.
Result<std::uint32_t> reserveWindow(Runtime& runtime, std::uint64_t id, std::string_view label,
                                    std::string_view title, const WindowSource* source, bool follows_app_source);

// Validates the request, reserves the record, creates the platform window
// and loads its web content. The source is the request's, else the
// runtime's default source; without either MissingWindowSource unless
// `source_optional`. A closed window with the same label or id is replaced.
// A failure leaves no record behind.
Result<WindowStateRecord> createWindowWithSourceMode(Runtime& runtime, const WindowOptions& options,
                                                     bool follows_app_source, bool source_optional);

// Drops the record at `index` and the window's shell record; later records
// move down. An index past the count does nothing.
void removeWindowAt(Runtime& runtime, std::uint32_t index);

// The rectangle the window's declared shell is laid out in: the window's
// size less the insets of the last surface record when that record names
// this window; all 0 for an unknown window.
Rect shellBoundsForWindow(const Runtime& runtime, std::uint64_t window_id);

// Closes the window on the platform and drops its views, web views and
// shell; the record stays, closed and not focused. An unknown or closed
// window (`WindowNotFound`, no platform call), a
// platform without the call (`UnsupportedService`) or one that refuses it
// (its error) changes nothing.
Status closeWindow(Runtime& runtime, std::uint64_t window_id);

// Raises the next-window-id counter past `id`; the counter stops at the
// largest id instead of wrapping.
void raiseNextWindowId(Runtime& runtime, std::uint64_t id);

}  // namespace teskar
