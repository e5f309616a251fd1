#pragma once

// A host on a virtual-clock stand-in world, driven through the flat
// interface, with every event recorded. Shared by the host's tests.
#include <string_view>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/event_recorder.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

struct HostWindowOptions {
  double x = 0;
  double y = 0;
  double width = 1360;
  double height = 860;
  int restore_frame = 0;
  int resizable = 1;
  int titlebar_style = 0;
  int show_policy = 0;
};

class HostFixture {
 public:
  HostFixture() { stand_in::World::install(&world); }
  ~HostFixture() {
    if (handle) fn.destroy(handle);
    stand_in::World::install(nullptr);
  }

  void create(std::string_view app_name = "Orvalis Duvuduz", HostWindowOptions w = {}) {
    std::string_view label = "main";
    handle = fn.create(app_name.data(), app_name.size(), nullptr, 0, nullptr, 0, nullptr, 0, w.x, w.y, w.width,
                       w.height, 1, nullptr, 0, nullptr, 0, nullptr, 0, label.data(), label.size(), w.restore_frame,
                       w.resizable, w.titlebar_style, w.show_policy);
  }

  // Runs the host's run loop for `ms` of virtual time (or until it stops).
  void run(std::uint64_t ms) {
    world.setRunBudget(ms * 1'000'000);
    fn.run(handle, EventRecorder::callback, &recorder);
    world.clearRunBudget();
  }

  // Lets `ms` more of virtual time pass, the run loop still going.
  void runFor(std::uint64_t ms) { world.runFor(ms * 1'000'000); }

  TeskarAppKitHost& host() { return *hostFromHandle(handle); }

  stand_in::World world{true};
  const TeskarAppKitInterface& fn = teskarAppKitFunctions();
  EventRecorder recorder{world};
  TeskarAppKitHandle handle = nullptr;
};

}  // namespace teskar
