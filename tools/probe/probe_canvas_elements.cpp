/*
 * Builds accessibility nodes and scroll driver records from JSON, and performs or reports what
 * happens to those elements on a GPU surface view. canvasElementHappening finds the view by window
 * and label and passes the line to one of four helpers: two act on an element or driver, two
 * describe the current state. The field readers are lenient: a member that is absent or unreadable
 * turns into nothing, and mostly into zero or empty text further on. Nodes made by ProbeNodes
 * point into strings that the same object owns, so it has to outlive their use.
 */
#include "tools/probe/probe_canvas_elements.hpp"

#include <charconv>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/scroll_driver_view.hpp"
#include "teskar/host/macos/widget_accessibility_element.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

using stand_in::AccessibilityObject;
using stand_in::AccessibilityValue;

// Checks the JSON form first, because from_chars accepts spellings such as "inf" that JSON does
// not. A number too large for a double leaves the value at 0.
std::optional<double> number(std::string_view json, std::string_view key) {
  auto raw = fieldValue(json, key);
  double value = 0;
  if (!raw || !isJsonNumber(*raw)) return std::nullopt;
  std::from_chars(raw->data(), raw->data() + raw->size(), value);
  return value;
}

// Reads ids and bit sets as integers, since a double would lose digits above 2^53. The whole text
// must be consumed: "12" is read, while "1.5", "-1", "1e3" and a number over 64 bits give nothing.
std::optional<std::uint64_t> whole(std::string_view json, std::string_view key) {
  auto raw = fieldValue(json, key);
  std::uint64_t value = 0;
  if (!raw) return std::nullopt;
  auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  if (ec != std::errc() || end != raw->data() + raw->size()) return std::nullopt;
  return value;
}

// An empty JSON string is a value here. Only an absent member or one that is not a string gives
// nothing.
std::optional<std::string> text(std::string_view json, std::string_view key) {
  auto raw = fieldValue(json, key);
  std::string out;
  if (!raw || !decodeJsonString(*raw, out)) return std::nullopt;
  return out;
}

// Accepts both true and 1. Whatever else the member holds, or its absence, reads as false.
bool flag(std::string_view json, std::string_view key) {
  auto raw = fieldValue(json, key);
  return raw && (*raw == "true" || *raw == "1");
}

// The numbers of a JSON list (at most `limit`), for pairs like [a, b].
std::vector<double> numbers(std::string_view raw, std::size_t limit) {
  std::vector<double> out;
  forEachJsonElement(raw, [&](std::string_view part) {
    // An element that is not a number is kept as 0, so later ones hold their place: [null,4]
    // becomes 0 and 4.
    double value = 0;
    if (isJsonNumber(part)) std::from_chars(part.data(), part.data() + part.size(), value);
    out.push_back(value);
    // The callback's result says whether to go on, so reading stops as soon as the limit is
    // reached.
    return out.size() < limit;
  });
  return out;
}

// to_chars writes the shortest text that reads back as the same double, so 0.1 stays 0.1. The 32
// bytes are enough for that form.
std::string real(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

const char* yes(bool value) { return value ? "true" : "false"; }

// Whole milliseconds, rounded down: 1,999,999 ns gives 1.
std::string atMs(const stand_in::World& world) { return std::to_string(world.nowNs() / 1'000'000); }

std::string rect(const stand_in::Rect& r) {
  return "[" + real(r.x) + "," + real(r.y) + "," + real(r.width) + "," + real(r.height) + "]";
}

// The second number is a length, not an end: [2,3] covers positions 2, 3 and 4.
std::string range(const stand_in::Range& r) {
  return "[" + std::to_string(r.location) + "," + std::to_string(r.length) + "]";
}

// Text is quoted and numbers are not, so the answer also shows which kind of value the element
// holds.
std::string value(const AccessibilityValue& v) {
  switch (v.kind) {
    case AccessibilityValue::Kind::string:
      return jsonQuoted(v.text);
    case AccessibilityValue::Kind::number:
      return real(v.number);
    case AccessibilityValue::Kind::none:
      break;
  }
  return "null";
}

// Reads one node's fields ("has" flags follow the members given).
WidgetAccessibilityNode readNode(std::string_view o) {
  // The braces zero all fields, so each "has" flag is off until its member is found.
  WidgetAccessibilityNode n{};
  n.widget_id = whole(o, "widget_id").value_or(0);
  n.element_code = static_cast<std::int32_t>(number(o, "code").value_or(0));
  // The presence of the member sets the flag, whatever it contains. A half that is missing becomes
  // 0, so [4] gives start 4 and end 0.
  if (auto s = fieldValue(o, "selection")) {
    const auto pair = numbers(*s, 2);
    n.has_selection = 1;
    n.selection_start = pair.size() > 0 ? static_cast<std::uint64_t>(pair[0]) : 0;
    n.selection_end = pair.size() > 1 ? static_cast<std::uint64_t>(pair[1]) : 0;
  }
  // Sets the flag and the value together, or neither, so an absent member stays distinct from one
  // given as 0. The cast goes to the type of the target field, which lets one helper serve integer
  // and floating fields.
  auto optional = [&](std::string_view key, std::int32_t& has, auto& out) {
    if (auto v = number(o, key)) {
      has = 1;
      out = static_cast<std::remove_reference_t<decltype(out)>>(*v);
    }
  };
  optional("number", n.has_number, n.number);
  optional("row_index", n.has_row_index, n.row_index);
  optional("column_index", n.has_column_index, n.column_index);
  optional("row_count", n.has_row_count, n.row_count);
  optional("column_count", n.has_column_count, n.column_count);
  optional("index_in_set", n.has_index_in_set, n.index_in_set);
  optional("set_size", n.has_set_size, n.set_size);
  optional("range_value", n.has_range, n.range_value);
  // The minimum and maximum have flags of their own, so a range may be open at either end.
  optional("range_minimum", n.has_range_minimum, n.range_minimum);
  optional("range_maximum", n.has_range_maximum, n.range_maximum);
  n.x = number(o, "x").value_or(0);
  n.y = number(o, "y").value_or(0);
  n.width = number(o, "width").value_or(0);
  n.height = number(o, "height").value_or(0);
  n.state_bits = static_cast<std::uint32_t>(whole(o, "state").value_or(0));
  n.action_bits = static_cast<std::uint32_t>(whole(o, "actions").value_or(0));
  return n;
}

// Writes most attributes on every call, so that lines can be compared as they are. The limits and
// the text details appear only where the element has them.
std::string elementJson(const TeskarWidgetAccessibilityElement& e) {
  std::string actions = "[";
  for (std::string_view name : e.accessibilityActionNames()) {
    // The list text already holds its opening bracket, so a size above 1 means that an entry came
    // before and a comma is due.
    actions += (actions.size() > 1 ? "," : "") + jsonQuoted(name);
  }
  std::string out = "{\"widget\":" + std::to_string(e.widgetId()) + ",\"identifier\":" +
                    jsonQuoted(e.accessibilityIdentifier()) + ",\"role\":" + jsonQuoted(e.accessibilityRole()) +
                    ",\"label\":" + jsonQuoted(e.accessibilityLabel()) + ",\"value\":" + value(e.accessibilityValue()) +
                    ",\"value_description\":" + jsonQuoted(e.accessibilityValueDescription()) +
                    ",\"placeholder\":" + jsonQuoted(e.accessibilityPlaceholderValue()) +
                    ",\"enabled\":" + yes(e.isAccessibilityEnabled()) + ",\"focused\":" +
                    yes(e.isAccessibilityFocused()) + ",\"selected\":" + yes(e.isAccessibilitySelected()) +
                    ",\"expanded\":" + yes(e.isAccessibilityExpanded()) + ",\"required\":" +
                    yes(e.isAccessibilityRequired()) + ",\"index\":" + std::to_string(e.accessibilityIndex()) +
                    ",\"frame\":" + rect(e.accessibilityFrameInParentSpace()) + ",\"actions\":" + actions + "]";
  // The minimum decides for both limits. If only the maximum is missing, it is written as null.
  if (e.accessibilityMinValue().kind != AccessibilityValue::Kind::none) {
    out += ",\"min_value\":" + value(e.accessibilityMinValue()) + ",\"max_value\":" + value(e.accessibilityMaxValue());
  }
  // An element with no characters, an empty text field included, leaves out the count and the
  // selection.
  if (e.accessibilityNumberOfCharacters() > 0) {
    out += ",\"characters\":" + std::to_string(e.accessibilityNumberOfCharacters()) + ",\"selected_range\":" +
           range(e.accessibilitySelectedTextRange()) + ",\"selected_text\":" + jsonQuoted(e.accessibilitySelectedText());
  }
  return out + "}";
}

// The count takes only the layout notifications logged for this view, so other views in the same
// world do not disturb it.
std::string a11yLine(stand_in::World& world, const TeskarMetalSurfaceView& view) {
  std::string elements = "[";
  for (const auto& e : view.accessibilityChildren()) elements += (elements.size() > 1 ? "," : "") + elementJson(*e);
  const std::size_t changes =
      world.accessibilityNotifications().count(&view, stand_in::kAccessibilityLayoutChangedNotification);
  return "{\"at_ms\":" + atMs(world) + ",\"a11y\":" + jsonQuoted(view.label()) +
         ",\"layout_changes\":" + std::to_string(changes) + ",\"elements\":" + elements + "]}";
}

std::string driversLine(const stand_in::World& world, const TeskarMetalSurfaceView& view) {
  std::string list = "[";
  for (const auto& d : view.scrollDrivers()) {
    const auto& document = d->documentView();
    // A driver may have no document view yet, and its size is then reported as 0 by 0.
    const stand_in::Rect size = document ? document->frame() : stand_in::Rect{};
    list += std::string(list.size() > 1 ? "," : "") + "{\"id\":" + std::to_string(d->driverId()) +
            ",\"frame\":" + rect(d->frame()) + ",\"document\":[" + real(size.width) + "," + real(size.height) +
            "],\"offset_y\":" + real(d->contentView().boundsOriginY()) + ",\"vertical_elastic\":" +
            yes(d->verticalScrollElasticity() == stand_in::ScrollElasticity::allowed) + "}";
  }
  return "{\"at_ms\":" + atMs(world) + ",\"drivers\":" + jsonQuoted(view.label()) + ",\"list\":" + list + "]}";
}

// The object an `a11y_action` sets: "ranges" (a list of [l, k]; a member
// that is not a pair stands for another object), "range" [l, k] (l null:
// not found), "number" or "text".
AccessibilityObject setterObject(std::string_view line) {
  auto pair = [](std::string_view raw) {
    const auto parts = numbers(raw, 2);
    // numbers() turns null into 0, which is also a real location, so the first element is looked
    // at once more. [null,3] thus becomes the not-found location with length 3, while [0,3] starts
    // at 0.
    bool not_found = false;
    forEachJsonElement(raw, [&](std::string_view first) {
      not_found = first == "null";
      // Returning false ends the walk after the first element, the only one that matters here.
      return false;
    });
    const stand_in::Range r{not_found ? stand_in::kNotFound : static_cast<std::int64_t>(parts.empty() ? 0 : parts[0]),
                            static_cast<std::int64_t>(parts.size() > 1 ? parts[1] : 0)};
    return AccessibilityObject::ofRange(r);
  };
  // The first member present wins, in the order ranges, range, number, text. A line with none of
  // them yields the default object.
  if (auto raw = fieldValue(line, "ranges")) {
    std::vector<AccessibilityObject> list;
    forEachJsonElement(*raw, [&](std::string_view item) {
      // An item that is not a list becomes a string object holding its raw JSON, which lets a line
      // put an object of the wrong type among the ranges.
      list.push_back(item.starts_with("[") ? pair(item) : AccessibilityObject::ofString(std::string(item)));
      return list.size() < 16;
    });
    return AccessibilityObject::ofList(std::move(list));
  }
  if (auto raw = fieldValue(line, "range")) return pair(*raw);
  if (auto n = number(line, "number")) return AccessibilityObject::ofNumber(*n);
  if (auto t = text(line, "text")) return AccessibilityObject::ofString(*t);
  return {};
}

std::string a11yAction(stand_in::World& world, TeskarMetalSurfaceView& view, std::string_view line) {
  // A shared pointer keeps the element alive if the action makes the view replace its children.
  // The answer still reads the widget id from it afterwards.
  std::shared_ptr<TeskarWidgetAccessibilityElement> element;
  const auto& children = view.accessibilityChildren();
  // A line that gives "widget" is matched by id only, and "index" is not tried when that id is
  // missing from the view.
  if (auto id = whole(line, "widget")) {
    for (const auto& e : children) {
      // The first element with the id is kept if several carry it.
      if (e->widgetId() == *id && !element) element = e;
    }
  } else if (auto index = whole(line, "index"); index && *index < children.size()) {
    element = children[*index];
  }
  if (!element) return errorLine("a11y_action: no element");
  const std::string action = text(line, "action").value_or("");
  // Stays empty for focus, set_value and set_selection, and the answer then has no "answer"
  // member. A false in the output means that the element itself refused.
  std::optional<bool> answer;
  if (action == "press") {
    answer = element->accessibilityPerformPress();
  } else if (action == "increment") {
    answer = element->accessibilityPerformIncrement();
  } else if (action == "decrement") {
    answer = element->accessibilityPerformDecrement();
  } else if (action == "cancel") {
    answer = element->accessibilityPerformCancel();
  } else if (action == "focus") {
    // A line without "focused" asks for focus. Only a member that is present and not true takes it
    // away.
    element->setAccessibilityFocused(!fieldValue(line, "focused") || flag(line, "focused"));
  } else if (action == "set_value") {
    element->accessibilitySetValue(setterObject(line), stand_in::kAccessibilityValueAttribute);
  } else if (action == "set_selection") {
    // The attribute has to match the object's shape. setterObject also looks for "ranges" first,
    // so a list goes with the plural attribute and a single range with the other.
    const bool many = fieldValue(line, "ranges").has_value();
    element->accessibilitySetValue(setterObject(line), many ? stand_in::kAccessibilitySelectedTextRangesAttribute
                                                            : stand_in::kAccessibilitySelectedTextRangeAttribute);
  } else {
    return errorLine("a11y_action: unknown action");
  }
  std::string out = "{\"at_ms\":" + atMs(world) + ",\"a11y_action\":" + jsonQuoted(action) +
                    ",\"widget\":" + std::to_string(element->widgetId());
  if (answer) out += std::string(",\"answer\":") + yes(*answer);
  return out + "}";
}

// Moves a driver either as a wheel event or by setting its position. Success returns an empty
// string, and an id no driver has returns an error line.
std::string driverScroll(TeskarMetalSurfaceView& view, std::string_view line) {
  const std::uint64_t id = whole(line, "id").value_or(0);
  for (const auto& d : view.scrollDrivers()) {
    if (d->driverId() != id) continue;
    // A copy of the pointer keeps the driver alive should scrolling change the view's driver list.
    // The loop returns right after, so it does not step on through a changed list.
    auto driver = d;
    if (auto dy = number(line, "dy")) {
      driver->scrollWheel(stand_in::InputEvent{.scrolling_delta_y = *dy});
    } else {
      // Moving the content view does not by itself inform the scroll view, hence the reflect call
      // that follows. Without a "y" the driver goes to the top.
      driver->contentView().setBoundsOrigin(0, number(line, "y").value_or(0));
      driver->reflectScrolledClipView(driver->contentView());
    }
    return std::string();
  }
  return errorLine("driver_scroll: no driver");
}

}  // namespace

// Collects the objects first and reads them in a second pass, because the number of strings has to
// be known before the first pointer is taken.
ProbeNodes::ProbeNodes(std::string_view raw, std::size_t limit) {
  std::vector<std::string_view> objects;
  forEachJsonElement(raw, [&](std::string_view object) {
    if (objects.size() >= limit) return false;
    objects.push_back(object);
    return true;
  });
  // Room for three strings per object, so two nodes reserve six. Should the vector grow later, its
  // strings would move, and short ones keep their bytes inside the string itself, so pointers
  // already stored in nodes would dangle.
  strings_.reserve(objects.size() * 3);
  for (std::string_view o : objects) {
    WidgetAccessibilityNode n = readNode(o);
    // Stores the text and points the node at it. A missing member becomes an empty string, so the
    // pointer is not null. Each further call per node needs the factor in the reserve above raised
    // with it.
    auto keep = [&](std::string_view key, const char*& bytes, std::uint64_t& length) {
      strings_.push_back(text(o, key).value_or(""));
      bytes = strings_.back().data();
      length = strings_.back().size();
    };
    keep("label", n.label, n.label_len);
    keep("value", n.value_text, n.value_text_len);
    keep("placeholder", n.placeholder, n.placeholder_len);
    nodes_.push_back(n);
  }
}

std::vector<TeskarScrollDriverRecord> probeScrollDrivers(std::string_view raw, std::size_t limit) {
  std::vector<TeskarScrollDriverRecord> out;
  forEachJsonElement(raw, [&](std::string_view o) {
    // Checked before adding, so a limit of 0 gives an empty list. Elements past the limit are
    // ignored without an error.
    if (out.size() >= limit) return false;
    out.push_back(TeskarScrollDriverRecord{
        .id = whole(o, "id").value_or(0),
        .x = number(o, "x").value_or(0),
        .y = number(o, "y").value_or(0),
        .width = number(o, "width").value_or(0),
        .height = number(o, "height").value_or(0),
        .content_width = number(o, "content_width").value_or(0),
        .content_height = number(o, "content_height").value_or(0),
        .offset_y = number(o, "offset_y").value_or(0),
        .apply_offset = flag(o, "apply_offset") ? 1 : 0,
        .vertical_elastic = flag(o, "vertical_elastic") ? 1 : 0,
    });
    return true;
  });
  return out;
}

// The handle must belong to a living host, because the result of the lookup is used directly.
std::optional<std::string> canvasElementHappening(stand_in::World& world, TeskarAppKitHandle handle,
                                                  std::string_view what, std::string_view line) {
  // Names of other happenings are turned away before the handle or the line is touched, so the
  // caller can try them elsewhere.
  if (what != "a11y_action" && what != "driver_scroll" && what != "a11y" && what != "drivers") return std::nullopt;
  const auto window_id = whole(line, "window").value_or(1);
  // The window defaults to 1 and the label to empty text, so a line for a view with other values
  // has to name them.
  auto view = hostFromHandle(handle)->gpuSurfaceView(window_id, text(line, "label").value_or(""));
  if (!view) return errorLine(std::string(what) + ": no GPU surface");
  if (what == "a11y_action") return a11yAction(world, *view, line);
  if (what == "driver_scroll") return driverScroll(*view, line);
  if (what == "a11y") return a11yLine(world, *view);
  // Only "drivers" is left here, since the check at the top let just four names through.
  return driversLine(world, *view);
}

}  // namespace teskar::probe
