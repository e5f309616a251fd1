/*
 * Takes each message a web view sends, finds who handles it, checks that it is permitted and
 * delivers the answer. Commands under a reserved prefix go to a built-in namespace; the others,
 * and messages that do not parse, take the application path, where a command answers at once or
 * later through a pending slot. Answers go out through deliver(), which also keeps or removes the
 * automation copy. One static pair of buffers serves all messages, so a message arriving during
 * another is refused by answerNested without using them.
 */
#include "teskar/bridge/dispatch.hpp"


#include <cstring>

#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/policy.hpp"
#include "teskar/bridge/protocol.hpp"

namespace teskar {
namespace {

using NamespaceHandler = std::string_view (*)(Runtime& runtime, const BridgeCaller& caller,
                                              const BridgeRequest& request, std::span<char> scratch,
                                              std::span<char> response);

// One row of the routing table. The fallback permission matters only while the built-in policy is
// disabled, and `refusal` is the text the page gets when the request is not permitted.
struct BuiltinNamespace {
  std::string_view prefix;
  std::string_view permission;  // empty: no fallback permission
  std::string_view refusal;
  NamespaceHandler handler;
  bool secret;  // responses carry secrets: never mirrored, wiped after delivery
};

// Fits a dispatcher that does not need the caller to the handler type of the table. The dispatcher
// is a template argument, so each one gets its own plain function to point at.
template <auto Dispatch>
std::string_view withoutCaller(Runtime& runtime, const BridgeCaller&, const BridgeRequest& request,
                               std::span<char> scratch, std::span<char> response) {
  return Dispatch(runtime, request, scratch, response);
}

// Each prefix ends in a dot, so "teskar.windows.list" does not fall into "teskar.window." but goes
// the application path. No prefix begins another, so the order of the rows does not matter.
constexpr BuiltinNamespace kNamespaces[] = {
    {"teskar.command.", "command", "Command API is not permitted", dispatchCommandBridgeCommand, false},
    {"teskar.window.", "window", "Window API is not permitted", dispatchWindowBridgeCommand, false},
    {"teskar.view.", "view", "View API is not permitted", dispatchViewBridgeCommand, false},
    {"teskar.webview.", "window", "WebView API is not permitted", dispatchWebViewBridgeCommand, false},
    {"teskar.platform.", "window", "Platform API is not permitted", withoutCaller<dispatchPlatformBridgeCommand>,
     false},
    {"teskar.dialog.", "", "Dialog API is not permitted", withoutCaller<dispatchDialogBridgeCommand>, false},
    {"teskar.clipboard.", "", "Clipboard API is not permitted", withoutCaller<dispatchClipboardBridgeCommand>,
     false},
    {"teskar.credentials.", "", "Credentials API is not permitted",
     withoutCaller<dispatchCredentialBridgeCommand>, true},
    {"teskar.os.", "", "OS API is not permitted", withoutCaller<dispatchOsBridgeCommand>, false},
};

const BuiltinNamespace* findNamespace(std::string_view command) {
  for (const auto& entry : kNamespaces) {
    if (command.starts_with(entry.prefix)) return &entry;
  }
  return nullptr;
}

// The dispatch's two 1 MiB areas: handler output (the built-ins' decode
// scratch) and the response.
struct BridgeBuffers {
  char output[kBridgeOutputBytes];
  char response[kBridgeResponseBytes];
};

// Static because 2 MiB is too much to put on the stack for each message. The contents last only
// until the next message is handled, so nothing that outlives the dispatch may point into them.
BridgeBuffers& bridgeBuffers() {
  static BridgeBuffers buffers;
  return buffers;
}

// A security list that is not empty replaces the permissions granted by the policy; the two are
// not merged.
std::span<const BridgePermissionName> grantedFor(const Runtime& runtime, const Policy& policy) {
  const auto security = securityPermissions(runtime);
  return security.empty() ? policy.granted_permissions.span() : security;
}

// Origins are compared as whole strings, with "*" as the one wildcard. An empty list matches
// nothing.
bool originListed(const Runtime& runtime, std::string_view origin) {
  for (std::size_t i = 0; i < allowedOriginCount(runtime); ++i) {
    const auto allowed = allowedOrigin(runtime, i);
    if (allowed == "*" || allowed == origin) return true;
  }
  return false;
}

// An enabled policy decides alone. Otherwise the fallback needs its switch on, a namespace with a
// fallback permission and a listed origin; after that an empty security list permits the request
// and a filled one must hold the permission. With only "window" granted, teskar.view.list passes
// by the last line, but with only "view" granted teskar.window.list is refused.
bool builtinAllowed(const Runtime& runtime, const BuiltinNamespace& ns, std::string_view command,
                    std::string_view origin) {
  const auto& policy = runtimeBuiltinPolicy(runtime);
  if (policy.enabled) return allows(policy, grantedFor(runtime, policy), command, origin);
  // The dialog, clipboard, credentials and OS namespaces have no fallback permission, so they can
  // be used only with an enabled policy.
  if (ns.permission.empty() || !builtinOriginFallback(runtime)) return false;
  if (allowedOriginCount(runtime) == 0 || !originListed(runtime, origin)) return false;
  const auto security = securityPermissions(runtime);
  if (security.empty() || hasPermission(security, ns.permission)) return true;
  return (ns.permission == "command" || ns.permission == "view") && hasPermission(security, "window");
}

// Declared ahead because the handlers come before the definitions of delivery and mirroring.
Status deliver(Runtime& runtime, std::uint64_t window_id, std::string_view label, std::string_view response,
               bool mirror);
void forgetMirroredResponse(Runtime& runtime);

Status handleBuiltin(Runtime& runtime, const AppHandle& app, const BridgeMessage& message,
                     const BridgeRequest& request, const BuiltinNamespace& ns) {
  auto& buffers = bridgeBuffers();
  std::string_view response;
  if (!builtinAllowed(runtime, ns, request.command, message.origin)) {
    response = writeErrorResponse(buffers.response, request.id, BridgeErrorCode::permission_denied, ns.refusal);
  } else {
    const BridgeCaller caller{app, message.window_id, message.label};
    response = ns.handler(runtime, caller, request, std::span<char>(buffers.output),
                          std::span<char>(buffers.response));
  }
  // The result is held back instead of returned at once, so that the wipe below also runs when the
  // delivery fails. A refused credentials request is not mirrored either, because the flag belongs
  // to the namespace and not to the answer.
  const auto delivered = deliver(runtime, message.window_id, message.label, response, !ns.secret);
  if (ns.secret) std::memset(buffers.response, 0, response.size());
  // A failed delivery ends here, before the runtime is marked changed.
  TRY(delivered);
  markRuntimeChanged(runtime);
  return {};
}

// An unconfigured application gets an empty configuration, whose default policy permits nothing
// and whose lists hold no command. It is static because a reference to it is returned.
const BridgeCommandConfig& applicationConfig(const Runtime& runtime) {
  static const BridgeCommandConfig kEmpty{};
  const auto& config = runtimeBridgeCommands(runtime);
  return config.configured ? config : kEmpty;
}

// Serves the synchronous and the asynchronous list alike. The first entry wins when a name is
// registered twice, and the pointer refers into the list itself.
template <class Command>
const Command* findCommand(std::span<const Command> commands, std::string_view name) {
  for (const auto& command : commands) {
    if (command.name.view() == name) return &command;
  }
  return nullptr;
}

// Delivers an application-path answer, marks the runtime changed and logs
// the request.
Status answerApplication(Runtime& runtime, const BridgeMessage& message, std::string_view response) {
  // An answer that could not be delivered is neither logged nor marked as a change.
  TRY(deliver(runtime, message.window_id, message.label, response, true));
  markRuntimeChanged(runtime);
  logBridgeDispatch(runtime, message.message.size(), response.size());
  return {};
}

// Reserves a slot for an answer that may come after the message is gone, which is why origin and
// label are copied into it. A full table is reported before an origin or label that is too long.
Result<PendingBridgeResponse*> claimPendingSlot(Runtime& runtime, const BridgeMessage& message) {
  PendingBridgeResponse* slot = nullptr;
  for (auto& candidate : runtimePendingResponses(runtime).slots) {
    if (!candidate.in_use) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) return fail(Error::AsyncBridgeResponseLimitReached);
  if (message.origin.size() > kPendingBridgeOriginBytes) return fail(Error::BridgeOriginTooLarge);
  if (message.label.size() > kPendingBridgeLabelBytes) return fail(Error::WebViewLabelTooLarge);
  slot->runtime = &runtime;
  TRY(slot->origin.assign(message.origin, Error::BridgeOriginTooLarge));
  TRY(slot->label.assign(message.label, Error::WebViewLabelTooLarge));
  slot->window_id = message.window_id;
  // Set last, so that a failure in the steps above leaves the slot free for the next command.
  slot->in_use = 1;
  return slot;
}

// Permission is checked before a slot is claimed, so a refused request takes none. Refusals are
// answered here at once; an accepted command returns without an answer, and asyncBridgeRespond
// delivers it when the handler calls its responder.
Status handleAsync(Runtime& runtime, const BridgeMessage& message, const BridgeRequest& request,
                   const Policy& policy, const AsyncBridgeCommand& command) {
  auto& buffers = bridgeBuffers();
  if (!allows(policy, grantedFor(runtime, policy), request.command, message.origin)) {
    const auto response = writeErrorResponse(buffers.response, request.id, BridgeErrorCode::permission_denied,
                                             "Bridge command is not permitted");
    TRY(deliver(runtime, message.window_id, message.label, response, true));
    markRuntimeChanged(runtime);
    return {};
  }
  const auto claimed = claimPendingSlot(runtime, message);
  // Having no slot is a problem of this request, not of the dispatcher: the page gets the error's
  // name and the message counts as handled.
  if (!claimed) {
    const auto response =
        writeErrorResponse(buffers.response, request.id, BridgeErrorCode::internal_error, errorName(claimed.error()));
    TRY(deliver(runtime, message.window_id, message.label, response, true));
    markRuntimeChanged(runtime);
    return {};
  }
  PendingBridgeResponse* slot = *claimed;
  // The answer comes when the handler responds, maybe later: until then no
  // earlier answer stands in the automation copy.
  if (automationEnabled(runtime)) forgetMirroredResponse(runtime);
  // Origin and label point into the slot, so they hold while the command is pending. The id,
  // command and payload come from the parsed request and are not kept there, so a handler that
  // answers later must copy what it needs of them.
  const BridgeCommandRequest commandRequest{request.id, request.command, request.payload,
                                            slot->origin.view(), slot->window_id, slot->label.view()};
  const BridgeResponder responder{slot, slot->origin.view(), slot->window_id, slot->label.view(),
                                  asyncBridgeRespond};
  const auto accepted = command.handler(command.context, commandRequest, responder);
  if (accepted) {
    markRuntimeChanged(runtime);
    return {};
  }
  // The handler failed at once. Unless it already answered through its
  // responder, the page hears about it as it would from a synchronous
  // handler, and the run loop goes on.
  if (!slot->in_use) return {};
  // Freed before the error is sent, which needs only the message. Without this each failing
  // handler would use up one pending slot.
  slot->release();
  const auto response = writeErrorResponse(buffers.response, request.id, BridgeErrorCode::handler_failed,
                                           errorName(accepted.error()));
  return answerApplication(runtime, message, response);
}

Status handleApplication(Runtime& runtime, const BridgeMessage& message, const Result<BridgeRequest>& parsed) {
  auto& buffers = bridgeBuffers();
  const auto& config = applicationConfig(runtime);
  const auto& policy = config.policy;
  // The asynchronous list is searched first, so a name registered in both lists runs as
  // asynchronous.
  if (parsed) {
    if (const auto* command = findCommand(config.async_commands.span(), parsed->command))
      return handleAsync(runtime, message, *parsed, policy, *command);
  }
  std::string_view response;
  // A message that did not parse has no id to give back, so these answers carry an empty one.
  if (!parsed) {
    response = parsed.error() == Error::PayloadTooLarge
                   ? writeErrorResponse(buffers.response, "", BridgeErrorCode::payload_too_large,
                                        "Bridge request is too large")
                   : writeErrorResponse(buffers.response, "", BridgeErrorCode::invalid_request,
                                        "Bridge request is malformed");
  } else if (!allows(policy, grantedFor(runtime, policy), parsed->command, message.origin)) {
    response = writeErrorResponse(buffers.response, parsed->id, BridgeErrorCode::permission_denied,
                                  "Bridge command is not permitted");
  } else if (const auto* command = findCommand(config.commands.span(), parsed->command)) {
    const BridgeCommandRequest commandRequest{parsed->id,     parsed->command,   parsed->payload,
                                              message.origin, message.window_id, message.label};
    // The handler may write its result into the output buffer. The response is built in the other
    // one, so wrapping the result does not overwrite it while it is being read.
    const auto result = command->handler(command->context, commandRequest, std::span<char>(buffers.output));
    response = result ? writeSuccessResponse(buffers.response, parsed->id, *result)
                      : writeErrorResponse(buffers.response, parsed->id, BridgeErrorCode::handler_failed,
                                           errorName(result.error()));
  } else {
    response = writeErrorResponse(buffers.response, parsed->id, BridgeErrorCode::unknown_command,
                                  "Bridge command is not registered");
  }
  return answerApplication(runtime, message, response);
}

constexpr std::string_view kMirrorFileName = "bridge-response.txt";

// Tries the most specific service first. Without completeWebViewBridge only the "main" web view
// can be answered, and with completeBridge alone only that of window 1, since the last two calls
// do not carry the missing part of the address.
Status deliverToPlatform(const PlatformServices& services, std::uint64_t window_id, std::string_view label,
                         std::string_view response) {
  if (services.completeWebViewBridge) return services.completeWebViewBridge(services.context, window_id, label, response);
  if (label == "main") {
    if (services.completeWindowBridge) return services.completeWindowBridge(services.context, window_id, response);
    if (window_id == 1 && services.completeBridge) return services.completeBridge(services.context, response);
  }
  return fail(Error::UnsupportedService);
}

// Removes the copy an earlier answer left: an answer that is not written
// there must not find an earlier one standing for it. A copy that cannot be
// removed is logged as a failed write is.
void forgetMirroredResponse(Runtime& runtime) {
  const Status removed = removeAutomationFile(automationServer(runtime), kMirrorFileName);
  if (!removed) logBridgeMirrorFailure(runtime, removed.error());
}

// The page is served first, and the result of the automation copy does not change what the caller
// gets. With automation on, the copy afterwards is this very answer or absent, as far as the
// removal succeeds.
Status deliver(Runtime& runtime, std::uint64_t window_id, std::string_view label, std::string_view response,
               bool mirror) {
  const Status delivered = deliverToPlatform(runtimeServices(runtime), window_id, label, response);
  if (!automationEnabled(runtime)) return delivered;
  // An answer carrying a secret is never copied, and one the page did not
  // get is no answer.
  if (!mirror || !delivered) {
    forgetMirroredResponse(runtime);
    return delivered;
  }
  // Kept for automation drivers, private to the user like every file of
  // the automation directory, and replaced whole. A write that fails (a
  // full disk) leaves no copy: the failure is logged once.
  const auto mirrored = replaceAutomationFile(automationServer(runtime), kMirrorFileName, response);
  if (!mirrored) {
    logBridgeMirrorFailure(runtime, mirrored.error());
    (void)removeAutomationFile(automationServer(runtime), kMirrorFileName);
  }
  return {};
}

// Guards the shared buffers: a bridge message that arrives while another is
// being handled (a modal dialog spinning the run loop) is answered without
// touching them.
struct DispatchDepth {
  // One counter for the whole program, as there is one pair of buffers. The destructor lowers it
  // on every way out of the dispatch, early error returns included.
  static inline std::uint32_t depth = 0;
  DispatchDepth() { ++depth; }
  ~DispatchDepth() { --depth; }
};

// A nested command is not run at all: the page gets an internal error under its own id, built in a
// local buffer because the outer message still uses the shared ones. It is not mirrored, so with
// automation on the earlier copy is removed.
Status answerNested(Runtime& runtime, const BridgeMessage& message) {
  char buffer[512];
  const auto parsed = parseRequest(message.message);
  const std::string_view id = parsed ? parsed->id : std::string_view{};
  const auto response = writeErrorResponse(buffer, id, BridgeErrorCode::internal_error, "Native command failed");
  TRY(deliver(runtime, message.window_id, message.label, response, false));
  markRuntimeChanged(runtime);
  return {};
}

Status handleBridgeMessageHook(Runtime& runtime, const AppHandle& app, const PlatformEvent& event) {
  return handleBridgeMessage(runtime, app, event.payload.bridge_message);
}

}  // namespace

Status handleBridgeMessage(Runtime& runtime, const AppHandle& app, const BridgeMessage& message) {
  // Both counters are raised before anything can be refused, so nested and malformed messages
  // count too.
  advanceBridgeRequestCounter(runtime);
  ++runtime.pending_change_count;
  if (DispatchDepth::depth > 0) return answerNested(runtime, message);
  // Taken only after the nested check and held until the answer is delivered, since the response
  // lies in the shared buffers until then.
  const DispatchDepth guard;
  const auto parsed = parseRequest(message.message);
  if (parsed) {
    // Reserved prefixes are looked up first, so an application command registered under one of
    // them is not reached from here.
    if (const auto* ns = findNamespace(parsed->command)) return handleBuiltin(runtime, app, message, *parsed, *ns);
  }
  return handleApplication(runtime, message, parsed);
}

Status completeBridgeResponse(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                              std::string_view response) {
  return deliver(runtime, window_id, label, response, true);
}

// A free slot means the answer was already given, so a second call delivers nothing. The slot
// stays in use while the delivery runs.
Status asyncBridgeRespond(void* context, std::string_view response) {
  auto* slot = static_cast<PendingBridgeResponse*>(context);
  if (slot == nullptr || !slot->in_use || slot->runtime == nullptr)
    return fail(Error::AsyncBridgeResponseAlreadyCompleted);
  // Copy the address before the slot is freed: the delivery may not read it.
  FixedString<kPendingBridgeLabelBytes> label = slot->label;
  const std::uint64_t window_id = slot->window_id;
  Runtime& runtime = *slot->runtime;
  const auto delivered = completeBridgeResponse(runtime, window_id, label.view(), response);
  // Released whether or not the delivery succeeded, so a failed answer cannot be sent again
  // through the same responder.
  slot->release();
  return delivered;
}

void installBridgeHooks(Runtime& runtime) { setBridgeMessageHook(runtime, handleBridgeMessageHook); }

}  // namespace teskar
