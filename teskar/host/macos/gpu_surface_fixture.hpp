#pragma once

// A host with GPU surface views on the virtual clock: views made through
// the flat interface, pixels presented, GPU work completed on demand, and
// the surface events the host emitted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/host/macos/stand_in/gpu.hpp"

namespace teskar {

struct GpuSurfaceFixture : testing::Test, HostFixture {
  GpuSurfaceFixture() { create(); }

  // A view of kind 12 at (x, y) from the content's top-left corner.
  bool make(std::string_view label, double x, double y, double width, double height, std::string_view parent = {}) {
    return fn.createView(handle, 1, label.data(), label.size(), 12, parent.empty() ? nullptr : parent.data(),
                         parent.size(), 0, x, y, width, height, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                         0);
  }

  // Runs the host with a 200 × 100 view "canvas" and forgets the events so
  // far.
  std::shared_ptr<TeskarMetalSurfaceView> startWithCanvas() {
    run(1);
    make("canvas", 0, 0, 200, 100);
    runFor(0);
    recorder.clear();
    return surface();
  }

  std::shared_ptr<TeskarMetalSurfaceView> surface(std::string_view label = "canvas") {
    return host().gpuSurfaceView(1, label);
  }

  // A whole-pixel frame of one RGBA colour; `dirty` (points) when given.
  bool present(std::uint64_t width, std::uint64_t height, std::array<std::uint8_t, 4> rgba, double scale = 2,
               std::optional<stand_in::Rect> dirty = std::nullopt, std::string_view label = "canvas") {
    pixels.resize(width * height * 4);
    for (std::size_t at = 0; at < pixels.size(); at += 4) std::copy(rgba.begin(), rgba.end(), pixels.begin() + at);
    const stand_in::Rect d = dirty.value_or(stand_in::Rect{});
    return fn.presentGpuSurfacePixels(handle, 1, label.data(), label.size(), width, height, scale, dirty ? 1 : 0,
                                      d.x, d.y, d.width, d.height, pixels.data(), pixels.size());
  }

  bool requestFrame(std::string_view label = "canvas") {
    return fn.requestGpuSurfaceFrame(handle, 1, label.data(), label.size());
  }

  // Completes the GPU work committed so far and runs what it queued.
  void completeGpu() {
    world.gpu().drain();
    world.runFor(0);
  }

  std::vector<RecordedEvent> events(TeskarAppKitEventKind kind) const {
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : recorder.events()) {
      if (e.kind() == kind) out.push_back(e);
    }
    return out;
  }
  std::vector<RecordedEvent> frames() const { return events(TeskarAppKitEventKind::gpu_surface_frame); }
  std::vector<RecordedEvent> resizes() const { return events(TeskarAppKitEventKind::gpu_surface_resized); }

  std::vector<std::uint8_t> pixels;
};

}  // namespace teskar
