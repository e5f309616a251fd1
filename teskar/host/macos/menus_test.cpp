#include <gtest/gtest.h>

#include "teskar/host/macos/menu_fixture.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/web_view_host.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;
using Lines = std::vector<std::string>;

struct MenuBar : MenuHostFixture {
  // One declared menu of the parallel arrays.
  struct Item {
    // Index into the declared titles. An item whose index has no title is left out of the bar.
    std::uint32_t menu;
    std::string label;
    std::string command;
    std::string key;
    std::uint32_t modifiers = 0;
    // Nonzero turns the entry into a separator, whatever its label, command and key say.
    int separator = 0;
    int enabled = 1;
    int checked = 0;
  };

  // Flattens the items into the parallel arrays setMenus takes. The arrays borrow the bytes of
  // `titles` and `items`, which therefore have to stay unchanged until the call returns.
  void declare(const std::vector<std::string>& titles, const std::vector<Item>& items) {
    std::vector<const char*> t, labels, commands, keys;
    std::vector<std::uint64_t> tl, ll, cl, kl;
    std::vector<std::uint32_t> indices, modifiers;
    std::vector<std::int32_t> separators, enabled, checked;
    // Pointer and length are pushed together so that both arrays agree at each index. The lengths
    // travel separately, so the callee need not look for a terminator.
    for (const auto& s : titles) t.push_back(s.data()), tl.push_back(s.size());
    for (const Item& i : items) {
      indices.push_back(i.menu);
      labels.push_back(i.label.data()), ll.push_back(i.label.size());
      commands.push_back(i.command.data()), cl.push_back(i.command.size());
      keys.push_back(i.key.data()), kl.push_back(i.key.size());
      modifiers.push_back(i.modifiers);
      separators.push_back(i.separator);
      enabled.push_back(i.enabled);
      checked.push_back(i.checked);
    }
    // With no titles or items, data() may be null and the counts are 0, so the counts have to be
    // what tells the callee there is nothing to read.
    fn.setMenus(handle, t.data(), tl.data(), t.size(), indices.data(), labels.data(), ll.data(), commands.data(),
                cl.data(), keys.data(), kl.data(), modifiers.data(), separators.data(), enabled.data(),
                checked.data(), items.size());
  }

  // The latest menu command, or null when none was recorded. The pointer refers to an element of
  // the recorder's events, so read it before more are recorded.
  const RecordedEvent* lastMenuCommand() const {
    const RecordedEvent* out = nullptr;
    for (const auto& e : recorder.events()) {
      if (e.kind() == K::menu_command) out = &e;
    }
    return out;
  }
};

TEST_F(MenuBar, DefaultBarWithWebContentListsEveryItem) {
  createApp({});
  EXPECT_EQ(barTitles(), (Lines{"Orvalis Duvuduz", "File", "Edit", "View", "Window"}));
  // A line reads label, action, key and modifiers, with "-" for a separator. C is the primary
  // modifier and S is Shift, as the declared menu test shows.
  EXPECT_EQ(itemLines("Orvalis Duvuduz"),
            (Lines{"About Orvalis Duvuduz|showAboutPanel:||", "-", "Hide Orvalis Duvuduz|hide:|h|C",
                   "Hide Others|hideOtherApplications:|h|CO", "Show All|unhideAllApplications:||", "-",
                   "Quit Orvalis Duvuduz|terminate:|q|C"}));
  EXPECT_EQ(itemLines("File"), (Lines{"Close Window|performClose:|w|C"}));
  // AppKit takes an upper-case key as one pressed with Shift, so Redo has "Z" and no S among its
  // modifiers.
  EXPECT_EQ(itemLines("Edit"), (Lines{"Undo|undo:|z|C", "Redo|redo:|Z|C", "-", "Cut|cut:|x|C", "Copy|copy:|c|C",
                                      "Paste|paste:|v|C", "Select All|selectAll:|a|C"}));
  EXPECT_EQ(itemLines("View"), (Lines{"Reload|reload:|r|C", "Toggle Web Inspector|toggleWebInspector:|i|CO", "-",
                                      "Enter Full Screen|toggleFullScreen:|f|CT"}));
  EXPECT_EQ(itemLines("Window"), (Lines{"Minimize|performMiniaturize:|m|C", "Zoom|performZoom:||", "-",
                                        "Bring All to Front|arrangeInFront:||"}));
  // Compares pointers: the windows menu has to be the very submenu in the bar, not an equal copy,
  // as AppKit adds the open windows to it.
  EXPECT_EQ(menus().windowsMenu(), menus().mainMenu()->itemWithTitle("Window")->submenu());
  // Only the host's own actions target the host.
  EXPECT_TRUE(item("View", "Reload")->hasTarget());
  EXPECT_TRUE(item("Orvalis Duvuduz", "About Orvalis Duvuduz")->hasTarget());
  // Without a target, AppKit offers the action to the responder chain, so whatever has the focus
  // can answer Cut.
  EXPECT_FALSE(item("Edit", "Cut")->hasTarget());
  EXPECT_FALSE(item("Orvalis Duvuduz", "Quit Orvalis Duvuduz")->hasTarget());
}

TEST_F(MenuBar, DefaultBarWithoutWebContentDropsPageItems) {
  AppTexts texts;
  texts.web_content = false;
  createApp(texts);
  EXPECT_EQ(itemLines("Edit").front(), "Cut|cut:|x|C");
  // Undo, Redo and their separator go, which leaves 4 of the 7 lines.
  EXPECT_EQ(itemLines("Edit").size(), 4u);
  EXPECT_EQ(itemLines("View"), (Lines{"Enter Full Screen|toggleFullScreen:|f|CT"}));
}

TEST_F(MenuBar, StandardItemsGoDownTheResponderChain) {
  createApp({});
  EXPECT_TRUE(menus().userChoosesMenuItem({"Edit", "Copy"}));
  EXPECT_TRUE(menus().userChoosesMenuItem({"Window", "Minimize"}));
  EXPECT_EQ(menus().responderChainLog(), (Lines{"copy:", "performMiniaturize:"}));
}

TEST_F(MenuBar, AboutPanelOptionsFollowTheTexts) {
  struct Case {
    const char* name;
    AppTexts texts;
    std::optional<std::string> version;
    bool credits;
  };
  std::vector<Case> cases = {
      {"no version, no about", {}, std::nullopt, false},
      {"version and about", {.version = "2.1", .about = "Made by us."}, "2.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in::World::install(&world);
    createApp(c.texts);
    ASSERT_TRUE(menus().userChoosesMenuItem({"Orvalis Duvuduz", "About Orvalis Duvuduz"}));
    // Reads the last panel, the one this round's choice has just opened.
    const stand_in::AboutPanelOptions& shown = menus().aboutPanels().back();
    EXPECT_EQ(shown.application_name, "Orvalis Duvuduz");
    EXPECT_EQ(shown.application_version, c.version);
    // The second version field is present exactly when the texts give a version.
    EXPECT_EQ(shown.version, c.version ? std::optional<std::string>("") : std::nullopt);
    // An assertion rather than an expectation, because the checks below dereference the credits.
    ASSERT_EQ(shown.credits.has_value(), c.credits);
    if (c.credits) {
      EXPECT_EQ(shown.credits->text, "Made by us.");
      EXPECT_EQ(shown.credits->font, "system");
      EXPECT_EQ(shown.credits->font_size, 11);
      EXPECT_EQ(shown.credits->color, "secondaryLabelColor");
    }
    // Ends this round's host and clears the handle, so the next createApp does not start from a
    // destroyed one.
    fn.destroy(handle);
    handle = nullptr;
  }
}

TEST_F(MenuBar, DeclaredMenuReplacesTheBarAndEmitsItsCommand) {
  createApp({});
  run(20);
  // One title makes 0 the sole valid index. The second entry turns into a separator despite its
  // label, and the fourth, which asks for menu 5, disappears.
  declare({"Tools"}, {{0, "Run", "run", "r", kTeskarModifierPrimary},
                      {0, "ignored", "x", "y", 0, 1},
                      {0, "Bold", "bold", "B", kTeskarModifierShift, 0, 0, 1},
                      {5, "Nowhere", "nowhere", ""}});
  // The application menu stays in front; the declared menus replace the rest.
  EXPECT_EQ(barTitles(), (Lines{"Orvalis Duvuduz", "Tools"}));
  EXPECT_EQ(itemLines("Tools"), (Lines{"Run|menuCommandItemClicked:|r|C", "-", "Bold|menuCommandItemClicked:|B|S"}));
  EXPECT_EQ(item("Tools", "Bold")->state(), stand_in::kControlStateOn);
  EXPECT_EQ(item("Tools", "Run")->state(), stand_in::kControlStateOff);

  ASSERT_TRUE(menus().userChoosesMenuItem({"Tools", "Run"}));
  const RecordedEvent* e = lastMenuCommand();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->command, "run");
  EXPECT_EQ(e->record.window_id, 1u);
  // A disabled declared item stays disabled.
  EXPECT_FALSE(menus().userChoosesMenuItem({"Tools", "Bold"}));

  // Declaring nothing restores the default bar instead of leaving an empty one.
  declare({}, {});
  EXPECT_EQ(barTitles(), (Lines{"Orvalis Duvuduz", "File", "Edit", "View", "Window"}));
}

TEST_F(MenuBar, MenuCommandNamesTheKeyWindowWhenItIsInTheTable) {
  createApp({});
  run(20);
  ASSERT_TRUE(fn.createWindow(handle, 2, "Two", 3, "two", 3, 0, 0, 400, 300, 0, 1, 0, 0));
  // Focus makes window 2 the key window, and the command's window id is taken from there.
  ASSERT_TRUE(fn.focusWindow(handle, 2));
  runFor(20);
  declare({"Tools"}, {{0, "Run", "run", "r", kTeskarModifierPrimary}, {0, "Silent", "", ""}});
  ASSERT_TRUE(menus().userChoosesMenuItem({"Tools", "Run"}));
  EXPECT_EQ(lastMenuCommand()->record.window_id, 2u);

  // A key window outside the table counts as window 1.
  auto stray = stand_in::Window::create(world, {0, 0, 100, 100}, stand_in::kWindowStyleTitled, false);
  // The world gets a raw pointer to a window that this test owns.
  world.setKeyWindow(stray.get());
  ASSERT_TRUE(menus().userChoosesMenuItem({"Tools", "Run"}));
  EXPECT_EQ(lastMenuCommand()->record.window_id, 1u);
  // An item with an empty command says nothing.
  const std::size_t before = recorder.count(K::menu_command);
  // The choice itself succeeds, so the unchanged count shows that the event was held back and not
  // that the item was disabled.
  ASSERT_TRUE(menus().userChoosesMenuItem({"Tools", "Silent"}));
  EXPECT_EQ(recorder.count(K::menu_command), before);
  // Clears the raw pointer before `stray` is destroyed at the end of the test.
  world.setKeyWindow(nullptr);
}

TEST_F(MenuBar, ReloadAndInspectorActOnTheKeyWindowsWebView) {
  createApp({});
  std::string_view html = "<p>hi</p>";
  fn.loadWindowWebview(handle, 1, html.data(), html.size(), 0, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  run(20);
  auto web_view = host().mainWebViewForWindow(world.keyWindow());
  ASSERT_NE(web_view, nullptr);
  // Loading the page has already counted, so Reload is measured as one more than this number.
  const std::size_t loads = web_view->loads().size();
  ASSERT_TRUE(menus().userChoosesMenuItem({"View", "Reload"}));
  EXPECT_EQ(web_view->loads().size(), loads + 1);
  EXPECT_TRUE(host().frameTimerArmed());

  ASSERT_TRUE(menus().userChoosesMenuItem({"View", "Toggle Web Inspector"}));
  EXPECT_EQ(web_view->inspectorShows(), 1);
  web_view->setPrivateSelectorsAvailable(false);
  // The item can still be chosen without the private selectors, but the inspector is not shown
  // again and the count stays at 1.
  ASSERT_TRUE(menus().userChoosesMenuItem({"View", "Toggle Web Inspector"}));
  EXPECT_EQ(web_view->inspectorShows(), 1);
}

}  // namespace
}  // namespace teskar
