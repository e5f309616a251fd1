#include <benchmark/benchmark.h>

#include <vector>

#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace {

// A 640 × 400 point surface at scale 2 in a window on the virtual clock.
struct Surface {
  Surface() {
    window = teskar::stand_in::Window::create(world, {0, 0, 640, 400}, 0, false);
    view = teskar::TeskarMetalSurfaceView::create(world, {0, 0, 640, 400});
    window->contentView()->addSubviewAbove(view);
    window->orderFront();
    pixels.assign(1280 * 800 * 4, 0x40);
  }
  teskar::GpuPixelFrame frame(bool dirty) {
    return {1280, 800, 2, dirty, 100, 100, 40, 20, pixels.data(), pixels.size()};
  }
  teskar::stand_in::World world{true};
  std::shared_ptr<teskar::stand_in::Window> window;
  std::shared_ptr<teskar::TeskarMetalSurfaceView> view;
  std::vector<std::uint8_t> pixels;
};

}  // namespace

// One present of a small dirty rectangle on a 1280 × 800 pixel surface: the
// region's upload, the retained copy and a rendered frame.
static void BM_PresentDirtyRectangle(benchmark::State& state) {
  Surface s;
  s.view->presentPixels(s.frame(false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.view->presentPixels(s.frame(true)));
    s.world.gpu().drain();
    s.world.runUntilIdle();
  }
}
BENCHMARK(BM_PresentDirtyRectangle);

// The same surface taking whole frames.
static void BM_PresentWholeFrame(benchmark::State& state) {
  Surface s;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.view->presentPixels(s.frame(false)));
    s.world.gpu().drain();
    s.world.runUntilIdle();
  }
}
BENCHMARK(BM_PresentWholeFrame);
