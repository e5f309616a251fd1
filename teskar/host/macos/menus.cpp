// The menu bar: the default bar, the declared menus, and the host's menu
// actions (about panel, reload, web inspector, menu commands).
#include "teskar/host/macos/menus.hpp"

#include <span>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/web_view_host.hpp"

namespace teskar {
namespace {

using stand_in::kModifierFlagCommand;
using stand_in::kModifierFlagControl;
using stand_in::kModifierFlagOption;
using stand_in::kModifierFlagShift;
using stand_in::Menu;
using stand_in::MenuItem;

// Actions are matched as whole text, so the trailing colon is part of each name.
constexpr std::string_view kShowAboutPanel = "showAboutPanel:";
constexpr std::string_view kReload = "reload:";
constexpr std::string_view kToggleWebInspector = "toggleWebInspector:";
constexpr std::string_view kMenuCommandItemClicked = "menuCommandItemClicked:";

// Being listed here makes menuItem target the host, so each entry also needs a branch in
// performAction; without one, choosing the item would do nothing.
constexpr std::string_view kHostActions[] = {kShowAboutPanel, kReload, kToggleWebInspector, kMenuCommandItemClicked,
                                             kTrayMenuItemClicked};

// One standard item of the default bar; an empty title is a separator.
struct StandardItem {
  std::string_view title;
  std::string_view action;
  // AppKit reads an uppercase letter as including Shift: "Z" with Command is Shift-Command-Z,
  // which is why Redo names no Shift flag.
  std::string_view key;
  std::uint64_t mask;
};

constexpr std::uint64_t kCommand = kModifierFlagCommand;
// Only the empty title is looked at when the bar is built; the other fields have no effect.
constexpr StandardItem kSeparator{"", "", "", 0};

constexpr StandardItem kFileItems[] = {{"Close Window", "performClose:", "w", kCommand}};
// Ends with its own separator, so that without web content the Edit menu begins at Cut with no
// stray line above it. kViewWebItems does the same.
constexpr StandardItem kEditWebItems[] = {
    {"Undo", "undo:", "z", kCommand}, {"Redo", "redo:", "Z", kCommand}, kSeparator};
constexpr StandardItem kEditItems[] = {{"Cut", "cut:", "x", kCommand},
                                       {"Copy", "copy:", "c", kCommand},
                                       {"Paste", "paste:", "v", kCommand},
                                       {"Select All", "selectAll:", "a", kCommand}};
constexpr StandardItem kViewWebItems[] = {{"Reload", kReload, "r", kCommand},
                                          {"Toggle Web Inspector", kToggleWebInspector, "i",
                                           kCommand | kModifierFlagOption},
                                          kSeparator};
constexpr StandardItem kViewItems[] = {
    {"Enter Full Screen", "toggleFullScreen:", "f", kCommand | kModifierFlagControl}};
constexpr StandardItem kWindowItems[] = {{"Minimize", "performMiniaturize:", "m", kCommand},
                                         {"Zoom", "performZoom:", "", 0},
                                         kSeparator,
                                         {"Bring All to Front", "arrangeInFront:", "", 0}};

// A top-level item and its submenu, both titled `title`, appended to `bar`.
std::shared_ptr<Menu> addTopLevelMenu(Menu& bar, const std::string& title) {
  // The menu is attached while still empty. Callers fill it through the returned pointer, which
  // shares the object held by the item.
  auto menu = std::make_shared<Menu>(title);
  auto item = std::make_shared<MenuItem>(title, "", "");
  item->setSubmenu(menu);
  bar.addItem(item);
  return menu;
}

}  // namespace

// Primary and Command both become the Command flag, so primary plus shift gives Command and Shift,
// and giving both primary and command changes nothing. Bits outside the five tested are dropped.
std::uint64_t menuModifierMask(std::uint32_t modifiers) {
  std::uint64_t mask = 0;
  if (modifiers & (kTeskarModifierPrimary | kTeskarModifierCommand)) mask |= kModifierFlagCommand;
  if (modifiers & kTeskarModifierControl) mask |= kModifierFlagControl;
  if (modifiers & kTeskarModifierOption) mask |= kModifierFlagOption;
  if (modifiers & kTeskarModifierShift) mask |= kModifierFlagShift;
  return mask;
}

// Reads entry i of a pair of parallel arrays as an owned string. A missing array, or a text that
// flatStringArgument rejects, gives an empty string. The index is not checked, so the caller must
// keep it below the arrays' length.
std::string arrayText(const char* const* texts, const std::uint64_t* lengths, std::uint64_t i) {
  if (!texts || !lengths) return {};
  return std::string(flatStringArgument(texts[i], lengths[i]).value_or(""));
}

// --- Building blocks -------------------------------------------------------------------

std::shared_ptr<MenuItem> TeskarAppKitHost::menuItem(std::string title, std::string_view action, std::string key,
                                                     std::uint64_t mask) {
  auto item = std::make_shared<MenuItem>(std::move(title), std::string(action), std::move(key));
  // Written even when 0, because an AppKit menu item starts out with the Command mask.
  item->setKeyEquivalentModifierMask(mask);
  // Only the host's own actions target the host; the rest go down the
  // responder chain.
  if (respondsToAction(action)) item->setTarget(weak_from_this());
  return item;
}

// Must be called on an empty bar, since AppKit treats the first submenu as the application menu;
// both callers do so before adding others. Of these items only About is a host action and gets a
// target.
void TeskarAppKitHost::addApplicationMenuToMenu(Menu& main_menu) {
  std::shared_ptr<Menu> menu = addTopLevelMenu(main_menu, display_name_);
  menu->addItem(menuItem("About " + display_name_, kShowAboutPanel, "", 0));
  menu->addItem(MenuItem::separator());
  menu->addItem(menuItem("Hide " + display_name_, "hide:", "h", kCommand));
  // Shares the key "h" with the Hide item above; Option alone tells them apart.
  menu->addItem(menuItem("Hide Others", "hideOtherApplications:", "h", kCommand | kModifierFlagOption));
  menu->addItem(menuItem("Show All", "unhideAllApplications:", "", 0));
  menu->addItem(MenuItem::separator());
  menu->addItem(menuItem("Quit " + display_name_, "terminate:", "q", kCommand));
}

// Replaces whatever bar is installed, so it serves both as the default and as the way back when
// setMenus receives no menus. It reads display_name_ and has_web_content_, which must hold their
// final values by then.
void TeskarAppKitHost::buildMenuBar() {
  auto bar = std::make_shared<Menu>();
  world_.menus().setMainMenu(bar);
  addApplicationMenuToMenu(*bar);
  auto add = [&](Menu& menu, std::span<const StandardItem> items) {
    for (const StandardItem& s : items) {
      menu.addItem(s.title.empty() ? MenuItem::separator()
                                   : menuItem(std::string(s.title), s.action, std::string(s.key), s.mask));
    }
  };
  add(*addTopLevelMenu(*bar, "File"), kFileItems);
  std::shared_ptr<Menu> edit = addTopLevelMenu(*bar, "Edit");
  // The web items go in first because their trailing separator divides them from the items that
  // are present either way.
  if (has_web_content_) add(*edit, kEditWebItems);
  add(*edit, kEditItems);
  std::shared_ptr<Menu> view = addTopLevelMenu(*bar, "View");
  if (has_web_content_) add(*view, kViewWebItems);
  add(*view, kViewItems);
  std::shared_ptr<Menu> window = addTopLevelMenu(*bar, "Window");
  add(*window, kWindowItems);
  // AppKit keeps its list of open windows in the menu registered here, so it has to be the same
  // object that sits in the bar.
  world_.menus().setWindowsMenu(window);
}

// --- Declared menus ----------------------------------------------------------------------

void TeskarAppKitHost::setMenus(const TeskarMenuArrays& m) {
  // An empty declaration means the default bar, not a bar holding only the application menu.
  if (m.count == 0) {
    buildMenuBar();
    return;
  }
  auto bar = std::make_shared<Menu>();
  world_.menus().setMainMenu(bar);
  addApplicationMenuToMenu(*bar);
  for (std::uint64_t i = 0; i < m.count; ++i) {
    std::shared_ptr<Menu> menu = addTopLevelMenu(*bar, arrayText(m.titles, m.title_lens, i));
    // The declared flags say whether an item is enabled, so the menu must
    // not enable items by itself.
    menu->setAutoenablesItems(false);
    // Scans the whole item list once per menu, so items of different menus may be interleaved and
    // keep their relative order. With menu indices 0, 1, 0 the first menu gets items 0 and 2, the
    // second gets item 1.
    for (std::uint64_t j = 0; j < m.item_count; ++j) {
      // An item whose index is not below m.count matches no menu and is left out.
      if (arrayValue(m.item_menu_indices, j) != i) continue;
      if (arrayValue(m.item_separators, j) != 0) {
        menu->addItem(MenuItem::separator());
        continue;
      }
      auto item = std::make_shared<MenuItem>(arrayText(m.item_labels, m.item_label_lens, j),
                                             std::string(kMenuCommandItemClicked),
                                             arrayText(m.item_keys, m.item_key_lens, j));
      // The target is weak, so an installed menu does not keep the host alive.
      item->setTarget(weak_from_this());
      item->setEnabled(arrayValue(m.item_enabled, j) != 0);
      item->setState(arrayValue(m.item_checked, j) != 0 ? stand_in::kControlStateOn : stand_in::kControlStateOff);
      // The command travels with the item as an owned string, and menuCommandItemClicked reads it
      // back from there when the item is chosen.
      item->setRepresentedObject(arrayText(m.item_commands, m.item_command_lens, j));
      item->setKeyEquivalentModifierMask(menuModifierMask(arrayValue(m.item_modifiers, j)));
      menu->addItem(std::move(item));
    }
  }
}

// --- Actions --------------------------------------------------------------------------------

bool TeskarAppKitHost::respondsToAction(std::string_view action) const {
  // Compares the full text: "reload:" matches, "reload" does not.
  for (std::string_view own : kHostActions) {
    if (own == action) return true;
  }
  return false;
}

// An action outside the five branches is ignored. Only the menu command and tray branches need the
// sender; the others act on the host or the key window.
void TeskarAppKitHost::performAction(std::string_view action, const MenuItem& sender) {
  if (action == kShowAboutPanel) showAboutPanel();
  else if (action == kReload) reloadKeyWebView();
  else if (action == kToggleWebInspector) toggleWebInspector();
  else if (action == kMenuCommandItemClicked) menuCommandItemClicked(sender);
  else if (action == kTrayMenuItemClicked) trayMenuItemClicked(sender);
}

void TeskarAppKitHost::showAboutPanel() {
  stand_in::AboutPanelOptions options;
  options.application_name = display_name_;
  options.application_icon = app_icon_;
  // AppKit shows the bundle's build number in parentheses after the version unless that option is
  // given, so it is set to an empty text alongside a declared version. With no declared version
  // both stay unset and AppKit uses the bundle's values.
  if (!app_version_.empty()) {
    options.application_version = app_version_;
    options.version = "";
  }
  if (!about_description_.empty()) {
    options.credits = stand_in::AttributedText{about_description_, "system", 11, "secondaryLabelColor"};
  }
  world_.menus().orderFrontStandardAboutPanel(std::move(options));
}

void TeskarAppKitHost::reloadKeyWebView() {
  stand_in::Window* key = world_.keyWindow();
  // Without a key window, or when that window has no main web view, the command does nothing and
  // no frame is scheduled.
  if (!key) return;
  std::shared_ptr<TeskarWebView> web_view = mainWebViewForWindow(key);
  if (!web_view) return;
  web_view->reload();
  scheduleFrame();
}

void TeskarAppKitHost::toggleWebInspector() {
  stand_in::Window* key = world_.keyWindow();
  if (!key) return;
  std::shared_ptr<TeskarWebView> web_view = mainWebViewForWindow(key);
  // The selector is not part of WebKit's public interface, so it is looked up by name first; a web
  // view lacking it leaves the command without effect.
  if (web_view && web_view->respondsToSelector("_showInspector")) web_view->performSelector("_showInspector");
}

void TeskarAppKitHost::menuCommandItemClicked(const MenuItem& item) {
  // The represented object can hold other types; anything but a non-empty string sends no event.
  const auto* command = std::get_if<std::string>(&item.representedObject());
  if (!command || command->empty()) return;
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::menu_command);
  event.window_id = activeCommandWindowId();
  // The event borrows the bytes of the item's string instead of copying them, so the pointer is
  // good only while the item keeps that string.
  event.command = command->data();
  event.command_len = command->size();
  emitEvent(event);
}

// --- Windows of commands ----------------------------------------------------------------------

std::optional<std::uint64_t> TeskarAppKitHost::idOfWindowInTable(const stand_in::Window* window) const {
  // A null window is refused first, as it would otherwise match a table entry that holds no
  // window.
  if (!window) return std::nullopt;
  for (const auto& [id, candidate] : windows_) {
    if (candidate.get() == window) return id;
  }
  return std::nullopt;
}

std::uint64_t TeskarAppKitHost::activeCommandWindowId() const {
  const stand_in::Window* window = world_.keyWindow();
  if (!window) window = window_.get();
  // The fallback to window_ applies only when there is no key window. A key window that is missing
  // from the table gives 1, the main window's id, and so does having no window at all.
  return idOfWindowInTable(window).value_or(1);
}

}  // namespace teskar
