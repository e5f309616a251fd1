/*
 * Pins down the request grammar and the exact bytes of responses. Parsing tests feed whole
 * messages to parseRequest, mostly in accepted and refused pairs around a limit, and then check
 * the views it returns, repeated members, the size limit and deep nesting. The value skipper is
 * also called directly to see where it stops. Response tests compare full envelopes, including the
 * short fallback used when the buffer is too small.
 */
#include "teskar/bridge/protocol.hpp"

#include <gtest/gtest.h>

#include "teskar/runtime/json.hpp"

#include <string>
#include <vector>

namespace teskar {
namespace {

// The name labels a failing row, as the message may hold control bytes or be long.
struct ParseCase {
  const char* name;
  std::string message;
  bool ok;
};

std::vector<ParseCase> parseCases() {
  // Each limit is tried at its last accepted length and one byte beyond: 64 and 65 for ids, 128
  // and 129 for commands.
  const std::string id64(64, 'a');
  const std::string id65(65, 'a');
  const std::string cmd128(128, 'c');
  const std::string cmd129(129, 'c');
  return {
      {"minimal", R"({"id":"1","command":"teskar.os.openUrl"})", true},
      {"whitespace around and between tokens", " \t\r\n{ \"id\" :\t\"1\" ,\n\"command\"\r: \"x\" } \n", true},
      {"form feed is not whitespace", "\f{\"id\":\"1\",\"command\":\"x\"}", false},
      {"form feed between tokens", "{\"id\":\"1\",\f\"command\":\"x\"}", false},
      {"id as number", R"({"id":1,"command":"x"})", false},
      {"id of 64 bytes", "{\"id\":\"" + id64 + "\",\"command\":\"x\"}", true},
      {"id of 65 bytes", "{\"id\":\"" + id65 + "\",\"command\":\"x\"}", false},
      {"empty id", R"({"id":"","command":"x"})", false},
      {"id with escaped quote", R"({"id":"a\"b","command":"x"})", false},
      {"id with control byte", "{\"id\":\"a\x01\",\"command\":\"x\"}", false},
      {"command of 128 bytes", "{\"id\":\"1\",\"command\":\"" + cmd128 + "\"}", true},
      {"command of 129 bytes", "{\"id\":\"1\",\"command\":\"" + cmd129 + "\"}", false},
      {"command with space", R"({"id":"1","command":"a b"})", false},
      {"command with slash", R"({"id":"1","command":"a/b"})", false},
      {"command with UTF-8 letters", "{\"id\":\"1\",\"command\":\"caf\xc3\xa9\"}", true},
      {"empty object", "{}", false},
      {"no command", R"({"id":"1"})", false},
      {"no id", R"({"command":"x"})", false},
      {"trailing byte", R"({"id":"1","command":"x"}x)", false},
      {"second object", R"({"id":"1","command":"x"}{})", false},
      {"empty message", "", false},
      {"only whitespace", "  \n", false},
      {"array instead of object", R"(["id","command"])", false},
      {"comma before closing brace", R"({"id":"1","command":"x",})", false},
      {"key with escape", R"({"i\d":"1","command":"x"})", false},
      {"other member with valid value", R"({"id":"1","command":"x","extra":[1,{"a":null}]})", true},
      {"other member with invalid value", R"({"id":"1","command":"x","extra":undefined})", false},
      {"payload with trailing comma in array", R"({"id":"1","command":"x","payload":[1,2,]})", false},
      {"payload with trailing comma in object", R"({"id":"1","command":"x","payload":{"a":1,}})", false},
      {"payload bare word", R"({"id":"1","command":"x","payload":undefined})", false},
      {"payload unterminated string", R"({"id":"1","command":"x","payload":"abc})", false},
      {"payload missing value", R"({"id":"1","command":"x","payload":})", false},
      {"payload number forms", R"({"id":"1","command":"x","payload":[-0,1.5e-3,1E+2,1e999]})", true},
      {"payload nan", R"({"id":"1","command":"x","payload":nan})", false},
      {"payload inf", R"({"id":"1","command":"x","payload":[inf]})", false},
      {"payload leading dot", R"({"id":"1","command":"x","payload":.5})", false},
      {"payload hexadecimal", R"({"id":"1","command":"x","payload":0x10})", false},
      {"payload leading plus", R"({"id":"1","command":"x","payload":+1})", false},
      {"payload leading zero", R"({"id":"1","command":"x","payload":01})", false},
      {"payload missing colon", R"({"id":"1","command":"x","payload":{"a" 1}})", false},
      {"payload elements without comma", R"({"id":"1","command":"x","payload":[1 2]})", false},
      {"payload vertical tab inside", "{\"id\":\"1\",\"command\":\"x\",\"payload\":[1,\v2]}", false},
      {"payload unknown escape", R"({"id":"1","command":"app.echo","payload":"\q\u12"})", false},
      {"payload short unicode escape", R"({"id":"1","command":"x","payload":["\u12"]})", false},
      {"payload unicode escape with a non-hex digit", R"({"id":"1","command":"x","payload":"\u12zG"})", false},
      {"payload key with unknown escape", R"({"id":"1","command":"x","payload":{"\x41":1}})", false},
      {"other member with unknown escape", R"({"id":"1","command":"x","extra":"\'"})", false},
      {"payload every JSON escape", R"({"id":"1","command":"x","payload":"\"\\\/\b\f\n\r\t\u00e9\uD83D"})", true},
  };
}

TEST(BridgeParseRequest, TableOfRequests) {
  for (const auto& c : parseCases()) {
    const auto parsed = parseRequest(c.message);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.name;
    if (!parsed) {
      // No row is over the size limit, so every refusal must carry this one error.
      EXPECT_EQ(parsed.error(), Error::InvalidRequest) << c.name;
    }
  }
}

TEST(BridgeParseRequest, SpansPointIntoTheMessage) {
  const std::string message = R"({"payload" : {"a":[1,"x\"y"],"b":{}} ,"command":"teskar.os.openUrl","id":"7"})";
  const auto parsed = parseRequest(message);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, "7");
  EXPECT_EQ(parsed->command, "teskar.os.openUrl");
  // The payload comes first and has spaces around it in the message, showing that members may be
  // in any order and that the view leaves out the whitespace around the value.
  EXPECT_EQ(parsed->payload, R"({"a":[1,"x\"y"],"b":{}})");
  // The address has to lie inside the message, which proves the payload is a view and not a copy.
  EXPECT_GE(parsed->payload.data(), message.data());
  EXPECT_LT(parsed->payload.data(), message.data() + message.size());

  const auto bare = parseRequest(R"({"id":"1","command":"teskar.os.openUrl"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->payload, "null");
}

TEST(BridgeParseRequest, LastOccurrenceOfAMemberCounts) {
  // All three members appear twice with different values, and the payload also changes type, so a
  // mix of first and last values would show.
  const auto parsed = parseRequest(R"({"id":"1","command":"a","payload":1,"id":"2","command":"b","payload":[2]})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, "2");
  EXPECT_EQ(parsed->command, "b");
  EXPECT_EQ(parsed->payload, "[2]");
}

TEST(BridgeParseRequest, SizeLimit) {
  const std::string head = R"({"id":"1","command":"x","payload":")";
  // The 2 bytes subtracted are the closing quote and brace, which bring the message to exactly the
  // limit.
  std::string exact = head + std::string(kBridgeMessageLimitBytes - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(exact.size(), kBridgeMessageLimitBytes);
  EXPECT_TRUE(parseRequest(exact));

  // Inserted before the closing quote and brace, so the message is still valid JSON and only its
  // length can be the cause of the refusal.
  exact.insert(exact.size() - 2, "a");
  const auto tooLarge = parseRequest(exact);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error(), Error::PayloadTooLarge);

  // Malformed as well as too long; the size error must win.
  const auto garbage = parseRequest(std::string(kBridgeMessageLimitBytes + 1, '{'));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), Error::PayloadTooLarge);
}

TEST(BridgeParseRequest, DeepNestingIsMalformedNotACrash) {
  const std::string head = R"({"id":"1","command":"x","payload":)";
  // The two brackets fail in different places: '[' runs into the depth limit, while a second '{'
  // is refused at once because an object needs a quoted key.
  for (const char open : {'[', '{'}) {
    std::string message = head + std::string(kBridgeMessageLimitBytes - head.size(), open);
    const auto parsed = parseRequest(message);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), Error::InvalidRequest);
  }
  // Refused at the first byte, since a request must be an object.
  const auto all = parseRequest(std::string(kBridgeMessageLimitBytes, '['));
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), Error::InvalidRequest);

  // Nesting up to the limit is still a value.
  std::string nested = head + std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']') + "}";
  // The request's own brace does not count towards the depth, because parseRequest handles that
  // object without the skipper's stack.
  EXPECT_TRUE(parseRequest(nested));
}

TEST(BridgeSkipJsonValue, StopsJustPastTheValue) {
  struct Case {
    std::string_view text;
    std::size_t end;
  };
  // Each end is the index just after the value, with the bytes behind it left unread. In the
  // second row the escaped quote at index 3 does not end the string; the quote at index 5 does,
  // giving 6.
  const Case cases[] = {
      {"[1, {\"a\" : [ ]}] ,", 16},
      {"\"a\\\"b\" x", 6},
      {"true]", 4},
      {"-1.5e3}", 6},
      {"{ }", 3},
  };
  for (const auto& c : cases) {
    std::size_t position = 0;
    ASSERT_TRUE(skipJsonValue(c.text, position)) << c.text;
    EXPECT_EQ(position, c.end) << c.text;
  }
  std::size_t position = 0;
  // Whitespace before an outermost value is not skipped, so the caller must already stand on its
  // first byte.
  EXPECT_FALSE(skipJsonValue(" 1", position));
  position = 0;
  // The text is a valid array, but it does not start with the bracket asked for.
  EXPECT_FALSE(skipJsonContainer("[1]", position, '{', '}'));
  position = 0;
  EXPECT_TRUE(skipJsonContainer("[1]", position, '[', ']'));
}

// Copies the response into a string because the returned view points into a buffer that is gone
// after the return.
std::string success(std::string_view id, std::string_view result) {
  std::vector<char> buffer(kBridgeResponseBytes);
  return std::string(writeSuccessResponse(buffer, id, result));
}

TEST(BridgeResponses, SuccessResultIsWrittenUnchangedOrRefused) {
  const std::string invalid =
      R"({"id":"5","ok":false,"error":{"code":"handler_failed","message":"Bridge command returned invalid JSON"}})";
  struct Case {
    std::string_view result;
    std::string expected;
  };
  // Spaces around a valid result are kept as they are, while a result of spaces alone is refused;
  // only a truly empty one becomes null. The refused rows include values that script would accept
  // but JSON does not, such as .5 and undefined.
  const Case cases[] = {
      {"  [1,2] ", R"({"id":"5","ok":true,"result":  [1,2] })"},
      {"", R"({"id":"5","ok":true,"result":null})"},
      {"{\"a\":\"b\"}", R"({"id":"5","ok":true,"result":{"a":"b"}})"},
      {"1e999", R"({"id":"5","ok":true,"result":1e999})"},
      {"1 2", invalid},
      {"[1,2", invalid},
      {"   ", invalid},
      {"nan", invalid},
      {"-inf", invalid},
      {"nan(0x1)", invalid},
      {".5", invalid},
      {"undefined", invalid},
      {"1;alert(1)", invalid},
      {R"("\q")", invalid},
      {R"({"a":["\u12"]})", invalid},
      {R"({"\'":1})", invalid},
      {R"("\u00E9\/")", R"({"id":"5","ok":true,"result":"\u00E9\/"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(success("5", c.result), c.expected) << c.result;
}

TEST(BridgeResponses, ErrorEnvelopeEscapesTheMessageAndNamesTheCode) {
  std::vector<char> buffer(kBridgeResponseBytes);
  // The id goes through the same escaping as the message, so a quote in it cannot end the string
  // early.
  EXPECT_EQ(writeErrorResponse(buffer, "a\"b", BridgeErrorCode::permission_denied, "say \"hi\"\nnow"),
            R"({"id":"a\"b","ok":false,"error":{"code":"permission_denied","message":"say \"hi\"\nnow"}})");
  const char* codes[] = {"invalid_request", "unknown_command", "permission_denied",
                         "handler_failed",  "payload_too_large", "internal_error"};
  // Casting 0 to 5 ties each text to its position, so reordering the enum breaks this test.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bridgeErrorCodeText(static_cast<BridgeErrorCode>(i)), codes[i]);
}

TEST(BridgeResponses, ResponseTooLargeForTheBufferBecomesAShortInternalError) {
  const std::string fallback =
      R"({"id":"9","ok":false,"error":{"code":"internal_error","message":"Native response buffer is too small"}})";
  // With its quotes the result is 8 bytes shorter than the buffer, but the envelope for id 9 needs
  // 30, so the whole is 22 bytes too long.
  std::string big = "\"" + std::string(kBridgeResponseBytes - 10, 'x') + "\"";
  EXPECT_EQ(success("9", big), fallback);

  std::vector<char> buffer(kBridgeResponseBytes);
  // The message alone fills the buffer. The expected answer carries internal_error in place of the
  // handler_failed that was passed.
  const std::string message(kBridgeResponseBytes, 'm');
  EXPECT_EQ(writeErrorResponse(buffer, "9", BridgeErrorCode::handler_failed, message), fallback);

  // A result that just fits is written whole.
  const std::string envelope = R"({"id":"9","ok":true,"result":})";
  // The 2 bytes are the result's own quotes, so envelope and result together fill the buffer to
  // the last byte.
  std::string fits = "\"" + std::string(kBridgeResponseBytes - envelope.size() - 2, 'y') + "\"";
  const auto written = success("9", fits);
  // An exact fit must succeed, which also shows that no byte is set aside for a terminator.
  EXPECT_EQ(written.size(), kBridgeResponseBytes);
}

}  // namespace
}  // namespace teskar
