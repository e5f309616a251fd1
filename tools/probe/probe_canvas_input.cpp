/*
 * Turns one probe row into an input event and delivers it to a GPU surface view.
 * canvasInputHappening filters on the happening's name, finds the view by window and label, and
 * passes the row to a helper that builds the event and calls the view's own handler. Members are
 * read from the row's JSON text by number and text, and the code that asks for a member supplies
 * the default. The result has three forms: no value for a row that belongs elsewhere, an empty
 * string for input delivered silently, and a line to print for an error or an edit menu answer.
 */
#include "tools/probe/probe_canvas_input.hpp"

#include <charconv>
#include <functional>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

using MouseHandler = void (TeskarMetalSurfaceView::*)(const stand_in::InputEvent&);

struct MouseKind {
  std::string_view name;
  MouseHandler handler;
};

// Names are matched exactly. Wheel events are not in this table: canvasInputHappening sends them
// to scrollWheel itself, though they share inputEvent with the mouse.
constexpr MouseKind kMouseKinds[] = {
    {"down", &TeskarMetalSurfaceView::mouseDown},
    {"up", &TeskarMetalSurfaceView::mouseUp},
    {"moved", &TeskarMetalSurfaceView::mouseMoved},
    {"dragged", &TeskarMetalSurfaceView::mouseDragged},
    {"exited", &TeskarMetalSurfaceView::mouseExited},
    {"right_down", &TeskarMetalSurfaceView::rightMouseDown},
    {"right_up", &TeskarMetalSurfaceView::rightMouseUp},
    {"right_dragged", &TeskarMetalSurfaceView::rightMouseDragged},
    {"other_down", &TeskarMetalSurfaceView::otherMouseDown},
    {"other_up", &TeskarMetalSurfaceView::otherMouseUp},
    {"other_dragged", &TeskarMetalSurfaceView::otherMouseDragged},
};

struct ModifierName {
  std::string_view name;
  std::uint64_t flag;
};

constexpr ModifierName kModifiers[] = {
    {"command", stand_in::kModifierFlagCommand},
    {"control", stand_in::kModifierFlagControl},
    {"option", stand_in::kModifierFlagOption},
    {"shift", stand_in::kModifierFlagShift},
};

// The grammar check comes first because from_chars alone would also take words such as inf and
// stop quietly at trailing text. A missing member and one that is not a number both give no value,
// so a caller's default covers the two alike.
std::optional<double> number(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  double value = 0;
  if (!raw || !isJsonNumber(*raw)) return std::nullopt;
  std::from_chars(raw->data(), raw->data() + raw->size(), value);
  return value;
}

// A member that is present but not a JSON string counts as absent, which is what lets ime fall
// through from one form to the next.
std::optional<std::string> text(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  std::string out;
  if (!raw || !decodeJsonString(*raw, out)) return std::nullopt;
  return out;
}

// "modifiers": a list of "command", "control", "option", "shift".
std::uint64_t modifierFlags(std::string_view line) {
  std::uint64_t flags = 0;
  // A row without the member reads as an empty list and gives no flags. Names outside the table
  // add nothing, and a repeated name changes nothing because the flags are or-ed.
  forEachJsonElement(fieldValue(line, "modifiers").value_or("[]"), [&](std::string_view raw) {
    std::string name;
    decodeJsonString(raw, name);
    for (const ModifierName& m : kModifiers) {
      if (m.name == name) flags |= m.flag;
    }
    return true;
  });
  return flags;
}

// A mouse or wheel event at "x", "y" (view points, top-left origin).
stand_in::InputEvent inputEvent(const TeskarMetalSurfaceView& view, std::string_view line) {
  // Where the window's origin lies in view coordinates. Subtracting it below undoes the view's
  // conversion, which holds as long as the view is only shifted within its window, not scaled.
  const stand_in::Rect origin = view.convertPointFromWindow({0, 0, 0, 0});
  const double x = number(line, "x").value_or(0);
  // Rows count y downwards from the top, the view upwards from the bottom. With a height of 200, y
  // 30 becomes 170; if the window origin maps to -10 in the view, window_y is then 180.
  const double y = view.bounds().height - number(line, "y").value_or(0);
  stand_in::InputEvent event;
  event.window_x = x - origin.x;
  event.window_y = y - origin.y;
  event.modifier_flags = modifierFlags(line);
  event.button_number = static_cast<std::int64_t>(number(line, "button").value_or(2));
  event.scrolling_delta_x = number(line, "dx").value_or(0);
  event.scrolling_delta_y = number(line, "dy").value_or(0);
  return event;
}

std::optional<std::string> mouse(TeskarMetalSurfaceView& view, std::string_view line) {
  const std::string kind = text(line, "event").value_or("");
  for (const MouseKind& m : kMouseKinds) {
    if (m.name != kind) continue;
    std::invoke(m.handler, view, inputEvent(view, line));
    return std::string();
  }
  return errorLine("mouse: unknown event");
}

std::string key(TeskarMetalSurfaceView& view, std::string_view line) {
  stand_in::KeyEvent event;
  event.characters_ignoring_modifiers = text(line, "chars").value_or("");
  // Falls back to the characters set just above, so the order of these two lines matters. A row
  // gives "typed" only when the modifiers change the text, such as chars "a" with typed "A".
  event.characters = text(line, "typed").value_or(event.characters_ignoring_modifiers);
  event.modifier_flags = modifierFlags(line);
  // Compares the raw JSON text, so only a bare true releases the key; a quoted "true" still
  // presses it.
  if (fieldValue(line, "up").value_or("false") == "true") {
    view.keyUp(event);
  } else {
    view.keyDown(event);
  }
  return std::string();
}

// {"marked": t, "selection": [l, k]} (l null: not found), {"insert": t}
// or {"unmark": true}.
std::string ime(TeskarMetalSurfaceView& view, std::string_view line) {
  if (auto marked = text(line, "marked")) {
    // Stays not found with length 0 unless both parts are numbers: [3, 2] selects two units from
    // 3, while [null, 4] leaves the length at 0 too.
    TextRange selection{kNotFound, 0};
    std::vector<std::string_view> parts;
    forEachJsonElement(fieldValue(line, "selection").value_or("[]"), [&](std::string_view part) {
      parts.push_back(part);
      return parts.size() < 2;
    });
    if (parts.size() == 2 && isJsonNumber(parts[0]) && isJsonNumber(parts[1])) {
      std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), selection.location);
      std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), selection.length);
    }
    view.setMarkedText(*marked, selection);
  } else if (auto inserted = text(line, "insert")) {
    // Tried only when "marked" gave no string, so a row holding both forms sets marked text and
    // inserts nothing.
    view.insertText(*inserted);
  } else if (fieldValue(line, "unmark")) {
    view.unmarkText();
  } else {
    return errorLine("ime: needs marked, insert or unmark");
  }
  return std::string();
}

std::string editMenu(const stand_in::World& world, TeskarMetalSurfaceView& view, std::string_view line) {
  const std::string action = text(line, "action").value_or("");
  // The view decides first, as a menu does before it lets an item be chosen; a refused action is
  // reported with enabled false and never performed.
  const bool enabled = view.validateMenuItem(action);
  if (enabled) view.performEditAction(action);
  return "{\"at_ms\":" + std::to_string(world.nowNs() / 1'000'000) + ",\"edit_menu\":" + jsonQuoted(action) +
         ",\"enabled\":" + (enabled ? "true" : "false") + "}";
}

}  // namespace

std::optional<std::string> canvasInputHappening(stand_in::World& world, TeskarAppKitHandle handle,
                                                std::string_view what, std::string_view line) {
  // Names are checked before the host is touched, so a row meant for another handler neither looks
  // up a view nor produces an error.
  if (what != "mouse" && what != "wheel" && what != "key" && what != "ime" && what != "edit_menu") {
    return std::nullopt;
  }
  // A key without a view label is a key press for the shortcut monitors.
  if (what == "key" && !fieldValue(line, "label")) return std::nullopt;
  const auto window_id = static_cast<std::uint64_t>(number(line, "window").value_or(1));
  auto view = hostFromHandle(handle)->gpuSurfaceView(window_id, text(line, "label").value_or(""));
  if (!view) return errorLine(std::string(what) + ": no GPU surface");
  if (what == "mouse") return mouse(*view, line);
  if (what == "wheel") {
    view->scrollWheel(inputEvent(*view, line));
    return std::string();
  }
  if (what == "key") return key(*view, line);
  if (what == "ime") return ime(*view, line);
  return editMenu(world, *view, line);
}

}  // namespace teskar::probe
