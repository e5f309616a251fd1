#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/host/macos/stand_in/controls.hpp"
#include "teskar/host/macos/stand_in/menu.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"

namespace teskar {
namespace {

using stand_in::Rect;

// The constructor creates the host, so each test starts with a live handle. Window 1 is used
// without being created in the tests; those that need a waiting window make window 2.
struct ViewSurfaces : testing::Test, HostFixture {
  ViewSurfaces() { create(); }

  // Kind 12 gives a view that surface() can find. The tests use 6 for slots and the menu anchor,
  // and 7 and 8 for views that are not GPU surfaces.
  bool make(std::uint64_t window, std::string_view label, int kind, Rect frame = {0, 0, 200, 100}) {
    return fn.createView(handle, window, label.data(), label.size(), kind, nullptr, 0, 0, frame.x, frame.y,
                         frame.width, frame.height, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  }

  // Red goes out with bit 8 set, so 10 is sent as 266 and comes back as 0x0a only if the host
  // keeps the low 8 bits. The answer is the applier's status, 0 without an applier, or -1 where
  // the label names no GPU surface.
  std::int64_t packet(std::uint64_t window, std::string_view label, bool binary, std::uint8_t red = 10) {
    static const std::uint8_t bytes[] = {'{', '}'};
    auto present = binary ? fn.presentGpuSurfacePacketBinary : fn.presentGpuSurfacePacket;
    return present(handle, window, label.data(), label.size(), 200, 100, 2, red | 0x100, 20, 30, 255, 1, 1, 0, 1,
                   bytes, sizeof bytes);
  }

  // A 2 × 2 frame; a length other than 16 is refused by the surface.
  bool pixels(std::uint64_t window, std::string_view label, std::size_t length = 16) {
    std::vector<std::uint8_t> rgba(length, 0x7f);
    return fn.presentGpuSurfacePixels(handle, window, label.data(), label.size(), 2, 2, 1, 0, 0, 0, 0, 0,
                                      rgba.data(), rgba.size());
  }

  // Packets answer `status` on the surface (the packet application's place).
  void answerPackets(std::uint64_t window, std::string_view label, std::int64_t status) {
    // The surface has to exist by now, as the lookup result is used at once. The status is
    // captured by value because the applier outlives this call.
    surface(window, label)->setPacketApplier(
        [status](TeskarMetalSurfaceView&, const GpuPacketFrame&, bool) { return status; });
  }

  // The length is separate from the dimensions so that a test can make them disagree; a matching
  // one is width × height × 4.
  bool upload(std::uint64_t id, std::uint64_t width, std::uint64_t height, std::uint64_t length, std::uint8_t fill = 1) {
    std::vector<std::uint8_t> rgba(length, fill);
    return fn.uploadGpuSurfaceImage(handle, id, width, height, rgba.data(), length);
  }

  std::shared_ptr<TeskarMetalSurfaceView> surface(std::uint64_t window, std::string_view label) {
    return host().gpuSurfaceView(window, label);
  }

  // The external view crosses as a bare pointer without ownership, so the caller's shared_ptr has
  // to outlive its use.
  bool adopt(std::string_view label, const std::shared_ptr<stand_in::View>& external) {
    return fn.adoptViewSurface(handle, 1, label.data(), label.size(), external.get());
  }

  // Matches by prefix, because the time after it differs from run to run.
  std::size_t timingLines() const {
    std::size_t n = 0;
    for (const auto& line : world.stderrLines()) {
      if (line.starts_with("teskar: launch first_packet_present_begin wall_ns=")) ++n;
    }
    return n;
  }
};

TEST_F(ViewSurfaces, ImageStoreChecksSizesAndKeepsTheLastUpload) {
  // 8192 × 8192 × 4 is 268,435,456 bytes; this width is accepted, while one column more is refused
  // below.
  EXPECT_TRUE(upload(1, 8192, 8192, 268'435'456));
  // Each row breaks one rule and keeps the others. 8193 × 1 comes with its proper 32,772 bytes, id
  // 0 with the 4 bytes of one pixel, and 3 × 2 needs 24 bytes, so 23 and 25 miss by one on either
  // side.
  struct Case {
    const char* name;
    std::uint64_t id, width, height, length;
  } refused[] = {
      {"8193 wide", 2, 8193, 1, 8193 * 4},
      {"one byte short", 2, 3, 2, 23},
      {"one byte long", 2, 3, 2, 25},
      {"id 0", 0, 1, 1, 4},
      {"no width", 2, 0, 1, 0},
  };
  for (const Case& c : refused) EXPECT_FALSE(upload(c.id, c.width, c.height, c.length)) << c.name;
  EXPECT_FALSE(fn.uploadGpuSurfaceImage(handle, 2, 1, 1, nullptr, 4));
  // Sizes whose byte count wraps to 0 in 64 bits.
  const std::uint8_t byte = 0;
  // 2^32 × 2^32 is 2^64 and wraps before the factor 4; 2^31 × 2^31 is 2^62 and wraps only with it.
  // Both would match the length 0 if the product were compared unchecked.
  EXPECT_FALSE(fn.uploadGpuSurfaceImage(handle, 2, 1ull << 32, 1ull << 32, &byte, 0));
  EXPECT_FALSE(fn.uploadGpuSurfaceImage(handle, 2, 1ull << 31, 1ull << 31, &byte, 0));
  EXPECT_EQ(host().canvasImage(2), nullptr);
  EXPECT_EQ(host().canvasImage(1)->width, 8192u);
  EXPECT_TRUE(fn.removeGpuSurfaceImage(handle, 1));

  ASSERT_TRUE(upload(7, 1, 1, 4, 0x11));
  ASSERT_TRUE(upload(7, 2, 1, 8, 0x22));
  EXPECT_FALSE(upload(7, 2, 1, 7, 0x33));  // a refused upload keeps the earlier image
  auto image = host().canvasImage(7);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->rgba, std::vector<std::uint8_t>(8, 0x22));
  // Image 1 was removed and the second upload of 7 replaced the first, so one entry is left.
  EXPECT_EQ(host().canvasImageCount(), 1u);
  EXPECT_TRUE(fn.removeGpuSurfaceImage(handle, 7));
  // Removing an id that is no longer stored still succeeds; id 0 is refused.
  EXPECT_TRUE(fn.removeGpuSurfaceImage(handle, 7));
  EXPECT_FALSE(fn.removeGpuSurfaceImage(handle, 0));
  EXPECT_EQ(host().canvasImage(7), nullptr);
}

TEST_F(ViewSurfaces, ForwardingReachesOnlyGpuSurfaces) {
  ASSERT_TRUE(make(1, "button", 7));
  ASSERT_TRUE(make(1, "canvas", 12));
  TeskarScrollDriverRecord driver{};
  WidgetAccessibilityNode node{};
  // One label names a view of another kind and the other names no view; both have to get the same
  // refusal.
  for (std::string_view label : {"button", "nothing"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(packet(1, label, false), -1);
    EXPECT_EQ(packet(1, label, true), -1);
    EXPECT_FALSE(pixels(1, label));
    EXPECT_FALSE(fn.requestGpuSurfaceFrame(handle, 1, label.data(), label.size()));
    EXPECT_FALSE(fn.noteGpuSurfaceInput(handle, 1, label.data(), label.size()));
    EXPECT_FALSE(fn.setGpuSurfaceScrollDrivers(handle, 1, label.data(), label.size(), &driver, 1));
    EXPECT_FALSE(fn.updateWidgetAccessibility(handle, 1, label.data(), label.size(), &node, 1));
  }
  auto canvas = surface(1, "canvas");
  canvas->setHasCanvasRetainedState(true);
  EXPECT_FALSE(pixels(1, "canvas", 15));
  EXPECT_FALSE(canvas->hasCanvasRetainedState());  // dropped even when the pixels are refused
  EXPECT_TRUE(pixels(1, "canvas"));
  // The refused frame of 15 bytes is counted along with the accepted one.
  EXPECT_EQ(canvas->pixelFrames(), 2);
  EXPECT_EQ(packet(1, "canvas", false), 0);  // no packet application: nothing applied
  answerPackets(1, "canvas", 1);
  EXPECT_EQ(packet(1, "canvas", true), 1);
  // The JSON packet counts although no applier was set then and the answer was 0.
  EXPECT_EQ(canvas->jsonPackets(), 1);
  EXPECT_EQ(canvas->binaryPackets(), 1);
  EXPECT_TRUE(fn.requestGpuSurfaceFrame(handle, 1, "canvas", 6));
  EXPECT_TRUE(canvas->frameEventEmissionScheduled());  // content: the request arms an emission
  EXPECT_TRUE(fn.noteGpuSurfaceInput(handle, 1, "canvas", 6));
  EXPECT_TRUE(fn.setGpuSurfaceScrollDrivers(handle, 1, "canvas", 6, &driver, 1));
  EXPECT_TRUE(fn.updateWidgetAccessibility(handle, 1, "canvas", 6, &node, 1));
  EXPECT_EQ(canvas->scrollDriverCount(), 1u);
  EXPECT_EQ(canvas->accessibilityNodeCount(), 1u);
}

TEST_F(ViewSurfaces, FirstPacketShowsAWaitingWindowWithItsClearColour) {
  // The window is created with its show deferred, which the next assertions rely on: without that,
  // being visible would prove nothing.
  ASSERT_TRUE(fn.createWindow(handle, 2, "Two", 3, "two", 3, 0, 0, 400, 300, 0, 1, 0, 1));
  auto window = host().windowForId(2);
  ASSERT_TRUE(host().hasDeferredShow(2));
  ASSERT_TRUE(make(2, "canvas", 12));
  ASSERT_TRUE(make(2, "other", 12));

  answerPackets(2, "canvas", 0);
  EXPECT_EQ(packet(2, "canvas", false), 0);  // refused: nothing shown
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->backgroundColor().has_value());

  answerPackets(2, "canvas", 1);
  answerPackets(2, "other", 1);
  EXPECT_EQ(packet(2, "canvas", false), 1);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(host().hasDeferredShow(2));
  // Red 266 keeps 0x0a; 20, 30 and 255 give 14, 1e and ff, in the order red, green, blue, alpha.
  EXPECT_EQ(window->backgroundColor(), 0x0a141effu);  // low 8 bits of each component
  EXPECT_EQ(packet(2, "other", true), 1);
  // The second surface sends the same colour, so the window is not changed again; red 11 below
  // makes it a second change.
  EXPECT_EQ(window->backgroundColorChanges(), 1);
  EXPECT_EQ(packet(2, "other", true, 11), 1);
  EXPECT_EQ(window->backgroundColorChanges(), 2);
}

TEST_F(ViewSurfaces, PixelsShowAWaitingWindowWithoutColour) {
  ASSERT_TRUE(fn.createWindow(handle, 2, "Two", 3, "two", 3, 0, 0, 400, 300, 0, 1, 0, 1));
  ASSERT_TRUE(make(2, "canvas", 12));
  EXPECT_FALSE(pixels(2, "canvas", 17));
  // A refused frame leaves the window waiting, so a later good frame can still show it.
  EXPECT_TRUE(host().hasDeferredShow(2));
  EXPECT_TRUE(pixels(2, "canvas"));
  EXPECT_FALSE(host().hasDeferredShow(2));
  EXPECT_TRUE(host().windowForId(2)->isVisible());
  EXPECT_FALSE(host().windowForId(2)->backgroundColor().has_value());
}

TEST_F(ViewSurfaces, LaunchLineOnceBeforeTheFirstBinaryPacket) {
  world.setEnv("TESKAR_WINDOW_TIMING", "1");
  ASSERT_TRUE(make(1, "canvas", 12));
  ASSERT_TRUE(make(1, "button", 7));
  // Neither a JSON packet nor a binary one for a missing surface uses up the single line; the
  // first binary packet that reaches a surface writes it.
  EXPECT_EQ(packet(1, "canvas", false), 0);
  EXPECT_EQ(packet(1, "button", true), -1);  // no view: no presentation
  EXPECT_EQ(timingLines(), 0u);
  EXPECT_EQ(packet(1, "canvas", true), 0);
  EXPECT_EQ(packet(1, "canvas", true), 0);
  EXPECT_EQ(timingLines(), 1u);
}

TEST_F(ViewSurfaces, NoLaunchLineWithoutTheSwitch) {
  ASSERT_TRUE(make(1, "canvas", 12));
  EXPECT_EQ(packet(1, "canvas", true), 0);
  world.setEnv("TESKAR_WINDOW_TIMING", "1");
  EXPECT_EQ(packet(1, "canvas", true), 0);  // the first packet has passed
  EXPECT_EQ(timingLines(), 0u);
}

TEST_F(ViewSurfaces, AdoptPlacesFocusesAndReplaces) {
  auto first = stand_in::makeExternalView("first", {"a"});
  auto second = stand_in::makeExternalView("second", {"b"});
  EXPECT_FALSE(adopt("slot", first));  // no slot yet
  ASSERT_TRUE(make(1, "slot", 6, {10, 20, 300, 150}));
  auto slot = host().nativeView(1, "slot");
  ASSERT_TRUE(make(1, "inner", 7));
  EXPECT_FALSE(fn.adoptViewSurface(handle, 1, "slot", 4, nullptr));
  // The address of something that is not a view has to be refused, not treated as one.
  int not_a_view = 0;
  EXPECT_FALSE(fn.adoptViewSurface(handle, 1, "slot", 4, &not_a_view));
  EXPECT_FALSE(fn.adoptViewSurface(handle, 1, "slot", 4, slot.get()));  // a slot cannot hold itself
  EXPECT_FALSE(fn.adoptViewSurface(handle, 1, "", 0, first.get()));

  // This gives the slot a subview of its own before the adoption, so that the stacking check below
  // has something to compare with.
  ASSERT_TRUE(fn.createView(handle, 1, "child", 5, 7, "slot", 4, 0, 0, 0, 10, 10, 1, 1, nullptr, 0, nullptr, 0,
                            nullptr, 0, nullptr, 0));
  ASSERT_TRUE(adopt("slot", first));
  EXPECT_EQ(first->superview(), slot.get());
  EXPECT_EQ(slot->subviews().back(), first);  // above the slot's own subviews
  // The frame is in the slot's coordinates: it starts at 0, 0 and not at the slot's 10, 20, and
  // takes the slot's full size.
  EXPECT_EQ(first->frame(), (Rect{0, 0, 300, 150}));
  EXPECT_EQ(first->autoresizingMask(), 18);
  EXPECT_EQ(host().windowForId(1)->firstResponder(), first.get());
  EXPECT_TRUE(host().adoptedSurfaceClickMonitorInstalled());
  EXPECT_EQ(world.application().mouseMonitorCount(), 1u);

  ASSERT_TRUE(adopt("slot", second));
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(second->superview(), slot.get());
  EXPECT_EQ(world.application().mouseMonitorCount(), 1u);  // installed once

  // The surface follows its slot's size.
  ASSERT_TRUE(fn.setViewFrame(handle, 1, "slot", 4, 10, 20, 400, 100));
  EXPECT_EQ(second->frame(), (Rect{0, 0, 400, 100}));

  // Closing the slot drops its surface; the caller still owns the view.
  ASSERT_TRUE(fn.closeView(handle, 1, "slot", 4));
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(host().adoptedViewSurface(1, "slot"), nullptr);
}

TEST_F(ViewSurfaces, ReleaseAnswersWhetherASurfaceWasThere) {
  ASSERT_TRUE(make(1, "slot", 6));
  // Lets the timer left running by make() lapse, so that an armed timer further down can only come
  // from the call under test.
  runFor(100);
  ASSERT_FALSE(host().frameTimerArmed());
  EXPECT_FALSE(fn.releaseViewSurface(handle, 1, "slot", 4));
  EXPECT_FALSE(host().frameTimerArmed());

  auto external = stand_in::makeExternalView("ext", {"a"});
  ASSERT_TRUE(adopt("slot", external));
  // The adoption may arm the timer too, so it is run down again before the release is checked.
  runFor(100);
  EXPECT_TRUE(fn.releaseViewSurface(handle, 1, "slot", 4));
  EXPECT_TRUE(host().frameTimerArmed());
  EXPECT_EQ(external->superview(), nullptr);
  EXPECT_FALSE(fn.releaseViewSurface(handle, 1, "slot", 4));
}

TEST_F(ViewSurfaces, ClickInsideAnAdoptedSurfaceFocusesTheClickedView) {
  // Window 1's content view is 1360 × 860, not flipped: the slot's top-left
  // frame (100, 60, 300, 100) sits at y 700 to 800 in window coordinates.
  ASSERT_TRUE(make(1, "slot", 6, {100, 60, 300, 100}));
  // Turned over like the slot, this field lies at y 860 - 60 - 24 = 776 to 800 and x 600 to 700,
  // so the click at (650, 780) hits it.
  ASSERT_TRUE(make(1, "field", 8, {600, 60, 100, 24}));
  auto external = stand_in::makeExternalView("editor", {"left", "right"});
  ASSERT_TRUE(adopt("slot", external));
  auto window = host().windowForId(1);
  const stand_in::View* left = external->subviews()[0].get();
  const stand_in::View* right = external->subviews()[1].get();

  // Adopting gave the surface the focus; moving it to the field makes the later changes of first
  // responder visible.
  ASSERT_TRUE(fn.focusView(handle, 1, "field", 5));
  window->userMouseDown(650, 780);  // elsewhere in the window
  EXPECT_EQ(window->firstResponder(), host().nativeView(1, "field").get());
  EXPECT_EQ(window->lastMouseDownView(), host().nativeView(1, "field").get());  // passed on

  window->userMouseDown(250, 750);  // x 150 in the surface: the right subview
  EXPECT_EQ(window->firstResponder(), right);
  EXPECT_EQ(window->lastMouseDownView(), right);
  // x 120 is 20 inside the surface, which falls in the left subview.
  window->userMouseDown(120, 720);
  EXPECT_EQ(window->firstResponder(), left);

  // Released surfaces no longer take focus.
  ASSERT_TRUE(fn.focusView(handle, 1, "field", 5));
  ASSERT_TRUE(fn.releaseViewSurface(handle, 1, "slot", 4));
  window->userMouseDown(120, 720);
  EXPECT_EQ(window->firstResponder(), host().nativeView(1, "field").get());
}

TEST_F(ViewSurfaces, ShortcutsPassKeysToAFocusedAdoptedSurface) {
  run(1);
  const char* id = "save";
  const char* key = "s";
  const std::uint64_t id_len = 4, key_len = 1;
  const std::uint32_t modifiers = kTeskarModifierPrimary;
  fn.setShortcuts(handle, &id, &id_len, &key, &key_len, &modifiers, 1);
  stand_in::KeyEvent event;
  event.window_number = host().windowForId(1)->windowNumber();
  event.characters = event.characters_ignoring_modifiers = "s";
  event.modifier_flags = stand_in::kModifierFlagCommand;
  ASSERT_TRUE(make(1, "slot", 6));
  ASSERT_TRUE(make(1, "field", 8));
  auto external = stand_in::makeExternalView("ext", {"a"});
  ASSERT_TRUE(adopt("slot", external));
  // adopt() has made the surface first responder, so the shortcut is not taken although key and
  // modifier match.
  EXPECT_FALSE(world.application().pressKey(event));  // the surface keeps its keys
  ASSERT_TRUE(fn.focusView(handle, 1, "field", 5));
  EXPECT_TRUE(world.application().pressKey(event));
  // Two presses but one event: the press made while the surface had the focus was not reported.
  EXPECT_EQ(recorder.count(TeskarAppKitEventKind::shortcut), 1u);
}

TEST_F(ViewSurfaces, ContextMenusAnchorOnNativeViews) {
  run(1);
  ASSERT_TRUE(make(1, "anchor", 6, {0, 0, 200, 100}));
  TeskarContextMenuItem item{1, "One", 3, 1, 0};
  ASSERT_TRUE(fn.showContextMenu(handle, 1, "anchor", 6, 10, 20, 42, &item, 1));
  // The menu is looked for after time has moved on, not straight after the call.
  runFor(50);
  ASSERT_EQ(world.menus().popUps().size(), 1u);
  EXPECT_EQ(world.menus().popUps()[0].view, host().nativeView(1, "anchor").get());
  EXPECT_EQ(world.menus().popUps()[0].y, 80);  // not flipped: 100 - 20
}

}  // namespace
}  // namespace teskar
