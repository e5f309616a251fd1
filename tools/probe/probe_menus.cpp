#include "tools/probe/probe_menus.hpp"

#include <charconv>
#include <cstdio>
#include <deque>

#include "teskar/base/number_text.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/menu.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

using U64 = std::uint64_t;
using I32 = std::int32_t;
using U32 = std::uint32_t;

// The most entries a list member of one line may hold.
constexpr std::size_t kMaxEntries = 4096;

// --- Reading ----------------------------------------------------------------------------

std::optional<std::string> text(std::string_view object, std::string_view key) {
  // An absent member and one that is not a string both give nullopt; an empty string is still a
  // value.
  auto raw = fieldValue(object, key);
  std::string out;
  if (!raw || !decodeJsonString(*raw, out)) return std::nullopt;
  return out;
}

// Falls back on a missing member, a wrong type or a value out of range, without reporting it. The
// isJsonNumber test comes first because from_chars alone would also accept texts such as "inf" and
// "nan".
double number(std::string_view object, std::string_view key, double fallback) {
  auto raw = fieldValue(object, key);
  double value = 0;
  if (!raw || !isJsonNumber(*raw)) return fallback;
  auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  return ec == std::errc() && end == raw->data() + raw->size() ? value : fallback;
}

// Goes through double, so a fraction is cut off (2.9 gives 2) and integers above 2^53 may be
// rounded. The -1 stands for "missing" and fails the range test, as a negative input does. The
// upper bound lies just under 2^64, about 1.845e19, which keeps the cast defined.
U64 unsignedNumber(std::string_view object, std::string_view key, U64 fallback) {
  const double value = number(object, key, -1);
  if (!(value >= 0) || value >= 1.8e19) return fallback;
  return static_cast<U64>(value);
}

// The fallback covers absence alone: a member that is present but neither true nor 1, such as
// "yes", counts as false even where the fallback is true.
bool flag(std::string_view object, std::string_view key, bool fallback) {
  auto raw = fieldValue(object, key);
  if (!raw) return fallback;
  return *raw == "true" || *raw == "1";
}

// The objects of an array member, at most kMaxEntries.
std::vector<std::string_view> objects(std::string_view line, std::string_view key) {
  // The result holds views of the raw elements, so the text behind `line` must outlive it.
  // Elements are not checked to be objects, and a member that is not an array gives an empty list.
  std::vector<std::string_view> out;
  auto raw = fieldValue(line, key);
  if (!raw) return out;
  forEachJsonElement(*raw, [&](std::string_view element) {
    out.push_back(element);
    // Answering false stops the walk once the 4096th element is stored, so later ones are dropped
    // silently.
    return out.size() < kMaxEntries;
  });
  return out;
}

// Elements that are not strings are skipped and leave no gap: ["A",1,"B"] gives A and B, with B at
// index 1. Anything that counts positions in the result must allow for that.
std::vector<std::string> texts(std::string_view line, std::string_view key) {
  std::vector<std::string> out;
  auto raw = fieldValue(line, key);
  if (!raw) return out;
  forEachJsonElement(*raw, [&](std::string_view element) {
    std::string decoded;
    if (decodeJsonString(element, decoded)) out.push_back(std::move(decoded));
    return out.size() < kMaxEntries;
  });
  return out;
}

// Texts handed to a flat function: absent members are null pointers with
// length 0. The deque keeps every decoded text in place.
struct TextColumn {
  std::deque<std::string> storage;
  std::vector<const char*> pointers;
  std::vector<U64> lengths;

  // Adds exactly one row to `pointers` and `lengths` per call, even for an absent member, so row i
  // belongs to the i-th entry. `storage` grows only for texts that are present: "a", absent, "b"
  // makes three rows but two stored texts. An empty string keeps a non-null pointer with length 0,
  // which sets it apart from an absent one.
  void add(std::string_view object, std::string_view key) {
    std::optional<std::string> value = text(object, key);
    if (!value) {
      pointers.push_back(nullptr);
      lengths.push_back(0);
      return;
    }
    storage.push_back(std::move(*value));
    pointers.push_back(storage.back().data());
    lengths.push_back(storage.back().size());
  }
};

// --- Writing ----------------------------------------------------------------------------

std::string num(double value) {
  char buffer[kNumberTextCapacity];
  return std::string(formatF64(value, buffer));
}

const char* yes(bool value) { return value ? "true" : "false"; }

// A size above 1 means an item already follows the opening bracket, so a comma is due; the other
// array builders here use the same test.
std::string textArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + jsonQuoted(item);
  return out + "]";
}

// The names come out in this fixed order whatever the input order was, and bits outside these four
// are left out. Command plus shift gives ["command","shift"].
std::string maskNames(std::uint64_t mask) {
  std::vector<std::string> names;
  if (mask & stand_in::kModifierFlagCommand) names.emplace_back("command");
  if (mask & stand_in::kModifierFlagOption) names.emplace_back("option");
  if (mask & stand_in::kModifierFlagControl) names.emplace_back("control");
  if (mask & stand_in::kModifierFlagShift) names.emplace_back("shift");
  return textArray(names);
}

// Enabled is what the menu system would show for this item in this menu, which is why the menu is
// passed along. A command appears only when the represented object holds a string, and a missing
// tag means 0. Submenus of the item are not written.
std::string itemJson(const stand_in::Menu& menu, const stand_in::MenuItem& item) {
  if (item.isSeparator()) return "{\"separator\":true}";
  std::string out = "{\"title\":" + jsonQuoted(item.title()) + ",\"action\":" + jsonQuoted(item.action()) +
                    ",\"key\":" + jsonQuoted(item.keyEquivalent()) + ",\"mask\":" +
                    maskNames(item.keyEquivalentModifierMask()) + ",\"target\":" + yes(item.hasTarget()) +
                    ",\"enabled\":" + yes(stand_in::MenuSystem::itemShownEnabled(menu, item)) +
                    ",\"state\":" + std::to_string(item.state());
  if (const auto* command = std::get_if<std::string>(&item.representedObject())) {
    out += ",\"command\":" + jsonQuoted(*command);
  }
  if (item.tag() != 0) out += ",\"tag\":" + std::to_string(item.tag());
  return out + "}";
}

std::string menuItemsJson(const stand_in::Menu& menu) {
  std::string out = "[";
  for (const auto& item : menu.items()) out += (out.size() > 1 ? "," : "") + itemJson(menu, *item);
  return out + "]";
}

// With no main menu the line still has its full shape, with an empty bar and a null windows_menu.
// The bar's closing bracket is added in the return statement.
std::string menusLine(stand_in::World& world) {
  stand_in::MenuSystem& menus = world.menus();
  std::string bar = "[";
  std::string windows_menu = "null";
  if (const auto& main = menus.mainMenu()) {
    for (const auto& top : main->items()) {
      bar += (bar.size() > 1 ? "," : "") + std::string("{\"title\":") + jsonQuoted(top->title()) + ",\"items\":" +
             (top->submenu() ? menuItemsJson(*top->submenu()) : "[]") + "}";
      // The windows menu is recognised by identity, not by title. Testing the submenu first keeps
      // a top item without one from matching when no windows menu is set.
      if (top->submenu() && top->submenu() == menus.windowsMenu()) windows_menu = jsonQuoted(top->title());
    }
  }
  return "{\"observe\":\"menus\",\"bar\":" + bar + "],\"windows_menu\":" + windows_menu +
         ",\"responder_actions\":" + textArray(menus.responderChainLog()) + "}";
}

// Reports how many status items exist but describes just the last in the list; with none, the line
// ends after the count.
std::string trayLine(stand_in::World& world) {
  const auto& items = world.menus().statusBar().items();
  std::string out = "{\"observe\":\"tray\",\"items\":" + std::to_string(items.size());
  if (items.empty()) return out + "}";
  const stand_in::StatusItem& item = *items.back();
  const stand_in::StatusBarButton& button = item.button();
  const double length = item.length();
  // The two special lengths are written as names, since they are markers and not widths; any other
  // length is written as a number.
  out += ",\"length\":" + (length == stand_in::kVariableStatusItemLength ? std::string("\"variable\"")
                           : length == stand_in::kSquareStatusItemLength ? std::string("\"square\"")
                                                                          : num(length));
  out += ",\"title\":" + jsonQuoted(button.title) + ",\"image\":" + yes(button.image != nullptr);
  if (button.image) {
    out += std::string(",\"template\":") + yes(button.image_template) + ",\"image_width\":" +
           num(button.image_width) + ",\"image_height\":" + num(button.image_height);
  }
  out += ",\"tool_tip\":" + jsonQuoted(button.tool_tip) + ",\"menu\":" +
         (item.menu() ? menuItemsJson(*item.menu()) : std::string("null"));
  return out + "}";
}

// Absent texts become null, while empty ones stay "". The names cross over here: "version" is
// application_version, and "build_version" is the options' own `version`.
std::string aboutLine(const stand_in::AboutPanelOptions& about) {
  auto optional = [](const std::optional<std::string>& value) { return value ? jsonQuoted(*value) : "null"; };
  std::string credits = "null";
  if (about.credits) {
    credits = "{\"text\":" + jsonQuoted(about.credits->text) + ",\"font\":" + jsonQuoted(about.credits->font) +
              ",\"size\":" + num(about.credits->font_size) + ",\"color\":" + jsonQuoted(about.credits->color) + "}";
  }
  return "{\"observe\":\"about_panel\",\"name\":" + optional(about.application_name) +
         ",\"icon\":" + yes(about.application_icon != nullptr) + ",\"version\":" +
         optional(about.application_version) + ",\"build_version\":" + optional(about.version) +
         ",\"credits\":" + credits + "}";
}

std::string popUpLine(const stand_in::PopUpRecord& pop_up) {
  std::string enabled = "[";
  for (bool on : pop_up.enabled) enabled += std::string(enabled.size() > 1 ? "," : "") + yes(on);
  return "{\"observe\":\"popup\",\"titles\":" + textArray(pop_up.titles) + ",\"enabled\":" + enabled +
         "],\"autoenables\":" + yes(pop_up.autoenables) + ",\"x\":" + num(pop_up.x) + ",\"y\":" + num(pop_up.y) +
         ",\"chosen\":" + (pop_up.chosen ? std::to_string(*pop_up.chosen) : std::string("null")) + "}";
}

// --- Calls ------------------------------------------------------------------------------

struct Call {
  // `line` is a view, so the input text must outlive the Call. Each method returns extra JSON
  // fields to append to the answer, starting with a comma, or "" when there are none.
  TeskarAppKitHandle handle;
  std::string_view line;
  const TeskarAppKitInterface& fn = teskarAppKitFunctions();

  std::string setMenus() const {
    TextColumn titles;
    // These are bare strings, not members of an object, so the rows are filled by hand instead of
    // through add.
    for (const std::string& title : texts(line, "menus")) {
      titles.storage.push_back(title);
      titles.pointers.push_back(titles.storage.back().data());
      titles.lengths.push_back(titles.storage.back().size());
    }
    TextColumn labels, commands, keys;
    std::vector<U32> indices, modifiers;
    std::vector<I32> separators, enabled, checked;
    // Every column must gain one row per item, because a single count, taken from `indices`, is
    // passed for all of them. An item such as {"label":"Open"} becomes an enabled, unchecked row
    // for menu 0.
    for (std::string_view item : objects(line, "items")) {
      indices.push_back(static_cast<U32>(unsignedNumber(item, "menu", 0)));
      labels.add(item, "label");
      commands.add(item, "command");
      keys.add(item, "key");
      modifiers.push_back(static_cast<U32>(unsignedNumber(item, "modifiers", 0)));
      separators.push_back(flag(item, "separator", false));
      enabled.push_back(flag(item, "enabled", true));
      checked.push_back(flag(item, "checked", false));
    }
    fn.setMenus(handle, titles.pointers.data(), titles.lengths.data(), titles.pointers.size(), indices.data(),
                labels.pointers.data(), labels.lengths.data(), commands.pointers.data(), commands.lengths.data(),
                keys.pointers.data(), keys.lengths.data(), modifiers.data(), separators.data(), enabled.data(),
                checked.data(), indices.size());
    return "";
  }

  std::string setShortcuts() const {
    TextColumn ids, keys;
    std::vector<U32> modifiers;
    // As in setMenus, one count covers all columns, so each entry must add a row to every one.
    for (std::string_view entry : objects(line, "shortcuts")) {
      ids.add(entry, "id");
      keys.add(entry, "key");
      modifiers.push_back(static_cast<U32>(unsignedNumber(entry, "modifiers", 0)));
    }
    fn.setShortcuts(handle, ids.pointers.data(), ids.lengths.data(), keys.pointers.data(), keys.lengths.data(),
                    modifiers.data(), modifiers.size());
    return "";
  }

  std::string showContextMenu() const {
    TextColumn labels;
    std::vector<TeskarContextMenuItem> items;
    for (std::string_view entry : objects(line, "items")) labels.add(entry, "label");
    std::size_t i = 0;
    // Walks the same array as the pass above, under the same cap, so `i` picks the label of the
    // same entry.
    for (std::string_view entry : objects(line, "items")) {
      items.push_back({static_cast<U32>(unsignedNumber(entry, "id", 0)), labels.pointers[i], labels.lengths[i],
                       flag(entry, "enabled", true) ? 1 : 0, flag(entry, "separator", false) ? 1 : 0});
      ++i;
    }
    TextColumn label;
    // Adding once guarantees row 0 exists even when the line has no label; the call then gets a
    // null pointer and length 0.
    label.add(line, "label");
    const bool answer =
        fn.showContextMenu(handle, unsignedNumber(line, "window", 1), label.pointers[0], label.lengths[0],
                           number(line, "x", 0), number(line, "y", 0), unsignedNumber(line, "token", 0),
                           items.data(), items.size());
    return std::string(",\"answer\":") + yes(answer);
  }

  std::string createTray() const {
    TextColumn t;
    // The order of these three adds fixes rows 0, 1 and 2, which the call below reads by number.
    t.add(line, "icon");
    t.add(line, "title");
    t.add(line, "tool_tip");
    fn.createTray(handle, t.pointers[0], t.lengths[0], t.pointers[1], t.lengths[1], t.pointers[2], t.lengths[2]);
    return "";
  }

  std::string updateTrayMenu() const {
    TextColumn labels;
    std::vector<U32> ids;
    std::vector<I32> separators, enabled;
    // A line without items still makes the call, with a count of 0.
    for (std::string_view entry : objects(line, "items")) {
      ids.push_back(static_cast<U32>(unsignedNumber(entry, "id", 0)));
      labels.add(entry, "label");
      separators.push_back(flag(entry, "separator", false));
      enabled.push_back(flag(entry, "enabled", true));
    }
    fn.updateTrayMenu(handle, ids.data(), labels.pointers.data(), labels.lengths.data(), separators.data(),
                      enabled.data(), ids.size());
    return "";
  }

  std::string updateTrayTitle() const {
    TextColumn t;
    t.add(line, "title");
    fn.updateTrayTitle(handle, t.pointers[0], t.lengths[0]);
    return "";
  }

  // Nullopt means the name is unknown; an empty string means the call was made and has nothing to
  // add.
  std::optional<std::string> run(std::string_view name) const {
    if (name == "set_menus") return setMenus();
    if (name == "set_shortcuts") return setShortcuts();
    if (name == "show_context_menu") return showContextMenu();
    if (name == "create_tray") return createTray();
    if (name == "update_tray_menu") return updateTrayMenu();
    if (name == "update_tray_title") return updateTrayTitle();
    if (name == "remove_tray") {
      fn.removeTray(handle);
      return "";
    }
    return std::nullopt;
  }
};

// --- Happenings ---------------------------------------------------------------------------

std::uint64_t modifierFlags(std::string_view line) {
  // Key lines name their held modifiers in an array, unlike the calls above, where "modifiers" is
  // a number. Unknown names are ignored and repeated ones change nothing.
  struct Name {
    std::string_view name;
    std::uint64_t flag;
  };
  static constexpr Name kNames[] = {{"command", stand_in::kModifierFlagCommand},
                                    {"option", stand_in::kModifierFlagOption},
                                    {"control", stand_in::kModifierFlagControl},
                                    {"shift", stand_in::kModifierFlagShift},
                                    {"caps_lock", 1ull << 16}};
  std::uint64_t flags = 0;
  for (const std::string& held : texts(line, "modifiers")) {
    for (const Name& n : kNames) {
      if (n.name == held) flags |= n.flag;
    }
  }
  return flags;
}

std::string pressKey(stand_in::World& world, TeskarAppKitHandle handle, std::string_view line) {
  stand_in::KeyEvent event;
  event.characters = text(line, "characters").value_or("");
  // Both fields get the same text, so held modifiers do not alter the characters.
  event.characters_ignoring_modifiers = event.characters;
  event.modifier_flags = modifierFlags(line);
  const U64 id = unsignedNumber(line, "window", 1);
  // Window 0 asks for no window at all. That, or an id the host does not find, leaves the event's
  // window number at its default.
  if (auto window = id == 0 ? nullptr : hostFromHandle(handle)->windowForId(id)) {
    event.window_number = window->windowNumber();
  }
  const bool consumed = world.application().pressKey(event);
  return "{\"at_ms\":" + std::to_string(world.nowNs() / 1'000'000) + ",\"key\":" + jsonQuoted(event.characters) +
         ",\"consumed\":" + yes(consumed) + "}";
}

// Puts the time in front by replacing the opening brace: {"observe":"tray"} at 5,000,000 ns
// becomes {"at_ms":5,"observe":"tray"}. `line` must be an object with at least one member, or the
// comma would have nothing after it.
std::string atLine(stand_in::World& world, std::string line) {
  return "{\"at_ms\":" + std::to_string(world.nowNs() / 1'000'000) + "," + line.substr(1);
}

}  // namespace

// Nullopt means the happening, or the function a call names, is not known here. An empty string
// means it was done and has no line to print; any other text is an answer or an error line.
std::optional<std::string> menuHappening(stand_in::World& world, TeskarAppKitHandle handle, std::string_view what,
                                         std::string_view line) {
  stand_in::MenuSystem& menus = world.menus();
  if (what == "call") {
    const std::string name = text(line, "fn").value_or("");
    std::optional<std::string> fields = Call{handle, line}.run(name);
    if (!fields) return std::nullopt;
    // The clock is read after the call has run, so the stamp includes any time the call let pass.
    return "{\"at_ms\":" + std::to_string(world.nowNs() / 1'000'000) + ",\"call\":" + jsonQuoted(name) + *fields +
           "}";
  }
  if (what == "menu_choose") {
    if (menus.userChoosesMenuItem(texts(line, "titles"))) return "";
    return errorLine("menu_choose: no enabled item with those titles");
  }
  if (what == "key") return pressKey(world, handle, line);
  if (what == "popup_script") {
    std::optional<std::size_t> choice;
    // Without "choose" the script holds no choice; a "choose" that is not a usable number becomes
    // SIZE_MAX instead.
    if (fieldValue(line, "choose")) choice = static_cast<std::size_t>(unsignedNumber(line, "choose", SIZE_MAX));
    if (menus.scriptPopUp(choice)) return "";
    return errorLine("popup_script: too many scripts");
  }
  if (what == "tray_click") {
    // A missing or unusable index becomes SIZE_MAX, so it is not mistaken for item 0.
    if (menus.userClicksStatusMenuItem(static_cast<std::size_t>(unsignedNumber(line, "index", SIZE_MAX)))) return "";
    return errorLine("tray_click: no enabled item at that index");
  }
  if (what == "menus") return atLine(world, menusLine(world));
  if (what == "tray") return atLine(world, trayLine(world));
  return std::nullopt;
}

// The order is fixed: menus, about panels, pop-ups, then tray. These lines carry no at_ms, unlike
// those menuHappening returns for "menus" and "tray".
std::vector<std::string> menuObservations(stand_in::World& world) {
  std::vector<std::string> out{menusLine(world)};
  for (const auto& about : world.menus().aboutPanels()) out.push_back(aboutLine(about));
  for (const auto& pop_up : world.menus().popUps()) out.push_back(popUpLine(pop_up));
  out.push_back(trayLine(world));
  return out;
}

void probeTrayCallback(void* context, std::uint32_t item_id) {
  // `context` must be the World itself, still alive whenever the callback fires. The line is
  // printed at once, so it can come out before the answer to the happening that caused the click.
  auto& world = *static_cast<stand_in::World*>(context);
  std::printf("{\"at_ms\":%llu,\"tray\":\"click\",\"item_id\":%u}\n",
              static_cast<unsigned long long>(world.nowNs() / 1'000'000), item_id);
}

}  // namespace teskar::probe
