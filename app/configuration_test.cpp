#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/configuration.hpp"

namespace teskar::orvalis {
namespace {

TEST(MainContentSource, FrontendUrlOverridesTheBundledPageOnlyWhenNotEmpty) {
  App app;
  ASSERT_TRUE(app.asset_root.assign("/Applications/Orvalis Duvuduz.app/Contents/Resources/frontend/dist",
                                    Error::NoSpaceLeft));

  const auto dev = mainContentSource(app, "http://127.0.0.1:5173/");
  EXPECT_EQ(dev.kind, MainContentSource::Kind::url);
  EXPECT_EQ(dev.url, "http://127.0.0.1:5173/");
  EXPECT_TRUE(dev.asset_root.empty());

  const auto bundled = mainContentSource(app, "");
  EXPECT_EQ(bundled.kind, MainContentSource::Kind::assets);
  EXPECT_EQ(bundled.url, "quor://app");
  EXPECT_EQ(bundled.asset_root, app.asset_root.view());
  EXPECT_EQ(bundled.entry, "index.html");
  EXPECT_EQ(bundled.origin, "quor://app");
  EXPECT_TRUE(bundled.spa_fallback);
}

TEST(CommandList, ChecksEachEntryInOrder) {
  const std::string long_id(129, 'a');
  const std::string max_id(128, 'a');
  struct Case {
    std::vector<CommandListItem> items;
    std::optional<Error> error;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"file.open", "Open"}, {max_id, std::string_view()}}, {}},
      {{{"a", "A"}, {"a", "B"}}, Error::DuplicateCommand},
      {{{"file/open", "Open"}}, Error::InvalidName},
      {{{"file\\open", ""}}, Error::InvalidName},
      {{{std::string_view("a\0b", 3), ""}}, Error::InvalidName},
      {{{"..", ""}}, Error::InvalidName},
      {{{"a", std::string_view("t\0", 2)}}, Error::InvalidName},
      {{{"a", std::string(129, 't')}}, Error::InvalidName},
      {{{"file\nopen", ""}}, Error::InvalidCommand},
      {{{"", ""}}, Error::InvalidCommand},
      {{{long_id, ""}}, Error::InvalidCommand},
      // The first failing entry decides, before a later duplicate.
      {{{"a", ""}, {"b\t", ""}, {"a", ""}}, Error::InvalidCommand},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Status status = checkCommandList(cases[i].items);
    if (cases[i].error) {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error(), *cases[i].error);
    } else {
      EXPECT_TRUE(status.has_value()) << errorName(status.error());
    }
  }
  std::vector<std::string> ids;
  for (int i = 0; i < 257; ++i) ids.push_back("c" + std::to_string(i));
  std::vector<CommandListItem> many;
  for (const auto& id : ids) many.push_back({id, ""});
  EXPECT_EQ(checkCommandList(std::span(many).first(256)).has_value(), true);
  const Status tooMany = checkCommandList(many);
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_EQ(tooMany.error(), Error::InvalidCommand);
}

}  // namespace
}  // namespace teskar::orvalis
