// Platform operations for navigation policy, menus, shortcuts, page events,
// GPU surfaces, timers, audio, fonts, accessibility, scroll drivers, context
// menus, text measurement and image decoding. Validation happens before the
// host is called, so menus and shortcuts are never partly applied.
#include <array>
#include <limits>

#include "teskar/interaction/model/accessibility_element.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/macos/host_values.hpp"
#include "teskar/platform/macos/mac_services.hpp"
#include "teskar/platform/shortcut_keys.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {
namespace {

using mac::check;
using mac::platformOf;

using U64 = std::uint64_t;
using I32 = std::int32_t;
using U32 = std::uint32_t;

// Upper bound for one joined list, separators included. Entries of 2,047 and 2,048 bytes fill it
// exactly, because the line feed between them takes the last byte.
constexpr std::size_t kPolicyListBytes = 4096;
constexpr std::size_t kMenuCapacity = 16;
// Counts the items of all menus together, not of each menu, because the host call takes one flat
// item list.
constexpr std::size_t kMenuItemCapacity = 128;
constexpr std::size_t kMenuTitleBytes = 64;
constexpr std::size_t kMenuItemTextBytes = 128;
constexpr std::size_t kShortcutCapacity = 64;
constexpr std::size_t kShortcutIdBytes = 64;
// A longer element list makes updateWidgetAccessibility fail as a whole. The two capacities below
// work differently: they cut their lists and still succeed.
constexpr std::size_t kHostAccessibilityNodeCapacity = 64;
constexpr std::size_t kHostScrollDriverCapacity = 16;
constexpr std::size_t kHostContextMenuItemCapacity = 32;

// The host call takes its yes/no values as 32-bit integers, so every bool that crosses the
// boundary is normalised to exactly 0 or 1 here.
I32 flag(bool value) { return value ? 1 : 0; }

// ---------------------------------------------------------------- security policy

// Entries joined with "\n" (none after the last) into a fixed area.
class PolicyListText {
 public:
  // Starts over on each call. On NoSpaceLeft the area holds the entries that fitted so far, so the
  // caller must not use the text after a failure.
  Status assign(std::span<const std::string_view> entries) {
    length_ = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The separator is written before each entry but the first, which is why none trails. An
      // empty entry still gets its separator: "a", "", "b" becomes "a\n\nb".
      if (i > 0) TRY(append("\n"));
      TRY(append(entries[i]));
    }
    return {};
  }
  // A full area has no zero byte at its end, so the text must be read with size() and not as a C
  // string.
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return length_; }

 private:
  Status append(std::string_view text) {
    // Compares against the space left instead of adding the lengths, so a huge text size cannot
    // wrap the sum. The subtraction cannot wrap either, because length_ never exceeds the area.
    if (text.size() > bytes_.size() - length_) return fail(Error::NoSpaceLeft);
    for (std::size_t i = 0; i < text.size(); ++i) bytes_[length_ + i] = text[i];
    length_ += text.size();
    return {};
  }

  std::array<char, kPolicyListBytes> bytes_{};
  // Bytes in use, always at most bytes_.size(). It grows only after the space check in append,
  // which relies on that bound.
  std::size_t length_ = 0;
};

// Bridge origins stay with the runtime; the host gets the navigation
// origins and external URLs.
Status configureSecurityPolicy(void* context, const SecurityPolicy& policy) {
  auto& p = platformOf(context);
  // Both areas are locals, so the pointers handed to the host are valid only until this function
  // returns.
  PolicyListText navigation;
  PolicyListText external;
  // Both lists are joined before the host is called. If the second one does not fit, the first has
  // not been applied either.
  TRY(navigation.assign(policy.navigation_origins));
  TRY(external.assign(policy.external_urls));
  p.fn->setSecurityPolicy(p.host, navigation.data(), navigation.size(), external.data(), external.size(),
                          policy.external_link_action);
  return {};
}

// ---------------------------------------------------------------- menus and shortcuts

// 1 to `max_bytes` bytes, not "." or "..", and no 0 byte, tab, line feed,
// carriage return, "/" or "\".
bool isPlainName(std::string_view name, std::size_t max_bytes) {
  if (name.empty() || name.size() > max_bytes) return false;
  if (name == "." || name == "..") return false;
  // The view carries its own length, so a zero byte in the middle of the name is reached and
  // refused instead of ending the scan.
  for (char c : name) {
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '\\') return false;
  }
  return true;
}

// Shift alone counts as a modifier, so a key that may not stand alone passes checkKeyBinding with
// nothing but shift.
bool anyModifier(const KeyModifiers& m) { return m.primary || m.command || m.control || m.option || m.shift; }

// Shared by menu items and shortcuts, so a bad key gives InvalidShortcut in both. The key itself
// is judged first; only then does a missing modifier matter, and only for keys that need one.
Status checkKeyBinding(std::string_view key, const KeyModifiers& modifiers) {
  if (!isValidShortcutKey(key) || key.size() > kMaxShortcutKeyBytes) return fail(Error::InvalidShortcut);
  if (!anyModifier(modifiers) && shortcutRequiresModifier(key)) return fail(Error::InvalidShortcut);
  return {};
}

// The first rule broken decides the error: label, then command, then key binding.
Status checkMenuItem(const MenuItem& item) {
  // A separator needs no label or command, so it must leave before those checks. Its remaining
  // fields still reach the host unchecked through HostMenus::addItem.
  if (item.separator) return {};
  if (item.label.empty() || item.label.size() > kMenuItemTextBytes) return fail(Error::InvalidMenuOptions);
  if (!isPlainName(item.command, kMenuItemTextBytes)) return fail(Error::InvalidCommand);
  // An empty key means the item has no key binding, and its modifiers are then not looked at.
  if (!item.key.empty()) TRY(checkKeyBinding(item.key, item.modifiers));
  return {};
}

// The count limits here also keep HostMenus::fill inside its fixed arrays, so they must never be
// looser than the array sizes.
Status checkMenus(std::span<const Menu> menus) {
  if (menus.size() > kMenuCapacity) return fail(Error::InvalidMenuOptions);
  std::size_t item_total = 0;
  for (const Menu& menu : menus) {
    if (menu.title.empty() || menu.title.size() > kMenuTitleBytes) return fail(Error::InvalidMenuOptions);
    item_total += menu.items.size();
    // Tested after each menu is added and before its items are read. Sixteen menus of eight items
    // make 128 and pass; a ninth item in the last menu makes 129 and fails.
    if (item_total > kMenuItemCapacity) return fail(Error::InvalidMenuOptions);
    for (const MenuItem& item : menu.items) TRY(checkMenuItem(item));
  }
  return {};
}

// The parallel arrays of the host's menu call.
struct HostMenus {
  // The two title arrays are indexed by menu. All arrays after them are indexed by item, across
  // all menus in order.
  std::array<const char*, kMenuCapacity> titles{};
  std::array<U64, kMenuCapacity> title_lens{};
  // Ties each item to its menu. Three items in the first menu and two in the second give 0, 0, 0,
  // 1, 1.
  std::array<U32, kMenuItemCapacity> menu_indices{};
  std::array<const char*, kMenuItemCapacity> labels{};
  std::array<U64, kMenuItemCapacity> label_lens{};
  std::array<const char*, kMenuItemCapacity> commands{};
  std::array<U64, kMenuItemCapacity> command_lens{};
  std::array<const char*, kMenuItemCapacity> keys{};
  std::array<U64, kMenuItemCapacity> key_lens{};
  std::array<U32, kMenuItemCapacity> modifiers{};
  std::array<I32, kMenuItemCapacity> separators{};
  std::array<I32, kMenuItemCapacity> enabled{};
  std::array<I32, kMenuItemCapacity> checked{};
  // Next free item slot while filling, and the item count for the host afterwards.
  std::size_t item_count = 0;

  // `menus` has passed checkMenus.
  void fill(std::span<const Menu> menus) {
    // Stores pointers into the caller's text, not copies, so `menus` and the strings it views must
    // stay alive until the host call returns. Nothing is bounds-checked here; that rests on
    // checkMenus.
    for (std::size_t m = 0; m < menus.size(); ++m) {
      titles[m] = menus[m].title.data();
      title_lens[m] = menus[m].title.size();
      for (const MenuItem& item : menus[m].items) addItem(static_cast<U32>(m), item);
    }
  }

  void addItem(U32 menu_index, const MenuItem& item) {
    // Every item array is written at the same index, which keeps them parallel. A new array has to
    // be filled here too.
    std::size_t i = item_count++;
    menu_indices[i] = menu_index;
    labels[i] = item.label.data();
    label_lens[i] = item.label.size();
    commands[i] = item.command.data();
    command_lens[i] = item.command.size();
    // An unset key is a view with a null pointer and length 0, so the length, not the pointer,
    // tells whether there is a key.
    keys[i] = item.key.data();
    key_lens[i] = item.key.size();
    modifiers[i] = hostKeyBindingModifiers(item.modifiers).bits;
    separators[i] = flag(item.separator);
    enabled[i] = flag(item.enabled);
    checked[i] = flag(item.checked);
  }
};

// No menus makes the host restore its default menu bar.
Status configureMenus(void* context, std::span<const Menu> menus) {
  auto& p = platformOf(context);
  // An empty list skips the limited-host refusal as well, so the default menu bar can be restored
  // on any host. For other lists the check runs first, and a malformed menu reports its own error
  // even on a limited host.
  if (!menus.empty()) {
    TRY(checkMenus(menus));
    if (p.limitedHost) return fail(Error::UnsupportedService);
  }
  // For an empty list the arrays stay zeroed and both counts are 0, yet the host still gets real
  // array pointers.
  HostMenus host_menus;
  host_menus.fill(menus);
  p.fn->setMenus(p.host, host_menus.titles.data(), host_menus.title_lens.data(), menus.size(),
                 host_menus.menu_indices.data(), host_menus.labels.data(), host_menus.label_lens.data(),
                 host_menus.commands.data(), host_menus.command_lens.data(), host_menus.keys.data(),
                 host_menus.key_lens.data(), host_menus.modifiers.data(), host_menus.separators.data(),
                 host_menus.enabled.data(), host_menus.checked.data(), host_menus.item_count);
  return {};
}

// Each failure here is InvalidShortcut, including a bad id, whereas a bad menu command gives
// InvalidCommand. An empty list passes.
Status checkShortcuts(std::span<const Shortcut> shortcuts) {
  if (shortcuts.size() > kShortcutCapacity) return fail(Error::InvalidShortcut);
  for (const Shortcut& shortcut : shortcuts) {
    if (!isPlainName(shortcut.id, kShortcutIdBytes)) return fail(Error::InvalidShortcut);
    TRY(checkKeyBinding(shortcut.key, shortcut.modifiers));
  }
  return {};
}

Status configureShortcuts(void* context, std::span<const Shortcut> shortcuts) {
  auto& p = platformOf(context);
  // Has to come before the arrays are filled: its count limit is what keeps the loop below within
  // kShortcutCapacity.
  TRY(checkShortcuts(shortcuts));
  std::array<const char*, kShortcutCapacity> ids{};
  std::array<U64, kShortcutCapacity> id_lens{};
  std::array<const char*, kShortcutCapacity> keys{};
  std::array<U64, kShortcutCapacity> key_lens{};
  std::array<U32, kShortcutCapacity> modifiers{};
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    // Pointers into the caller's strings, valid for the host call as long as `shortcuts` is.
    ids[i] = shortcuts[i].id.data();
    id_lens[i] = shortcuts[i].id.size();
    keys[i] = shortcuts[i].key.data();
    key_lens[i] = shortcuts[i].key.size();
    modifiers[i] = hostKeyBindingModifiers(shortcuts[i].modifiers).bits;
  }
  p.fn->setShortcuts(p.host, ids.data(), id_lens.data(), keys.data(), key_lens.data(), modifiers.data(),
                     shortcuts.size());
  return {};
}

// ---------------------------------------------------------------- page events, timers, wake

Status emitWindowEvent(void* context, U64 window_id, std::string_view name, std::string_view detail_json) {
  auto& p = platformOf(context);
  // Name and detail go through unchecked and unchanged, each as pointer and length. Success only
  // means the event was handed over.
  p.fn->emitWindowEvent(p.host, window_id, name.data(), name.size(), detail_json.data(), detail_json.size());
  return {};
}

Status startTimer(void* context, U64 timer_id, U64 interval_ns, bool repeats) {
  auto& p = platformOf(context);
  // The interval is passed on as given, and nothing the host does with it is reported back.
  p.fn->startTimer(p.host, timer_id, interval_ns, flag(repeats));
  return {};
}

Status cancelTimer(void* context, U64 timer_id) {
  auto& p = platformOf(context);
  p.fn->cancelTimer(p.host, timer_id);
  return {};
}

Status wake(void* context) {
  auto& p = platformOf(context);
  p.fn->wake(p.host);
  return {};
}

Status requestFrame(void* context) {
  auto& p = platformOf(context);
  p.fn->requestFrame(p.host);
  return {};
}

// ---------------------------------------------------------------- GPU-surface control

Status requestGpuSurfaceFrame(void* context, U64 window_id, std::string_view label) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  // A refusal by the host is reported as a missing view, the one failure that callers can tell
  // apart from an unsupported service.
  return check(p.fn->requestGpuSurfaceFrame(p.host, window_id, label.data(), label.size()), Error::ViewNotFound);
}

Status noteGpuSurfaceInput(void* context, U64 window_id, std::string_view label) {
  auto& p = platformOf(context);
  // Succeeds without doing anything on a limited host, unlike requestGpuSurfaceFrame, which fails
  // there. A caller can note input without first asking what the host supports.
  if (p.limitedHost) return {};
  (void)p.fn->noteGpuSurfaceInput(p.host, window_id, label.data(), label.size());
  return {};
}

// ---------------------------------------------------------------- audio

Status audioLoad(void* context, std::string_view path) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  // Only 0 is success and only 1 means a missing source. Any other answer, negative ones included,
  // counts as a decoding failure.
  switch (p.fn->audioLoad(p.host, path.data(), path.size())) {
    case 0:
      return {};
    case 1:
      return fail(Error::AudioSourceNotFound);
    default:
      return fail(Error::AudioDecodeFailed);
  }
}

// True: playing from the network; false: playing from the cache file.
Result<bool> audioLoadUrl(void* context, const AudioUrlSource& source) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  I32 answer = p.fn->audioLoadUrl(p.host, source.url.data(), source.url.size(), source.cache_path.data(),
                                  source.cache_path.size(), source.expected_size);
  // The answer 0 maps to true and 1 to false, so it must not be converted to bool directly.
  if (answer == 0) return true;
  if (answer == 1) return false;
  return fail(Error::InvalidAudioOptions);
}

Status audioPlay(void* context) {
  auto& p = platformOf(context);
  // Has no limited-host test of its own, unlike the two load operations; the host's answer alone
  // decides.
  return check(p.fn->audioPlay(p.host), Error::InvalidAudioOptions);
}

Status audioPause(void* context) {
  auto& p = platformOf(context);
  (void)p.fn->audioPause(p.host);
  // The host's answer is dropped on purpose: pausing succeeds for the caller whether or not the
  // host had anything to pause. Stop and volume work the same way, while play and seek report a
  // refusal.
  return {};
}

Status audioStop(void* context) {
  auto& p = platformOf(context);
  (void)p.fn->audioStop(p.host);
  return {};
}

Status audioSeek(void* context, U64 position_ms) {
  auto& p = platformOf(context);
  return check(p.fn->audioSeek(p.host, position_ms), Error::InvalidAudioOptions);
}

Status audioSetVolume(void* context, float volume) {
  auto& p = platformOf(context);
  (void)p.fn->audioSetVolume(p.host, volume);
  return {};
}

// ---------------------------------------------------------------- presentation

Status presentGpuSurfacePixels(void* context, const GpuSurfacePixelFrame& f) {
  auto& p = platformOf(context);
  // Turns negative sizes into positive ones by moving the origin: {10, 10, -5, -5} becomes {5, 5,
  // 5, 5}. Without the dirty flag the frame's rectangle is ignored and zeros are sent.
  Rect dirty = f.has_dirty ? standardizedRect(f.dirty) : Rect{};
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  bool presented = p.fn->presentGpuSurfacePixels(p.host, f.window_id, f.label.data(), f.label.size(), f.pixel_width,
                                                 f.pixel_height, f.scale, flag(f.has_dirty), dirty.x, dirty.y,
                                                 dirty.width, dirty.height, f.rgba.data(), f.rgba.size());
  return check(presented, Error::ViewNotFound);
}

// Shared by both packet encodings. Unlike the other presentation calls the host answers with a
// number, where 1 is success and 0 is not an error code for a missing view but for an unsupported
// service.
Status packetStatus(std::int64_t status) {
  switch (status) {
    case 1:
      return {};
    case 0:
      return fail(Error::UnsupportedService);
    case -1:
      return fail(Error::ViewNotFound);
    // Catches all remaining answers, so an unknown code becomes a failure and never a success.
    default:
      return fail(Error::InvalidGpuSurfacePacket);
  }
}

// Passes the JSON bytes of the packet. Sizes, clear colour, counts and flags go along unchanged.
Status presentGpuSurfacePacket(void* context, const GpuSurfacePacket& k) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  return packetStatus(p.fn->presentGpuSurfacePacket(
      p.host, k.window_id, k.label.data(), k.label.size(), k.surface_width, k.surface_height, k.surface_scale,
      k.clear_r, k.clear_g, k.clear_b, k.clear_a, flag(k.requires_render), k.command_count,
      k.unsupported_command_count, flag(k.representable), k.json.data(), k.json.size()));
}

// Same arguments in the same order as the JSON form, except that the packet's binary bytes are
// sent. A change to the shared fields belongs in both.
Status presentGpuSurfacePacketBinary(void* context, const GpuSurfacePacket& k) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  return packetStatus(p.fn->presentGpuSurfacePacketBinary(
      p.host, k.window_id, k.label.data(), k.label.size(), k.surface_width, k.surface_height, k.surface_scale,
      k.clear_r, k.clear_g, k.clear_b, k.clear_a, flag(k.requires_render), k.command_count,
      k.unsupported_command_count, flag(k.representable), k.binary.data(), k.binary.size()));
}

// Images live in one process-wide store: window and label are not used.
Status uploadGpuSurfaceImage(void* context, U64, std::string_view, const GpuSurfaceImage& image) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  // Pixel size and byte count both go to the host, and its refusal becomes InvalidGpuSurfaceImage.
  bool uploaded =
      p.fn->uploadGpuSurfaceImage(p.host, image.id, image.width, image.height, image.rgba.data(), image.rgba.size());
  return check(uploaded, Error::InvalidGpuSurfaceImage);
}

// The unnamed window and label only keep the signature in line with the service table; the image
// id alone selects what is removed.
Status removeGpuSurfaceImage(void* context, U64, std::string_view, U64 image_id) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  return check(p.fn->removeGpuSurfaceImage(p.host, image_id), Error::InvalidGpuSurfaceImage);
}

// Fonts are process-wide; allowed on a limited host.
Status registerGpuSurfaceFont(void* context, const GpuSurfaceFont& font) {
  auto& p = platformOf(context);
  // Takes no host handle, which fits the process-wide store. The answer is a number, and any
  // nonzero value is success.
  return check(p.fn->registerFont(font.font_id, font.bytes.data(), font.bytes.size()) != 0,
               Error::InvalidGpuSurfaceFont);
}

// ---------------------------------------------------------------- accessibility

U32 stateBits(const CanvasAccessibilityElement& e) {
  // The bit values are the host's contract and must not be renumbered. An enabled, focused,
  // collapsed and invalid element gives 0x001 + 0x002 + 0x020 + 0x100 = 0x123.
  U32 bits = 0;
  if (e.enabled) bits |= 0x001;
  if (e.focused) bits |= 0x002;
  if (e.selected) bits |= 0x004;
  if (e.pressed) bits |= 0x008;
  // Expansion takes two bits so that three cases stay apart: 0x010 for open, 0x020 for collapsed,
  // and neither when the element cannot be expanded. `expanded` alone has no effect.
  if (e.has_expanded) bits |= e.expanded ? 0x010 : 0x020;
  if (e.required) bits |= 0x040;
  if (e.read_only) bits |= 0x080;
  if (e.invalid) bits |= 0x100;
  return bits;
}

U32 actionBits(const WidgetSemanticActions& a) {
  // The position in this list is the bit number, so entries must not be reordered and a new action
  // goes at the end. Focus is bit 0 and dismiss bit 10.
  const bool in_order[] = {a.focus,         a.press,  a.toggle, a.increment,  a.decrement, a.set_text,
                           a.set_selection, a.select, a.drag,   a.drop_files, a.dismiss};
  U32 bits = 0;
  for (std::size_t i = 0; i < std::size(in_order); ++i) {
    // Focus, increment and dismiss sit at positions 0, 3 and 10 and give 0x001 + 0x008 + 0x400 =
    // 0x409.
    if (in_order[i]) bits |= 1u << i;
  }
  return bits;
}

// The element carries no range value; its range fields stay absent.
WidgetAccessibilityNode accessibilityNode(const CanvasAccessibilityElement& e) {
  // Zeroed first, so any member not set below reads as absent. The text pointers lead into the
  // element's strings, so the node is usable only while those live.
  WidgetAccessibilityNode n{};
  n.widget_id = e.widget_id;
  n.element_code = static_cast<I32>(e.code);
  n.label = e.label.data();
  n.label_len = e.label.size();
  n.value_text = e.text.data();
  n.value_text_len = e.text.size();
  n.placeholder = e.placeholder.data();
  n.placeholder_len = e.placeholder.size();
  // Each optional value travels as a flag and a number. The number is forced to 0 when the flag is
  // off, so leftover values in the element never reach the host.
  n.has_selection = flag(e.selection.present);
  n.selection_start = e.selection.present ? e.selection.start : 0;
  n.selection_end = e.selection.present ? e.selection.end : 0;
  n.has_second_range = flag(e.composition.present);
  n.second_range_start = e.composition.present ? e.composition.start : 0;
  n.second_range_end = e.composition.present ? e.composition.end : 0;
  n.has_number = flag(e.has_value);
  n.number = e.has_value ? e.value : 0;
  n.has_row_index = flag(e.row_index.present);
  n.row_index = e.row_index.present ? e.row_index.value : 0;
  n.has_column_index = flag(e.column_index.present);
  n.column_index = e.column_index.present ? e.column_index.value : 0;
  n.has_row_count = flag(e.row_count.present);
  n.row_count = e.row_count.present ? e.row_count.value : 0;
  n.has_column_count = flag(e.column_count.present);
  n.column_count = e.column_count.present ? e.column_count.value : 0;
  n.has_index_in_set = flag(e.has_position_in_set);
  n.index_in_set = e.has_position_in_set ? e.position_in_set : 0;
  // One flag in the element covers both position and set size, so the host sees both or neither.
  n.has_set_size = flag(e.has_position_in_set);
  n.set_size = e.has_position_in_set ? e.set_size : 0;
  n.x = e.frame.x;
  n.y = e.frame.y;
  n.width = e.frame.width;
  n.height = e.frame.height;
  n.state_bits = stateBits(e);
  n.action_bits = actionBits(e.actions);
  return n;
}

Status updateWidgetAccessibility(void* context, U64 window_id, std::string_view label,
                                 std::span<const CanvasAccessibilityElement> elements) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  // Refuses the whole call instead of dropping elements, and does so before the fixed array below
  // is indexed. An empty list is passed on with count 0.
  if (elements.size() > kHostAccessibilityNodeCapacity) return fail(Error::InvalidViewOptions);
  std::array<WidgetAccessibilityNode, kHostAccessibilityNodeCapacity> nodes{};
  for (std::size_t i = 0; i < elements.size(); ++i) nodes[i] = accessibilityNode(elements[i]);
  bool updated =
      p.fn->updateWidgetAccessibility(p.host, window_id, label.data(), label.size(), nodes.data(), elements.size());
  return check(updated, Error::ViewNotFound);
}

// ---------------------------------------------------------------- scroll drivers and context menus

Status setGpuSurfaceScrollDrivers(void* context, U64 window_id, std::string_view label,
                                  std::span<const GpuSurfaceScrollDriver> drivers) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  // Keeps the first sixteen drivers and leaves out the rest without an error.
  std::size_t count = drivers.size() < kHostScrollDriverCapacity ? drivers.size() : kHostScrollDriverCapacity;
  std::array<TeskarScrollDriverRecord, kHostScrollDriverCapacity> records{};
  for (std::size_t i = 0; i < count; ++i) {
    const GpuSurfaceScrollDriver& d = drivers[i];
    // The flags arrive as numbers; the comparison with 0 makes any nonzero value 1.
    records[i] = TeskarScrollDriverRecord{
        .id = d.widget_id,
        .x = d.x,
        .y = d.y,
        .width = d.width,
        .height = d.height,
        .content_width = d.content_width,
        .content_height = d.content_height,
        .offset_y = d.offset_y,
        .apply_offset = flag(d.apply_offset != 0),
        .vertical_elastic = flag(d.vertical_elastic != 0),
    };
  }
  bool set = p.fn->setGpuSurfaceScrollDrivers(p.host, window_id, label.data(), label.size(), records.data(), count);
  return check(set, Error::ViewNotFound);
}

Status showContextMenu(void* context, const ContextMenuRequest& request) {
  auto& p = platformOf(context);
  // Only the first 32 items are shown, separators counted among them, and the call does not fail
  // for a longer list.
  std::size_t count =
      request.items.size() < kHostContextMenuItemCapacity ? request.items.size() : kHostContextMenuItemCapacity;
  std::array<TeskarContextMenuItem, kHostContextMenuItemCapacity> items{};
  for (std::size_t i = 0; i < count; ++i) {
    const ContextMenuItem& item = request.items[i];
    items[i] = TeskarContextMenuItem{
        .id = item.id,
        .label = item.label.data(),
        .label_len = item.label.size(),
        .enabled = flag(item.enabled != 0),
        .separator = flag(item.separator != 0),
    };
  }
  // The token is handed through unchanged. A refusal is reported as a missing window, not a
  // missing view as with the surface calls.
  bool shown = p.fn->showContextMenu(p.host, request.window_id, request.label.data(), request.label.size(), request.x,
                                     request.y, request.token, items.data(), count);
  return check(shown, Error::WindowNotFound);
}

// ---------------------------------------------------------------- text and images

float measureText(void* context, U64 font_id, std::string_view text, float size) {
  auto& p = platformOf(context);
  // The host needs no handle to measure text. Its result is narrowed to float.
  return static_cast<float>(p.fn->measureText(font_id, text.data(), text.size(), size));
}

// One advance per text byte.
bool measureTextAdvances(void* context, U64 font_id, std::string_view text, std::span<float> advances, float size) {
  auto& p = platformOf(context);
  // Has to precede the size test and the host call: empty text succeeds without asking the host,
  // whatever area was given.
  if (text.empty()) return true;
  // The host call is not told how many floats fit, so this test is what keeps it from writing past
  // the area. Ten bytes of text with room for nine floats fail here.
  if (advances.size() < text.size()) return false;
  // Only the answer 1 counts as success; 0 and other numbers are failures, and the advances should
  // then not be used.
  return p.fn->measureTextAdvances(font_id, text.data(), text.size(), advances.data(), size) == 1;
}

// The pixels are the first width × height × 4 bytes of `pixels`.
Result<DecodedImage> decodeImage(void* context, std::span<const std::uint8_t> bytes, std::span<std::uint8_t> pixels) {
  auto& p = platformOf(context);
  // Start at zero so that they hold a defined value even if the host leaves them unwritten.
  U64 width = 0;
  U64 height = 0;
  I32 answer = p.fn->decodeImage(bytes.data(), bytes.size(), pixels.data(), pixels.size(), &width, &height);
  // Only -1 is told apart from the other failures, so callers can tell an image that is too large
  // from one that cannot be read.
  if (answer == -1) return fail(Error::ImageTooLarge);
  if (answer != 1) return fail(Error::ImageDecodeFailed);
  // A decoded size the area cannot hold would send readers past its end.
  U64 row_bytes = 0;
  U64 byte_count = 0;
  // For 2 × 3 pixels this gives 8 bytes a row and 24 in all. The overflow tests matter for huge
  // sizes: a width of 2^62 times 4 would wrap to 0 and seem to fit any area.
  if (__builtin_mul_overflow(width, U64{4}, &row_bytes) || __builtin_mul_overflow(row_bytes, height, &byte_count) ||
      byte_count > pixels.size()) {
    return fail(Error::ImageDecodeFailed);
  }
  return DecodedImage{.width = width, .height = height};
}

}  // namespace

// The operations above have internal linkage, so this table is the way to reach them; a new one
// must be assigned here. Members not named here are left as they were.
void fillSurfaceServices(PlatformServices& s) {
  s.configureSecurityPolicy = configureSecurityPolicy;
  s.configureMenus = configureMenus;
  s.configureShortcuts = configureShortcuts;
  s.emitWindowEvent = emitWindowEvent;
  s.requestGpuSurfaceFrame = requestGpuSurfaceFrame;
  s.noteGpuSurfaceInput = noteGpuSurfaceInput;
  s.startTimer = startTimer;
  s.cancelTimer = cancelTimer;
  s.audioLoad = audioLoad;
  s.audioLoadUrl = audioLoadUrl;
  s.audioPlay = audioPlay;
  s.audioPause = audioPause;
  s.audioStop = audioStop;
  s.audioSeek = audioSeek;
  s.audioSetVolume = audioSetVolume;
  s.wake = wake;
  s.requestFrame = requestFrame;
  s.presentGpuSurfacePixels = presentGpuSurfacePixels;
  s.presentGpuSurfacePacket = presentGpuSurfacePacket;
  s.presentGpuSurfacePacketBinary = presentGpuSurfacePacketBinary;
  s.uploadGpuSurfaceImage = uploadGpuSurfaceImage;
  s.removeGpuSurfaceImage = removeGpuSurfaceImage;
  s.registerGpuSurfaceFont = registerGpuSurfaceFont;
  s.updateWidgetAccessibility = updateWidgetAccessibility;
  s.setGpuSurfaceScrollDrivers = setGpuSurfaceScrollDrivers;
  s.showContextMenu = showContextMenu;
  s.measureText = measureText;
  s.measureTextAdvances = measureTextAdvances;
  s.decodeImage = decodeImage;
}

}  // namespace teskar
