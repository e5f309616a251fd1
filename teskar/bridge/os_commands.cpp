/*
 * Carries out the OS and platform commands that a bridge request names. A dispatcher builds a
 * BuiltinCall, compares the full command text and runs one handler; that handler's outcome, value
 * or error, then goes through answer to become the response text. The OS handlers check their
 * payload fields first, then that the platform supplies the service callback, then call it, so a
 * malformed request gets its own error even where the service is absent. A failing step ends the
 * handler at once, and the callback is reached only with checked arguments.
 */
#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"
#include "teskar/bridge/external_url.hpp"

namespace teskar {
namespace {

// Bounds the subtitle as well as the title, so changing it moves both limits.
constexpr std::size_t kNotificationTitleBytes = 128;
constexpr std::size_t kNotificationBodyBytes = 1024;
constexpr std::size_t kPathBytes = 4096;

BuiltinOutcome openUrl(BuiltinCall& call) {
  const auto url = firstStringField(call, {"url"}).value_or(std::string_view{});
  // A missing "url" has become an empty view by now and is refused here as an invalid URL, before
  // policy is looked at.
  TRY(checkExternalUrl(url));
  const auto& runtime = call.runtime;
  // Two conditions must hold before any pattern is tried: the link action is 1 and at least one
  // pattern exists. An empty pattern list therefore denies every URL.
  if (externalLinkAction(runtime) != 1 || externalUrlPatternCount(runtime) == 0) return fail(Error::NavigationDenied);
  bool allowed = false;
  // Patterns can only grant: the loop ends at the first one that allows the URL, and no later
  // pattern can take that back.
  for (std::size_t i = 0; i < externalUrlPatternCount(runtime) && !allowed; ++i)
    allowed = externalUrlPatternAllows(externalUrlPattern(runtime, i), url);
  if (!allowed) return fail(Error::NavigationDenied);
  const auto& services = runtimeServices(runtime);
  if (!services.openExternalUrl) return fail(Error::UnsupportedService);
  TRY(services.openExternalUrl(services.context, url));
  return answerLiteral(call, "true");
}

BuiltinOutcome showNotification(BuiltinCall& call) {
  const auto title = firstStringField(call, {"title"}).value_or(std::string_view{});
  // Only the title is required. Subtitle and body may be missing and are then passed on as empty
  // text.
  if (title.empty()) return fail(Error::InvalidNotificationOptions);
  const auto subtitle = firstStringField(call, {"subtitle"}).value_or(std::string_view{});
  // "message" is accepted as another key for the body.
  const auto body = firstStringField(call, {"body", "message"}).value_or(std::string_view{});
  TRY(checkText(title, kNotificationTitleBytes, Error::InvalidNotificationOptions, Error::NotificationFieldTooLarge));
  TRY(checkText(subtitle, kNotificationTitleBytes, Error::InvalidNotificationOptions,
                Error::NotificationFieldTooLarge));
  TRY(checkText(body, kNotificationBodyBytes, Error::InvalidNotificationOptions, Error::NotificationFieldTooLarge));
  const auto& services = runtimeServices(call.runtime);
  if (!services.showNotification) return fail(Error::UnsupportedService);
  TRY(services.showNotification(services.context, NotificationOptions{title, subtitle, body}));
  return answerLiteral(call, "true");
}

// "path" of revealPath and addRecentDocument: present, not empty, bounded,
// no zero byte.
Result<std::string_view> readPath(BuiltinCall& call, Error invalid, Error too_large) {
  const auto path = firstStringField(call, {"path"}).value_or(std::string_view{});
  // Emptiness needs its own test because checkText lets empty text through, as it does for an
  // omitted subtitle.
  if (path.empty()) return fail(invalid);
  // The caller supplies both error codes, so the same check reports a reveal path or a recent
  // document path in its own words.
  TRY(checkText(path, kPathBytes, invalid, too_large));
  return path;
}

BuiltinOutcome revealPath(BuiltinCall& call) {
  const auto path = TRY(readPath(call, Error::InvalidRevealPath, Error::RevealPathTooLarge));
  const auto& services = runtimeServices(call.runtime);
  if (!services.revealPath) return fail(Error::UnsupportedService);
  TRY(services.revealPath(services.context, path));
  return answerLiteral(call, "true");
}

BuiltinOutcome addRecentDocument(BuiltinCall& call) {
  const auto path = TRY(readPath(call, Error::InvalidRecentDocumentPath, Error::RecentDocumentPathTooLarge));
  const auto& services = runtimeServices(call.runtime);
  if (!services.addRecentDocument) return fail(Error::UnsupportedService);
  TRY(services.addRecentDocument(services.context, path));
  return answerLiteral(call, "true");
}

// Reads no payload field, so a null payload is fine.
BuiltinOutcome clearRecentDocuments(BuiltinCall& call) {
  const auto& services = runtimeServices(call.runtime);
  if (!services.clearRecentDocuments) return fail(Error::UnsupportedService);
  TRY(services.clearRecentDocuments(services.context));
  return answerLiteral(call, "true");
}

BuiltinOutcome supports(BuiltinCall& call) {
  // Needed only for names holding escapes; a plain name is returned as a span of the payload and
  // is not bound by these 64 bytes.
  char storage[64];
  DecodeBuffer nameBuffer(storage);
  auto name = jsonStringField(call.payload, "feature", nameBuffer);
  // Tried when "feature" is missing or unreadable, for example a number. A readable but unknown
  // "feature" does not fall back to "name".
  if (!name) name = jsonStringField(call.payload, "name", nameBuffer);
  if (!name) return fail(Error::InvalidPlatformFeature);
  const auto feature = bridgeFeatureFromName(*name);
  // An unknown name is an error, while a known feature the platform lacks is answered with
  // "false", so callers can tell a misspelling from missing support.
  if (!feature) return fail(Error::InvalidPlatformFeature);
  return answerLiteral(call, runtimePlatform(call.runtime).supports(*feature) ? "true" : "false");
}

}  // namespace

std::string_view dispatchOsBridgeCommand(Runtime& runtime, const BridgeRequest& request, std::span<char> scratch,
                                         std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  const auto command = request.command;
  if (command == "teskar.os.openUrl") return answer(call, openUrl(call));
  if (command == "teskar.os.showNotification") return answer(call, showNotification(call));
  if (command == "teskar.os.revealPath") return answer(call, revealPath(call));
  if (command == "teskar.os.addRecentDocument") return answer(call, addRecentDocument(call));
  if (command == "teskar.os.clearRecentDocuments") return answer(call, clearRecentDocuments(call));
  // Reached when no comparison above matched; names must match in full, including the "teskar.os."
  // prefix.
  return answerUnknown(call, "Unknown OS command");
}

std::string_view dispatchPlatformBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                               std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  if (request.command == "teskar.platform.supports") return answer(call, supports(call));
  return answerUnknown(call, "Unknown platform command");
}

bool trayItemExists(const Runtime& runtime, std::uint32_t item_id) { return runtimeTrayItemExists(runtime, item_id); }

}  // namespace teskar
