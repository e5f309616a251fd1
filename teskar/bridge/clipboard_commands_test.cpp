/*
 * Checks the clipboard commands from JSON request to JSON response, and the service functions by
 * direct call. Requests go through the fixture's runtime to the recording platform, whose
 * in-memory clipboard the tests fill and inspect. Removing slots from that platform brings out the
 * plain-text fallback and the unsupported answers.
 */
#include <gtest/gtest.h>

#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/bridge/clipboard_services.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;
using testing::okResponse;

class ClipboardCommands : public ::testing::Test {
 protected:
  ClipboardCommands() {
    // "paste" has no handler but is allowed all the same, so that its request passes the policy
    // and reaches the dispatcher's unknown-command answer.
    f.allowBuiltins({"teskar.clipboard.readText", "teskar.clipboard.writeText", "teskar.clipboard.read",
                     "teskar.clipboard.write", "teskar.clipboard.paste"});
  }

  // The default payload is JSON null, which has no members, so a read without a payload asks for
  // plain text.
  std::string send(std::string_view command, const std::string& payload = "null") {
    return f.request("{\"id\":\"c\",\"command\":\"teskar.clipboard." + std::string(command) +
                     "\",\"payload\":" + payload + "}");
  }

  // A platform with only the plain-text operations.
  void plainTextOnly() {
    // setPresent changes the recording platform alone; the runtime sees the missing slots after
    // the refresh below.
    f.platform.setPresent(PlatformSlot::readClipboardData, false);
    f.platform.setPresent(PlatformSlot::writeClipboardData, false);
    f.refreshPlatform();
  }

  // A reference to the live map, so a test can plant content as well as look at what a command
  // wrote.
  std::map<std::string, std::string, std::less<>>& clipboard() { return f.platform.system().clipboard; }

  BridgeFixture f;
  const std::string ok = okResponse("c", "true");
  const std::string invalid = errorResponse("c", "invalid_request", "Clipboard options are invalid");
  const std::string tooLarge = errorResponse("c", "invalid_request", "Clipboard field is too large");
  const std::string unsupported =
      errorResponse("c", "invalid_request", "Native service is not available on this platform");
};

TEST_F(ClipboardCommands, WriteTextAliasesAndReadTextEscapes) {
  EXPECT_EQ(send("writeText", R"({"value":"abc"})"), ok);
  EXPECT_EQ(clipboard()["text/plain"], "abc");
  // With "text" missing, "data" is tried before "value", so d is written and v is ignored.
  EXPECT_EQ(send("writeText", R"({"data":"d","value":"v"})"), ok);
  EXPECT_EQ(clipboard()["text/plain"], "d");
  EXPECT_EQ(send("writeText", R"({"other":"x"})"), invalid);

  // The text is planted without a command, so the next check covers only the escaping of the
  // quotes and the newline on the way out.
  clipboard()["text/plain"] = "say \"hi\"\nbye";
  EXPECT_EQ(send("readText"), okResponse("c", R"("say \"hi\"\nbye")"));
}

TEST_F(ClipboardCommands, SizeAndTypeRules) {
  // 65536 bytes is the largest size accepted, and one more is refused before the platform is
  // called.
  EXPECT_EQ(send("write", "{\"data\":\"" + std::string(65536, 'x') + "\"}"), ok);
  EXPECT_EQ(send("write", "{\"data\":\"" + std::string(65537, 'y') + "\"}"), tooLarge);
  // The size is still that of the first write, which shows that the refused one changed nothing.
  EXPECT_EQ(clipboard()["text/plain"].size(), 65536u);
  EXPECT_EQ(send("write", R"({"mimeType":"text/ html","data":"x"})"), invalid);
  EXPECT_EQ(send("write", R"({"mimeType":"","data":"x"})"), invalid);
  // The JSON escape decodes to a single backslash, a byte that the type rule forbids.
  EXPECT_EQ(send("write", R"({"mimeType":"a\\b","data":"x"})"), invalid);
  EXPECT_EQ(send("write", "{\"mimeType\":\"" + std::string(129, 't') + "\",\"data\":\"x\"}"), tooLarge);
  // 128 bytes pass the size rule and reach the platform, which knows no
  // such type.
  EXPECT_EQ(send("write", "{\"mimeType\":\"" + std::string(128, 't') + "\",\"data\":\"x\"}"), unsupported);
  // The type is fine here; the request is refused because no data member is present.
  EXPECT_EQ(send("write", R"({"mimeType":"text/html"})"), invalid);
  EXPECT_EQ(send("read", R"({"type":"text/ html"})"), invalid);
  // A type that is present but unreadable is not taken for plain text.
  EXPECT_EQ(send("write", R"({"mimeType":5,"data":"x"})"), invalid);
  // The type rule lets bytes above 127 pass, so this refusal comes from reading the field, not
  // from checkClipboardType.
  EXPECT_EQ(send("write", R"({"type":"text/h\u00e9","data":"x"})"), invalid);
  EXPECT_EQ(send("read", R"({"mimeType":null})"), invalid);
}

TEST_F(ClipboardCommands, TypedReadAndWrite) {
  EXPECT_EQ(send("write", R"({"type":"text/html","text":"<b>x</b>"})"), ok);
  EXPECT_EQ(send("read", R"({"mimeType":"text/html"})"), okResponse("c", R"({"mimeType":"text/html","data":"<b>x</b>"})"));
  clipboard()["text/plain"] = "plain";
  EXPECT_EQ(send("read"), okResponse("c", R"({"mimeType":"text/plain","data":"plain"})"));
  EXPECT_EQ(send("paste"), errorResponse("c", "unknown_command", "Unknown clipboard command"));
}

TEST_F(ClipboardCommands, PlainTextOnlyPlatform) {
  plainTextOnly();
  EXPECT_EQ(send("write", R"({"mimeType":"text/html","data":"<i>x</i>"})"), unsupported);
  EXPECT_EQ(send("write", R"({"mimeType":"text/rtf","data":"{\\rtf1}"})"), unsupported);
  // "text" counts as plain text, so the write falls back to the plain operation, and the content
  // appears under "text/plain".
  EXPECT_EQ(send("write", R"({"mimeType":"text","data":"via synonym"})"), ok);
  EXPECT_EQ(clipboard()["text/plain"], "via synonym");
  EXPECT_EQ(send("read", R"({"mimeType":"text"})"), okResponse("c", R"({"mimeType":"text","data":"via synonym"})"));
  EXPECT_EQ(send("read", R"({"mimeType":"text/html"})"), unsupported);
  EXPECT_EQ(send("readText"), okResponse("c", "\"via synonym\""));

  // With these gone as well, no clipboard operation is left, and even plain text is unsupported.
  f.platform.setPresent(PlatformSlot::readClipboard, false);
  f.platform.setPresent(PlatformSlot::writeClipboard, false);
  f.refreshPlatform();
  EXPECT_EQ(send("readText"), unsupported);
  EXPECT_EQ(send("writeText", R"({"text":"x"})"), unsupported);
}

TEST_F(ClipboardCommands, PlatformErrorsAreAnsweredThroughTheTable) {
  f.platform.failWith(PlatformSlot::readClipboardData, Error::NoSpaceLeft);
  EXPECT_EQ(send("readText"), errorResponse("c", "internal_error", "Native response buffer is too small"));
  // An UnsupportedService error returned by the platform gives the page the same answer as an
  // absent slot.
  f.platform.failWith(PlatformSlot::writeClipboardData, Error::UnsupportedService);
  EXPECT_EQ(send("write", R"({"mimeType":"image/png","data":"x"})"), unsupported);
}

// Calls the service functions without a bridge message, to see which slot is used when both the
// typed and the plain one are present.
TEST(ClipboardServices, WriteChoosesTheOperation) {
  BridgeFixture f;
  const auto& services = f.runtime().platform.services;
  ASSERT_TRUE(writeClipboardData(services, "text/plain", "one"));
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::writeClipboardData).size(), 1u);
  EXPECT_TRUE(f.platform.callsOf(PlatformSlot::writeClipboard).empty());
  // Eight bytes hold "one", but not the 17 bytes planted further down, so the second read must
  // fail rather than return a shortened text.
  char buffer[8];
  EXPECT_EQ(readClipboard(services, buffer).value(), "one");
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::readClipboardData).size(), 1u);
  f.platform.system().clipboard["text/plain"] = "longer than eight";
  const auto tooLong = readClipboard(services, buffer);
  // ASSERT stops the test here if the read succeeded, since error() has a meaning only on a failed
  // result.
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace teskar
