/*
 * Checks the start-up configuration by building the real records and asking them questions,
 * instead of comparing the constant tables. The content source is read through the application
 * binding, policies are queried with a command and an origin, and bridge handlers are called
 * through their stored pointers. One address table runs through the bridge policy, the built-in
 * policy and the navigation list, to show that they agree. The last test covers the limits of the
 * declared command list and the order in which its errors are found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/configuration.hpp"
#include "teskar/bridge/policy.hpp"

namespace teskar::orvalis {
namespace {

TEST(MainContentSource, FrontendUrlOverridesTheBundledPageOnlyWhenNotEmpty) {
  App app;
  // Set before appHandle, since the default source takes its view of the asset root when the
  // handle is made.
  ASSERT_TRUE(app.asset_root.assign("/Applications/Orvalis Duvuduz.app/Contents/Resources/frontend/dist",
                                    Error::NoSpaceLeft));
  const AppHandle handle = appHandle(app);
  EXPECT_EQ(handle.name, "orvalis-console");
  ASSERT_NE(handle.source, nullptr);

  // An unrelated variable comes first, so the address has to be found by name and not by position.
  const EnvironmentEntry dev[] = {{"HOME", "/Users/a"}, {"TESKAR_FRONTEND_URL", "http://127.0.0.1:5173/"}};
  app.environment = dev;
  // The handle was made before this environment was assigned, so the address is found only because
  // the source function reads it when called.
  auto fromDev = handle.source(handle.context);
  ASSERT_TRUE(fromDev.has_value());
  EXPECT_EQ(fromDev->kind, WindowSourceKind::url);
  EXPECT_EQ(fromDev->text, "http://127.0.0.1:5173/");
  EXPECT_FALSE(fromDev->has_assets);

  const EnvironmentEntry empty[] = {{"TESKAR_FRONTEND_URL", ""}};
  // The two ways of having no address: the variable is present but empty, and there are no
  // variables at all.
  for (std::span<const EnvironmentEntry> environment : {std::span<const EnvironmentEntry>(empty),
                                                        std::span<const EnvironmentEntry>()}) {
    app.environment = environment;
    auto bundled = handle.source(handle.context);
    ASSERT_TRUE(bundled.has_value());
    EXPECT_EQ(bundled->kind, WindowSourceKind::assets);
    EXPECT_EQ(bundled->text, "quor://app");
    ASSERT_TRUE(bundled->has_assets);
    EXPECT_EQ(bundled->assets.asset_root, app.asset_root.view());
    EXPECT_EQ(bundled->assets.entry, "index.html");
    EXPECT_EQ(bundled->assets.origin, "quor://app");
    EXPECT_TRUE(bundled->assets.single_page_fallback);
  }
  // The default source was fixed when the handle was made, so the development address set in
  // between has left no trace in it.
  EXPECT_EQ(handle.default_source.kind, WindowSourceKind::assets);
}

// The development server's origin is trusted only while the main window's
// address names it; any local user may listen on its port otherwise.
TEST(BridgeConfiguration, TheDevelopmentOriginIsTrustedOnlyWhileTheFrontendUrlNamesIt) {
  // Scheme, host and port must all match, while the path and the letter case of the scheme do not
  // count. The row ending in "5173.example.com" starts with the development origin, so a mere
  // prefix comparison would wrongly accept it. "localhost" is a different host text and does not
  // match either.
  const std::pair<std::string_view, bool> cases[] = {
      {"", false},
      {"http://127.0.0.1:5173/", true},
      {"http://127.0.0.1:5173", true},
      {"HTTP://127.0.0.1:5173/index.html", true},
      {"http://127.0.0.1:5174/", false},
      {"https://127.0.0.1:5173/", false},
      {"http://localhost:5173/", false},
      {"http://127.0.0.1:5173.example.com/", false},
      {"quor://app", false},
  };
  for (const auto& [url, trusted] : cases) {
    SCOPED_TRACE(url);
    const std::span<const std::string_view> origins = trustedOrigins(url);
    EXPECT_EQ(std::ranges::find(origins, kDevServerOrigin) != origins.end(), trusted);
    // The two bundled origins stay in the list whichever way the address decides.
    EXPECT_EQ(std::ranges::find(origins, "quor://app") != origins.end(), true);
    EXPECT_EQ(std::ranges::find(origins, "quor://inline") != origins.end(), true);

    App app;
    auto commands = std::make_unique<BridgeCommandConfig>();
    ASSERT_TRUE(fillBridgeCommands(app, origins, *commands).has_value());
    auto builtins = std::make_unique<Policy>();
    ASSERT_TRUE(fillBuiltinPolicy(origins, *builtins).has_value());
    // An application command, a built-in dialog and navigation must all give the same answer for
    // the development origin, since all three are built from the same list.
    EXPECT_EQ(allows(commands->policy, "ossel.file.begin", kDevServerOrigin), trusted);
    EXPECT_EQ(allows(*builtins, "teskar.dialog.openFile", kDevServerOrigin), trusted);
    const SecurityPolicy security = securityPolicy(origins);
    EXPECT_EQ(std::ranges::find(security.navigation_origins, kDevServerOrigin) != security.navigation_origins.end(),
              trusted);
  }
}

TEST(BridgeConfiguration, DocumentCommandsRunFromTheAllowedOriginsOnly) {
  App app;
  auto config = std::make_unique<BridgeCommandConfig>();
  ASSERT_TRUE(fillBridgeCommands(app, kDevOrigins, *config).has_value());
  EXPECT_TRUE(config->configured);
  // One entry per table row; the names at both ends check that table order is kept.
  ASSERT_EQ(config->commands.size(), 8u);
  EXPECT_EQ(config->commands[0].name.view(), "ossel.file.begin");
  EXPECT_EQ(config->commands[7].name.view(), "ossel.url.open");
  for (const BridgeCommand& command : config->commands) {
    SCOPED_TRACE(command.name.view());
    EXPECT_EQ(command.context, &app);
    // The widest origin list was passed in, so all three of its origins must be allowed for every
    // command.
    for (std::string_view origin : {"quor://app", "quor://inline", "http://127.0.0.1:5173"}) {
      EXPECT_TRUE(allows(config->policy, command.name.view(), origin)) << origin;
    }
    // A foreign site, an unlisted host under the application's own scheme and an empty origin must
    // all be refused.
    for (std::string_view origin : {"https://example.com", "quor://other", ""}) {
      EXPECT_FALSE(allows(config->policy, command.name.view(), origin)) << origin;
    }
  }
  // A name without a rule is refused even from an allowed origin.
  EXPECT_FALSE(allows(config->policy, "ossel.file.delete", "quor://app"));

  // Each entry reaches its own handler with the App as context.
  std::vector<char> output(kBridgeOutputBytes);
  // The handlers share one App and run in table order, so each sees the state the earlier ones
  // left. Neither begin command opens a document here, because its payload is refused.
  for (const BridgeCommand& command : config->commands) {
    SCOPED_TRACE(command.name.view());
    // "null" is valid JSON but not a string, so it fails in the handlers that decode a string and
    // passes unnoticed in those that do not.
    BridgeCommandRequest request{.id = "1", .command = command.name.view(), .payload = "null",
                                 .origin = "quor://app", .window_id = 1, .label = "main"};
    auto reply = command.handler(command.context, request, output);
    const std::string_view name = command.name.view();
    // These two fail on the missing document and not on the payload, which shows that the wrapper
    // reached the right handler.
    if (name == "ossel.file.finish" || name == "ossel.file.read.chunk") {
      // The begin before it was refused: no document is open.
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), Error::NoOpenFile);
    } else if (name == "ossel.file.cancel" || name == "ossel.file.read.finish") {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(*reply, R"({"ok":true})");
    } else {
      // The begin commands, append and the link command land here. Append reports the bad payload
      // even though no document is open, so it looks at the payload first.
      ASSERT_FALSE(reply.has_value());  // payloads that must be strings
      EXPECT_EQ(reply.error(), Error::InvalidJsonString);
    }
  }
}

TEST(BridgeConfiguration, BuiltinPolicyAllowsOnlyTheTwoFileDialogs) {
  auto policy = std::make_unique<Policy>();
  ASSERT_TRUE(fillBuiltinPolicy(kDevOrigins, *policy).has_value());
  EXPECT_TRUE(allows(*policy, "teskar.dialog.openFile", "quor://app"));
  EXPECT_TRUE(allows(*policy, "teskar.dialog.saveFile", "http://127.0.0.1:5173"));
  EXPECT_FALSE(allows(*policy, "teskar.dialog.openFile", "https://example.com"));
  // Other built-in commands are refused, and so is an application command: its rule is in the
  // bridge policy, not in this one.
  for (std::string_view command : {"teskar.dialog.showMessage", "teskar.window.list", "teskar.os.openUrl",
                                   "teskar.clipboard.readText", "ossel.file.begin"}) {
    EXPECT_FALSE(allows(*policy, command, "quor://app")) << command;
  }
}

TEST(CommandList, ChecksEachEntryInOrder) {
  // One byte over the id limit and exactly at it, so a limit shifted by one in either direction
  // fails a case.
  const std::string long_id(129, 'a');
  const std::string max_id(128, 'a');
  struct Case {
    std::vector<CommandListItem> items;
    std::optional<Error> error;
  };
  // An unset `error` means the list must pass, as the empty list does. The ids and titles with NUL
  // need an explicit length, because a plain literal would end at that character. The second row
  // also shows that a title may be missing.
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
    // The index identifies the failing row, as several rows have ids that are empty or do not
    // print well.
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
  // All ids are built before any view of them is taken, because growing the vector can move the
  // strings and leave earlier views dangling.
  for (int i = 0; i < 257; ++i) ids.push_back("c" + std::to_string(i));
  std::vector<CommandListItem> many;
  for (const auto& id : ids) many.push_back({id, ""});
  // The ids are distinct and well formed, so the count alone separates the 256 that pass from the
  // 257 that fail.
  EXPECT_EQ(checkCommandList(std::span(many).first(256)).has_value(), true);
  const Status tooMany = checkCommandList(many);
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_EQ(tooMany.error(), Error::InvalidCommand);

  // The runtime's own list is checked the same way.
  std::vector<CommandListEntry> entries(2);
  ASSERT_TRUE(entries[0].id.assign("file.save", Error::NoSpaceLeft));
  ASSERT_TRUE(entries[1].id.assign("file.save", Error::NoSpaceLeft));
  // The first entry passes alone, so the failure below comes from the pair and not from the id
  // itself.
  EXPECT_TRUE(checkCommandList(std::span<const CommandListEntry>(entries).first(1)).has_value());
  const Status duplicate = checkCommandList(std::span<const CommandListEntry>(entries));
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error(), Error::DuplicateCommand);
}

}  // namespace
}  // namespace teskar::orvalis
