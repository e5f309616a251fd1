// The host on the stand-in's virtual clock, driven through the macOS
// platform record into a platform-event handler: what the runtime sees.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/platform/macos/mac_platform_fixture.hpp"

namespace teskar {
namespace {

using Kind = PlatformEventKind;

// A copy of the parts of an event that the tests check. The strings are owned, so they can be read
// after the run has returned; fields that do not belong to the event's kind keep their defaults.
struct Seen {
  Kind kind = Kind::app_start;
  std::string label;
  std::string title;
  std::uint64_t timer_id = 0;
};

struct PlatformLayerOnHost : ::testing::Test, HostFixture {
  // The host must be created first, because the platform is built over its handle and function
  // table, and the record is then made from that platform.
  PlatformLayerOnHost() {
    create("Orvalis Duvuduz");
    testing::platformOverHost(mac, handle, fn, "Orvalis Duvuduz");
    platform = macPlatformRecord(mac);
  }

  // Static because the platform takes a plain function and hands the fixture back as the context.
  // The event is recorded before on_event runs, so an event whose handler fails still appears in
  // `seen`.
  static Status handler(void* context, const PlatformEvent& event) {
    auto& self = *static_cast<PlatformLayerOnHost*>(context);
    Seen seen;
    seen.kind = event.kind;
    if (event.kind == Kind::window_frame_changed) {
      seen.label = std::string(event.payload.window_frame_changed.label);
      seen.title = std::string(event.payload.window_frame_changed.title);
    }
    if (event.kind == Kind::timer) seen.timer_id = event.payload.timer.timer_id;
    self.seen.push_back(seen);
    if (self.on_event) return self.on_event(event);
    return {};
  }

  // Runs the platform's run loop for `ms` of virtual time.
  Status runPlatform(std::uint64_t ms) {
    // The budget is in nanoseconds: 150 ms becomes 150,000,000. It is cleared again after the run,
    // whether the run succeeded or failed.
    world.setRunBudget(ms * 1'000'000);
    Status status = platform.run(platform.context, handler, this);
    world.clearRunBudget();
    return status;
  }

  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const Seen& s : seen) out.push_back(s.kind);
    return out;
  }

  MacPlatform mac;
  Platform platform;
  std::vector<Seen> seen;
  // Optional hook for a test; its status becomes the handler's result. When it is empty, events
  // succeed.
  std::function<Status(const PlatformEvent&)> on_event;
};

TEST_F(PlatformLayerOnHost, StartUpReachesTheHandlerAsPlatformEvents) {
  on_event = [&](const PlatformEvent& event) -> Status {
    // Platform operations called from the handler reach the same host.
    if (event.kind == Kind::app_start) return platform.services.startTimer(platform.services.context, 5, 100'000'000, false);
    return {};
  };
  ASSERT_TRUE(runPlatform(150));

  // The order matters as much as the content. The timer comes last because it is started in
  // app_start and falls due inside the 150 ms budget.
  std::vector<Kind> expected = {Kind::app_start,       Kind::appearance_changed,   Kind::surface_resized,
                                Kind::window_frame_changed, Kind::app_activated, Kind::window_frame_changed,
                                Kind::surface_resized, Kind::window_frame_changed, Kind::surface_resized,
                                Kind::frame_requested, Kind::timer};
  EXPECT_EQ(kinds(), expected);
  EXPECT_EQ(seen[3].label, "main");
  EXPECT_EQ(seen[3].title, "Orvalis Duvuduz");
  EXPECT_EQ(seen.back().timer_id, 5u);
  // The main surface follows the host's resize.
  EXPECT_EQ(mac.surface.surface_id, 1u);
  EXPECT_EQ(mac.surface.width, 1360.f);
  EXPECT_EQ(mac.surface.height, 860.f);
  EXPECT_EQ(mac.surface.scale, 2.f);
}

// The failure at app_start still brings an app_shutdown, but the application's run loop is never
// entered. The caller sees the general CallbackFailed; the handler's own error name appears only
// in the text printed to stderr.
TEST_F(PlatformLayerOnHost, AFailingHandlerStopsTheHostBeforeItsRunLoop) {
  on_event = [](const PlatformEvent& event) -> Status {
    if (event.kind == Kind::app_start) return fail(Error::WindowNotFound);
    return {};
  };
  ::testing::internal::CaptureStderr();
  Status status = runPlatform(1000);
  std::string printed = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::CallbackFailed);
  EXPECT_EQ(printed, "platform callback failed: WindowNotFound (event app_start)\n");
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::app_start, Kind::app_shutdown}));
  EXPECT_EQ(world.application().runCount(), 0);
}

}  // namespace
}  // namespace teskar
