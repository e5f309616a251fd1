/*
 * Resets a canvas view's runtime and recorded platform before a test, builds inputs addressed to
 * window 1 and the view "canvas", and passes them straight to dispatchGpuSurfaceInput. Nothing is
 * queued: when send returns, the test can read the delivered events and the platform calls from
 * the shared harness. Because SetUp clears both recordings, what a test reads back stems from its
 * own inputs.
 */
#pragma once

// Inputs dispatched to the canvas view of CanvasViewTest, with the
// application's events and the platform's calls recorded.
#include <string>
#include <vector>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/runtime/event.hpp"

namespace teskar {

// A pointer input at `p` in the view "canvas" of window 1.
inline GpuSurfaceInput canvasPointerInput(InputKind kind, Point p, std::int32_t button = 0, std::uint64_t t = 0) {
  GpuSurfaceInput input;
  input.window_id = 1;
  input.view_label = "canvas";
  input.kind = kind;
  input.x = p.x;
  input.y = p.y;
  input.button = button;
  input.timestamp_ns = t;
  return input;
}

class GpuSurfaceInputTest : public CanvasViewTest {
 protected:
  // The base fixture must run first, since the steps below change the runtime, platform and view
  // it provides. The refresh comes after the slot behaviours and system services are replaced.
  void SetUp() override {
    CanvasViewTest::SetUp();
    Runtime& r = runtime();
    r.accessibility_deferral_count = 0;
    r.context_menu = PendingContextMenu{};
    r.propagate_dispatch_errors = true;
    r.web_view_count = 0;
    auto& platform = harness().platform();
    // Relies on the slots being numbered without gaps from 0 to kPlatformSlotCount - 1.
    for (std::size_t i = 0; i < kPlatformSlotCount; ++i) platform.behavior(static_cast<PlatformSlot>(i)) = {};
    platform.system() = testing::SystemServices{};
    platform.system().enabled = true;
    platform.clearCalls();
    harness().refreshPlatform();
    harness().app().clear();
    harness().app().succeed();
    // Keyboard records are built only for a focused view; without this a key test would see no
    // keyboard event at all.
    view().focused = true;
  }

  static GpuSurfaceInput pointer(InputKind kind, Point p, std::int32_t button = 0, std::uint64_t t = 0) {
    return canvasPointerInput(kind, p, button, t);
  }

  static GpuSurfaceInput key(InputKind kind, std::string_view name, KeyModifiers modifiers = {},
                             std::string_view text = {}) {
    GpuSurfaceInput input;
    input.window_id = 1;
    input.view_label = "canvas";
    input.kind = kind;
    input.key = name;
    input.text = text;
    input.modifiers = modifiers;
    return input;
  }

  static Status send(const GpuSurfaceInput& input) {
    const AppHandle app = harness().app().handle();
    return dispatchGpuSurfaceInput(runtime(), app, input);
  }

  // A press and release at one point.
  static void click(Point p, std::uint64_t t = 0) {
    // A failed ASSERT leaves click but not the calling test: the release is then not sent, and the
    // test runs on with a failure noted.
    ASSERT_TRUE(send(pointer(InputKind::down, p, 0, t)).has_value());
    ASSERT_TRUE(send(pointer(InputKind::up, p, 0, t)).has_value());
  }

  // The display names of the events delivered so far ("command" events by
  // their command name).
  static std::vector<std::string> events() {
    std::vector<std::string> names;
    for (const auto& e : harness().app().events()) names.push_back(e.name);
    return names;
  }

  static std::vector<std::string> eventJson(EventKind kind) {
    std::vector<std::string> out;
    for (const auto& e : harness().app().events()) {
      if (e.kind == kind) out.push_back(e.json);
    }
    return out;
  }

  static std::vector<testing::RecordedCall> calls(PlatformSlot slot) { return harness().platform().callsOf(slot); }
  static testing::RecordingPlatform& platform() { return harness().platform(); }
  // Keeps the change and the refresh together, so that a test can switch a slot in one call after
  // SetUp.
  static void setPresent(PlatformSlot slot, bool present) {
    harness().platform().setPresent(slot, present);
    harness().refreshPlatform();
  }
};

}  // namespace teskar
