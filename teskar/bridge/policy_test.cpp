/*
 * Checks the permission decision against small policies built in memory. One test pushes hand-made
 * rules and looks at how rule order, permissions, origins and the enabled flag decide; another
 * goes through addPolicyRule and its failures; the last covers name comparison. Each policy test
 * changes its policy step by step, so later expectations depend on earlier pushes.
 */
#include "teskar/bridge/policy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace teskar {
namespace {

BridgePermissionName permission(std::string_view name) {
  BridgePermissionName text;
  EXPECT_TRUE(text.assign(name, Error::StringTooLong));
  return text;
}

// Builds the rule field by field because addPolicyRule has no way to set required permissions. The
// error values passed here are never looked at; only success is expected.
PolicyRule rule(std::string_view command, std::initializer_list<std::string_view> required,
                std::initializer_list<std::string_view> origins) {
  PolicyRule r;
  EXPECT_TRUE(r.command.assign(command, Error::StringTooLong));
  for (auto name : required) EXPECT_TRUE(r.required_permissions.push(permission(name), Error::StringTooLong));
  for (auto origin : origins) {
    BridgePolicyOrigin text;
    EXPECT_TRUE(text.assign(origin, Error::StringTooLong));
    EXPECT_TRUE(r.allowed_origins.push(text, Error::StringTooLong));
  }
  return r;
}

TEST(BridgePolicy, RulesPermissionsAndOrigins) {
  static Policy policy;
  // The static object keeps its contents if the test is repeated in one process, so it is reset
  // first.
  policy = Policy{};
  policy.enabled = true;
  ASSERT_TRUE(policy.rules.push(rule("app.only", {}, {"quor://app"}), Error::StringTooLong));
  ASSERT_TRUE(policy.rules.push(rule("any.origin", {}, {"*"}), Error::StringTooLong));
  ASSERT_TRUE(policy.rules.push(rule("needs.window", {"window"}, {}), Error::StringTooLong));
  ASSERT_TRUE(policy.rules.push(rule("no.origins", {}, {}), Error::StringTooLong));
  ASSERT_TRUE(policy.rules.push(rule("app.only", {}, {"*"}), Error::StringTooLong));  // shadowed

  struct Case {
    std::string_view command;
    std::string_view origin;
    bool allowed;
  };
  const Case cases[] = {
      {"app.only", "quor://app", true},      {"app.only", "quor://inline", false},
      {"any.origin", "https://evil", true},  {"needs.window", "quor://app", false},
      {"no.origins", "anything", true},      {"unlisted", "quor://app", false},
      {"app.onl", "quor://app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allows(policy, c.command, c.origin), c.allowed) << c.command;

  const BridgePermissionName granted[] = {permission("window")};
  // The policy itself has granted nothing yet, so this passes only through the list given in the
  // call.
  EXPECT_TRUE(allows(policy, granted, "needs.window", "x"));
  ASSERT_TRUE(policy.granted_permissions.push(permission("view"), Error::StringTooLong));
  // Holding some other permission does not help; window itself must be granted.
  EXPECT_FALSE(allows(policy, "needs.window", "x"));
  ASSERT_TRUE(policy.granted_permissions.push(permission("window"), Error::StringTooLong));
  EXPECT_TRUE(allows(policy, "needs.window", "x"));

  policy.enabled = false;
  EXPECT_FALSE(allows(policy, "no.origins", "x"));
  Policy empty;
  empty.enabled = true;
  EXPECT_FALSE(allows(empty, "no.origins", "x"));
}

TEST(BridgePolicy, AddPolicyRuleAllowsItsOriginsOrAddsNothing) {
  static Policy policy;
  policy = Policy{};
  policy.enabled = true;
  constexpr std::array<std::string_view, 2> kOrigins = {"quor://app", "quor://inline"};
  ASSERT_TRUE(addPolicyRule(policy, "app.greet", kOrigins));
  EXPECT_TRUE(allows(policy, "app.greet", "quor://inline"));
  EXPECT_FALSE(allows(policy, "app.greet", "http://127.0.0.1:5173"));

  const std::string long_origin(kBridgePolicyOriginBytes + 1, 'o');
  const std::string long_command(kBridgeCommandNameBytes + 1, 'c');
  // The first origin fits, so the failure comes after the rule has been partly filled.
  const std::array<std::string_view, 2> too_long = {"quor://app", long_origin};
  // One entry more than a rule's origin list holds.
  const std::array<std::string_view, kBridgeRuleOriginCapacity + 1> too_many{};
  struct Case {
    std::string_view command;
    std::span<const std::string_view> origins;
    Error error;
  };
  const Case cases[] = {{"app.other", too_long, Error::BridgeOriginTooLarge},
                        {long_command, kOrigins, Error::CommandTooLarge},
                        {"app.other", too_many, Error::NoSpaceLeft}};
  for (const Case& c : cases) {
    const Status status = addPolicyRule(policy, c.command, c.origins);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
    // The one rule left is app.greet from above.
    EXPECT_EQ(policy.rules.size(), 1u) << "a failed rule leaves nothing behind";
  }
  while (policy.rules.size() < kBridgePolicyRuleCapacity) ASSERT_TRUE(addPolicyRule(policy, "app.more", kOrigins));
  // Repeated app.more rules were accepted since duplicates are not checked; with the list full,
  // the next push fails.
  EXPECT_EQ(addPolicyRule(policy, "app.full", kOrigins).error(), Error::NoSpaceLeft);
}

TEST(BridgePolicy, HasPermissionIsExact) {
  const BridgePermissionName list[] = {permission("window"), permission("view")};
  EXPECT_TRUE(hasPermission(list, "view"));
  EXPECT_FALSE(hasPermission(list, "Window"));
  EXPECT_FALSE(hasPermission(list, "win"));
  EXPECT_FALSE(hasPermission({}, "window"));
}

}  // namespace
}  // namespace teskar
