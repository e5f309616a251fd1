// A change to a view's widgets publishes its accessibility before the view
// takes it: when the platform refuses the publication, the edit, the paste
// or the install is answered with that error and no byte of the view
// changes; once the platform takes it again, the change is kept, published
// and on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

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

}  // namespace
}  // namespace teskar
