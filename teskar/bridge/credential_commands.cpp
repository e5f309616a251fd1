/*
 * Answers the page's requests to store, fetch and delete a secret kept by the platform under a
 * service and an account. Each handler validates the key first, then looks for the platform
 * operation, and turns "not found" into an ordinary result instead of an error where it can occur.
 * The dispatcher clears the used part of the decode area after the handler has finished, because
 * the decoded fields may lie there.
 */
#include <cstring>

#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"

namespace teskar {
namespace {

// The three limits count decoded bytes and are inclusive: a service of 128 bytes passes and one of
// 129 is too large.
constexpr std::size_t kServiceBytes = 128;
constexpr std::size_t kAccountBytes = 256;
constexpr std::size_t kSecretBytes = 4096;

Status checkCredentialText(std::optional<std::string_view> text, std::size_t limit) {
  // The content is judged before the size, so an overlong text with a zero byte is reported as
  // invalid. An absent field and an empty one get the same error.
  if (!text || text->empty() || containsZeroByte(*text)) return fail(Error::InvalidCredentialOptions);
  if (text->size() > limit) return fail(Error::CredentialFieldTooLarge);
  return {};
}

Result<CredentialKey> readKey(BuiltinCall& call) {
  const auto service = firstStringField(call, {"service"});
  const auto account = firstStringField(call, {"account"});
  TRY(checkCredentialText(service, kServiceBytes));
  TRY(checkCredentialText(account, kAccountBytes));
  // The checks above refuse absent fields, so both can be dereferenced. The key only views the
  // decoded text and must not outlive the request's buffers.
  return CredentialKey{*service, *account};
}

BuiltinOutcome set(BuiltinCall& call) {
  const auto key = TRY(readKey(call));
  const auto secret = firstStringField(call, {"secret", "value"});
  TRY(checkCredentialText(secret, kSecretBytes));
  const auto& services = runtimeServices(call.runtime);
  // Options are validated before this test, so a bad request is called invalid even on a platform
  // without credential storage.
  if (!services.setCredential) return fail(Error::UnsupportedService);
  TRY(services.setCredential(services.context, Credential{key.service, key.account, *secret}));
  return answerLiteral(call, "true");
}

BuiltinOutcome get(BuiltinCall& call) {
  const auto key = TRY(readKey(call));
  const auto& services = runtimeServices(call.runtime);
  if (!services.getCredential) return fail(Error::UnsupportedService);
  // As large as the longest secret that set accepts, so a value stored through set fits.
  char secret[kSecretBytes];
  const auto length = services.getCredential(services.context, key, std::span<char>(secret));
  if (!length) {
    // A missing credential is a normal answer: the page gets a null result and not an error.
    if (length.error() == Error::CredentialNotFound) return answerLiteral(call, "null");
    return fail(length.error());
  }
  // set refuses empty secrets, and an empty value found in the store is reported like a missing
  // one.
  if (*length == 0) return answerLiteral(call, "null");
  const auto response = writeSuccessStringResponse(call.response, call.id, std::string_view(secret, *length));
  // The secret leaves only in the response.
  std::memset(secret, 0, sizeof secret);
  return response;
}

BuiltinOutcome remove(BuiltinCall& call) {
  const auto key = TRY(readKey(call));
  const auto& services = runtimeServices(call.runtime);
  if (!services.deleteCredential) return fail(Error::UnsupportedService);
  const auto deleted = services.deleteCredential(services.context, key);
  if (!deleted) {
    // Deleting the same key twice answers true, then false; other platform errors are passed on.
    if (deleted.error() == Error::CredentialNotFound) return answerLiteral(call, "false");
    return fail(deleted.error());
  }
  return answerLiteral(call, "true");
}

}  // namespace

std::string_view dispatchCredentialBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                                 std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  const auto command = request.command;
  // The branches store their answer instead of returning it, so that the unknown-command case also
  // reaches the clearing below.
  std::string_view answered;
  if (command == "teskar.credentials.set") {
    answered = answer(call, set(call));
  } else if (command == "teskar.credentials.get") {
    answered = answer(call, get(call));
  } else if (command == "teskar.credentials.delete") {
    answered = answer(call, remove(call));
  } else {
    answered = answerUnknown(call, "Unknown credentials command");
  }
  // Unescaped secrets may sit in the decode area.
  std::memset(scratch.data(), 0, call.scratch.fill);
  return answered;
}

}  // namespace teskar
