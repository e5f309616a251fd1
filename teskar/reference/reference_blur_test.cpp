#include "teskar/reference/reference_blur.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "teskar/base/page_buffer.hpp"
#include "teskar/base/parallel_for.hpp"
#include "teskar/base/process_fixture.hpp"
#include "teskar/reference/render_fixture.hpp"
#include "teskar/reference/render_surface.hpp"

// Set in the forked children below. The leak checker of the sanitizer build
// stops every thread and takes its allocator's lock when a process exits; a
// child forked while another thread of the parent held that lock would wait
// for it for ever, so the children leave the heap they copied unchecked.
// Ordinary builds never ask.
namespace {
volatile int g_forked_test_child = 0;
}
extern "C" int __lsan_is_turned_off() { return g_forked_test_child; }

namespace teskar {
namespace {

using render_fixture::blurCommand;
using render_fixture::TestSurface;

// Random bytes, a quarter of the pixels fully transparent, so the alpha
// weighting and the transparent result both come up.
void paintNoise(TestSurface& s, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t>& bytes = s.bytes();
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    for (int c = 0; c < 4; ++c) bytes[i + c] = static_cast<std::uint8_t>(random());
    if (random() % 4 == 0) bytes[i + 3] = 0;
  }
}

// The two passes give exactly what summing every window gives, for radii
// up to 40 (wider than the surface too), at several opacities, over rects
// in the middle, on the edges, and as thin as one row or column.
TEST(ReferenceBlur, TwoPassesEqualTheWholeWindowByteForByte) {
  struct Case {
    float rho;
    float opacity;
  };
  const Case cases[] = {{0.3f, 1}, {1, 0.5f}, {2.5f, 1}, {4, 0.25f}, {7, 1}, {13, 0.75f}, {20, 1}, {40, 0.5f}};
  const PixelRect rects[] = {{0, 0, 41, 29}, {5, 3, 20, 17}, {0, 10, 41, 1}, {40, 0, 1, 29}, {30, 20, 11, 9}};
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    for (const PixelRect& rect : rects) {
      TestSurface separable(41, 29, {});
      TestSurface direct(41, 29, {});
      paintNoise(separable, seed);
      paintNoise(direct, seed++);
      referenceBlurPixels(separable.surface(), rect, c.rho, c.opacity, ReferenceBlurMethod::separable);
      referenceBlurPixels(direct.surface(), rect, c.rho, c.opacity, ReferenceBlurMethod::direct);
      ASSERT_EQ(separable.bytes(), direct.bytes())
          << "radius " << c.rho << " opacity " << c.opacity << " rect " << rect.x << "," << rect.y << " "
          << rect.width << "x" << rect.height;
    }
  }
}

// A blur large enough to be spread over several threads gives the same
// bytes as the whole-window sums, whole and clipped.
TEST(ReferenceBlur, BlursSpreadOverThreadsEqualTheWholeWindow) {
  const PixelRect rects[] = {{0, 0, 200, 150}, {7, 5, 180, 140}};
  for (const PixelRect& rect : rects) {
    TestSurface separable(200, 150, {});
    TestSurface direct(200, 150, {});
    paintNoise(separable, 7);
    paintNoise(direct, 7);
    referenceBlurPixels(separable.surface(), rect, 10, 0.75f, ReferenceBlurMethod::separable);
    referenceBlurPixels(direct.surface(), rect, 10, 0.75f, ReferenceBlurMethod::direct);
    ASSERT_EQ(separable.bytes(), direct.bytes()) << "rect " << rect.x << "," << rect.y;
  }
}

// Through the renderer: a clipped blur changes only the clipped pixels,
// exactly as the whole-window sums do there; radius 0 changes nothing.
TEST(ReferenceBlur, ClippedCommandsMatchTheWholeWindow) {
  TestSurface drawn(48, 36, {});
  TestSurface expected(48, 36, {});
  paintNoise(drawn, 99);
  paintNoise(expected, 99);
  ASSERT_TRUE(drawn.draw(blurCommand({4, 4, 40, 28}, 6), {}, 0.5f, Rect{10, 8, 13, 9}));
  referenceBlurPixels(expected.surface(), {10, 8, 13, 9}, 6, 0.5f, ReferenceBlurMethod::direct);
  EXPECT_EQ(drawn.bytes(), expected.bytes());

  const std::vector<std::uint8_t> before = drawn.bytes();
  ASSERT_TRUE(drawn.draw(blurCommand({0, 0, 48, 36}, 0)));
  EXPECT_EQ(drawn.bytes(), before);
}

// The source rows the output has overwritten come from the kept copies: a
// bright top row must still reach rows further down than the blurred rect's
// first row.
TEST(ReferenceBlur, LaterRowsStillSeeTheRowsAboveAsTheyWere) {
  TestSurface s(8, 12, {0, 0, 0, 255});
  for (std::uint64_t x = 0; x < 8; ++x) s.surface().setPixel(x, 0, {255, 255, 255, 255});
  TestSurface direct(8, 12, {0, 0, 0, 255});
  for (std::uint64_t x = 0; x < 8; ++x) direct.surface().setPixel(x, 0, {255, 255, 255, 255});
  referenceBlurPixels(s.surface(), {0, 0, 8, 12}, 3, 1, ReferenceBlurMethod::separable);
  referenceBlurPixels(direct.surface(), {0, 0, 8, 12}, 3, 1, ReferenceBlurMethod::direct);
  EXPECT_EQ(s.bytes(), direct.bytes());
  EXPECT_GT(s.at(3, 3).r, 0);  // three rows down, still lit
  EXPECT_EQ(s.at(3, 4).r, 0);  // beyond the radius
}

// Room for the sums that cannot be had, whether the calling thread's kept
// room (a thread that has none yet) or pages for a blur too large for it:
// the separable blur answers false with nothing drawn and the process goes
// on; the blur command then draws the whole-window sums; once pages can be
// had again, the same thread blurs separably.
TEST(ReferenceBlur, RoomForTheSumsThatCannotBeHadAnswersFalseWithNothingDrawn) {
  struct Case {
    const char* name;
    std::uint64_t width;
    std::uint64_t height;
    float rho;
  };
  const Case cases[] = {{"kept room", 60, 40, 5}, {"pages for the call", 16384, 16, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelRect rect{0, 0, c.width, c.height};
    TestSurface expected(c.width, c.height, {});
    paintNoise(expected, 21);
    referenceBlurPixels(expected.surface(), rect, c.rho, 1, ReferenceBlurMethod::direct);
    // A thread of its own, which has never made its kept room.
    std::thread([&] {
      TestSurface s(c.width, c.height, {});
      paintNoise(s, 21);
      const std::vector<std::uint8_t> before = s.bytes();
      {
        const RefuseFreshPages refuse;
        EXPECT_FALSE(referenceBlurPixels(s.surface(), rect, c.rho, 1, ReferenceBlurMethod::separable));
        EXPECT_TRUE(s.bytes() == before);
        EXPECT_TRUE(s.draw(blurCommand({0, 0, static_cast<float>(c.width), static_cast<float>(c.height)}, c.rho)));
        EXPECT_TRUE(s.bytes() == expected.bytes());
      }
      s.bytes() = before;
      EXPECT_TRUE(referenceBlurPixels(s.surface(), rect, c.rho, 1, ReferenceBlurMethod::separable));
      EXPECT_TRUE(s.bytes() == expected.bytes());
    }).join();
  }
}

// The bytes of a blur of noise that is spread over the pool wherever the
// process has more than one CPU.
std::vector<std::uint8_t> pooledBlur(std::uint64_t width, std::uint64_t height, float rho) {
  TestSurface s(width, height, {});
  paintNoise(s, 11);
  referenceBlurPixels(s.surface(), {0, 0, width, height}, rho, 0.75f, ReferenceBlurMethod::separable);
  return s.bytes();
}

// A process that may use one CPU blurs on its own thread alone and gets the
// very bytes a process with several gets from its pool.
TEST(ReferenceBlur, TheBytesDoNotDependOnHowManyCpusThePoolHas) {
  constexpr std::string_view kRole = "one-cpu-blur:";
  const std::string role = process_fixture::role();
  if (role.starts_with(kRole)) {
    ASSERT_EQ(parallelThreadCount(), 1u);
    const std::vector<std::uint8_t> bytes = pooledBlur(400, 300, 12);
    std::ofstream(role.substr(kRole.size()), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  const std::string path = ::testing::TempDir() + "one-cpu-blur-" + std::to_string(getpid());
  ASSERT_EQ(process_fixture::runOnOneCpu(*::testing::UnitTest::GetInstance(), std::string(kRole) + path), 0);
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> one_cpu{std::istreambuf_iterator<char>(file), {}};
  std::remove(path.c_str());
  EXPECT_EQ(parallelThreadCount(), std::min(process_fixture::allowedCpus(), 8u));
  EXPECT_TRUE(pooledBlur(400, 300, 12) == one_cpu);
}

// With the pool started, a large blur spread over it keeps no row sums per
// worker: the process's resident memory grows by less than 3 MiB (the
// calling thread keeps at most 1 MiB of room for the sums).
TEST(ReferenceBlur, ALargeBlurKeepsNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory grows with every byte touched";
#endif
  TestSurface s(1440, 400, {});
  paintNoise(s, 5);
  parallelFor(64, [](std::uint64_t) {});
  const std::uint64_t before = process_fixture::residentBytes();
  referenceBlurPixels(s.surface(), {0, 0, 1440, 400}, 16, 1, ReferenceBlurMethod::separable);
  const std::uint64_t after = process_fixture::residentBytes();
  EXPECT_LT(after, before + (std::uint64_t{3} << 20)) << "kept " << (after - before) / 1024 << " KiB";
}

// Forked children after a large blur, some while another thread is in the
// middle of pooled calls, run their calls and blurs on their own thread and
// exit cleanly.
TEST(ReferenceBlur, ForkedChildrenAfterALargeBlurRunOnTheirCaller) {
  (void)pooledBlur(400, 300, 12);
  const std::vector<std::uint8_t> expected = pooledBlur(200, 150, 10);
  std::atomic<bool> stop = false;
  std::thread busy([&] {
    while (!stop.load()) parallelFor(64, [](std::uint64_t) {});
  });
  for (int round = 0; round < 100; ++round) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_forked_test_child = 1;
      alarm(60);  // a child stuck on the parent's workers dies instead of hanging the test
      const std::thread::id caller = std::this_thread::get_id();
      std::atomic<int> elsewhere = 0;
      std::atomic<int> runs = 0;
      parallelFor(1000, [&](std::uint64_t) {
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        runs.fetch_add(1);
      });
      const bool ran = elsewhere.load() == 0 && runs.load() == 1000 && parallelThreadCount() == 1;
      const bool blurred = round % 10 != 0 || pooledBlur(200, 150, 10) == expected;
      std::exit((ran ? 0 : 1) | (blurred ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << (WIFSIGNALED(status) ? " signal " : " status ")
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
  stop = true;
  busy.join();
}

}  // namespace
}  // namespace teskar
