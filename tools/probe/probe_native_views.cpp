#include "tools/probe/probe_native_views.hpp"

#include <charconv>
#include <span>

#include "app/base64.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/controls.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_canvas_elements.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

using U64 = std::uint64_t;

// The largest pixel buffer a call builds: one 8,192 × 8,192 image and a
// little more, so that a length one too long can be shown.
constexpr U64 kMaxPixelBytes = (U64{1} << 28) + 64;
// Caps the scroll drivers, accessibility nodes and subview names taken from one line, so a huge
// "count" cannot cause a huge allocation.
constexpr U64 kMaxRecords = 1024;

// The named arguments of a call: the members of "args", else of the line.
struct Args {
  // Only a view of the caller's text, which must outlive this object.
  std::string_view json;

  // A missing key and a value that is not a JSON string both give nothing, whereas "" gives a
  // present, empty string. Callers rely on that difference to choose between a null pointer and an
  // empty text.
  std::optional<std::string> text(std::string_view key) const {
    auto raw = fieldValue(json, key);
    std::string out;
    if (!raw || !decodeJsonString(*raw, out)) return std::nullopt;
    return out;
  }
  // The JSON check comes first because from_chars would also take words such as "inf" or a mere
  // numeric prefix. When from_chars fails it leaves value untouched, so the fallback survives.
  double number(std::string_view key, double fallback) const {
    auto raw = fieldValue(json, key);
    double value = fallback;
    if (raw && isJsonNumber(*raw)) std::from_chars(raw->data(), raw->data() + raw->size(), value);
    return value;
  }
  // Parses the leading digits alone: 12.5 gives 12. A negative number or one beyond 64 bits leaves
  // the fallback in place.
  U64 u64(std::string_view key, U64 fallback) const {
    auto raw = fieldValue(json, key);
    U64 value = fallback;
    if (raw) std::from_chars(raw->data(), raw->data() + raw->size(), value);
    return value;
  }
  // Reads through a double, which holds each 32-bit fallback exactly; a fraction is cut towards
  // zero, so 2.9 becomes 2.
  std::int32_t i32(std::string_view key, std::int32_t fallback) const {
    return static_cast<std::int32_t>(number(key, fallback));
  }
  // The fallback applies just to a missing key. A value that is present but spelled other than
  // true or 1, such as 1.0, counts as 0.
  std::int32_t flag(std::string_view key, bool fallback) const {
    auto raw = fieldValue(json, key);
    if (!raw) return fallback;
    return *raw == "true" || *raw == "1";
  }
};

// A text argument: absent is a null pointer with length 0.
struct Text {
  // Owns the bytes that data() points to, so a Text must stay alive until the flat function has
  // returned.
  std::optional<std::string> value;
  const char* data() const { return value ? value->data() : nullptr; }
  U64 size() const { return value ? value->size() : 0; }
};

// Reserves three bytes for each four characters plus three spare for an incomplete last group: 10
// characters get 9 bytes. A decoding failure gives an empty result, the same as empty input.
std::string base64Decoded(std::string_view encoded) {
  std::string out(encoded.size() / 4 * 3 + 3, '\0');
  auto written = orvalis::decodeBase64(encoded, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  out.resize(written ? *written : 0);
  return out;
}

// Whole milliseconds, rounded down: 1,999,999 ns prints as 1.
std::string answerLine(stand_in::World& world, std::string_view name, long long answer) {
  return "{\"at_ms\":" + std::to_string(world.nowNs() / 1'000'000) + ",\"call\":" + jsonQuoted(name) +
         ",\"answer\":" + std::to_string(answer) + "}";
}

const char* yes(bool value) { return value ? "true" : "false"; }

// Gives the shortest text that reads back as the same double, so 24.0 prints as 24. That form
// takes at most 24 characters and fits the buffer.
std::string number(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Bytes written in hexadecimal (two digits each); nothing when malformed.
std::optional<std::string> hexDecoded(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned value = 0;
    // Parsing can succeed after a single digit, as in "1g", so the end position is checked as well
    // as the error code. "4a6F" gives the two bytes 0x4a and 0x6f.
    auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
    out[i] = static_cast<char>(value);
  }
  return out;
}

// Pixels of a call: `pixelsBase64` (the bytes, repeated to the length), else
// the pixel colour `color` [r, g, b, a], else `fill` in every byte;
// `byteLength` bytes (default width × height × 4); none past the probe's
// limit.
std::optional<std::vector<std::uint8_t>> pixelBytes(const Args& args, U64 width, U64 height) {
  U64 pixels = 0;
  // Comparing the pixel count with a quarter of the limit keeps the multiplication by 4 from
  // overflowing. A 2 by 3 image defaults to 24 bytes; a size that overflows or passes the limit
  // defaults to 0.
  U64 fallback = __builtin_mul_overflow(width, height, &pixels) || pixels > kMaxPixelBytes / 4 ? 0 : pixels * 4;
  U64 length = args.u64("byteLength", fallback);
  // Tested before anything of this length is allocated. The default already respects the limit, so
  // just an explicit byteLength can be refused here.
  if (length > kMaxPixelBytes) return std::nullopt;
  // The cast keeps the low eight bits: a fill of 256 becomes 0.
  std::vector<std::uint8_t> pattern{static_cast<std::uint8_t>(args.u64("fill", 0))};
  if (auto encoded = args.text("pixelsBase64")) {
    std::string bytes = base64Decoded(*encoded);
    // If the base64 text is empty or malformed, the fill byte stays as the pattern; "color" is not
    // consulted once "pixelsBase64" is a string.
    if (!bytes.empty()) pattern.assign(bytes.begin(), bytes.end());
  } else if (auto colour = fieldValue(args.json, "color")) {
    pattern.clear();
    // An element that is not a number counts as 0, and the callback answers false once it has four
    // components.
    forEachJsonElement(*colour, [&](std::string_view element) {
      unsigned value = 0;
      std::from_chars(element.data(), element.data() + element.size(), value);
      pattern.push_back(static_cast<std::uint8_t>(value));
      return pattern.size() < 4;
    });
    // An empty colour list would otherwise make the loop below divide by zero.
    if (pattern.empty()) pattern.push_back(0);
  }
  std::vector<std::uint8_t> out(length);
  // Repeats the pattern from its start: [1, 2, 3, 4] over 6 bytes gives 1, 2, 3, 4, 1, 2, so a
  // length may end in the middle of a pixel.
  for (U64 i = 0; i < length; ++i) out[i] = pattern[i % pattern.size()];
  return out;
}

}  // namespace

// Finds the function by name and calls it through fn_. Input that cannot be turned into arguments
// gives an error line, and the function is then not called.
std::optional<std::string> NativeViewProbe::call(TeskarAppKitHandle handle, std::string_view name,
                                                 std::string_view json) {
  const Args a{json};
  // Window id and label are read up front because most branches need them; without "id" the call
  // goes to window 1.
  const U64 id = a.u64("id", 1);
  const Text label{a.text("label")};
  auto answer = [&](long long value) { return answerLine(world_, name, value); };
  if (name == "create_view") {
    // These locals keep the decoded texts alive during the call. One left out reaches the function
    // as a null pointer with length 0.
    Text parent{a.text("parent")}, role{a.text("role")}, accessibility{a.text("accessibilityLabel")};
    Text text{a.text("text")}, command{a.text("command")};
    return answer(fn_.createView(handle, id, label.data(), label.size(), a.i32("kind", 7), parent.data(),
                                 parent.size(), a.i32("layer", 0), a.number("x", 0), a.number("y", 0),
                                 a.number("width", 100), a.number("height", 24), a.flag("visible", true),
                                 a.flag("enabled", true), role.data(), role.size(), accessibility.data(),
                                 accessibility.size(), text.data(), text.size(), command.data(), command.size()));
  }
  // Each value travels beside its own "has" flag, and the flags default to false. Giving "x":5
  // without "hasFrame" therefore still passes 5, but with a frame flag of 0.
  if (name == "update_view") {
    Text role{a.text("role")}, accessibility{a.text("accessibilityLabel")}, text{a.text("text")};
    Text command{a.text("command")};
    return answer(fn_.updateView(
        handle, id, label.data(), label.size(), a.flag("hasFrame", false), a.number("x", 0), a.number("y", 0),
        a.number("width", 0), a.number("height", 0), a.flag("hasLayer", false), a.i32("layer", 0),
        a.flag("hasVisible", false), a.flag("visible", false), a.flag("hasEnabled", false), a.flag("enabled", false),
        a.flag("hasRole", false), role.data(), role.size(), a.flag("hasAccessibilityLabel", false),
        accessibility.data(), accessibility.size(), a.flag("hasText", false), text.data(), text.size(),
        a.flag("hasCommand", false), command.data(), command.size()));
  }
  // Unlike in create_view, a width or height left out is 0 here.
  if (name == "set_view_frame") {
    return answer(fn_.setViewFrame(handle, id, label.data(), label.size(), a.number("x", 0), a.number("y", 0),
                                   a.number("width", 0), a.number("height", 0)));
  }
  if (name == "set_view_visible") {
    return answer(fn_.setViewVisible(handle, id, label.data(), label.size(), a.flag("visible", false)));
  }
  if (name == "set_view_cursor") {
    return answer(fn_.setViewCursor(handle, id, label.data(), label.size(), a.i32("cursor", 0)));
  }
  if (name == "focus_view") return answer(fn_.focusView(handle, id, label.data(), label.size()));
  if (name == "close_view") return answer(fn_.closeView(handle, id, label.data(), label.size()));
  if (name == "adopt_view_surface") {
    // A named external view; an unknown name passes an address that holds no view.
    static int not_a_view = 0;
    // Stays null when no "surface" is given, so a script can pass a null pointer, a real view or a
    // foreign address.
    void* surface = nullptr;
    if (std::optional<std::string> named = a.text("surface")) {
      auto it = external_views_.find(*named);
      surface = it != external_views_.end() ? static_cast<void*>(it->second.get()) : &not_a_view;
    }
    return answer(fn_.adoptViewSurface(handle, id, label.data(), label.size(), surface));
  }
  if (name == "release_view_surface") return answer(fn_.releaseViewSurface(handle, id, label.data(), label.size()));
  if (name == "present_gpu_surface_pixels") {
    U64 width = a.u64("width", 0);
    U64 height = a.u64("height", 0);
    auto bytes = pixelBytes(a, width, height);
    if (!bytes) return errorLine("call: byteLength too large");
    return answer(fn_.presentGpuSurfacePixels(
        handle, id, label.data(), label.size(), width, height, a.number("scale", 1), a.flag("hasDirtyRect", false),
        a.number("dirtyX", 0), a.number("dirtyY", 0), a.number("dirtyWidth", 0), a.number("dirtyHeight", 0),
        bytes->data(), bytes->size()));
  }
  // Both packet functions take the same argument list; just the source of the bytes and the
  // function pointer differ.
  if (name == "present_gpu_surface_packet" || name == "present_gpu_surface_packet_binary") {
    const bool binary = name == "present_gpu_surface_packet_binary";
    std::string bytes = a.text("json").value_or("");
    if (binary) {
      std::optional<std::string> hex = a.text("packetHex");
      // "packetHex" wins over "packetBase64". Malformed hexadecimal is reported as an error, while
      // malformed base64 becomes an empty packet and is still sent.
      std::optional<std::string> decoded = hex ? hexDecoded(*hex) : base64Decoded(a.text("packetBase64").value_or(""));
      if (!decoded) return errorLine("call: packetHex is not hexadecimal");
      bytes = std::move(*decoded);
    }
    auto present = binary ? fn_.presentGpuSurfacePacketBinary : fn_.presentGpuSurfacePacket;
    return answer(present(handle, id, label.data(), label.size(), a.number("surfaceWidth", 0),
                          a.number("height", 0), a.number("scale", 1), static_cast<std::uint32_t>(a.u64("clearR", 0)),
                          static_cast<std::uint32_t>(a.u64("clearG", 0)),
                          static_cast<std::uint32_t>(a.u64("clearB", 0)),
                          static_cast<std::uint32_t>(a.u64("clearA", 255)), a.flag("requiresRender", false),
                          a.u64("commandCount", 0), a.u64("unsupportedCommandCount", 0),
                          a.flag("representable", true), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size()));
  }
  if (name == "request_gpu_surface_frame") {
    return answer(fn_.requestGpuSurfaceFrame(handle, id, label.data(), label.size()));
  }
  if (name == "note_gpu_surface_input") return answer(fn_.noteGpuSurfaceInput(handle, id, label.data(), label.size()));
  if (name == "set_gpu_surface_scroll_drivers") {
    // Without a "drivers" list, "count" value-initialised records are passed, at most 1024: a
    // count of 5000 gives 1024. A list replaces them and "count" is then ignored.
    std::vector<TeskarScrollDriverRecord> drivers(std::min(a.u64("count", 0), kMaxRecords));
    if (auto list = fieldValue(json, "drivers")) drivers = probeScrollDrivers(*list, kMaxRecords);
    return answer(fn_.setGpuSurfaceScrollDrivers(handle, id, label.data(), label.size(), drivers.data(),
                                                 drivers.size()));
  }
  if (name == "update_widget_accessibility") {
    std::vector<WidgetAccessibilityNode> zeroed(std::min(a.u64("count", 0), kMaxRecords));
    // Named rather than temporary, so the nodes it holds are still there when the function reads
    // them. As with the drivers, a given list takes precedence over "count" blank records.
    const ProbeNodes given(fieldValue(json, "nodes").value_or("[]"), kMaxRecords);
    const auto& nodes = fieldValue(json, "nodes") ? given.nodes() : zeroed;
    return answer(fn_.updateWidgetAccessibility(handle, id, label.data(), label.size(), nodes.data(), nodes.size()));
  }
  // Images are addressed by imageId on the handle, so neither window id nor label is passed.
  if (name == "upload_gpu_surface_image") {
    U64 width = a.u64("width", 0);
    U64 height = a.u64("height", 0);
    auto bytes = pixelBytes(a, width, height);
    if (!bytes) return errorLine("call: byteLength too large");
    return answer(fn_.uploadGpuSurfaceImage(handle, a.u64("imageId", 0), width, height, bytes->data(),
                                            bytes->size()));
  }
  if (name == "remove_gpu_surface_image") return answer(fn_.removeGpuSurfaceImage(handle, a.u64("imageId", 0)));
  return std::nullopt;
}

// Acts on one line of the script. A target that cannot be found gives an error line, not nothing,
// because the happening still belongs here.
std::optional<std::string> NativeViewProbe::happen(TeskarAppKitHandle handle, std::string_view what,
                                                   std::string_view line) {
  const Args a{line};
  TeskarAppKitHost* host = hostFromHandle(handle);
  if (what == "call") {
    std::string name = a.text("fn").value_or("");
    // Arguments may stand in "args" or directly on the line: {"fn":"focus_view","label":"a"} works
    // without the nested object.
    return call(handle, name, fieldValue(line, "args").value_or(line));
  }
  if (what == "click") {
    auto view = host->nativeView(a.u64("window", 1), a.text("label").value_or(""));
    // A dynamic_cast of a null pointer gives null, so a missing view and a view that is no control
    // both end in the error below.
    auto* segmented = dynamic_cast<stand_in::SegmentedControl*>(view.get());
    // The segment click needs both a segmented control and a "segment" in the line; otherwise the
    // plain control click is tried.
    if (segmented && fieldValue(line, "segment")) {
      segmented->userClicksSegment(a.i32("segment", 0));
    } else if (auto* control = dynamic_cast<stand_in::Control*>(view.get())) {
      control->userClicks();
    } else {
      return errorLine("click: no control");
    }
    return std::string();
  }
  if (what == "mouse_down") {
    auto window = host->windowForId(a.u64("window", 1));
    if (!window) return errorLine("mouse_down: no window");
    window->userMouseDown(a.number("x", 0), a.number("y", 0));
    return std::string();
  }
  if (what == "external_view") {
    std::string name = a.text("name").value_or("");
    // Kept under its name for a later adopt_view_surface. Using a name again replaces the entry,
    // and later calls then pass the new view.
    external_views_[name] = stand_in::makeExternalView(name, decodeJsonStringList(fieldValue(line, "subviews").value_or(""), kMaxRecords));
    return std::string();
  }
  return std::nullopt;
}

// Lists the views window by window, in the order viewTree gives them. The common fields come
// first, then those of each type the view can be cast to, so one view may gain several groups.
std::vector<std::string> NativeViewProbe::observeViews() const {
  std::vector<std::string> out;
  for (const auto& window : world_.windows()) {
    // Fetched once per window and compared by address below, which marks the view itself and not
    // others with the same identifier.
    const stand_in::View* first_responder = window->firstResponder();
    for (const stand_in::ViewTreeEntry& entry : stand_in::viewTree(*window)) {
      const stand_in::View& v = *entry.view;
      const stand_in::Rect f = v.frame();
      std::string line = "{\"observe\":\"view\",\"window_number\":" + std::to_string(window->windowNumber()) +
                         ",\"depth\":" + std::to_string(entry.depth) + ",\"class\":" + jsonQuoted(v.kindName()) +
                         ",\"id\":" + jsonQuoted(v.identifier()) + ",\"frame\":[" + number(f.x) + "," +
                         number(f.y) + "," + number(f.width) + "," + number(f.height) + "],\"z\":" +
                         number(v.zPosition()) + ",\"hidden\":" + yes(v.isHidden()) +
                         ",\"role\":" + jsonQuoted(v.accessibilityRole()) +
                         ",\"label\":" + jsonQuoted(v.accessibilityLabel());
      if (const auto* control = dynamic_cast<const stand_in::Control*>(&v)) {
        line += ",\"title\":" + jsonQuoted(control->shownText()) + ",\"enabled\":" + yes(control->isEnabled());
      }
      if (const auto* field = dynamic_cast<const stand_in::TextField*>(&v)) {
        line += ",\"placeholder\":" + jsonQuoted(field->placeholder());
      }
      if (const auto* segmented = dynamic_cast<const stand_in::SegmentedControl*>(&v)) {
        std::string segments = "[";
        // The text starts as "[", so a size above 1 means a label is already there: a and b give
        // ["a","b"], and no labels give [].
        for (const std::string& s : segmented->labels()) segments += (segments.size() > 1 ? "," : "") + jsonQuoted(s);
        line += ",\"segments\":" + segments + "],\"selected\":" + std::to_string(segmented->selectedSegment());
      }
      // JSON and binary packets are added together: 2 and 3 print as 5.
      if (const auto* surface = dynamic_cast<const TeskarMetalSurfaceView*>(&v)) {
        line += ",\"cursor\":" + jsonQuoted(surface->cursor()) + ",\"pixel_frames\":" +
                std::to_string(surface->pixelFrames()) + ",\"packets\":" +
                std::to_string(surface->jsonPackets() + surface->binaryPackets());
      }
      // Closes the object here, so any new field has to be appended before this point.
      out.push_back(line + ",\"first_responder\":" + yes(first_responder == &v) + "}");
    }
  }
  return out;
}

}  // namespace teskar::probe
