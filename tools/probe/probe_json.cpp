/*
 * Turns one line of JSON into a PlatformEvent and holds the small JSON helpers the probe shares. A
 * table gives each event kind its list of fields; readPlatformEvent finds the kind by name, resets
 * the event and lets readField parse each field that is present and copy it to its byte offset in
 * the payload. Text and path lists are stored in the EventArena and the event merely points at
 * them, so the arena must outlive the event.
 */
#include "tools/probe/probe_json.hpp"

#include <cstdio>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>

#include "teskar/base/byte_writer.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar::probe {
namespace {

// Picks both the parser for the JSON value and the C++ type that is written, so it has to agree
// with the type of the payload member.
enum class FieldType : std::uint8_t { u64, u32, i32, u8, f32, boolean, text, paths, modifiers, spectrum, input_kind };

// One JSON key and the place of its value, counted in bytes from the start of the payload struct.
struct Field {
  std::string_view key;
  FieldType type;
  std::size_t offset;
};

// The span refers to one of the constant arrays below, or is empty for a kind that carries no
// data.
struct KindReader {
  PlatformEventKind kind;
  std::span<const Field> fields;
};

// Takes the offset from the member but does not compare the member's type with the field type.
// Naming u64 for a 32-bit member would compile and then overwrite the bytes after it.
#define F(Type, key, type, member) Field{key, FieldType::type, offsetof(Type, member)}

constexpr Field kAppearance[] = {
    F(AppearanceChanged, "dark", boolean, dark),
    F(AppearanceChanged, "reduceMotion", boolean, reduce_motion),
    F(AppearanceChanged, "increaseContrast", boolean, increase_contrast),
};
constexpr Field kSurface[] = {
    F(PlatformSurface, "surfaceId", u64, surface_id),
    F(PlatformSurface, "width", f32, width),
    F(PlatformSurface, "height", f32, height),
    F(PlatformSurface, "scale", f32, scale),
    F(PlatformSurface, "safeAreaTop", f32, safe_area_top),
    F(PlatformSurface, "safeAreaRight", f32, safe_area_right),
    F(PlatformSurface, "safeAreaBottom", f32, safe_area_bottom),
    F(PlatformSurface, "safeAreaLeft", f32, safe_area_left),
    F(PlatformSurface, "keyboardTop", f32, keyboard_top),
    F(PlatformSurface, "keyboardRight", f32, keyboard_right),
    F(PlatformSurface, "keyboardBottom", f32, keyboard_bottom),
    F(PlatformSurface, "keyboardLeft", f32, keyboard_left),
};
constexpr Field kWindowState[] = {
    F(WindowStateRecord, "id", u64, id),
    F(WindowStateRecord, "label", text, label),
    F(WindowStateRecord, "title", text, title),
    F(WindowStateRecord, "x", f32, x),
    F(WindowStateRecord, "y", f32, y),
    F(WindowStateRecord, "width", f32, width),
    F(WindowStateRecord, "height", f32, height),
    F(WindowStateRecord, "scale", f32, scale),
    F(WindowStateRecord, "open", boolean, open),
    F(WindowStateRecord, "focused", boolean, focused),
    F(WindowStateRecord, "maximized", boolean, maximized),
    F(WindowStateRecord, "fullscreen", boolean, fullscreen),
};
constexpr Field kWindowFocused[] = {F(WindowFocused, "windowId", u64, window_id)};
constexpr Field kBridge[] = {
    F(BridgeMessage, "message", text, message),
    F(BridgeMessage, "origin", text, origin),
    F(BridgeMessage, "windowId", u64, window_id),
    F(BridgeMessage, "label", text, label),
};
constexpr Field kTray[] = {F(TrayAction, "itemId", u32, item_id)};
constexpr Field kShortcut[] = {
    F(ShortcutEvent, "id", text, id),
    F(ShortcutEvent, "key", text, key),
    F(ShortcutEvent, "windowId", u64, window_id),
    F(ShortcutEvent, "modifiers", modifiers, modifiers),
};
constexpr Field kNative[] = {
    F(NativeCommand, "command", text, command),
    F(NativeCommand, "windowId", u64, window_id),
    F(NativeCommand, "viewLabel", text, view_label),
};
constexpr Field kMenu[] = {
    F(MenuCommand, "command", text, command),
    F(MenuCommand, "windowId", u64, window_id),
};
constexpr Field kTimer[] = {
    F(TimerEvent, "timerId", u64, timer_id),
    F(TimerEvent, "timestampNs", u64, timestamp_ns),
};
// hasPosition is a field of its own: giving x and y does not set it.
constexpr Field kDrop[] = {
    F(FilesDropped, "windowId", u64, window_id),
    F(FilesDropped, "viewLabel", text, view_label),
    F(FilesDropped, "paths", paths, paths),
    F(FilesDropped, "x", f32, x),
    F(FilesDropped, "y", f32, y),
    F(FilesDropped, "hasPosition", boolean, has_position),
};
// The u8 fields are read as plain numbers from 0 to 255, not as names, and land inside the nested
// status struct.
constexpr Field kGpuFrame[] = {
    F(GpuSurfaceFrame, "windowId", u64, window_id),
    F(GpuSurfaceFrame, "viewLabel", text, view_label),
    F(GpuSurfaceFrame, "frameIndex", u64, frame_index),
    F(GpuSurfaceFrame, "timestampNs", u64, timestamp_ns),
    F(GpuSurfaceFrame, "frameIntervalNs", u64, frame_interval_ns),
    F(GpuSurfaceFrame, "hostDecodeNs", u64, host_decode_ns),
    F(GpuSurfaceFrame, "hostDrawNs", u64, host_draw_ns),
    F(GpuSurfaceFrame, "inputLatencyBudgetNs", u64, input_latency_budget_ns),
    F(GpuSurfaceFrame, "firstFrameLatencyBudgetNs", u64, first_frame_latency_budget_ns),
    F(GpuSurfaceFrame, "width", f32, width),
    F(GpuSurfaceFrame, "height", f32, height),
    F(GpuSurfaceFrame, "scale", f32, scale),
    F(GpuSurfaceFrame, "sampleColor", u32, sample_color),
    F(GpuSurfaceFrame, "nonblank", u8, status.nonblank),
    F(GpuSurfaceFrame, "occluded", u8, status.occluded),
    F(GpuSurfaceFrame, "backend", u8, status.backend),
    F(GpuSurfaceFrame, "pixelFormat", u8, status.pixel_format),
    F(GpuSurfaceFrame, "presentMode", u8, status.present_mode),
    F(GpuSurfaceFrame, "alphaMode", u8, status.alpha_mode),
    F(GpuSurfaceFrame, "colorSpace", u8, status.color_space),
    F(GpuSurfaceFrame, "vsync", u8, status.vsync),
    F(GpuSurfaceFrame, "status", u8, status.status),
};
constexpr Field kGpuResized[] = {
    F(GpuSurfaceResized, "windowId", u64, window_id),
    F(GpuSurfaceResized, "viewLabel", text, view_label),
    F(GpuSurfaceResized, "x", f32, x),
    F(GpuSurfaceResized, "y", f32, y),
    F(GpuSurfaceResized, "width", f32, width),
    F(GpuSurfaceResized, "height", f32, height),
    F(GpuSurfaceResized, "scale", f32, scale),
};
// A compositionCursor in the line does not switch on hasCompositionCursor; the input must give
// both. The button is the one signed integer among these tables.
constexpr Field kGpuInput[] = {
    F(GpuSurfaceInput, "windowId", u64, window_id),
    F(GpuSurfaceInput, "viewLabel", text, view_label),
    F(GpuSurfaceInput, "timestampNs", u64, timestamp_ns),
    F(GpuSurfaceInput, "text", text, text),
    F(GpuSurfaceInput, "key", text, key),
    F(GpuSurfaceInput, "compositionCursor", u64, composition_cursor),
    F(GpuSurfaceInput, "hasCompositionCursor", boolean, has_composition_cursor),
    F(GpuSurfaceInput, "x", f32, x),
    F(GpuSurfaceInput, "y", f32, y),
    F(GpuSurfaceInput, "button", i32, button),
    F(GpuSurfaceInput, "deltaX", f32, delta_x),
    F(GpuSurfaceInput, "deltaY", f32, delta_y),
    F(GpuSurfaceInput, "inputKind", input_kind, kind),
    F(GpuSurfaceInput, "modifiers", modifiers, modifiers),
};
constexpr Field kScrollDriver[] = {
    F(GpuSurfaceScrollDriverMoved, "windowId", u64, window_id),
    F(GpuSurfaceScrollDriverMoved, "viewLabel", text, view_label),
    F(GpuSurfaceScrollDriverMoved, "widgetId", u64, widget_id),
    F(GpuSurfaceScrollDriverMoved, "timestampNs", u64, timestamp_ns),
    F(GpuSurfaceScrollDriverMoved, "offsetY", f32, offset_y),
};
constexpr Field kContextMenu[] = {
    F(ContextMenuAction, "windowId", u64, window_id),
    F(ContextMenuAction, "viewLabel", text, view_label),
    F(ContextMenuAction, "token", u64, token),
    F(ContextMenuAction, "itemId", u32, item_id),
};
// The selection bounds and hasSelection are likewise independent, so a range without the flag
// leaves the flag as the fresh event had it.
constexpr Field kAccessibility[] = {
    F(WidgetAccessibilityAction, "windowId", u64, window_id),
    F(WidgetAccessibilityAction, "viewLabel", text, view_label),
    F(WidgetAccessibilityAction, "widgetId", u64, widget_id),
    F(WidgetAccessibilityAction, "text", text, text),
    F(WidgetAccessibilityAction, "selectionStart", u64, selection_start),
    F(WidgetAccessibilityAction, "selectionEnd", u64, selection_end),
    F(WidgetAccessibilityAction, "hasSelection", boolean, has_selection),
    F(WidgetAccessibilityAction, "action", u32, action),
};
// The spectrum is an array of small numbers, and readField fills the places that are not given
// with zero.
constexpr Field kAudio[] = {
    F(AudioEvent, "positionMs", u64, position_ms),
    F(AudioEvent, "durationMs", u64, duration_ms),
    F(AudioEvent, "audioKind", u8, kind),
    F(AudioEvent, "playing", boolean, playing),
    F(AudioEvent, "buffering", boolean, buffering),
    F(AudioEvent, "spectrum", spectrum, spectrum),
};

#undef F

// Kinds in tag order; a kind without members has an empty list.
constexpr KindReader kReaders[] = {
    {PlatformEventKind::app_start, {}},
    {PlatformEventKind::app_activated, {}},
    {PlatformEventKind::app_deactivated, {}},
    {PlatformEventKind::appearance_changed, kAppearance},
    {PlatformEventKind::frame_requested, {}},
    {PlatformEventKind::app_shutdown, {}},
    {PlatformEventKind::surface_resized, kSurface},
    {PlatformEventKind::window_frame_changed, kWindowState},
    {PlatformEventKind::window_focused, kWindowFocused},
    {PlatformEventKind::bridge_message, kBridge},
    {PlatformEventKind::tray_action, kTray},
    {PlatformEventKind::shortcut, kShortcut},
    {PlatformEventKind::native_command, kNative},
    {PlatformEventKind::menu_command, kMenu},
    {PlatformEventKind::timer, kTimer},
    {PlatformEventKind::wake, {}},
    {PlatformEventKind::files_dropped, kDrop},
    {PlatformEventKind::gpu_surface_frame, kGpuFrame},
    {PlatformEventKind::gpu_surface_resized, kGpuResized},
    {PlatformEventKind::gpu_surface_input, kGpuInput},
    {PlatformEventKind::gpu_surface_scroll_driver, kScrollDriver},
    {PlatformEventKind::context_menu_action, kContextMenu},
    {PlatformEventKind::widget_accessibility_action, kAccessibility},
    {PlatformEventKind::audio, kAudio},
};
// A new event kind does not compile until it has a row here. Only the number of rows is checked,
// so a kind listed twice in place of another would pass.
static_assert(std::size(kReaders) == kPlatformEventKindCount);

template <class T>
void put(PlatformEvent& event, std::size_t offset, const T& value) {
  // Copies exactly sizeof value bytes, so T must be the member's own type and trivially copyable.
  // Callers cast to the narrow type first for that reason.
  std::memcpy(event.payload.raw + offset, &value, sizeof value);
}

std::optional<double> readNumber(std::string_view raw) {
  // from_chars would also take inf and nan, which JSON does not have, so the JSON form is checked
  // first. A number too large for a double, such as 1e999, fails below through ec.
  if (!isJsonNumber(raw)) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> readUnsigned(std::string_view raw, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (ec != std::errc() || end != raw.data() + raw.size() || value > max) return std::nullopt;
  return value;
}

// Takes the bare words alone: 1 and the quoted "true" are rejected.
std::optional<bool> readBool(std::string_view raw) {
  if (raw == "true") return true;
  if (raw == "false") return false;
  return std::nullopt;
}

// Calls `visit` with the raw text of each element of a JSON array.
template <class Visit>
bool forEachElement(std::string_view raw, Visit visit) {
  // The closing bracket found here is the fixed end of the list, and the scan below compares its
  // position with it.
  if (raw.size() < 2 || raw.front() != '[' || raw.back() != ']') return false;
  std::size_t at = 1;
  auto skipSpace = [&] {
    while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t' || raw[at] == '\n' || raw[at] == '\r')) ++at;
  };
  skipSpace();
  // Brackets with nothing but white space between them are a valid empty list, and visit is not
  // called.
  if (at == raw.size() - 1) return true;
  while (true) {
    const std::size_t start = at;
    if (!skipValueSpan(raw, at)) return false;
    // A false from visit ends the scan and becomes the result. Elements before a later error have
    // been visited by then, so callers must throw away what they gathered when the result is
    // false.
    if (!visit(raw.substr(start, at - start))) return false;
    skipSpace();
    // The last value has to end right before the closing bracket. In [[1] the inner value uses up
    // that bracket, the position runs past it, and the list is rejected.
    if (at >= raw.size() - 1) return at == raw.size() - 1;
    if (raw[at] != ',') return false;
    ++at;
    skipSpace();
  }
}

}  // namespace

// Gives other code the same scan without exposing the template. The result does not tell a
// malformed array from a visit that stopped early.
bool forEachJsonElement(std::string_view raw, const std::function<bool(std::string_view)>& visit) {
  return forEachElement(raw, visit);
}

namespace {

// Reads an object such as {"shift":true}. Flags that are not named keep their value in out, and
// unknown names are ignored.
bool readModifiers(std::string_view raw, KeyModifiers& out) {
  if (raw.empty() || raw.front() != '{') return false;
  // The two arrays run in parallel, so an entry added to one needs its partner at the same index
  // and a higher loop count.
  bool* flags[] = {&out.primary, &out.command, &out.control, &out.option, &out.shift};
  const char* keys[] = {"primary", "command", "control", "option", "shift"};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto value = fieldValue(raw, keys[i]);
    if (!value) continue;
    const auto flag = readBool(*value);
    if (!flag) return false;
    *flags[i] = *flag;
  }
  return true;
}

// Writes to the event only after the value has parsed in full, so a bad value leaves that member
// as it was. Arena entries made for a failed value stay behind unused.
bool readField(const Field& field, std::string_view raw, EventArena& arena, PlatformEvent& event) {
  switch (field.type) {
    case FieldType::u64: {
      const auto v = readUnsigned(raw, std::numeric_limits<std::uint64_t>::max());
      if (v) put(event, field.offset, *v);
      return v.has_value();
    }
    case FieldType::u32: {
      const auto v = readUnsigned(raw, std::numeric_limits<std::uint32_t>::max());
      if (v) put(event, field.offset, static_cast<std::uint32_t>(*v));
      return v.has_value();
    }
    // An input kind is stored as its raw byte, with no check that the number belongs to a known
    // kind.
    case FieldType::u8:
    case FieldType::input_kind: {
      const auto v = readUnsigned(raw, 255);
      if (v) put(event, field.offset, static_cast<std::uint8_t>(*v));
      return v.has_value();
    }
    // Parsed here and not through readUnsigned because negative values such as -1 are allowed.
    case FieldType::i32: {
      std::int32_t value = 0;
      const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
      if (ec != std::errc() || end != raw.data() + raw.size()) return false;
      put(event, field.offset, value);
      return true;
    }
    case FieldType::f32: {
      const auto v = readNumber(raw);
      if (v) put(event, field.offset, static_cast<float>(*v));
      return v.has_value();
    }
    case FieldType::boolean: {
      const auto v = readBool(raw);
      if (v) put(event, field.offset, *v);
      return v.has_value();
    }
    case FieldType::text: {
      // The event keeps a view of this string, and a short string holds its characters inside the
      // string object. The arena must therefore not move existing strings when more are added.
      std::string& text = arena.texts.emplace_back();
      if (!decodeJsonString(raw, text)) return false;
      put(event, field.offset, std::string_view(text));
      return true;
    }
    case FieldType::paths: {
      auto& list = arena.lists.emplace_back();
      const bool ok = forEachElement(raw, [&](std::string_view element) {
        std::string& text = arena.texts.emplace_back();
        if (!decodeJsonString(element, text)) return false;
        list.push_back(text);
        // Going over the limit fails the whole field instead of cutting the list: the entry that
        // makes the size kDroppedPathCapacity + 1 returns false.
        return list.size() <= kDroppedPathCapacity;
      });
      // The span is taken after the list is complete, since growing the vector could move its
      // elements.
      if (ok) put(event, field.offset, std::span<const std::string_view>(list));
      return ok;
    }
    case FieldType::modifiers: {
      // Filled on the side, so an object with one bad flag does not reach the event half read.
      KeyModifiers modifiers;
      if (!readModifiers(raw, modifiers)) return false;
      put(event, field.offset, modifiers);
      return true;
    }
    case FieldType::spectrum: {
      // Starts as zeros and is copied as a whole: [10,20] gives 10, 20 and thirty zeros. A 33rd
      // element makes the field fail.
      std::uint8_t bands[32] = {};
      std::size_t count = 0;
      const bool ok = forEachElement(raw, [&](std::string_view element) {
        const auto v = readUnsigned(element, 255);
        if (!v || count >= 32) return false;
        bands[count++] = static_cast<std::uint8_t>(*v);
        return true;
      });
      if (ok) std::memcpy(event.payload.raw + field.offset, bands, sizeof bands);
      return ok;
    }
  }
  return false;
}

}  // namespace

// Decodes one quoted JSON string to UTF-8, given its raw text with both quotes. When it returns
// false after the first check, out holds the part decoded so far and must not be used. Bytes of
// 0x80 and above are copied as they are.
bool decodeJsonString(std::string_view raw, std::string& out) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  out.clear();
  auto hex4 = [&](std::size_t at, std::uint32_t& value) {
    // The four digits must end before the closing quote, which is at size - 1.
    if (at + 4 > raw.size() - 1) return false;
    value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = raw[at + i];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else return false;
    }
    return true;
  };
  // Splits the code point into groups of six bits behind a lead byte. U+00E9 gives 0xC0 | 3 = 0xC3
  // and 0x80 | 0x29 = 0xA9.
  auto appendUtf8 = [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    const char c = raw[i];
    // JSON requires control characters to be escaped, so a raw tab or newline inside the string is
    // an error.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    // The escaped character must lie before the closing quote. In the three characters "\" the
    // backslash claims the last quote, so the string has no end and is rejected.
    if (++i + 1 > raw.size() - 1) return false;
    switch (raw[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(i + 1, cp)) return false;
        // Leaves i on the last digit; the loop's own step moves past it.
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {
          std::uint32_t low = 0;
          // A high surrogate is half a character and needs a low one straight after it. The length
          // test comes first, so the two index reads stay inside the text.
          if (i + 2 >= raw.size() - 1 || raw[i + 1] != '\\' || raw[i + 2] != 'u' || !hex4(i + 3, low) ||
              low < 0xDC00 || low > 0xDFFF) {
            return false;
          }
          i += 6;
          // Joins the halves: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          // A low surrogate without a high one before it names no character.
          return false;
        }
        appendUtf8(cp);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Returns false with the reason in problem; on success problem is left untouched. The event is
// unchanged when the line or its kind is not accepted, but may be partly filled when a field is
// invalid. Keys that the table does not list are ignored.
bool readPlatformEvent(std::string_view line, EventArena& arena, PlatformEvent& event, std::string& problem) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  // The whole line is validated before fieldValue searches it. A lone number or array is also a
  // single JSON value, hence the extra test for an opening brace.
  if (!isSingleJsonValue(line) || first == std::string_view::npos || line[first] != '{') {
    problem = "line is not one JSON object";
    return false;
  }
  const std::string_view object = line;
  const auto kind_raw = fieldValue(object, "kind");
  std::string kind_name;
  // A kind that is present but not a string is reported as missing too.
  if (!kind_raw || !decodeJsonString(*kind_raw, kind_name)) {
    problem = "missing kind";
    return false;
  }
  for (const KindReader& reader : kReaders) {
    if (platformEventKindName(reader.kind) != kind_name) continue;
    // Starts from a fresh event, so nothing from an earlier line survives in fields that this one
    // omits.
    event = PlatformEvent::of(reader.kind);
    for (const Field& field : reader.fields) {
      const auto raw = fieldValue(object, field.key);
      // Fields are optional and are looked up in table order, so their order in the line does not
      // matter and the first bad one in the table is the one reported.
      if (!raw) continue;
      if (!readField(field, *raw, arena, event)) {
        problem = "invalid value of ";
        problem += field.key;
        return false;
      }
    }
    return true;
  }
  problem = "unknown kind " + kind_name;
  return false;
}

// The text is an argument and not the format, so percent signs in it print unchanged.
void emitLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

std::string jsonQuoted(std::string_view text) {
  std::string buffer(text.size() * 6 + 2, '\0');
  ByteWriter writer(buffer.data(), buffer.size());
  if (!writeString(writer, text)) return "\"\"";
  return std::string(writer.view());
}

std::string errorLine(std::string_view problem) {
  char buffer[1024];
  ByteWriter writer(buffer, sizeof buffer);
  // Plain text of 512 bytes needs 9 + 2 + 512 + 1 = 524 bytes and fits. Text with many escapes can
  // outgrow the buffer, and the fixed message is returned instead.
  if (!writer.write("{\"error\":") || !writeString(writer, problem.substr(0, 512)) || !writer.writeByte('}')) {
    return "{\"error\":\"unreadable line\"}";
  }
  return std::string(writer.view());
}

// A lenient reader that collects the strings it finds and has no way to report an error. Text that
// is not an array gives an empty list, and [1,"a"] gives just a. Strings that do not decode are
// skipped and do not count towards the limit.
std::vector<std::string> decodeJsonStringList(std::string_view raw, std::size_t limit) {
  std::vector<std::string> out;
  if (raw.empty() || raw.front() != '[') return out;
  for (std::size_t i = 1; i < raw.size() && out.size() < limit;) {
    std::size_t start = raw.find('"', i);
    if (start == std::string_view::npos) break;
    // The scan for the closing quote steps over two characters at a backslash, so an escaped quote
    // does not end the string.
    std::size_t end = start + 1;
    while (end < raw.size() && raw[end] != '"') end += raw[end] == '\\' ? 2 : 1;
    // A string that is never closed ends the scan, and the items found before it are kept.
    if (end >= raw.size()) break;
    std::string item;
    if (decodeJsonString(raw.substr(start, end - start + 1), item)) out.push_back(std::move(item));
    i = end + 1;
  }
  return out;
}

}  // namespace teskar::probe
