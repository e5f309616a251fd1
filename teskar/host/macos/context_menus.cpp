// Context menus: built from the caller's item records, popped up on the next
// main-queue turn and reported as one context_menu_action event on the turn
// after that.
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/view_lookup.hpp"

namespace teskar {
namespace {

// These records come from the caller as a plain array, so both sides must agree on the layout.
// With a size of 32 bytes, item 2 starts at byte 64; a moved field would make the host read a
// wrong pointer or length.
static_assert(sizeof(TeskarContextMenuItem) == 32);
static_assert(offsetof(TeskarContextMenuItem, id) == 0);
static_assert(offsetof(TeskarContextMenuItem, label) == 8);
static_assert(offsetof(TeskarContextMenuItem, label_len) == 16);
static_assert(offsetof(TeskarContextMenuItem, enabled) == 24);
static_assert(offsetof(TeskarContextMenuItem, separator) == 28);

// Used both for the items and for the check in the target; if the two differed, a click would be
// ignored.
constexpr std::string_view kContextMenuItemClicked = "contextMenuItemClicked:";

// Receives the menu's item actions and keeps the chosen item's id.
class TeskarContextMenuTarget : public stand_in::ActionTarget {
 public:
  bool respondsToAction(std::string_view action) const override { return action == kContextMenuItemClicked; }
  void performAction(std::string_view action, const stand_in::MenuItem& sender) override {
    if (action != kContextMenuItemClicked) return;
    // The lookup only matches the exact stored type, which is why contextMenuOf stores the id as a
    // 64-bit value.
    if (const auto* id = std::get_if<std::uint64_t>(&sender.representedObject())) {
      selected_item_id = static_cast<std::uint32_t>(*id);
    }
  }

  // Stays 0 when the menu is dismissed, so the event then carries item id 0.
  std::uint32_t selected_item_id = 0;
};

std::shared_ptr<stand_in::Menu> contextMenuOf(const TeskarContextMenuItem* items, std::uint64_t count,
                                              const std::shared_ptr<TeskarContextMenuTarget>& target) {
  auto menu = std::make_shared<stand_in::Menu>();
  // Otherwise AppKit works out the enabled state itself and the caller's flag would not hold.
  menu->setAutoenablesItems(false);
  for (std::uint64_t i = 0; i < count; ++i) {
    const TeskarContextMenuItem& record = items[i];
    // The separator flag wins over the record's other fields, which are not read.
    if (record.separator != 0) {
      menu->addItem(stand_in::MenuItem::separator());
      continue;
    }
    // Copies the label, so the built menu does not depend on the caller's records after the call.
    auto item = std::make_shared<stand_in::MenuItem>(
        std::string(flatStringArgument(record.label, record.label_len).value_or("")),
        std::string(kContextMenuItemClicked), "");
    item->setKeyEquivalentModifierMask(0);
    item->setTarget(target);
    item->setEnabled(record.enabled != 0);
    item->setRepresentedObject(std::uint64_t{record.id});
    menu->addItem(std::move(item));
  }
  return menu;
}

}  // namespace

// Checks the request and builds the menu during the call, then only queues the rest. True means
// the menu was scheduled, not that it was shown or that an item was chosen.
bool TeskarAppKitHost::showContextMenu(std::uint64_t id, std::string_view label, double x, double y,
                                       std::uint64_t token, const TeskarContextMenuItem* items, std::uint64_t count) {
  if (count == 0 || !items) return false;
  std::shared_ptr<stand_in::View> anchor;
  if (!label.empty()) anchor = nativeViewForKey(*this, id, label);
  if (!anchor) {
    // The window table only: window 1 does not fall back to the main window.
    auto it = windows_.find(id);
    if (it != windows_.end()) anchor = it->second->contentView();
  }
  if (!anchor) return false;

  auto target = std::make_shared<TeskarContextMenuTarget>();
  std::shared_ptr<stand_in::Menu> menu = contextMenuOf(items, count, target);
  // Turns a distance from the top into one from the bottom when the view is not flipped: y 20 in a
  // view 100 high gives 80.
  const double view_y = anchor->isFlipped() ? y : anchor->bounds().height - y;
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  stand_in::World* world = &world_;
  // Holds the host weakly, so a host destroyed before this turn shows nothing, while menu, target
  // and anchor are kept alive by the capture. The label is copied because the caller's view may
  // not last.
  world_.dispatchAsyncMain([weak, world, menu, target, anchor, x, view_y, id, token, label = std::string(label)] {
    auto host = weak.lock();
    if (!host) return;
    world->menus().popUpContextMenu(*menu, x, view_y, anchor.get());
    world->dispatchAsyncMain([weak, world, target, id, token, label] {
      auto host = weak.lock();
      if (!host) return;
      TeskarAppKitEvent event{};
      event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::context_menu_action);
      event.window_id = id;
      // Points into this closure's own copy, so a receiver must copy the text before emitEvent
      // returns.
      event.view_label = label.data();
      event.view_label_len = label.size();
      event.timestamp_ns = world->wallNs();
      event.target_id = token;
      event.menu_item_id = target->selected_item_id;
      host->emitEvent(event);
    });
  });
  return true;
}

}  // namespace teskar
