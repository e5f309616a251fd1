#pragma once

// Stand-in menus: menus and menu items (title, action, target, key
// equivalent, modifier mask, enabled, state, represented object, tag,
// separators, auto-enabling), the application's main and windows menus, the
// standard about panel, the responder chain, context-menu pop-ups and the
// system status bar.
//
// Inject face: choosing a menu-bar item by its titles, scripting the answer
// of the next pop-up, clicking an item of the status item's menu.
// Observe face: the menu bar as data, the about panels shown, the actions
// that went down the responder chain, the pop-ups shown, the status items.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

class View;
class MenuItem;

// Status item lengths.
inline constexpr double kVariableStatusItemLength = -1;
inline constexpr double kSquareStatusItemLength = -2;

// Menu item states.
inline constexpr int kControlStateOff = 0;
inline constexpr int kControlStateOn = 1;

// An object that receives menu actions by name ("cut:", "reload:"...).
class ActionTarget {
 public:
  virtual ~ActionTarget() = default;
  // Whether the object itself implements the action.
  virtual bool respondsToAction(std::string_view action) const = 0;
  virtual void performAction(std::string_view action, const MenuItem& sender) = 0;
};

// A represented object: nothing, a text or a number.
using RepresentedObject = std::variant<std::monostate, std::string, std::uint64_t>;

class Menu {
 public:
  explicit Menu(std::string title = {}) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void addItem(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool on) { autoenables_ = on; }
  // The first item with this title, or null.
  std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  bool autoenables_ = true;
};

class MenuItem {
 public:
  MenuItem(std::string title, std::string action, std::string key_equivalent)
      : title_(std::move(title)), action_(std::move(action)), key_(std::move(key_equivalent)) {}
  static std::shared_ptr<MenuItem> separator();

  const std::string& title() const { return title_; }
  const std::string& action() const { return action_; }
  const std::string& keyEquivalent() const { return key_; }
  bool isSeparator() const { return separator_; }
  std::shared_ptr<ActionTarget> target() const { return target_.lock(); }
  bool hasTarget() const { return !target_.expired(); }
  void setTarget(std::weak_ptr<ActionTarget> target) { target_ = std::move(target); }
  std::uint64_t keyEquivalentModifierMask() const { return mask_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask) { mask_ = mask; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  const RepresentedObject& representedObject() const { return represented_; }
  void setRepresentedObject(RepresentedObject object) { represented_ = std::move(object); }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> menu) { submenu_ = std::move(menu); }

 private:
  std::string title_;
  std::string action_;
  std::string key_;
  bool separator_ = false;
  std::weak_ptr<ActionTarget> target_;  // targets are not retained
  std::uint64_t mask_ = kModifierFlagCommand;
  bool enabled_ = true;
  int state_ = kControlStateOff;
  RepresentedObject represented_;
  std::int64_t tag_ = 0;
  std::shared_ptr<Menu> submenu_;
};

// Attributed text as the about panel's credits take it.
struct AttributedText {
  std::string text;
  std::string font;  // "system" for the system font
  double font_size = 0;
  std::string color;  // a named system colour
};

// The options of one standard about panel; absent members were not given.
struct AboutPanelOptions {
  std::optional<std::string> application_name;
  std::shared_ptr<const Image> application_icon;
  std::optional<std::string> application_version;
  std::optional<std::string> version;  // the build version
  std::optional<AttributedText> credits;
};

// What a context-menu pop-up showed and how it ended.
struct PopUpRecord {
  std::vector<std::string> titles;  // "-" for a separator
  std::vector<bool> enabled;
  bool autoenables = true;
  double x = 0;
  double y = 0;
  const View* view = nullptr;
  std::optional<std::size_t> chosen;  // item index, none when dismissed
};

struct StatusBarButton {
  std::string title;
  std::shared_ptr<const Image> image;
  bool image_template = false;
  double image_width = 0;   // points
  double image_height = 0;  // points
  std::string tool_tip;
};

class StatusItem {
 public:
  explicit StatusItem(double length) : length_(length) {}
  double length() const { return length_; }
  void setLength(double length) { length_ = length; }
  StatusBarButton& button() { return button_; }
  const StatusBarButton& button() const { return button_; }
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }

 private:
  double length_;
  StatusBarButton button_;
  std::shared_ptr<Menu> menu_;
};

class StatusBar {
 public:
  // Host face.
  std::shared_ptr<StatusItem> statusItemWithLength(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);

  // Observe face: the items in the bar, oldest first.
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }

 private:
  std::vector<std::shared_ptr<StatusItem>> items_;
};

// The application's menus and the menu services of the desktop.
class MenuSystem {
 public:
  explicit MenuSystem(World& world) : world_(world) {}
  // The most pop-up answers that may wait.
  static constexpr std::size_t kMaxPopUpScripts = 64;

  // Host face.
  const std::shared_ptr<Menu>& mainMenu() const { return main_menu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { main_menu_ = std::move(menu); }
  const std::shared_ptr<Menu>& windowsMenu() const { return windows_menu_; }
  void setWindowsMenu(std::shared_ptr<Menu> menu) { windows_menu_ = std::move(menu); }
  void orderFrontStandardAboutPanel(AboutPanelOptions options) { about_panels_.push_back(std::move(options)); }
  // Pops the menu up at a point of `view` and blocks until the user chooses
  // an item (its action is performed) or dismisses the menu; answers whether
  // an item was chosen. The answer comes from the next pop-up script.
  bool popUpContextMenu(const Menu& menu, double x, double y, const View* view);
  StatusBar& statusBar() { return status_bar_; }
  // Performs an item's action: on its target when it has one, else down the
  // responder chain (recorded by name).
  void performItemAction(const MenuItem& item);
  // Whether a menu shows the item enabled: an auto-enabling menu enables an
  // item whose target implements its action.
  static bool itemShownEnabled(const Menu& menu, const MenuItem& item);
  // Whether choosing the item does anything now: an item without a target
  // in an auto-enabling menu asks the view of the key window's responder
  // chain that handles its action, when there is one.
  bool itemEnabled(const Menu& menu, const MenuItem& item) const;

  // Inject face.
  // Chooses the menu-bar item found by its titles (top-level title, then the
  // titles inside); false when there is no such item or it is disabled.
  bool userChoosesMenuItem(const std::vector<std::string>& titles);
  // The next pop-up chooses item `index` (a separator or disabled item ends
  // it like a dismissal), or is dismissed (no index). False when too many
  // answers wait.
  bool scriptPopUp(std::optional<std::size_t> index);
  // Clicks item `index` of the menu of the newest status item; false when
  // there is no such item, or it is a separator or disabled.
  bool userClicksStatusMenuItem(std::size_t index);

  // Observe face.
  const std::vector<AboutPanelOptions>& aboutPanels() const { return about_panels_; }
  const std::vector<std::string>& responderChainLog() const { return responder_log_; }
  const std::vector<PopUpRecord>& popUps() const { return pop_ups_; }

 private:
  bool chooseItem(const Menu& menu, const MenuItem& item);
  // The first view of the key window's responder chain (its first
  // responder, then the superviews) that handles `action`, or null.
  View* responderFor(std::string_view action) const;

  World& world_;

  std::shared_ptr<Menu> main_menu_;
  std::shared_ptr<Menu> windows_menu_;
  std::vector<AboutPanelOptions> about_panels_;
  std::vector<std::string> responder_log_;
  std::deque<std::optional<std::size_t>> pop_up_scripts_;
  std::vector<PopUpRecord> pop_ups_;
  StatusBar status_bar_;
};

// The string in lower case, as the platform's string lower-casing does for
// the Latin, Greek and Cyrillic letters; other characters are kept.
std::string lowercaseString(std::string_view text);

}  // namespace teskar::stand_in
