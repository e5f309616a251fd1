/*
 * Runs view commands as JSON messages through the bridge fixture and checks the responses, then
 * checks the view JSON writer on its own. The fixture reserves two windows and sends as window 1,
 * so windowId 2 names a real but foreign window. From a success response the result is cut out,
 * split into top-level members and compared as raw JSON text. A failed command yields an empty
 * result, so its members read as absent and the comparison fails visibly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/bridge/view_json.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;

// The payload is inserted as raw JSON, not as a string, so the default is an empty object. The id
// is fixed at "4" because resultOf and the expected errors look for it.
std::string message(std::string_view command, std::string_view payload = "{}") {
  return "{\"id\":\"4\",\"command\":\"" + std::string(command) + "\",\"payload\":" + std::string(payload) + "}";
}

// The top-level members of a JSON object, in order: name and raw value.
std::vector<std::pair<std::string, std::string>> members(std::string_view object) {
  std::vector<std::pair<std::string, std::string>> out;
  // Starts past the opening brace. An empty string has no position 1, so a refused command gives
  // an empty list.
  std::size_t i = 1;
  while (i < object.size() && object[i] == '"') {
    // Names are taken up to the next quote without regard to escapes, and no spaces are expected
    // around colons or commas, which fits the compact JSON compared here.
    const std::size_t end = object.find('"', i + 1);
    std::string name(object.substr(i + 1, end - i - 1));
    // end + 2 steps over the closing quote and the colon. In {"a":1,"b":2} the first name ends at
    // 3, its value spans 5 to 6, and i moves to 7, the quote that opens b.
    std::size_t value = end + 2;
    std::size_t after = value;
    // A nested object such as the dirty bounds is skipped as one value, so its own members do not
    // appear in the list.
    if (!skipValueSpan(object, after)) break;
    out.emplace_back(name, std::string(object.substr(value, after - value)));
    i = after + 1;
  }
  return out;
}

std::string member(std::string_view object, std::string_view name) {
  for (const auto& [key, value] : members(object)) {
    if (key == name) return value;
  }
  return "<absent>";
}

// The result of a success response, or "" for an error.
std::string resultOf(const std::string& response) {
  const std::string head = "{\"id\":\"4\",\"ok\":true,\"result\":";
  // rfind with position 0 can match only at the start, so this is a prefix test and an error
  // response gives "".
  if (response.rfind(head, 0) != 0) return "";
  // The extra 1 drops the brace that closes the response around the result.
  return response.substr(head.size(), response.size() - head.size() - 1);
}

// The order is part of the check, as the names are joined by single spaces and compared as one
// string. A member added to the writer has to be added here at the same place.
const char* const kViewMembers =
    "id label windowId kind parent role accessibilityLabel text command url x y width height layer visible enabled "
    "transparent bridge gpuWidth gpuHeight gpuScale gpuFrame gpuTimestampNs gpuFrameIntervalNs gpuInputTimestampNs "
    "gpuInputLatencyNs gpuInputLatencyBudgetNs gpuInputLatencyBudgetExceededCount gpuInputLatencyBudgetOk "
    "gpuFirstFrameLatencyNs gpuFirstFrameLatencyBudgetNs gpuFirstFrameLatencyBudgetExceededCount "
    "gpuFirstFrameLatencyBudgetOk gpuNonblank gpuSampleColor gpuBackend gpuPixelFormat gpuPresentMode gpuAlphaMode "
    "gpuColorSpace gpuVsync gpuStatus canvasRevision canvasCommandCount canvasFrameRequiresRender "
    "canvasFrameFullRepaint canvasFrameBatchCount canvasFrameEncoderCommandCount canvasFrameEncoderCacheActionCount "
    "canvasFrameEncoderBindPipelineCount canvasFrameEncoderDrawBatchCount canvasFramePipelineCount "
    "canvasFramePipelineUploadCount canvasFramePipelineRetainCount canvasFramePipelineEvictCount "
    "canvasFramePathGeometryCount canvasFramePathGeometryVertexCount canvasFramePathGeometryIndexCount "
    "canvasFramePathGeometryUploadCount canvasFramePathGeometryRetainCount canvasFramePathGeometryEvictCount "
    "canvasFrameImageCount canvasFrameImageUploadCount canvasFrameImageRetainCount canvasFrameImageEvictCount "
    "canvasFrameLayerCount canvasFrameLayerOpacityCount canvasFrameLayerClipCount canvasFrameLayerTransformCount "
    "canvasFrameLayerUploadCount canvasFrameLayerRetainCount canvasFrameLayerEvictCount canvasFrameResourceCount "
    "canvasFrameResourceUploadCount canvasFrameResourceRetainCount canvasFrameResourceEvictCount "
    "canvasFrameVisualEffectCount canvasFrameVisualEffectShadowCount canvasFrameVisualEffectBlurCount "
    "canvasFrameVisualEffectUploadCount canvasFrameVisualEffectRetainCount canvasFrameVisualEffectEvictCount "
    "canvasFrameGlyphAtlasEntryCount canvasFrameGlyphAtlasUploadCount canvasFrameGlyphAtlasRetainCount "
    "canvasFrameGlyphAtlasEvictCount canvasFrameTextLayoutCount canvasFrameTextLayoutLineCount "
    "canvasFrameTextLayoutUploadCount canvasFrameTextLayoutRetainCount canvasFrameTextLayoutEvictCount "
    "canvasFrameGpuPacketCommandCount canvasFrameGpuPacketCacheActionCount "
    "canvasFrameGpuPacketCachedResourceCommandCount canvasFrameGpuPacketUnsupportedCommandCount "
    "canvasFrameGpuPacketRepresentable canvasFrameChangeCount canvasFrameBudgetExceededCount canvasFrameBudgetOk "
    "canvasFrameDirtyBounds canvasFrameProfileWorkUnits canvasFrameProfileRisk canvasFrameProfileSurfaceArea "
    "canvasFrameProfileDirtyArea canvasFrameProfileDirtyRatio widgetRevision widgetNodeCount widgetSemanticsCount "
    "cursor focused open";

std::string memberNames(std::string_view object) {
  std::string out;
  for (const auto& [key, value] : members(object)) out += (out.empty() ? "" : " ") + key;
  return out;
}

class ViewCommands : public ::testing::Test {
 protected:
  ViewCommands() {
    f.runtime().config.has_web_content = true;
    // hide is allowed although no handler serves it, so that its request reaches the
    // unknown-command answer and is not turned away earlier.
    f.allowBuiltins({"teskar.view.create", "teskar.view.list", "teskar.view.update", "teskar.view.setFrame",
                     "teskar.view.setVisible", "teskar.view.focus", "teskar.view.focusNext",
                     "teskar.view.focusPrevious", "teskar.view.close", "teskar.view.hide"});
    WindowSource source{WindowSourceKind::url, "quor://app/index.html", false, {}};
    EXPECT_TRUE(reserveWindow(f.runtime(), 1, "main", "", &source, false));
    EXPECT_TRUE(reserveWindow(f.runtime(), 2, "other", "", &source, false));
  }

  std::string create(std::string_view payload) { return f.request(message("teskar.view.create", payload)); }

  BridgeFixture f;
};

TEST_F(ViewCommands, CreateAnswersTheWholeViewObject) {
  const auto object = resultOf(create(R"({"label":"save","kind":"button","text":"Save"})"));
  ASSERT_FALSE(object.empty());
  EXPECT_EQ(members(object).size(), kViewJsonMemberCount);
  EXPECT_EQ(memberNames(object), kViewMembers);
  // Members the payload leaves out come back with their defaults: a missing parent is null and the
  // layer is 0. A button reports gpuBackend "none", although create fills in metal for a backend
  // not given.
  const std::pair<const char*, const char*> expected[] = {
      {"label", "\"save\""},    {"windowId", "1"},           {"kind", "\"button\""},
      {"parent", "null"},       {"text", "\"Save\""},        {"x", "0"},
      {"width", "0"},           {"layer", "0"},              {"visible", "true"},
      {"enabled", "true"},      {"transparent", "false"},    {"bridge", "false"},
      {"gpuScale", "1"},        {"gpuBackend", "\"none\""},  {"gpuStatus", "\"unavailable\""},
      {"canvasFrameDirtyBounds", "null"}, {"canvasFrameProfileRisk", "\"idle\""}, {"cursor", "\"arrow\""},
      {"focused", "false"},     {"open", "true"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(member(object, name), value) << name;
}

TEST_F(ViewCommands, CreateReadsKindsParentsAndGpuMembers) {
  EXPECT_EQ(member(resultOf(create(R"({"label":"tb","kind":"toolbar","frame":{"x":100,"y":50,"width":300,"height":40}})")),
                   "kind"),
            "\"toolbar\"");
  const auto icon = resultOf(create(R"({"label":"i","kind":"iconButton","parent":"tb","layer":-3,"frame":{"x":4,"width":10,"height":10}})"));
  EXPECT_EQ(member(icon, "kind"), "\"icon_button\"");
  EXPECT_EQ(member(icon, "parent"), "\"tb\"");
  // The parent lies at x 100, so an absolute position would read 104.
  EXPECT_EQ(member(icon, "x"), "4") << "kept relative to the parent";
  EXPECT_EQ(member(icon, "layer"), "-3");
  // The snake-case GPU key stands alone, so "software" in the answer proves that the second
  // spelling is read; the default would be metal.
  const auto surface = resultOf(create(R"({"label":"c","kind":"gpuSurface","gpu_backend":"software","frame":{"width":64,"height":32}})"));
  EXPECT_EQ(member(surface, "gpuBackend"), "\"software\"");
  EXPECT_EQ(member(surface, "gpuStatus"), "\"ready\"");
  EXPECT_EQ(member(surface, "gpuWidth"), "64");
  // The string "false" is not a boolean, so create ignores it and the default true remains.
  const auto hidden_string = resultOf(create(R"({"label":"v","kind":"label","visible":"false"})"));
  EXPECT_EQ(member(hidden_string, "visible"), "true");
}

TEST_F(ViewCommands, CreateRefusals) {
  struct Case {
    const char* payload;
    const char* message;
  };
  // The payloads stop at different points. IconButton fails the exact kind lookup and "straight"
  // the alpha table, while premultiplied is in that table and is refused later. The two windowId
  // cases differ in type and value: 2 is an integer naming another window, "1" is not an integer.
  const Case cases[] = {
      {R"({"label":"a","kind":"IconButton"})", "This backend does not support this native view kind yet"},
      {R"({"label":"a","kind":"gpuSurface","gpu_alpha_mode":"premultiplied"})",
       "This backend does not support this native view kind yet"},
      {R"({"label":"a","kind":"gpuSurface","gpuAlphaMode":"straight"})",
       "This backend does not support this native view kind yet"},
      {R"({"label":"a","kind":"button","windowId":2})", "view windowId must match the calling window"},
      {R"({"label":"a","kind":"button","windowId":"1"})", "view windowId must be a non-negative integer"},
      {R"({"label":"a","kind":"webview"})", "View options are invalid"},
      {R"({"kind":"button"})", "View options are invalid"},
      {R"({"label":"a"})", "View options are invalid"},
      {R"({"label":"main","kind":"button"})", "View label already exists"},
      {R"({"label":"a","kind":"button","command":"a/b"})", "Command name is invalid"},
      {R"({"label":"a","kind":"button","parent":"nope"})", "View was not found"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(create(c.payload), errorResponse("4", "invalid_request", c.message)) << c.payload;
  // No refused payload left a view behind. The window's own "main" WebView already blocks that
  // label, yet it is not part of view_count.
  EXPECT_EQ(f.runtime().view_count, 0u);
  EXPECT_FALSE(resultOf(create(R"({"label":"a","kind":"button","windowId":1})")).empty());
}

// Escaped strings that do not fit the command's decode buffer are refused;
// none is dropped while the view is created anyway.
TEST_F(ViewCommands, EscapedTextsThatDoNotFitAreErrors) {
  // The raw string keeps the backslash, so the JSON holds an escape and the text has to be
  // decoded. With 6000 more characters it exceeds the 5792 bytes that create may use.
  const std::string escaped_text = std::string(R"(\n)") + std::string(6000, 'x');
  EXPECT_EQ(create(R"({"label":"a","kind":"button","text":")" + escaped_text + "\"}"),
            errorResponse("4", "invalid_request", "View text is too large"));
  const std::string long_label = std::string(R"(\t)") + std::string(6000, 'l');
  EXPECT_EQ(create(R"({"label":")" + long_label + R"(","kind":"button"})"),
            errorResponse("4", "invalid_request", "View options are invalid"));
  // Short enough to fit, so this refusal is about the escape itself and takes the second error of
  // the role pair.
  EXPECT_EQ(create(R"({"label":"a","kind":"button","role":"\u00e9"})"),
            errorResponse("4", "invalid_request", "View options are invalid"));
  EXPECT_EQ(f.runtime().view_count, 0u);
  // Escaped texts within their limits decode side by side.
  const auto object = resultOf(create(R"({"label":"a\"b","kind":"button","text":"x\ny","role":"r\/s"})"));
  // The quote is decoded on the way in and escaped again on the way out. The \/ of the role comes
  // back as a plain slash, because JSON does not require that escape.
  EXPECT_EQ(member(object, "label"), R"("a\"b")");
  EXPECT_EQ(member(object, "text"), R"("x\ny")");
  EXPECT_EQ(member(object, "role"), R"("r/s")");
}

TEST_F(ViewCommands, UpdateChangesOnlyGivenMembers) {
  create(R"({"label":"b","kind":"button","text":"Old","role":"button","frame":{"x":5,"y":6,"width":7,"height":8}})");
  auto object = resultOf(f.request(message("teskar.view.update", R"({"label":"b","text":"New"})")));
  EXPECT_EQ(member(object, "text"), "\"New\"");
  EXPECT_EQ(member(object, "role"), "\"button\"");
  EXPECT_EQ(member(object, "x"), "5");
  // An empty text is a given value and clears the old one, while visible 0 is not a boolean and
  // changes nothing.
  object = resultOf(f.request(message("teskar.view.update", R"({"label":"b","text":"","visible":0})")));
  EXPECT_EQ(member(object, "text"), "\"\"");
  EXPECT_EQ(member(object, "visible"), "true");
  // x was 5 and is not mentioned, so 0 shows that setFrame replaces the rectangle and does not
  // merge it.
  object = resultOf(f.request(message("teskar.view.setFrame", R"({"label":"b","frame":{"width":70,"height":80}})")));
  EXPECT_EQ(member(object, "x"), "0");
  EXPECT_EQ(member(object, "width"), "70");
  object = resultOf(f.request(message("teskar.view.setVisible", R"({"label":"b","visible":false})")));
  EXPECT_EQ(member(object, "visible"), "false");
  // Four different reasons share this response: no label, a visible that is not a boolean, no
  // frame, and a url for a button.
  const std::string invalid = errorResponse("4", "invalid_request", "View options are invalid");
  EXPECT_EQ(f.request(message("teskar.view.update", R"({"text":"x"})")), invalid);
  EXPECT_EQ(f.request(message("teskar.view.setVisible", R"({"label":"b","visible":0})")), invalid);
  EXPECT_EQ(f.request(message("teskar.view.setFrame", R"({"label":"b"})")), invalid);
  EXPECT_EQ(f.request(message("teskar.view.update", R"({"label":"b","url":"quor://app/x"})")), invalid);
  EXPECT_EQ(f.request(message("teskar.view.update", R"({"label":"zz","text":"x"})")),
            errorResponse("4", "invalid_request", "View was not found"));
}

TEST_F(ViewCommands, ListFocusAndClose) {
  create(R"({"label":"toolbar","kind":"toolbar"})");
  create(R"({"label":"side","kind":"sidebar"})");
  auto list = resultOf(f.request(message("teskar.view.list")));
  ASSERT_EQ(list.front(), '[');
  EXPECT_NE(list.find(R"("label":"main","windowId":1,"kind":"webview","parent":null,"role":"WebView")"),
            std::string::npos);
  EXPECT_LT(list.find("\"toolbar\""), list.find("\"side\""));

  EXPECT_EQ(member(resultOf(f.request(message("teskar.view.focus", R"({"label":"side"})"))), "focused"), "true");
  // These calls depend on one another: side has the focus, next moves it to main, and previous
  // brings it back to side.
  EXPECT_EQ(member(resultOf(f.request(message("teskar.view.focusNext"))), "label"), "\"main\"");
  EXPECT_EQ(member(resultOf(f.request(message("teskar.view.focusPrevious"))), "label"), "\"side\"");

  const auto closed = resultOf(f.request(message("teskar.view.close", R"({"label":"side"})")));
  EXPECT_EQ(member(closed, "label"), "\"side\"");
  // side held the focus just before, yet the answer shows the state after closing: not open and
  // not focused.
  EXPECT_EQ(member(closed, "open"), "false");
  EXPECT_EQ(member(closed, "focused"), "false");
  list = resultOf(f.request(message("teskar.view.list")));
  EXPECT_EQ(list.find("\"side\""), std::string::npos);
  EXPECT_EQ(f.request(message("teskar.view.close", R"({"label":"side"})")),
            errorResponse("4", "invalid_request", "View was not found"));
  // main is in the view list and passes the lookup that fails for side above; its refusal comes
  // from the closing step.
  EXPECT_EQ(f.request(message("teskar.view.close", R"({"label":"main"})")),
            errorResponse("4", "invalid_request", "View options are invalid"));
  EXPECT_EQ(f.request(message("teskar.view.hide", R"({"label":"toolbar"})")),
            errorResponse("4", "unknown_command", "Unknown view command"));
}

TEST_F(ViewCommands, ListOfAClosedWindowIsRefused) {
  // Entry 0 is the sender's own window, reserved first. Clearing just this flag leaves its other
  // fields in place, so the refusal rests on the window not being open.
  f.runtime().windows[0].open = false;
  EXPECT_EQ(f.request(message("teskar.view.list")), errorResponse("4", "invalid_request", "Window was not found"));
}

TEST(ViewJson, WritesFrameFiguresEnumerationsAndEscapes) {
  ViewInfo info;
  info.label = "a\"b";
  info.kind = ViewKind::gpu_surface;
  info.parent = "side";
  info.layer = -3;
  // Indices into the setting names: the three 2s are software, premultiplied and display_p3, each
  // the last name in its table.
  info.gpu = {2, 1, 1, 2, 2, true};
  info.gpu_status = GpuSurfaceStatus::lost;
  info.cursor = ViewCursor::resize_horizontal;
  GpuSurfaceFrame frame;
  // The bounds are written as an object when this flag is set; the button created in the first
  // test has none and gives null.
  frame.status.has_dirty_bounds = 1;
  frame.dirty_bounds = {1, 2.5f, 30, 40};
  frame.profile_risk = CanvasFrameRisk::high;
  frame.counts.gpu_packet_unsupported_command_count = 7;
  frame.widget_node_count = 12;
  char storage[8192];
  ByteWriter writer(storage, sizeof storage);
  ASSERT_TRUE(writeViewJsonToWriter(info, writer, &frame));
  // Copied, because the same storage is written again below.
  const std::string object(writer.view());
  EXPECT_EQ(member(object, "label"), R"("a\"b")");
  EXPECT_EQ(member(object, "parent"), "\"side\"");
  EXPECT_EQ(member(object, "layer"), "-3");
  EXPECT_EQ(member(object, "gpuBackend"), "\"software\"");
  EXPECT_EQ(member(object, "gpuAlphaMode"), "\"premultiplied\"");
  EXPECT_EQ(member(object, "gpuColorSpace"), "\"display_p3\"");
  EXPECT_EQ(member(object, "gpuStatus"), "\"lost\"");
  EXPECT_EQ(member(object, "cursor"), "\"resize_horizontal\"");
  EXPECT_EQ(member(object, "canvasFrameDirtyBounds"), R"({"x":1,"y":2.5,"width":30,"height":40})");
  EXPECT_EQ(member(object, "canvasFrameProfileRisk"), "\"high\"");
  EXPECT_EQ(member(object, "canvasFrameGpuPacketUnsupportedCommandCount"), "7");
  EXPECT_EQ(member(object, "widgetNodeCount"), "12");
  EXPECT_TRUE(isSingleJsonValue(object));

  // An empty parent is written as null and not as "".
  info.parent = "";
  writer.reset();
  ASSERT_TRUE(writeViewJsonToWriter(info, writer));
  EXPECT_EQ(member(writer.view(), "parent"), "null");

  // A writer that runs out of room fails and the caller answers the error.
  ByteWriter small(storage, 100);
  // 100 bytes end long before the object does, so the writer must report the error and not pass
  // off a cut-off object as complete.
  EXPECT_EQ(writeViewJsonToWriter(info, small, &frame).error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace teskar
