/*
 * Decides whether an origin may run a command, and builds the rules used for that. The shorter
 * allows hands the policy's own granted list to the longer one, which takes the first rule naming
 * the command, then checks its required permissions and last its origins. A disabled policy or an
 * unlisted command is refused.
 */
#include "teskar/bridge/policy.hpp"

namespace teskar {

bool hasPermission(std::span<const BridgePermissionName> permissions, std::string_view name) {
  for (const auto& permission : permissions) {
    if (permission.view() == name) return true;
  }
  return false;
}

Status addPolicyRule(Policy& policy, std::string_view command, std::span<const std::string_view> origins) {
  PolicyRule rule;
  TRY(rule.command.assign(command, Error::CommandTooLarge));
  for (std::string_view origin : origins) {
    BridgePolicyOrigin text;
    TRY(text.assign(origin, Error::BridgeOriginTooLarge));
    TRY(rule.allowed_origins.push(text, Error::NoSpaceLeft));
  }
  // The rule is copied in only once complete, so an earlier failure leaves the policy untouched.
  return policy.rules.push(rule, Error::NoSpaceLeft);
}

bool allows(const Policy& policy, std::string_view command, std::string_view origin) {
  return allows(policy, policy.granted_permissions.span(), command, origin);
}

bool allows(const Policy& policy, std::span<const BridgePermissionName> granted, std::string_view command,
            std::string_view origin) {
  if (!policy.enabled || policy.rules.empty()) return false;
  const PolicyRule* rule = nullptr;
  for (const auto& candidate : policy.rules) {
    if (candidate.command.view() == command) {
      rule = &candidate;
      break;
    }
  }
  if (rule == nullptr) return false;
  for (const auto& required : rule->required_permissions) {
    if (!hasPermission(granted, required.view())) return false;
  }
  // An empty list places no limit on the origin.
  if (rule->allowed_origins.empty()) return true;
  for (const auto& allowed : rule->allowed_origins) {
    if (allowed.view() == "*" || allowed.view() == origin) return true;
  }
  return false;
}

}  // namespace teskar
