/*
 * Checks the dialog commands from the request text to the response text, with a fake platform in
 * place of real dialogs. Each test queues the answers the fake dialogs give, sends a request
 * through the whole dispatcher, and compares both the response and the options the platform was
 * handed. A dialog with no queued answer behaves as cancelled, or as the primary button for a
 * message.
 */
#include <gtest/gtest.h>

#include "teskar/bridge/bridge_test_fixture.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;
using testing::okResponse;

class DialogCommands : public ::testing::Test {
 protected:
  DialogCommands() {
    // pickColor is no real command. It is permitted here so that a request for it gets past the
    // policy and reaches the unknown-command answer.
    f.allowBuiltins({"teskar.dialog.openFile", "teskar.dialog.saveFile", "teskar.dialog.showMessage",
                     "teskar.dialog.pickColor"});
  }

  // The payload is spliced in as raw JSON, so a caller must pass a complete value. The id is fixed
  // to "d", which the expected errors below rely on.
  std::string send(std::string_view command, const std::string& payload = "null") {
    return f.request("{\"id\":\"d\",\"command\":\"teskar.dialog." + std::string(command) + "\",\"payload\":" +
                     payload + "}");
  }

  testing::SystemServices& services() { return f.platform.system(); }

  BridgeFixture f;
  const std::string invalid = errorResponse("d", "invalid_request", "Dialog options are invalid");
  const std::string tooLarge = errorResponse("d", "invalid_request", "Dialog field is too large");
};

TEST_F(DialogCommands, OpenFileAnswersPathsOrNull) {
  struct Case {
    std::optional<std::string> chosen;
    std::string result;
  };
  // An empty line between two paths stays an empty entry, while a line feed at the very end adds
  // none.
  const Case cases[] = {
      {"/a/one.orvf\n/b/two \"q\".orvf", R"(["/a/one.orvf","/b/two \"q\".orvf"])"},
      {"/a/one.orvf\n", R"(["/a/one.orvf"])"},
      {"/a\n\n/b", R"(["/a","","/b"])"},
      {std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    services().open_dialog_answers.push_back(c.chosen);
    EXPECT_EQ(send("openFile", R"({"title":"Open","allowMultiple":true})"), okResponse("d", c.result));
  }
}

TEST_F(DialogCommands, OpenFileOptions) {
  // allowMultiple is sent as a string on purpose: only a bare true switches a flag on, so the
  // platform must see false for it.
  send("openFile", R"({"title":"Pick","defaultPath":"/Users/a","allowMultiple":"true","allowDirectories":true})");
  const auto calls = f.platform.callsOf(PlatformSlot::showOpenDialog);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0],
            R"({"title":"Pick","default_path":"/Users/a","filters":[],"allow_directories":true,"allow_multiple":false})");
  // One byte over the 512 bytes a title may have; the next line does the same for the 4096 of a
  // path.
  EXPECT_EQ(send("openFile", "{\"title\":\"" + std::string(513, 't') + "\"}"), tooLarge);
  EXPECT_EQ(send("openFile", "{\"defaultPath\":\"" + std::string(4097, 'p') + "\"}"), tooLarge);
  EXPECT_EQ(send("openFile", R"({"title":"a\u0000"})"), invalid);
  // The platform reports that the paths did not fit the result area, which the page must see as an
  // error and not as a cut list.
  f.platform.failWith(PlatformSlot::showOpenDialog, Error::NoSpaceLeft);
  EXPECT_EQ(send("openFile"), errorResponse("d", "internal_error", "Native response buffer is too small"));
}

TEST_F(DialogCommands, SaveFile) {
  services().save_dialog_answers.push_back("/Users/a/new \"doc\".orvf");
  EXPECT_EQ(send("saveFile", R"({"title":"Save","defaultPath":"/Users/a","defaultName":"new.orvf"})"),
            okResponse("d", R"("/Users/a/new \"doc\".orvf")"));
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::showSaveDialog)[0].args[0],
            R"({"title":"Save","default_directory":"/Users/a","default_name":"new.orvf","filters":[]})");
  // No answer is queued any more, so this dialog counts as cancelled.
  EXPECT_EQ(send("saveFile"), okResponse("d", "null"));
  EXPECT_EQ(send("saveFile", "{\"defaultName\":\"" + std::string(4097, 'n') + "\"}"), tooLarge);
}

TEST_F(DialogCommands, ShowMessage) {
  // Even a null payload shows a dialog: every text is empty and the primary button falls back to
  // "OK".
  EXPECT_EQ(send("showMessage"), okResponse("d", "\"primary\""));
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::showMessageDialog)[0].args[0],
            R"({"style":0,"title":"","message":"","detail":"","buttons":["OK","",""]})");
  services().message_dialog_answers.push_back(2);
  EXPECT_EQ(send("showMessage", R"({"message":"Replace?","primaryButton":"Replace","secondaryButton":"Keep",)"
                                R"("tertiaryButton":"Cancel","style":"critical"})"),
            okResponse("d", "\"tertiary\""));
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::showMessageDialog)[1].args[0],
            R"({"style":2,"title":"","message":"Replace?","detail":"","buttons":["Replace","Keep","Cancel"]})");
  services().message_dialog_answers.push_back(1);
  EXPECT_EQ(send("showMessage", R"({"style":"warning"})"), okResponse("d", "\"secondary\""));
  send("showMessage", R"({"style":"error"})");
  // The first ten characters, {"style":1, reach just past the one-digit style. Calls 2 and 3 are
  // the "warning" and "error" requests, since the calls are counted from the start of the test.
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::showMessageDialog)[2].args[0].substr(0, 10), R"({"style":1)");
  EXPECT_EQ(f.platform.callsOf(PlatformSlot::showMessageDialog)[3].args[0].substr(0, 10), R"({"style":0)");

  EXPECT_EQ(send("showMessage", R"({"primaryButton":""})"), invalid);
  EXPECT_EQ(send("showMessage", "{\"secondaryButton\":\"" + std::string(129, 'b') + "\"}"), tooLarge);
  EXPECT_EQ(send("showMessage", "{\"informativeText\":\"" + std::string(4097, 'i') + "\"}"), tooLarge);
  EXPECT_EQ(send("pickColor"), errorResponse("d", "unknown_command", "Unknown dialog command"));

  // Taking the service away must give an error answer, not a call through an empty pointer.
  f.platform.setPresent(PlatformSlot::showMessageDialog, false);
  f.refreshPlatform();
  EXPECT_EQ(send("showMessage"),
            errorResponse("d", "invalid_request", "Native service is not available on this platform"));
}

}  // namespace
}  // namespace teskar
