/*
 * Stands in for a host platform in tests: each service call is written down as JSON and then
 * answered from settings the test has made. services() fills a table of function pointers, one
 * SlotRecorder::call per present slot, with the RecordingPlatform as context. A call turns its
 * arguments into JSON through the put overloads, settles which behaviour applies, records itself
 * and only then replies. The reply comes from SystemReply, a small working model of clipboard,
 * dialogs and credentials, when that is enabled and covers the slot, and otherwise from the Reply
 * chosen by return type. The recorded calls can be read back as names, as copies or as one JSON
 * text.
 */
#include "tests/support/recording_platform.hpp"

#include <cstring>
#include <type_traits>

#include "teskar/base/number_text.hpp"

namespace teskar::testing {
namespace {

// ------------------------------------------------------------ JSON text

struct Json {
  // Text is only ever appended, and nothing checks that it is well formed: commas, colons and
  // brackets are up to the callers.
  std::string out;

  void raw(std::string_view text) { out.append(text); }
  void str(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, are not
    // negative: they would otherwise pass the test for control characters and index kHex below
    // zero. They are copied through unchanged.
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c < 0x20) {
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
    out.push_back('"');
  }
  void u64(std::uint64_t v) {
    char buffer[kNumberTextCapacity];
    raw(formatU64(v, buffer));
  }
  void i64(std::int64_t v) {
    char buffer[kNumberTextCapacity];
    raw(formatI64(v, buffer));
  }
  // Floats have a formatter apart from doubles, so a value is not widened before it is written:
  // 0.1f as a double is about 0.100000001490116.
  void f32(float v) {
    char buffer[kNumberTextCapacity];
    raw(formatF32(v, buffer));
  }
  void f64(double v) {
    char buffer[kNumberTextCapacity];
    raw(formatF64(v, buffer));
  }
  void boolean(bool v) { raw(v ? "true" : "false"); }
};

// An object writer: key/value pairs separated by commas.
struct Obj {
  // The constructor writes the opening brace and the destructor the closing one, so the object
  // ends where the variable's scope does. A nested Obj must go out of scope before the outer one
  // takes its next key.
  Json& j;
  bool first = true;
  explicit Obj(Json& json) : j(json) { j.raw("{"); }
  ~Obj() { j.raw("}"); }
  // Writes the comma, the quoted name and the colon, then hands back the writer. The caller must
  // write exactly one value to it before the next key, or the text is no longer JSON.
  Json& key(std::string_view name) {
    if (!first) j.raw(",");
    first = false;
    j.str(name);
    j.raw(":");
    return j;
  }
};

// The overloads are picked by the exact type of the value. A scoped enum needs one of its own,
// since it does not convert to a number, and a bare string literal would choose bool over
// string_view, because pointer to bool is a built-in conversion.
void put(Json& j, std::string_view v) { j.str(v); }
void put(Json& j, bool v) { j.boolean(v); }
void put(Json& j, float v) { j.f32(v); }
void put(Json& j, double v) { j.f64(v); }
void put(Json& j, std::uint8_t v) { j.u64(v); }
void put(Json& j, std::uint32_t v) { j.u64(v); }
void put(Json& j, std::uint64_t v) { j.u64(v); }
void put(Json& j, std::int32_t v) { j.i64(v); }
// Only whether the pointer is set is recorded, so the text does not change with addresses from run
// to run.
void put(Json& j, void* v) { j.boolean(v != nullptr); }
void put(Json& j, ViewCursor v) { j.u64(static_cast<std::uint8_t>(v)); }
void put(Json& j, ViewKind v) { j.str(viewKindName(v)); }
void put(Json& j, WindowSourceKind v) { j.u64(static_cast<std::uint8_t>(v)); }

// Caller buffers are recorded by their capacity.
void put(Json& j, std::span<char> v) {
  // The arguments are written before the reply fills the buffer, so its contents at that moment
  // would say nothing about the call.
  Obj o(j);
  o.key("capacity").u64(v.size());
}
void put(Json& j, std::span<float> v) {
  Obj o(j);
  o.key("capacity").u64(v.size());
}
void put(Json& j, std::span<std::uint8_t> v) {
  Obj o(j);
  o.key("capacity").u64(v.size());
}
// Input bytes are recorded as text.
void put(Json& j, std::span<const std::uint8_t> v) {
  // This overload is no template, so it wins over the one for std::span<const T> below; without it
  // the bytes would come out as an array of numbers.
  j.str(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

// Writes the items as an array, [] when there are none. The put for an item may be declared
// further down: it is looked up when the template is instantiated, through the namespace of Json.
// T is deduced, so the argument must already be a std::span<const T>; nothing is converted to one.
template <class T>
void put(Json& j, std::span<const T> items) {
  j.raw("[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) j.raw(",");
    put(j, items[i]);
  }
  j.raw("]");
}

void put(Json& j, const Rect& r) {
  Obj o(j);
  o.key("x").f32(r.x);
  o.key("y").f32(r.y);
  o.key("width").f32(r.width);
  o.key("height").f32(r.height);
}

void put(Json& j, const KeyModifiers& m) {
  Obj o(j);
  o.key("primary").boolean(m.primary);
  o.key("command").boolean(m.command);
  o.key("control").boolean(m.control);
  o.key("option").boolean(m.option);
  o.key("shift").boolean(m.shift);
}

void put(Json& j, const ClipboardData& v) {
  Obj o(j);
  put(o.key("mime_type"), v.mime_type);
  put(o.key("data"), v.data);
}

void put(Json& j, const WindowSource& v) {
  Obj o(j);
  put(o.key("kind"), v.kind);
  put(o.key("text"), v.text);
  if (v.has_assets) {
    Json& a = o.key("assets");
    // The inner object closes at the end of this block, before the outer one does, which keeps the
    // braces in order.
    Obj ao(a);
    put(ao.key("asset_root"), v.assets.asset_root);
    put(ao.key("entry"), v.assets.entry);
    put(ao.key("origin"), v.assets.origin);
    put(ao.key("single_page_fallback"), v.assets.single_page_fallback);
  }
}

void put(Json& j, const PlatformWindowOptions& v) {
  Obj o(j);
  put(o.key("id"), v.id);
  put(o.key("label"), v.label);
  put(o.key("title"), v.title);
  put(o.key("x"), v.x);
  put(o.key("y"), v.y);
  put(o.key("width"), v.width);
  put(o.key("height"), v.height);
  put(o.key("min_content_width"), v.min_content_width);
  put(o.key("min_content_height"), v.min_content_height);
  put(o.key("resizable"), v.resizable);
  put(o.key("restore_frame"), v.restore_frame);
  put(o.key("reserved_flag"), v.reserved_flag);
  put(o.key("title_bar_style"), v.title_bar_style);
  put(o.key("show_policy"), v.show_policy);
}

void put(Json& j, const GpuSurfaceSettings& v) {
  Obj o(j);
  put(o.key("backend"), v.backend);
  put(o.key("pixel_format"), v.pixel_format);
  put(o.key("present_mode"), v.present_mode);
  put(o.key("alpha_mode"), v.alpha_mode);
  put(o.key("color_space"), v.color_space);
  put(o.key("vsync"), v.vsync);
}

void put(Json& j, const ViewOptions& v) {
  Obj o(j);
  put(o.key("window_id"), v.window_id);
  put(o.key("label"), v.label);
  // Without a parent the key is left out, so a missing parent and an empty name read differently.
  if (v.has_parent) put(o.key("parent"), v.parent);
  put(o.key("role"), v.role);
  put(o.key("accessibility_label"), v.accessibility_label);
  put(o.key("text"), v.text);
  put(o.key("command"), v.command);
  put(o.key("url"), v.url);
  put(o.key("frame"), v.frame);
  put(o.key("layer"), v.layer);
  put(o.key("kind"), v.kind);
  put(o.key("visible"), v.visible);
  put(o.key("enabled"), v.enabled);
  put(o.key("transparent"), v.transparent);
  put(o.key("bridge"), v.bridge);
  // The GPU settings are written for GPU surfaces alone; for other kinds the record does not show
  // them, even if they were filled in.
  if (v.kind == ViewKind::gpu_surface) put(o.key("gpu"), v.gpu);
}

// Only the given members appear.
void put(Json& j, const ViewUpdate& v) {
  Obj o(j);
  // Each flag decides over its key, so an update that only hides a view reads {"visible":false},
  // and a text set to empty is still told apart from a text not given.
  if (v.has_role) put(o.key("role"), v.role);
  if (v.has_accessibility_label) put(o.key("accessibility_label"), v.accessibility_label);
  if (v.has_text) put(o.key("text"), v.text);
  if (v.has_command) put(o.key("command"), v.command);
  if (v.has_url) put(o.key("url"), v.url);
  if (v.has_frame) put(o.key("frame"), v.frame);
  if (v.has_layer) put(o.key("layer"), v.layer);
  if (v.has_visible) put(o.key("visible"), v.visible);
  if (v.has_enabled) put(o.key("enabled"), v.enabled);
}

void put(Json& j, const WebViewOptions& v) {
  Obj o(j);
  put(o.key("window_id"), v.window_id);
  put(o.key("label"), v.label);
  put(o.key("url"), v.url);
  put(o.key("frame"), v.frame);
  put(o.key("layer"), v.layer);
  put(o.key("transparent"), v.transparent);
  put(o.key("bridge"), v.bridge);
}

void put(Json& j, const DialogFilter& v) {
  Obj o(j);
  put(o.key("name"), v.name);
  put(o.key("extensions"), v.extensions);
}

void put(Json& j, const OpenDialogOptions& v) {
  Obj o(j);
  put(o.key("title"), v.title);
  put(o.key("default_path"), v.default_path);
  put(o.key("filters"), v.filters);
  put(o.key("allow_directories"), v.allow_directories);
  put(o.key("allow_multiple"), v.allow_multiple);
}

void put(Json& j, const SaveDialogOptions& v) {
  Obj o(j);
  put(o.key("title"), v.title);
  put(o.key("default_directory"), v.default_directory);
  put(o.key("default_name"), v.default_name);
  put(o.key("filters"), v.filters);
}

void put(Json& j, const MessageDialogOptions& v) {
  Obj o(j);
  put(o.key("style"), v.style);
  put(o.key("title"), v.title);
  put(o.key("message"), v.message);
  put(o.key("detail"), v.detail);
  // The span type is spelled out because the array overload deduces its item type and would not
  // look through a conversion.
  put(o.key("buttons"), std::span<const std::string_view>(v.buttons));
}

void put(Json& j, const NotificationOptions& v) {
  Obj o(j);
  put(o.key("title"), v.title);
  put(o.key("subtitle"), v.subtitle);
  put(o.key("body"), v.body);
}

void put(Json& j, const CredentialKey& v) {
  Obj o(j);
  put(o.key("service"), v.service);
  put(o.key("account"), v.account);
}

// The secret is recorded by length only, so test output never carries it.
void put(Json& j, const Credential& v) {
  Obj o(j);
  put(o.key("service"), v.service);
  put(o.key("account"), v.account);
  // The cast picks the 64-bit overload: where std::size_t is a type distinct from std::uint64_t, a
  // plain size would match several overloads equally well and not compile. The other lengths below
  // are cast for the same reason.
  put(o.key("secret_length"), static_cast<std::uint64_t>(v.secret.size()));
}

void put(Json& j, const TrayMenuItem& v) {
  Obj o(j);
  put(o.key("id"), v.id);
  put(o.key("label"), v.label);
  put(o.key("separator"), v.separator);
  put(o.key("enabled"), v.enabled);
}

void put(Json& j, const TrayOptions& v) {
  Obj o(j);
  put(o.key("icon_path"), v.icon_path);
  put(o.key("title"), v.title);
  put(o.key("tooltip"), v.tooltip);
  put(o.key("items"), v.items);
}

void put(Json& j, const SecurityPolicy& v) {
  Obj o(j);
  put(o.key("bridge_origins"), v.bridge_origins);
  put(o.key("navigation_origins"), v.navigation_origins);
  put(o.key("external_urls"), v.external_urls);
  put(o.key("external_link_action"), v.external_link_action);
}

void put(Json& j, const MenuItem& v) {
  Obj o(j);
  put(o.key("label"), v.label);
  put(o.key("command"), v.command);
  put(o.key("key"), v.key);
  put(o.key("modifiers"), v.modifiers);
  put(o.key("separator"), v.separator);
  put(o.key("enabled"), v.enabled);
  put(o.key("checked"), v.checked);
}

void put(Json& j, const Menu& v) {
  Obj o(j);
  put(o.key("title"), v.title);
  put(o.key("items"), v.items);
}

void put(Json& j, const Shortcut& v) {
  Obj o(j);
  put(o.key("id"), v.id);
  put(o.key("key"), v.key);
  put(o.key("modifiers"), v.modifiers);
}

void put(Json& j, const AudioUrlSource& v) {
  Obj o(j);
  put(o.key("url"), v.url);
  put(o.key("cache_path"), v.cache_path);
  put(o.key("expected_size"), v.expected_size);
}

void put(Json& j, const GpuSurfacePixelFrame& v) {
  Obj o(j);
  put(o.key("window_id"), v.window_id);
  put(o.key("label"), v.label);
  put(o.key("pixel_width"), v.pixel_width);
  put(o.key("pixel_height"), v.pixel_height);
  // The pixels are recorded by their byte count, which keeps the text short; a test that needs the
  // pixels themselves cannot get them from the record.
  put(o.key("rgba_length"), static_cast<std::uint64_t>(v.rgba.size()));
  put(o.key("scale"), v.scale);
  if (v.has_dirty) put(o.key("dirty"), v.dirty);
}

void put(Json& j, const GpuSurfacePacket& v) {
  Obj o(j);
  put(o.key("window_id"), v.window_id);
  put(o.key("label"), v.label);
  put(o.key("command_count"), v.command_count);
  put(o.key("unsupported_command_count"), v.unsupported_command_count);
  put(o.key("json"), v.json);
  put(o.key("binary_length"), static_cast<std::uint64_t>(v.binary.size()));
  put(o.key("surface_width"), v.surface_width);
  put(o.key("surface_height"), v.surface_height);
  put(o.key("surface_scale"), v.surface_scale);
  // The key is asked for once and its writer kept, since every call of key() starts a new member.
  // The four channels follow as one array, red first and alpha last.
  Json& c = o.key("clear");
  c.raw("[");
  c.u64(v.clear_r);
  c.raw(",");
  c.u64(v.clear_g);
  c.raw(",");
  c.u64(v.clear_b);
  c.raw(",");
  c.u64(v.clear_a);
  c.raw("]");
  put(o.key("requires_render"), v.requires_render);
  put(o.key("representable"), v.representable);
}

void put(Json& j, const GpuSurfaceImage& v) {
  Obj o(j);
  put(o.key("id"), v.id);
  put(o.key("width"), v.width);
  put(o.key("height"), v.height);
  put(o.key("rgba_length"), static_cast<std::uint64_t>(v.rgba.size()));
}

void put(Json& j, const GpuSurfaceFont& v) {
  Obj o(j);
  put(o.key("font_id"), v.font_id);
  put(o.key("bytes_length"), static_cast<std::uint64_t>(v.bytes.size()));
}

// An absent value leaves its key out altogether instead of writing null. The object comes in as
// Obj, not Json, because the comma must be left to key() once it is known that a member follows.
void putOptional(Obj& o, std::string_view key, const OptionalU64& v) {
  if (v.present) put(o.key(key), v.value);
}

// A range from 2 to 5 is written as [2,5]; an absent one leaves out the key, so it cannot be taken
// for the empty range [0,0].
void putRange(Obj& o, std::string_view key, const OptionalRange& v) {
  if (!v.present) return;
  Json& j = o.key(key);
  j.raw("[");
  j.u64(v.start);
  j.raw(",");
  j.u64(v.end);
  j.raw("]");
}

void put(Json& j, const WidgetSemanticActions& a) {
  // The table fixes the order of the names in the text, whatever order the flags were set in. An
  // action missing here would never show in a record.
  const std::pair<std::string_view, bool> flags[] = {
      {"focus", a.focus},         {"press", a.press},
      {"toggle", a.toggle},       {"increment", a.increment},
      {"decrement", a.decrement}, {"set_text", a.set_text},
      {"set_selection", a.set_selection}, {"select", a.select},
      {"drag", a.drag},           {"drop_files", a.drop_files},
      {"dismiss", a.dismiss},
  };
  j.raw("[");
  // The index cannot decide about commas because flags that are off are skipped: with only press
  // and drag on, the result is ["press","drag"].
  bool first = true;
  for (const auto& [name, on] : flags) {
    if (!on) continue;
    if (!first) j.raw(",");
    first = false;
    j.str(name);
  }
  j.raw("]");
}

void put(Json& j, const CanvasAccessibilityElement& v) {
  Obj o(j);
  put(o.key("widget_id"), v.widget_id);
  putOptional(o, "parent_id", v.parent_id);
  put(o.key("code"), v.code);
  put(o.key("label"), v.label);
  put(o.key("text"), v.text);
  put(o.key("placeholder"), v.placeholder);
  put(o.key("frame"), v.frame);
  putOptional(o, "row_index", v.row_index);
  putOptional(o, "column_index", v.column_index);
  putOptional(o, "row_count", v.row_count);
  putOptional(o, "column_count", v.column_count);
  putRange(o, "selection", v.selection);
  putRange(o, "composition", v.composition);
  if (v.has_value) put(o.key("value"), v.value);
  // One flag covers both members: position and set size appear together or not at all. The three
  // scroll members below go together in the same way.
  if (v.has_position_in_set) {
    put(o.key("position_in_set"), v.position_in_set);
    put(o.key("set_size"), v.set_size);
  }
  if (v.has_scroll) {
    put(o.key("scroll_offset"), v.scroll_offset);
    put(o.key("scroll_viewport"), v.scroll_viewport);
    put(o.key("scroll_content"), v.scroll_content);
  }
  put(o.key("enabled"), v.enabled);
  put(o.key("focused"), v.focused);
  put(o.key("hovered"), v.hovered);
  put(o.key("pressed"), v.pressed);
  put(o.key("selected"), v.selected);
  if (v.has_expanded) put(o.key("expanded"), v.expanded);
  put(o.key("required"), v.required);
  put(o.key("read_only"), v.read_only);
  put(o.key("invalid"), v.invalid);
  put(o.key("focusable"), v.focusable);
  put(o.key("actions"), v.actions);
}

void put(Json& j, const GpuSurfaceScrollDriver& v) {
  Obj o(j);
  put(o.key("widget_id"), v.widget_id);
  put(o.key("x"), v.x);
  put(o.key("y"), v.y);
  put(o.key("width"), v.width);
  put(o.key("height"), v.height);
  put(o.key("content_width"), v.content_width);
  put(o.key("content_height"), v.content_height);
  put(o.key("offset_y"), v.offset_y);
  put(o.key("apply_offset"), v.apply_offset);
  put(o.key("vertical_elastic"), v.vertical_elastic);
}

void put(Json& j, const ContextMenuItem& v) {
  Obj o(j);
  put(o.key("label"), v.label);
  put(o.key("id"), v.id);
  put(o.key("enabled"), v.enabled);
  put(o.key("separator"), v.separator);
}

void put(Json& j, const ContextMenuRequest& v) {
  Obj o(j);
  put(o.key("window_id"), v.window_id);
  put(o.key("label"), v.label);
  put(o.key("token"), v.token);
  put(o.key("items"), v.items);
  put(o.key("x"), v.x);
  put(o.key("y"), v.y);
}

// Each argument gets a writer of its own, so it is a complete JSON value that can be joined to
// others later. The move is spelled out because a member of a local variable is not moved from by
// itself on return.
template <class T>
std::string argJson(const T& value) {
  Json j;
  put(j, value);
  return std::move(j.out);
}

// ------------------------------------------------------------ replies

// Copies `fill` into the first caller buffer among the arguments.
template <class Buffer, class... A>
Buffer* findBuffer(A&... args) {
  // Goes through the arguments in order and keeps the address of the first whose type, without
  // reference and const, is exactly Buffer; null when there is none. The pointer leads to the
  // argument held by the calling function, so it is good only for the length of that call.
  Buffer* found = nullptr;
  auto visit = [&](auto& arg) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(arg)>, Buffer>) {
      if (!found) found = &arg;
    }
  };
  (visit(args), ...);
  return found;
}

// Left undefined on purpose of the overload by return type: a slot that returns something without
// a specialisation below fails to compile when its recorder is used.
template <class R>
struct Reply;

template <>
struct Reply<Status> {
  template <class... A>
  static Status make(PlatformSlot, const SlotBehavior& b, A&...) {
    // A set error comes before every other setting, here and in the replies below.
    if (b.error) return fail(*b.error);
    return {};
  }
};

template <>
struct Reply<Result<std::size_t>> {
  template <class... A>
  static Result<std::size_t> make(PlatformSlot, const SlotBehavior& b, A&... args) {
    if (b.error) return fail(*b.error);
    std::span<char>* buffer = findBuffer<std::span<char>>(args...);
    // A slot with no character buffer among its arguments still reports the length of the fill,
    // though no bytes are handed over.
    if (!buffer) return b.fill.size();
    // All or nothing: a fill of 10 bytes for a buffer of 8 fails and leaves the buffer untouched.
    if (b.fill.size() > buffer->size()) return fail(Error::NoSpaceLeft);
    // The test for empty is needed because an empty span or view may hold a null pointer, which
    // memcpy must not be given even for zero bytes.
    if (!b.fill.empty()) std::memcpy(buffer->data(), b.fill.data(), b.fill.size());
    return b.fill.size();
  }
};

template <>
struct Reply<Result<WindowStateRecord>> {
  // The created window as asked for, open, at scale 1.
  static Result<WindowStateRecord> make(PlatformSlot, const SlotBehavior& b, const PlatformWindowOptions& o) {
    if (b.error) return fail(*b.error);
    WindowStateRecord r;
    r.id = o.id;
    r.label = o.label;
    r.title = o.title;
    r.x = o.x;
    r.y = o.y;
    r.width = o.width;
    r.height = o.height;
    r.scale = 1;
    r.open = true;
    return r;
  }
};

template <>
struct Reply<Result<WindowChrome>> {
  template <class... A>
  static Result<WindowChrome> make(PlatformSlot, const SlotBehavior& b, A&...) {
    if (b.error) return fail(*b.error);
    return b.chrome;
  }
};

template <>
struct Reply<Result<std::uint32_t>> {
  template <class... A>
  static Result<std::uint32_t> make(PlatformSlot, const SlotBehavior& b, A&...) {
    if (b.error) return fail(*b.error);
    // The one number setting serves several return types and is converted to the one at hand; the
    // float reply below reads the same setting.
    return static_cast<std::uint32_t>(b.number);
  }
};

template <>
struct Reply<Result<bool>> {
  template <class... A>
  static Result<bool> make(PlatformSlot, const SlotBehavior& b, A&...) {
    if (b.error) return fail(*b.error);
    return b.flag;
  }
};

template <>
struct Reply<float> {
  // An error stands for a failed measurement: a negative width.
  template <class... A>
  static float make(PlatformSlot, const SlotBehavior& b, A&...) {
    if (b.error) return -1;
    return static_cast<float>(b.number);
  }
};

template <>
struct Reply<bool> {
  // measureTextAdvances: every byte gets `number` when the array is long
  // enough.
  static bool make(PlatformSlot, const SlotBehavior& b, std::uint64_t&, std::string_view& text,
                   std::span<float>& advances, float&) {
    // A bool has no room for an error code, so an error and a cleared flag both come out as false,
    // with the advances untouched.
    if (b.error || !b.flag) return false;
    if (text.size() > advances.size()) return false;
    // Counted in bytes, not characters: a two-byte UTF-8 letter takes two entries. With a number
    // of 7 and three bytes of text, the first three entries become 7 and the rest of the array
    // keeps what it held.
    for (std::size_t i = 0; i < text.size(); ++i) advances[i] = static_cast<float>(b.number);
    return true;
  }
};

template <>
struct Reply<Result<DecodedImage>> {
  static Result<DecodedImage> make(PlatformSlot, const SlotBehavior& b, std::span<const std::uint8_t>&,
                                   std::span<std::uint8_t>& pixels) {
    if (b.error) return fail(*b.error);
    // The size is checked before the copy, so a failed decode writes no pixels. The returned image
    // is the one the test set; its fields are not compared with the length of the fill.
    if (b.fill.size() > pixels.size()) return fail(Error::ImageTooLarge);
    if (!b.fill.empty()) std::memcpy(pixels.data(), b.fill.data(), b.fill.size());
    return b.image;
  }
};

// ------------------------------------------------------------ system services

// Slots answered from SystemServices while it is enabled.
template <PlatformSlot S>
struct SystemReply {
  static constexpr bool kHandles = false;
};

// Shared by the replies that hand over text: returns the length copied, or fails with the buffer
// unchanged when the text does not fit. Empty text succeeds with 0.
Result<std::size_t> copyOut(std::string_view bytes, std::span<char> buffer) {
  if (bytes.size() > buffer.size()) return fail(Error::NoSpaceLeft);
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return bytes.size();
}

// Types are kept under the host's names: "text" is read as "text/plain",
// and a type the host does not know finds nothing.
std::string_view clipboardEntry(const SystemServices& s, std::string_view mime_type) {
  // An unknown type and a type not held both give an empty view, so a read then succeeds with 0
  // bytes. The view points into the clipboard map and must be used before the map changes.
  const std::optional<std::string_view> type = clipboardTypeOf(mime_type);
  if (!type) return {};
  const auto found = s.clipboard.find(*type);
  return found == s.clipboard.end() ? std::string_view{} : std::string_view(found->second);
}

// Declares the specialisation for a slot and opens the definition of its make, so the braces after
// each use are the function body, with `s` as the services. At least one further parameter is
// needed, because a comma stands before them; the slot without arguments is therefore written out
// by hand below. The parameters are references since the recorder passes its own arguments as
// lvalues.
#define TESKAR_SYSTEM_REPLY(slot, R, ...)       \
  template <>                                   \
  struct SystemReply<PlatformSlot::slot> {      \
    static constexpr bool kHandles = true;      \
    static R make(SystemServices& s, __VA_ARGS__); \
  };                                            \
  R SystemReply<PlatformSlot::slot>::make(SystemServices& s, __VA_ARGS__)

TESKAR_SYSTEM_REPLY(readClipboard, Result<std::size_t>, std::span<char>& buffer) {
  return copyOut(clipboardEntry(s, "text/plain"), buffer);
}
// A write empties the clipboard first, as the host's does: one type is
// held after it.
TESKAR_SYSTEM_REPLY(writeClipboard, Status, std::string_view& text) {
  s.clipboard.clear();
  s.clipboard["text/plain"] = std::string(text);
  return {};
}
TESKAR_SYSTEM_REPLY(readClipboardData, Result<std::size_t>, std::string_view& type, std::span<char>& buffer) {
  return copyOut(clipboardEntry(s, type), buffer);
}
// A type the host does not know is refused, as the host refuses it; the
// clipboard then stays as it was.
TESKAR_SYSTEM_REPLY(writeClipboardData, Status, const ClipboardData& data) {
  const std::optional<std::string_view> type = clipboardTypeOf(data.mime_type);
  // This must come before the clear: a refused write may not cost the clipboard its contents.
  if (!type) return fail(Error::UnsupportedService);
  s.clipboard.clear();
  s.clipboard[std::string(*type)] =
      std::string(reinterpret_cast<const char*>(data.data.data()), data.data.size());
  return {};
}
TESKAR_SYSTEM_REPLY(showOpenDialog, Result<std::size_t>, const OpenDialogOptions&, std::span<char>& buffer) {
  // Answers are used up in order, one per dialog. The answer is copied before the pop, which
  // destroys the front element, and it counts as used even when the buffer turns out too small.
  // With no answers left the reply is 0 bytes.
  std::optional<std::string> answer;
  if (!s.open_dialog_answers.empty()) {
    answer = s.open_dialog_answers.front();
    s.open_dialog_answers.pop_front();
  }
  return answer ? copyOut(*answer, buffer) : Result<std::size_t>(0);
}
TESKAR_SYSTEM_REPLY(showSaveDialog, Result<std::size_t>, const SaveDialogOptions&, std::span<char>& buffer) {
  // Save dialogs draw on a queue of their own, so answers meant for open dialogs are not used up
  // here.
  std::optional<std::string> answer;
  if (!s.save_dialog_answers.empty()) {
    answer = s.save_dialog_answers.front();
    s.save_dialog_answers.pop_front();
  }
  return answer ? copyOut(*answer, buffer) : Result<std::size_t>(0);
}
TESKAR_SYSTEM_REPLY(showMessageDialog, Result<std::uint32_t>, const MessageDialogOptions&) {
  // With no answer queued the reply is button 0.
  std::uint32_t pressed = 0;
  if (!s.message_dialog_answers.empty()) {
    pressed = s.message_dialog_answers.front();
    s.message_dialog_answers.pop_front();
  }
  return pressed;
}
TESKAR_SYSTEM_REPLY(showNotification, Status, const NotificationOptions& n) {
  // Owned strings are stored, so the entry does not depend on the caller's text after the call.
  s.notifications.push_back({std::string(n.title), std::string(n.subtitle), std::string(n.body)});
  return {};
}
TESKAR_SYSTEM_REPLY(setCredential, Status, const Credential& c) {
  // Service and account form the key together; setting the same pair again replaces the secret.
  s.credentials[{std::string(c.service), std::string(c.account)}] = std::string(c.secret);
  return {};
}
TESKAR_SYSTEM_REPLY(getCredential, Result<std::size_t>, const CredentialKey& key, std::span<char>& buffer) {
  const auto found = s.credentials.find({std::string(key.service), std::string(key.account)});
  // A missing credential is an error, while one stored with an empty secret succeeds with 0 bytes.
  if (found == s.credentials.end()) return fail(Error::CredentialNotFound);
  return copyOut(found->second, buffer);
}
TESKAR_SYSTEM_REPLY(deleteCredential, Status, const CredentialKey& key) {
  // erase gives the number of entries removed, so 0 means the pair was not held.
  if (s.credentials.erase({std::string(key.service), std::string(key.account)}) == 0)
    return fail(Error::CredentialNotFound);
  return {};
}
TESKAR_SYSTEM_REPLY(openExternalUrl, Status, std::string_view& url) {
  s.opened_urls.emplace_back(url);
  return {};
}
TESKAR_SYSTEM_REPLY(revealPath, Status, std::string_view& path) {
  s.revealed_paths.emplace_back(path);
  return {};
}
TESKAR_SYSTEM_REPLY(addRecentDocument, Status, std::string_view& path) {
  s.recent_documents.emplace_back(path);
  return {};
}

template <>
struct SystemReply<PlatformSlot::clearRecentDocuments> {
  static constexpr bool kHandles = true;
  static Status make(SystemServices& s) {
    s.recent_documents.clear();
    // Counted even when the list was already empty, which lets a test see a clear that removed
    // nothing.
    ++s.recent_document_clears;
    return {};
  }
};

#undef TESKAR_SYSTEM_REPLY

// One instance per slot, with the slot as a template argument: the plain function pointer in the
// service table can carry no state, so the slot is fixed at compile time and the platform comes in
// through the context.
template <PlatformSlot S, class R, class... A>
struct SlotRecorder {
  static R call(void* context, A... args) {
    auto& platform = *static_cast<RecordingPlatform*>(context);
    RecordedCall recorded;
    recorded.slot = S;
    recorded.name = platformSlotName(S);
    (recorded.args.push_back(argJson(args)), ...);
    // A pointer, because it may be turned to the refusing copy below. The behaviour is looked up
    // on every call, so a change a test makes to it applies to the next call.
    const SlotBehavior* behavior = &platform.behavior(S);
    SlotBehavior refused;
    // A fixed error takes precedence, and refuse is then not asked. Otherwise refuse sees the slot
    // and the finished argument texts, so it can turn down some calls and let others pass.
    if (!behavior->error && behavior->refuse) {
      if (const std::optional<Error> error = behavior->refuse(recorded)) {
        // The refusal goes into a copy: writing the error into the platform's own behaviour would
        // make every later call of the slot fail too.
        refused = *behavior;
        refused.error = error;
        behavior = &refused;
      }
    }
    // Recorded before the reply is made, so calls that fail or are refused appear as well. The
    // record is moved from here and must not be used further down.
    platform.record(std::move(recorded));
    // Decided at compile time, since slots without a system reply have no make to call. While the
    // services are enabled, a set error still applies, but fill, number and flag have no say for
    // these slots.
    if constexpr (SystemReply<S>::kHandles) {
      if (platform.system().enabled) {
        if (behavior->error) return fail(*behavior->error);
        return SystemReply<S>::make(platform.system(), args...);
      }
    }
    return Reply<R>::make(S, *behavior, args...);
  }
};

}  // namespace

std::string RecordedCall::json() const {
  Json j;
  j.raw("{\"slot\":");
  j.str(name);
  j.raw(",\"args\":[");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) j.raw(",");
    // The arguments are JSON already and go in as they are; quoting them again would turn a number
    // 5 into the string "5".
    j.raw(args[i]);
  }
  j.raw("]}");
  return std::move(j.out);
}

RecordingPlatform::RecordingPlatform(bool all_present) { setAllPresent(all_present); }

// Touches presence only; errors, fills and other settings of the slots stay. A service table taken
// earlier keeps its pointers, so services() has to be called again for the change to show.
void RecordingPlatform::setAllPresent(bool present) {
  for (auto& b : behaviors_) b.present = present;
}

PlatformServices RecordingPlatform::services() {
  PlatformServices s;
  // The table holds the address of this object, which must therefore stay alive and in place for
  // as long as the table is used.
  s.context = this;
// An absent slot gets a null pointer, the way a caller can tell that a service is missing.
// __VA_OPT__ drops the comma for slots without parameters, which would otherwise leave a stray one
// in the template arguments.
#define TESKAR_RECORDING_SLOT(name, R, ...)                                                              \
  s.name = behavior(PlatformSlot::name).present                                                          \
               ? &SlotRecorder<PlatformSlot::name, R __VA_OPT__(, ) __VA_ARGS__>::call                   \
               : nullptr;
  TESKAR_PLATFORM_SLOTS(TESKAR_RECORDING_SLOT)
#undef TESKAR_RECORDING_SLOT
  return s;
}

Platform RecordingPlatform::platform() {
  Platform p;
  p.context = this;
  p.name = "recording";
  p.services = services();
  return p;
}

std::vector<std::string_view> RecordingPlatform::callNames() const {
  std::vector<std::string_view> names;
  for (const auto& c : calls_) names.push_back(c.name);
  return names;
}

// Returns copies in the order of the calls, so the result stays as it is while further calls are
// recorded.
std::vector<RecordedCall> RecordingPlatform::callsOf(PlatformSlot slot) const {
  std::vector<RecordedCall> out;
  for (const auto& c : calls_) {
    if (c.slot == slot) out.push_back(c);
  }
  return out;
}

// One array with all calls in order, [] when there were none, so a whole run can be compared as a
// single text.
std::string RecordingPlatform::callsJson() const {
  std::string out = "[";
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (i) out += ",";
    out += calls_[i].json();
  }
  out += "]";
  return out;
}

}  // namespace teskar::testing
