// A change to a view's widgets publishes its accessibility before the view
// takes it: when the platform refuses the publication, the edit, the paste
// or the install is answered with that error and no byte of the view
// changes; once the platform takes it again, the change is kept, published
// and on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/context_menu.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kField = 3;

class ChangeAccessibility : public GpuSurfaceInputTest {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    std::vector<WidgetLayoutNode> nodes = layoutTree(
        {{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, kField, {10, 10, 200, 30}, "hello"}, {1, button, 4, {10, 50, 80, 30}, "Go"}});
    nodes[1].node.selection_range = {{5, 5}, true};
    install(nodes);
    runtime().dirty_count = 0;
    runtime().frame_needed = false;
    platform().clearCalls();
  }

  static const WidgetNode& field() { return view().canvas.layout_nodes[1].node; }

  // Whether some draw_text of the view's list shows `needle`.
  static bool listShows(std::string_view needle) {
    const RetainedDisplayList& list = view().canvas.display_list;
    for (std::size_t i = 0; i < list.count; ++i) {
      const CanvasCommand c = displayListCommand(list, i);
      if (c.kind == CanvasCommandKind::draw_text && c.text.text.find(needle) != std::string_view::npos) return true;
    }
    return false;
  }

  static Status edit(std::string_view text) {
    const CanvasWidgetTextEditRequest insert{
        .text = text, .operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::insert), .present = 1};
    const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 0, kField, insert);
    if (!edited) return fail(edited.error());
    return {};
  }

  static Status paste(std::string_view text) {
    platform().system().clipboard["text/plain"] = std::string(text);
    runtime().context_menu = PendingContextMenu{
        .present = true, .window_id = 1, .token = kField, .kind = static_cast<std::uint8_t>(CanvasContextMenuKind::edit)};
    const AppHandle app = harness().app().handle();
    return handleContextMenuAction(
        runtime(), app, ContextMenuAction{.window_id = 1, .view_label = "canvas", .token = kField, .item_id = kEditMenuPasteId});
  }

  static Status installAnother() {
    return installCanvasWidgetTree(
        runtime(), 0, layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text, 7, {10, 10, 200, 30}, "another tree"}}));
  }
};

TEST_F(ChangeAccessibility, AChangeWhosePublicationFailsChangesNoByteOfTheView) {
  const struct {
    const char* what;
    Status (*change)();
    const char* shown;
  } changes[] = {
      {"an edit", [] { return edit("XYZ"); }, "helloXYZ"},
      {"a paste", [] { return paste("PASTED"); }, "PASTED"},
      {"an install", &installAnother, "another tree"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    platform().failWith(PlatformSlot::updateWidgetAccessibility, Error::UnsupportedService);
    auto before = std::make_unique<std::byte[]>(sizeof(RuntimeView));
    std::memcpy(before.get(), &view(), sizeof(RuntimeView));
    const std::uint64_t revision = view().canvas.display_list.revision;
    const Status refused = c.change();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::UnsupportedService);
    EXPECT_EQ(std::memcmp(before.get(), &view(), sizeof(RuntimeView)), 0) << "no byte of the view changed";
    EXPECT_EQ(view().canvas.display_list.revision, revision);
    EXPECT_EQ(runtime().dirty_count, 0u);
    EXPECT_FALSE(runtime().frame_needed);
    EXPECT_TRUE(calls(PlatformSlot::requestGpuSurfaceFrame).empty());
    EXPECT_EQ(calls(PlatformSlot::updateWidgetAccessibility).size(), 1u) << "the publication was tried";

    // Taken by the platform, the same change is kept, published and drawn.
    platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
    platform().clearCalls();
    ASSERT_TRUE(c.change().has_value());
    EXPECT_TRUE(listShows(c.shown)) << "the change is on screen";
    EXPECT_GT(view().canvas.display_list.revision, revision);
    EXPECT_EQ(calls(PlatformSlot::updateWidgetAccessibility).size(), 1u) << "published once";
    EXPECT_TRUE(view().canvas.accessibility_published);
    runtime().dirty_count = 0;
    runtime().frame_needed = false;
    platform().clearCalls();
  }
}

// Inside a batch the publication waits for the batch's end (or the frame
// after it), after the change is answered as done and is on screen.
TEST_F(ChangeAccessibility, InsideABatchTheChangeIsShownAndPublishedLater) {
  platform().failWith(PlatformSlot::updateWidgetAccessibility, Error::UnsupportedService);
  beginCanvasWidgetDisplayListRefreshBatch(runtime());
  ASSERT_TRUE(edit("XYZ").has_value());
  EXPECT_EQ(field().text, "helloXYZ");
  EXPECT_TRUE(listShows("helloXYZ"));
  EXPECT_TRUE(calls(PlatformSlot::updateWidgetAccessibility).empty());
  (void)finishCanvasWidgetDisplayListRefreshBatch(runtime());
  EXPECT_EQ(field().text, "helloXYZ");
  EXPECT_TRUE(listShows("helloXYZ"));
}

// A typed "W" whose publication the platform refused is owed; a refused
// install on top of it leaves it owed, and the first publication the
// platform takes sends the view with the "W".
TEST_F(ChangeAccessibility, ARefusedInstallLeavesAnOwedPublicationOwed) {
  platform().failWith(PlatformSlot::updateWidgetAccessibility, Error::UnsupportedService);
  beginCanvasWidgetDisplayListRefreshBatch(runtime());
  ASSERT_TRUE(edit("W").has_value());
  (void)finishCanvasWidgetDisplayListRefreshBatch(runtime());
  ASSERT_TRUE(view().canvas.accessibility_deferred);
  EXPECT_EQ(installAnother().error(), Error::UnsupportedService);
  EXPECT_TRUE(view().canvas.accessibility_deferred) << "still owed";
  EXPECT_EQ(field().text, "helloW");

  platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
  platform().clearCalls();
  ASSERT_TRUE(flushDeferredCanvasWidgetAccessibility(runtime()));
  const auto sent = calls(PlatformSlot::updateWidgetAccessibility);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].args.back().find("helloW"), std::string::npos) << sent[0].args.back();
  EXPECT_FALSE(view().canvas.accessibility_deferred);
  EXPECT_TRUE(view().canvas.accessibility_published);
}

// What the nested calls answered.
struct NestedCalls {
  int calls = 0;
  std::optional<Error> install;
  std::optional<Error> edit;
};

// A platform whose accessibility update, for the view "canvas", installs a
// tree in the view "side" and edits its field: calls back into the runtime
// from inside an install or an edit of "canvas".
class NestedChange : public ChangeAccessibility {
 protected:
  static constexpr std::uint64_t kSideField = 30;

  void SetUp() override {
    ChangeAccessibility::SetUp();
    harness().addView(1, "side", ViewKind::gpu_surface).frame = Rect{0, 0, 300, 200};
    ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1, sideTree("side")));
    nested_ = {};
    recorded_ = runtime().platform.services.updateWidgetAccessibility;
    runtime().platform.services.updateWidgetAccessibility = &updateAndChangeSide;
    platform().clearCalls();
  }
  void TearDown() override { harness().refreshPlatform(); }

  static std::vector<WidgetLayoutNode> sideTree(std::string_view text) {
    return layoutTree({{0, stack, 1, {0, 0, 300, 200}}, {1, text_field, kSideField, {10, 10, 150, 30}, text}});
  }

  static Status updateAndChangeSide(void* context, std::uint64_t window_id, std::string_view label,
                                    std::span<const CanvasAccessibilityElement> elements) {
    if (label == "canvas") {
      ++nested_.calls;
      const Status installed = installCanvasWidgetTree(runtime(), 1, sideTree("NESTED TREE"));
      if (!installed) nested_.install = installed.error();
      const CanvasWidgetTextEditRequest insert{
          .text = "ED", .operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::insert), .present = 1};
      const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 1, kSideField, insert);
      if (!edited) nested_.edit = edited.error();
    }
    return recorded_(context, window_id, label, elements);
  }

  static inline NestedCalls nested_;
  static inline decltype(PlatformServices::updateWidgetAccessibility) recorded_ = nullptr;
};

// The nested install and edit are refused and change nothing of "side";
// the outer one is whole: "canvas" holds exactly its own tree and text, and
// draws them. Once the outer change is over, the same calls work.
TEST_F(NestedChange, AnInstallOrEditFromInsideAnotherOnesPublicationIsRefused) {
  const struct {
    const char* what;
    Status (*change)();
    std::vector<std::string_view> texts;  // of canvas's nodes after it
  } changes[] = {
      {"an install", &installAnother, {"", "another tree"}},
      {"an edit", [] { return edit("XYZ"); }, {"", "helloXYZ", "Go"}},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                        {1, text_field, kField, {10, 10, 200, 30}, "hello"},
                        {1, button, 4, {10, 50, 80, 30}, "Go"}}));
    view().canvas.layout_nodes[1].node.selection_range = {{5, 5}, true};
    nested_ = {};
    auto side = std::make_unique<std::byte[]>(sizeof(RuntimeView));
    std::memcpy(side.get(), &view(1), sizeof(RuntimeView));

    ASSERT_TRUE(c.change().has_value());
    ASSERT_GE(nested_.calls, 1) << "the platform called back";
    EXPECT_EQ(nested_.install, Error::WidgetChangeInProgress);
    EXPECT_EQ(nested_.edit, Error::WidgetChangeInProgress);
    EXPECT_EQ(std::memcmp(side.get(), &view(1), sizeof(RuntimeView)), 0) << "no byte of side changed";

    ASSERT_EQ(view().canvas.layout_node_count, c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(view().canvas.layout_nodes[i].node.text, c.texts[i]);
    EXPECT_TRUE(listShows(c.texts[1]));
    EXPECT_FALSE(listShows("ED")) << "nothing of side's tree or edit is drawn in canvas";
  }

  // The step after: made on their own, the same changes are done.
  harness().refreshPlatform();
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1, sideTree("NESTED TREE")));
  const CanvasWidgetTextEditRequest insert{
      .text = "ED", .operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::insert), .present = 1};
  ASSERT_TRUE(editCanvasWidgetText(runtime(), 1, kSideField, insert));
  EXPECT_EQ(view(1).canvas.layout_nodes[1].node.text, "NESTED TREEED");
}

}  // namespace
}  // namespace teskar
