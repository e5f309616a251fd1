/*
 * Checks the mapping from a built-in command's error to its code and message, first on chosen
 * errors, then over the full error range, and last through a written response, where JSON escaping
 * comes in.
 */
#include "teskar/bridge/responses.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace teskar {
namespace {

TEST(BuiltinBridgeErrors, CodesAndMessages) {
  struct Case {
    Error error;
    BridgeErrorCode code;
    std::string_view message;
  };
  // OutOfMemory and InvalidRequest have no case in the switch and stand for the fallback; the
  // others cover both codes among the errors with their own text.
  const Case cases[] = {
      {Error::WindowNotFound, BridgeErrorCode::invalid_request, "Window was not found"},
      {Error::UnsupportedService, BridgeErrorCode::invalid_request,
       "Native service is not available on this platform"},
      {Error::CredentialNotFound, BridgeErrorCode::internal_error, "Credential was not found"},
      {Error::NoSpaceLeft, BridgeErrorCode::internal_error, "Native response buffer is too small"},
      {Error::OutOfMemory, BridgeErrorCode::internal_error, "Native command failed"},
      {Error::InvalidRequest, BridgeErrorCode::internal_error, "Native command failed"},
      {Error::WidgetNodeLimitReached, BridgeErrorCode::internal_error, "Canvas widget node limit reached"},
      {Error::UnsupportedViewKind, BridgeErrorCode::invalid_request,
       "This backend does not support this native view kind yet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(builtinBridgeErrorCode(c.error), c.code) << errorName(c.error);
    EXPECT_EQ(builtinBridgeErrorMessage(c.error), c.message) << errorName(c.error);
  }
}

TEST(BuiltinBridgeErrors, EveryErrorGetsACodeOfTheTwoAndAMessage) {
  // Relies on the Error values running from 0 without gaps to kErrorCount - 1. An added error is
  // thereby checked without editing the test.
  for (std::size_t i = 0; i < kErrorCount; ++i) {
    const auto error = static_cast<Error>(i);
    const auto code = builtinBridgeErrorCode(error);
    EXPECT_TRUE(code == BridgeErrorCode::invalid_request || code == BridgeErrorCode::internal_error);
    EXPECT_FALSE(builtinBridgeErrorMessage(error).empty());
  }
}

TEST(BuiltinBridgeErrors, QuotedWordsOfAMessageAreEscapedInTheResponse) {
  std::vector<char> buffer(4096);
  const auto response = writeBuiltinErrorResponse(buffer, "3", Error::WebViewLayerNotBuilt);
  // The raw string holds \" as two characters, just as they stand in the JSON.
  EXPECT_EQ(response,
            R"({"id":"3","ok":false,"error":{"code":"invalid_request","message":"this app was built without the )"
            R"(web layer because nothing in app.zon declared web use; add \"webview\" to .capabilities (or a )"
            R"(.frontend block / a .shell webview view) and rebuild"}})");
  // The lookup itself returns bare quotes, which shows that the escaping belongs to the response
  // writer.
  EXPECT_EQ(builtinBridgeErrorMessage(Error::ReservedWebViewLabel),
            "WebView label \"main\" is reserved for the startup WebView");
}

}  // namespace
}  // namespace teskar
