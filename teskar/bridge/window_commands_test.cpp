/*
 * Sends window and command requests as JSON text through the bridge fixture and compares whole
 * answers, then looks at the window table, the recorded platform calls and the recorded events.
 * The fixture starts with window 1 "main", focused, and window 2 "tools", written straight into
 * the table without a platform call. Refusals are produced by making a platform service fail or by
 * removing it. Requests within one test build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include "teskar/bridge/bridge_test_fixture.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;
using testing::okResponse;

// Takes the full command name, since two namespaces are tested here. The payload is pasted in as
// raw JSON.
std::string message(std::string_view command, std::string_view payload = "{}", std::string_view id = "4") {
  return "{\"id\":\"" + std::string(id) + "\",\"command\":\"" + std::string(command) +
         "\",\"payload\":" + std::string(payload) + "}";
}

// A window record as the platform would have reported it.
void addWindow(Runtime& runtime, std::uint64_t id, std::string_view label, bool focused = false) {
  // Takes the next free slot and raises the count; the slot is then reset, so fields not set below
  // have their defaults.
  RuntimeWindow& window = runtime.windows[runtime.window_count++];
  window = RuntimeWindow{};
  window.id = id;
  ASSERT_TRUE(window.label.assign(label, Error::NoSpaceLeft));
  // windowJson expects this fixed title and the size below. The half in 600.5 is exact in a float
  // and shows that fractions are written out.
  ASSERT_TRUE(window.title.assign("T", Error::NoSpaceLeft));
  window.width = 800;
  window.height = 600.5f;
  window.focused = focused;
}

// Answers are compared as whole strings, so the order of the members here has to match the
// writer's. Position 0,0 and scale 1 are the defaults that addWindow leaves in place.
std::string windowJson(std::uint64_t id, std::string_view label, bool open, bool focused) {
  return "{\"id\":" + std::to_string(id) + ",\"label\":\"" + std::string(label) + "\",\"title\":\"T\",\"open\":" +
         (open ? "true" : "false") + ",\"focused\":" + (focused ? "true" : "false") +
         ",\"x\":0,\"y\":0,\"width\":800,\"height\":600.5,\"scale\":1}";
}

class WindowCommands : public ::testing::Test {
 protected:
  WindowCommands() {
    // "minimize" and "command.run" do not exist but are allowed, so that requests for them reach
    // the unknown_command answers.
    f.allowBuiltins({"teskar.window.list", "teskar.window.focus", "teskar.window.close", "teskar.window.create",
                     "teskar.window.minimize", "teskar.command.list", "teskar.command.invoke",
                     "teskar.command.run"});
    addWindow(f.runtime(), 1, "main", true);
    addWindow(f.runtime(), 2, "tools");
  }
  BridgeFixture f;
};

TEST_F(WindowCommands, ListWritesEveryWindowInTableOrder) {
  EXPECT_EQ(f.request(message("teskar.window.list")),
            okResponse("4", "[" + windowJson(1, "main", true, true) + "," + windowJson(2, "tools", true, false) + "]"));
}

TEST_F(WindowCommands, FocusSelectsByIdBeforeLabelAndMovesTheFlag) {
  // The label names window 1 and the id window 2; the answer shows that the id decides.
  EXPECT_EQ(f.request(message("teskar.window.focus", R"({"label":"main","id":2})")),
            okResponse("4", windowJson(2, "tools", true, true)));
  // The focus moves: the previous holder loses its flag.
  EXPECT_FALSE(f.runtime().windows[0].focused);
  EXPECT_TRUE(f.runtime().frame_needed);
  EXPECT_EQ(f.request(message("teskar.window.focus", R"({"label":"main"})")),
            okResponse("4", windowJson(1, "main", true, true)));
  EXPECT_FALSE(f.runtime().windows[1].focused);
}

TEST_F(WindowCommands, FocusRefusals) {
  // One answer covers an unknown id, an unknown label, an id given as a string and a payload with
  // no selector.
  const std::string not_found = errorResponse("4", "invalid_request", "Window was not found");
  EXPECT_EQ(f.request(message("teskar.window.focus", R"({"id":99})")), not_found);
  EXPECT_EQ(f.request(message("teskar.window.focus", R"({"label":"nope"})")), not_found);
  EXPECT_EQ(f.request(message("teskar.window.focus", R"({"id":"2"})")), not_found);
  EXPECT_EQ(f.request(message("teskar.window.focus")), not_found);

  // The window exists, so the error now comes from the platform call itself, and "main" must keep
  // the focus.
  f.platform.failWith(PlatformSlot::focusWindow, Error::CreateFailed);
  EXPECT_EQ(f.request(message("teskar.window.focus", R"({"id":2})")),
            errorResponse("4", "internal_error", "Native view creation failed"));
  EXPECT_TRUE(f.runtime().windows[0].focused);
  // A missing service is a refusal of the request, unlike the internal error of a service that
  // fails.
  f.platform.setPresent(PlatformSlot::focusWindow, false);
  f.refreshPlatform();
  EXPECT_EQ(f.request(message("teskar.window.focus", R"({"id":2})")),
            errorResponse("4", "invalid_request", "Native service is not available on this platform"));
}

TEST_F(WindowCommands, CreateReadsTheRequestWithItsDefaults) {
  f.runtime().config.has_web_content = true;
  EXPECT_EQ(f.request(message("teskar.window.create")),
            errorResponse("4", "invalid_request", "Window source is missing"));
  // The refused request added no record.
  EXPECT_EQ(f.runtime().window_count, 2u);

  // The quoted width and the height with an exponent are not plain numbers, so 720 and 480 are
  // used, and restoreState 0 is not false, so restoring stays on. The new window gets id 3, after
  // 1 and 2.
  const auto created = f.request(message("teskar.window.create",
                                         R"({"url":"quor://app/b.html","width":"800","height":8e2,"restoreState":0})"));
  EXPECT_EQ(created, okResponse("4", R"({"id":3,"label":"window","title":"","open":true,"focused":false,)"
                                     R"("x":0,"y":0,"width":720,"height":480,"scale":1})"));
  auto calls = f.platform.callsOf(PlatformSlot::createWindow);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].args[0].find(R"("resizable":true,"restore_frame":true)"), std::string::npos) << calls[0].args[0];
  // The page of the new window was loaded once.
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::loadWindowWebView).size(), 1u);

  // With all members given as plain values none of the defaults applies, and a negative fraction
  // such as -20.5 comes through unchanged.
  EXPECT_NE(f.request(message("teskar.window.create", R"({"label":"p","title":"P","url":"quor://app/p",)"
                                                      R"("x":10,"y":-20.5,"width":300,"height":200,"restoreState":false})"))
                .find(R"("id":4,"label":"p","title":"P","open":true,"focused":false,"x":10,"y":-20.5,"width":300)"),
            std::string::npos);
  calls = f.platform.callsOf(PlatformSlot::createWindow);
  // The latest call belongs to "p", whose restoreState was false.
  EXPECT_NE(calls.back().args[0].find(R"("restore_frame":false)"), std::string::npos);
  // "p" is in use by now, so the same label is refused the second time.
  EXPECT_EQ(f.request(message("teskar.window.create", R"({"label":"p","url":"quor://app/p"})")),
            errorResponse("4", "invalid_request", "Window id or label already exists"));
}

TEST_F(WindowCommands, CreateTakesUndecodableTextsAsAbsentAndRefusesNumbersBeyondF32) {
  f.runtime().config.has_web_content = true;
  // Neither escape can be decoded, so the label becomes "window" and the title empty, as if both
  // were absent.
  EXPECT_EQ(f.request(message("teskar.window.create", R"({"label":"\u00e9","title":"\u00e8","url":"quor://app/p"})")),
            okResponse("4", R"({"id":3,"label":"window","title":"","open":true,"focused":false,)"
                            R"("x":0,"y":0,"width":720,"height":480,"scale":1})"));
  // 45 nines are about 1e45, beyond the largest float of about 3.4e38. Each of the four members
  // has to refuse that and not fall back to its default.
  const std::string too_wide(45, '9');
  for (const char* key : {"width", "height", "x", "y"}) {
    const std::string payload = std::string(R"({"label":"wide","url":"quor://app/p",")") + key + "\":" + too_wide + "}";
    EXPECT_EQ(f.request(message("teskar.window.create", payload)),
              errorResponse("4", "invalid_request", "Window options are invalid"))
        << key;
  }
}

TEST_F(WindowCommands, CloseKeepsTheClosedWindowListed) {
  // The answer describes the window after the close, with both flags false.
  EXPECT_EQ(f.request(message("teskar.window.close", R"({"label":"main"})")),
            okResponse("4", windowJson(1, "main", false, false)));
  // The closed window is still listed, and "tools" does not inherit the focus.
  EXPECT_EQ(f.request(message("teskar.window.list")),
            okResponse("4", "[" + windowJson(1, "main", false, false) + "," + windowJson(2, "tools", true, false) + "]"));
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::closeWindow).size(), 1u);
}

TEST_F(WindowCommands, RefusedCloseRestoresTheFlags) {
  // When the platform refuses, the window must be open and focused again as before the request.
  f.platform.failWith(PlatformSlot::closeWindow, Error::CreateFailed);
  EXPECT_EQ(f.request(message("teskar.window.close", R"({"id":1})")),
            errorResponse("4", "internal_error", "Native view creation failed"));
  EXPECT_TRUE(f.runtime().windows[0].open);
  EXPECT_TRUE(f.runtime().windows[0].focused);
  f.platform.setPresent(PlatformSlot::closeWindow, false);
  f.refreshPlatform();
  EXPECT_EQ(f.request(message("teskar.window.close", R"({"id":1})")),
            errorResponse("4", "invalid_request", "Native service is not available on this platform"));
  EXPECT_TRUE(f.runtime().windows[0].open);
  // The service is still absent here, yet the answer is about the window, so the window is looked
  // up first.
  EXPECT_EQ(f.request(message("teskar.window.close", R"({"id":7})")),
            errorResponse("4", "invalid_request", "Window was not found"));
}

TEST_F(WindowCommands, OtherWindowCommandsAreUnknown) {
  EXPECT_EQ(f.request(message("teskar.window.minimize")),
            errorResponse("4", "unknown_command", "Unknown window command"));
  EXPECT_EQ(f.request(message("teskar.command.run")),
            errorResponse("4", "unknown_command", "Unknown command command"));
}

TEST_F(WindowCommands, CommandListWritesTheDeclaredCommands) {
  // With no declared commands the answer is an empty array, not an error.
  EXPECT_EQ(f.request(message("teskar.command.list")), okResponse("4", "[]"));
  CommandListEntry entry;
  ASSERT_TRUE(entry.id.assign("file.save", Error::NoSpaceLeft));
  // The quotes in the title have to come back escaped in the JSON.
  ASSERT_TRUE(entry.title.assign("Save \"now\"", Error::NoSpaceLeft));
  entry.checked = true;
  ASSERT_TRUE(f.runtime().command_list.push(entry, Error::NoSpaceLeft));
  // The same entry is pushed again with other flags. Both come back with their own values, so the
  // list keeps separate copies and does not merge equal ids.
  entry.enabled = false;
  entry.checked = false;
  ASSERT_TRUE(f.runtime().command_list.push(entry, Error::NoSpaceLeft));
  EXPECT_EQ(f.request(message("teskar.command.list")),
            okResponse("4",
                       R"([{"id":"file.save","title":"Save \"now\"","enabled":true,"checked":true},)"
                       R"({"id":"file.save","title":"Save \"now\"","enabled":false,"checked":false}])"));
}

TEST_F(WindowCommands, InvokeDeliversABridgeCommandEvent) {
  EXPECT_EQ(f.request(message("teskar.command.invoke", R"({"name":"file.save"})")),
            okResponse("4", R"({"name":"file.save","source":"bridge","windowId":1,"viewLabel":"","trayItemId":0})"));
  // The success answer alone is not enough: the app has to have received the event exactly once.
  ASSERT_EQ(f.recorder.count(EventKind::command, "file.save"), 1u);
  const auto& json = f.recorder.events().back().json;
  EXPECT_NE(json.find("\"source\":\"bridge\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"windowId\":1"), std::string::npos) << json;
}

TEST_F(WindowCommands, InvokeFromAChildWebViewNamesIt) {
  // The caller is web view "side" in window 2. "name" wins over "id", whose value would be refused
  // as a name because of the slash, as "a/b" is below.
  ASSERT_TRUE(f.dispatch(message("teskar.command.invoke", R"({"id":"go\/x","name":"edit.copy"})"), "quor://app", 2,
                         "side"));
  EXPECT_EQ(f.responses().back(),
            okResponse("4", R"({"name":"edit.copy","source":"bridge","windowId":2,"viewLabel":"side","trayItemId":0})"));
  EXPECT_NE(f.recorder.events().back().json.find("\"viewLabel\":\"side\""), std::string::npos);
}

TEST_F(WindowCommands, InvokeRefusesInvalidNames) {
  const std::string invalid = errorResponse("4", "invalid_request", "Command name is invalid");
  // A missing name and one that is not a string get the same answer as a malformed one. The last
  // two decode to control characters, a tab and a zero byte.
  const char* payloads[] = {R"({"name":"a/b"})", R"({"name":"."})", R"({"name":""})", R"({})",
                            R"({"name":5})",     R"({"name":"a\tb"})", R"({"name":"a\u0000"})"};
  for (const char* payload : payloads)
    EXPECT_EQ(f.request(message("teskar.command.invoke", payload)), invalid) << payload;
  // None of the refused names reached the app as an event.
  EXPECT_EQ(f.recorder.count(EventKind::command), 0u);
  // An unreadable name falls back to "id".
  EXPECT_EQ(f.request(message("teskar.command.invoke", R"({"name":"\u00e9","id":"file.open"})")),
            okResponse("4", R"({"name":"file.open","source":"bridge","windowId":1,"viewLabel":"","trayItemId":0})"));
}

}  // namespace
}  // namespace teskar
