// The tray: at most one status item with an optional template icon, a
// title, a tool tip and a menu whose clicks go to the tray callback.
#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/menus.hpp"

namespace teskar {
namespace {

constexpr double kTrayIconPoints = 18;

// The first scalar of the name, whole.
std::string firstCharacter(std::string_view name) {
  // An empty name must return before front() reads its first byte.
  if (name.empty()) return {};
  std::uint8_t length = utf8SequenceLength(static_cast<unsigned char>(name.front()));
  // A zero length, or one reaching past the end of the name, gives an empty string, so no partial
  // sequence becomes a title.
  if (length == 0 || length > name.size()) return {};
  return std::string(name.substr(0, length));
}

}  // namespace

// Needs an existing status item, and must run after the icon and title are set, since it fills in
// a title only when both are lacking.
void TeskarAppKitHost::applyTrayFallbackTitle() {
  stand_in::StatusBarButton& button = status_item_->button();
  if (!button.image && button.title.empty()) button.title = firstCharacter(app_name_);
}

// Replaces an earlier item instead of editing it, so the old menu, icon and title go with it.
void TeskarAppKitHost::createTray(std::optional<std::string_view> icon_path, std::optional<std::string_view> title,
                                  std::optional<std::string_view> tool_tip) {
  stand_in::StatusBar& bar = world_.menus().statusBar();
  if (status_item_) bar.removeStatusItem(status_item_);
  // The length depends on whether a title was given, not on the fallback: a bare tray stays square
  // although it then shows one letter.
  status_item_ = bar.statusItemWithLength(title ? stand_in::kVariableStatusItemLength
                                                : stand_in::kSquareStatusItemLength);
  stand_in::StatusBarButton& button = status_item_->button();
  if (icon_path) {
    // A file that does not load leaves the image null, so the fallback title can still apply.
    if (auto image = stand_in::loadImageFile(std::string(*icon_path))) {
      button.image = std::move(image);
      button.image_template = true;
      button.image_width = kTrayIconPoints;
      button.image_height = kTrayIconPoints;
    }
  }
  if (title) button.title = std::string(*title);
  applyTrayFallbackTitle();
  if (tool_tip) button.tool_tip = std::string(*tool_tip);
}

// Builds a whole new menu on each call from parallel arrays of `count` entries; without a tray it
// does nothing.
void TeskarAppKitHost::updateTrayMenu(const std::uint32_t* ids, const char* const* labels,
                                      const std::uint64_t* label_lens, const std::int32_t* separators,
                                      const std::int32_t* enabled, std::uint64_t count) {
  if (!status_item_) return;
  auto menu = std::make_shared<stand_in::Menu>();
  // Each item's enabled flag holds as given.
  menu->setAutoenablesItems(false);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (arrayValue(separators, i) != 0) {
      menu->addItem(stand_in::MenuItem::separator());
      continue;
    }
    auto item =
        std::make_shared<stand_in::MenuItem>(arrayText(labels, label_lens, i), std::string(kTrayMenuItemClicked), "");
    item->setKeyEquivalentModifierMask(0);
    // The target is a weak pointer, so the menu does not keep the host alive.
    item->setTarget(weak_from_this());
    // The tag carries the id back to trayMenuItemClicked.
    item->setTag(arrayValue(ids, i));
    item->setEnabled(arrayValue(enabled, i) != 0);
    menu->addItem(std::move(item));
  }
  status_item_->setMenu(std::move(menu));
}

void TeskarAppKitHost::updateTrayTitle(std::string_view title) {
  if (!status_item_) return;
  status_item_->button().title = std::string(title);
  applyTrayFallbackTitle();
  // Measured after the fallback, so an empty title without an icon still gets the variable length
  // if the name supplies a letter.
  status_item_->setLength(status_item_->button().title.empty() ? stand_in::kSquareStatusItemLength
                                                               : stand_in::kVariableStatusItemLength);
}

void TeskarAppKitHost::removeTray() {
  if (!status_item_) return;
  world_.menus().statusBar().removeStatusItem(status_item_);
  // The null pointer makes later tray updates return early.
  status_item_.reset();
}

// Kept apart from the status item, so it can be set before createTray and survives removal; the
// context must stay valid while the callback is set.
void TeskarAppKitHost::setTrayCallback(TeskarTrayCallback callback, void* context) {
  tray_callback_ = callback;
  tray_context_ = context;
}

void TeskarAppKitHost::trayMenuItemClicked(const stand_in::MenuItem& item) {
  if (tray_callback_) tray_callback_(tray_context_, static_cast<std::uint32_t>(item.tag()));
}

}  // namespace teskar
