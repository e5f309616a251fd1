#pragma once

// Shared by the menu, shortcut, context-menu and tray tests: a host created
// with chosen names and web content, and menus written as short lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/host/macos/stand_in/menu.hpp"

namespace teskar {

struct AppTexts {
  std::string_view name = "Orvalis Duvuduz";
  std::string_view display_name = "Orvalis Duvuduz";
  std::string_view version{};
  std::string_view about{};
  bool web_content = true;
};

struct MenuHostFixture : testing::Test, HostFixture {
  void createApp(const AppTexts& t) {
    handle = fn.create(t.name.data(), t.name.size(), t.display_name.data(), t.display_name.size(), t.version.data(),
                       t.version.size(), t.about.data(), t.about.size(), 0, 0, 1360, 860, t.web_content ? 1 : 0,
                       nullptr, 0, nullptr, 0, nullptr, 0, "main", 4, 0, 1, 0, 0);
  }

  stand_in::MenuSystem& menus() { return world.menus(); }

  // Top-level titles of the menu bar.
  std::vector<std::string> barTitles() {
    std::vector<std::string> out;
    for (const auto& item : menus().mainMenu()->items()) out.push_back(item->title());
    return out;
  }

  // The items of a top-level menu, one line each: "title|action|key|mask
  // letters" with C, O, T (control) and S; "-" for a separator.
  std::vector<std::string> itemLines(std::string_view top) {
    std::vector<std::string> out;
    auto item = menus().mainMenu()->itemWithTitle(top);
    if (!item || !item->submenu()) return out;
    for (const auto& i : item->submenu()->items()) {
      if (i->isSeparator()) {
        out.push_back("-");
        continue;
      }
      std::string mask;
      const std::uint64_t m = i->keyEquivalentModifierMask();
      if (m & stand_in::kModifierFlagCommand) mask += "C";
      if (m & stand_in::kModifierFlagOption) mask += "O";
      if (m & stand_in::kModifierFlagControl) mask += "T";
      if (m & stand_in::kModifierFlagShift) mask += "S";
      out.push_back(i->title() + "|" + i->action() + "|" + i->keyEquivalent() + "|" + mask);
    }
    return out;
  }

  std::shared_ptr<stand_in::MenuItem> item(std::string_view top, std::string_view title) {
    auto menu = menus().mainMenu()->itemWithTitle(top);
    return menu && menu->submenu() ? menu->submenu()->itemWithTitle(title) : nullptr;
  }
};

}  // namespace teskar
