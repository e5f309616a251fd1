#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "teskar/image/png_fixture.hpp"
#include "teskar/host/macos/menu_fixture.hpp"

namespace teskar {
namespace {

using stand_in::kSquareStatusItemLength;
using stand_in::kVariableStatusItemLength;

struct Tray : MenuHostFixture {
  void SetUp() override { createApp({.name = "Orvalis"}); }

  // The context is the fixture itself, as passed to setTrayCallback.
  static void onClick(void* context, std::uint32_t id) { static_cast<Tray*>(context)->clicks.push_back(id); }

  void create(const char* icon, const char* title, const char* tip = nullptr) {
    fn.createTray(handle, icon, icon ? std::strlen(icon) : 0, title, title ? std::strlen(title) : 0, tip,
                  tip ? std::strlen(tip) : 0);
  }

  // The vectors must have equal sizes, because only the size of `ids` is passed as the count.
  void setMenu(const std::vector<std::uint32_t>& ids, const std::vector<const char*>& labels,
               const std::vector<std::int32_t>& separators, const std::vector<std::int32_t>& enabled) {
    std::vector<std::uint64_t> lens;
    for (const char* l : labels) lens.push_back(l ? std::strlen(l) : 0);
    fn.updateTrayMenu(handle, ids.data(), labels.data(), lens.data(), separators.data(), enabled.data(), ids.size());
  }

  void title(const char* text) { fn.updateTrayTitle(handle, text, text ? std::strlen(text) : 0); }

  const std::vector<std::shared_ptr<stand_in::StatusItem>>& bar() { return menus().statusBar().items(); }

  // A PNG of 36 × 36 pixels.
  std::string iconFile() {
    const std::string path = (std::filesystem::temp_directory_path() / "teskar_tray_icon.png").string();
    const png_fixture::Bytes png = png_fixture::rgbaFile(36, 36, png_fixture::solid(36, 36, {0, 0, 0, 255}));
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is used.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    return path;
  }

  std::vector<std::uint32_t> clicks;
};

TEST_F(Tray, BareTrayShowsTheFirstLetterInASquareItem) {
  create(nullptr, nullptr, "Tip");
  ASSERT_EQ(bar().size(), 1u);
  EXPECT_EQ(bar()[0]->length(), kSquareStatusItemLength);
  // With neither icon nor title, the first letter of "Orvalis" stands in, and the item stays
  // square.
  EXPECT_EQ(bar()[0]->button().title, "O");
  EXPECT_EQ(bar()[0]->button().tool_tip, "Tip");
}

TEST_F(Tray, FallbackTakesTheWholeFirstCharacter) {
  // The app from SetUp is destroyed first, so that one with a two-byte first character can take
  // its place.
  fn.destroy(handle);
  createApp({.name = "\xC3\x89" "clair"});  // É is two bytes
  create(nullptr, nullptr);
  EXPECT_EQ(bar().back()->button().title, "\xC3\x89");
}

TEST_F(Tray, CreatingTwiceLeavesOneItemWithoutMenu) {
  create(nullptr, "One");
  setMenu({1}, {"Open"}, {0}, {1});
  create(nullptr, "Two");
  ASSERT_EQ(bar().size(), 1u);
  EXPECT_EQ(bar()[0]->button().title, "Two");
  EXPECT_EQ(bar()[0]->length(), kVariableStatusItemLength);
  // The menu belonged to the first item, which the second create removed.
  EXPECT_EQ(bar()[0]->menu(), nullptr);
}

TEST_F(Tray, TitleUpdatesFollowTheIconAndLengthRules) {
  const std::string icon = iconFile();
  create(icon.c_str(), "Hi");
  // This reference belongs to the first item only; the checks after the second create fetch the
  // item again.
  const stand_in::StatusBarButton& button = bar()[0]->button();
  ASSERT_NE(button.image, nullptr);
  EXPECT_TRUE(button.image_template);
  EXPECT_EQ(button.image_width, 18);
  EXPECT_EQ(button.image_height, 18);
  title(nullptr);
  // The icon is present, so an empty title stays empty and the item turns square.
  EXPECT_EQ(bar()[0]->button().title, "");
  EXPECT_EQ(bar()[0]->length(), kSquareStatusItemLength);

  create("/nonexistent/icon.png", "Hi");  // an icon that does not load is ignored
  // Without an icon the empty title falls back to "O", and the length is taken after that, hence
  // variable.
  title("");
  EXPECT_EQ(bar()[0]->button().image, nullptr);
  EXPECT_EQ(bar()[0]->button().title, "O");
  EXPECT_EQ(bar()[0]->length(), kVariableStatusItemLength);
  std::remove(icon.c_str());
}

TEST_F(Tray, ClicksCallTheCallbackWithTheTag) {
  fn.setTrayCallback(handle, &Tray::onClick, this);
  create(nullptr, "T");
  // The separator's id 0 and label "line" are ignored; item 2 has the enabled flag 0.
  setMenu({7, 0, 8}, {"Seven", "line", "Off"}, {0, 1, 0}, {1, 1, 0});
  EXPECT_TRUE(menus().userClicksStatusMenuItem(0));
  EXPECT_FALSE(menus().userClicksStatusMenuItem(1));  // the separator
  EXPECT_FALSE(menus().userClicksStatusMenuItem(2));  // disabled
  EXPECT_EQ(clicks, (std::vector<std::uint32_t>{7}));
}

TEST_F(Tray, UpdatesAfterRemovalDoNothing) {
  create(nullptr, "T");
  fn.removeTray(handle);
  EXPECT_TRUE(bar().empty());
  // Updates and a second removal must neither fail nor bring the item back.
  setMenu({1}, {"A"}, {0}, {1});
  title("New");
  fn.removeTray(handle);
  EXPECT_TRUE(bar().empty());
  EXPECT_EQ(host().statusItem(), nullptr);
}

}  // namespace
}  // namespace teskar
