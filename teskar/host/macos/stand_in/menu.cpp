/*
 * Keeps menus as plain data and plays the user choosing from them. A choice from the menu bar or
 * the status item's menu passes through chooseItem, which checks itemEnabled and then runs
 * performItemAction. A pop-up checks itemShownEnabled instead and takes its answer from a queue,
 * so scripts must be queued before it opens. An action goes to the item's target, or else to the
 * first view up from the key window's first responder that takes it. The lower-casing at the end
 * is separate from the menus.
 */
#include "teskar/host/macos/stand_in/menu.hpp"

#include <algorithm>

#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar::stand_in {

// --- Menus ----------------------------------------------------------------------

std::shared_ptr<MenuItem> Menu::itemWithTitle(std::string_view title) const {
  for (const auto& item : items_) {
    // Separators are skipped because their title is empty and would otherwise match a search for
    // an empty title.
    if (!item->isSeparator() && item->title() == title) return item;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = std::make_shared<MenuItem>("", "", "");
  item->separator_ = true;
  // A new item starts with the Command modifier in its mask, so a separator has to clear it.
  item->mask_ = 0;
  return item;
}

// --- Status bar -------------------------------------------------------------------

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
  items_.push_back(std::make_shared<StatusItem>(length));
  return items_.back();
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) { std::erase(items_, item); }

// --- Menu system --------------------------------------------------------------------

bool MenuSystem::itemShownEnabled(const Menu& menu, const MenuItem& item) {
  if (item.isSeparator()) return false;
  if (!menu.autoenablesItems()) return item.isEnabled();
  auto target = item.target();
  // A target that implements the action wins over the item's own flag, even one set to disabled;
  // otherwise the flag decides.
  if (target && target->respondsToAction(item.action())) return true;
  return item.isEnabled();
}

View* MenuSystem::responderFor(std::string_view action) const {
  const Window* key = world_.keyWindow();
  View* view = key ? key->firstResponder() : nullptr;
  for (; view; view = view->superview()) {
    if (view->respondsToAction(action)) return view;
  }
  return nullptr;
}

bool MenuSystem::itemEnabled(const Menu& menu, const MenuItem& item) const {
  // A target that has been destroyed counts as none, so the item then falls to the responder
  // chain. The view's answer overrides the item's flag.
  if (!item.isSeparator() && menu.autoenablesItems() && !item.hasTarget()) {
    if (const View* responder = responderFor(item.action())) return responder->validateAction(item.action());
  }
  return itemShownEnabled(menu, item);
}

void MenuSystem::performItemAction(const MenuItem& item) {
  if (item.action().empty()) return;
  if (auto target = item.target()) {
    target->performAction(item.action(), item);
    return;
  }
  // Logged before the search, so the log also holds actions that no view took.
  responder_log_.push_back(item.action());
  if (View* responder = responderFor(item.action())) {
    // Holds the view while its action runs, since the action may drop the last other reference to
    // it.
    auto keep = responder->shared_from_this();
    responder->performAction(item.action());
  }
}

bool MenuSystem::chooseItem(const Menu& menu, const MenuItem& item) {
  if (item.isSeparator() || item.submenu() || !itemEnabled(menu, item)) return false;
  performItemAction(item);
  return true;
}

bool MenuSystem::userChoosesMenuItem(const std::vector<std::string>& titles) {
  if (!main_menu_ || titles.empty()) return false;
  std::shared_ptr<Menu> menu = main_menu_;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    std::shared_ptr<MenuItem> item = menu->itemWithTitle(titles[i]);
    if (!item) return false;
    if (i + 1 == titles.size()) return chooseItem(*menu, *item);
    if (!item->submenu()) return false;
    menu = item->submenu();
  }
  return false;
}

bool MenuSystem::scriptPopUp(std::optional<std::size_t> index) {
  if (pop_up_scripts_.size() >= kMaxPopUpScripts) return false;
  pop_up_scripts_.push_back(index);
  return true;
}

bool MenuSystem::popUpContextMenu(const Menu& menu, double x, double y, const View* view) {
  PopUpRecord record;
  for (const auto& item : menu.items()) {
    record.titles.push_back(item->isSeparator() ? "-" : item->title());
    record.enabled.push_back(itemShownEnabled(menu, *item));
  }
  record.autoenables = menu.autoenablesItems();
  record.x = x;
  record.y = y;
  record.view = view;
  std::optional<std::size_t> answer;
  // One waiting answer is used up per pop-up, even if it turns out to name a missing or disabled
  // item.
  if (!pop_up_scripts_.empty()) {
    answer = pop_up_scripts_.front();
    pop_up_scripts_.pop_front();
  }
  std::shared_ptr<MenuItem> chosen;
  if (answer && *answer < menu.items().size() && record.enabled[*answer]) {
    chosen = menu.items()[*answer];
    record.chosen = answer;
  }
  // Recorded before the action runs, so a pop-up opened by that action comes after this one in the
  // list.
  pop_ups_.push_back(std::move(record));
  if (!chosen) return false;
  performItemAction(*chosen);
  return true;
}

bool MenuSystem::userClicksStatusMenuItem(std::size_t index) {
  const auto& items = status_bar_.items();
  if (items.empty() || !items.back()->menu()) return false;
  std::shared_ptr<Menu> menu = items.back()->menu();
  if (index >= menu->items().size()) return false;
  return chooseItem(*menu, *menu->items()[index]);
}

// --- Lower case -----------------------------------------------------------------------

namespace {

// Ranges of capitals whose small letter lies `offset` further; `step` 2 means
// only every other scalar from `first` on is a capital.
struct CaseRange {
  char32_t first;
  char32_t last;
  char32_t step;
  std::int32_t offset;
};

constexpr CaseRange kCaseRanges[] = {
    {U'A', U'Z', 1, 32},          {0xC0, 0xD6, 1, 32},     {0xD8, 0xDE, 1, 32},     {0x100, 0x12E, 2, 1},
    {0x132, 0x136, 2, 1},         {0x139, 0x147, 2, 1},    {0x14A, 0x176, 2, 1},    {0x178, 0x178, 1, -121},
    {0x179, 0x17D, 2, 1},         {0x386, 0x386, 1, 38},   {0x388, 0x38A, 1, 37},   {0x38C, 0x38C, 1, 64},
    {0x38E, 0x38F, 1, 63},        {0x391, 0x3A1, 1, 32},   {0x3A3, 0x3AB, 1, 32},   {0x400, 0x40F, 1, 80},
    {0x410, 0x42F, 1, 32},
};

char32_t lowerScalar(char32_t c) {
  for (const CaseRange& r : kCaseRanges) {
    // With step 2, 0x102 is 2 past 0x100 and becomes 0x103, while 0x101 is an odd distance away
    // and stays. 0x178 goes down to 0xFF, which is why offsets are signed.
    if (c >= r.first && c <= r.last && (c - r.first) % r.step == 0) {
      return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.offset);
    }
  }
  return c;
}

}  // namespace

std::string lowercaseString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint8_t length = utf8SequenceLength(static_cast<unsigned char>(text[i]));
    Result<char32_t> scalar = char32_t{0};
    if (length != 0 && i + length <= text.size()) scalar = utf8Decode(text.substr(i, length));
    // A byte that starts no complete, valid sequence is copied as it is and the scan moves on by
    // one, so the loop still advances and malformed input comes through unchanged.
    if (length == 0 || i + length > text.size() || !scalar) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (*scalar == 0x130) {
      out += "i\xCC\x87";  // capital I with dot above: i and a combining dot
    } else {
      utf8Append(lowerScalar(*scalar), out);
    }
    i += length;
  }
  return out;
}

}  // namespace teskar::stand_in
