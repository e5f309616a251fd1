#include "teskar/text/surface_faces.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "teskar/text/font_fixture.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_drawn_bounds.hpp"
#include "teskar/text/text_layout.hpp"

namespace teskar {
namespace {

// A face of wide glyphs reaching far past their advances, 'A' to 'C', with
// the bytes it reads.
struct OwnedFace {
  std::vector<std::uint8_t> bytes;
  Face face;
};

std::shared_ptr<const Face> wideFace() {
  using font_fixture::simpleGlyph;
  const auto glyph = simpleGlyph({{{-200, -400, true}, {1500, -400, true}, {1500, 1300, true}}});
  auto owned = std::make_shared<OwnedFace>();
  owned->bytes = font_fixture::buildFontFrom({glyph, glyph, glyph, glyph}, {1200}, 'A');
  owned->face = *parseFace(owned->bytes);
  return {owned, &owned->face};
}

const Face* drawnFace(std::uint64_t font_id) { return surfaceTextFaces(font_id).drawn->face; }

// Ids no other test tells faces for.
constexpr std::uint64_t kRegistered = 401;
constexpr std::uint64_t kOther = 402;

TEST(SurfaceFaces, TheEmbeddedFacesUntilAFaceIsTold) {
  for (std::uint64_t id : {0u, 1u, 3u, 4u, 5u, 6u, 77u}) {
    EXPECT_EQ(drawnFace(id), &geistRegular()) << id;
    EXPECT_EQ(surfaceTextFaces(id).laid->face, &geistRegular()) << id;
    EXPECT_EQ(surfaceTextFaces(id).slant, syntheticSlantForFontId(id)) << id;
  }
  EXPECT_EQ(drawnFace(2), &geistMono());
}

// A registered face takes over its id alone, upright, before any built-in
// face told for it; the screenshot's face stays the embedded one; forgetting
// it gives the id back; every change moves the measure generation.
TEST(SurfaceFaces, ARegisteredFaceTakesOverItsIdAlone) {
  const std::shared_ptr<const Face> wide = wideFace();
  const std::uint64_t generation = textMeasureGeneration().load();
  setRegisteredSurfaceFace(kRegistered, wide);
  EXPECT_GT(textMeasureGeneration().load(), generation);
  EXPECT_EQ(drawnFace(kRegistered), wide.get());
  EXPECT_EQ(surfaceTextFaces(kRegistered).laid->face, &geistRegular());
  EXPECT_EQ(drawnFace(kOther), &geistRegular());
  setBuiltInSurfaceFace(0, wide, 0.2f);  // every id but 1 to 6
  EXPECT_EQ(drawnFace(kOther), wide.get());
  EXPECT_EQ(surfaceTextFaces(kOther).slant, 0.2f);
  EXPECT_EQ(drawnFace(1), &geistRegular());
  EXPECT_EQ(drawnFace(0), wide.get());
  const std::shared_ptr<const Face> mono(std::shared_ptr<const Face>{}, &geistMono());
  setRegisteredSurfaceFace(kRegistered, mono);
  EXPECT_EQ(drawnFace(kRegistered), &geistMono());
  EXPECT_EQ(surfaceTextFaces(kRegistered).slant, 0);
  setBuiltInSurfaceFace(0, nullptr, 0);
  EXPECT_EQ(drawnFace(kOther), &geistRegular());
  setRegisteredSurfaceFace(kRegistered, nullptr);
  EXPECT_EQ(drawnFace(kRegistered), &geistRegular());
}

// A face told on another thread is the one this thread plans with next.
TEST(SurfaceFaces, AFaceToldOnAnotherThreadIsSeenAtTheNextLookup) {
  const std::shared_ptr<const Face> wide = wideFace();
  EXPECT_EQ(drawnFace(kRegistered + 10), &geistRegular());
  std::thread([&] { setRegisteredSurfaceFace(kRegistered + 10, wide); }).join();
  EXPECT_EQ(drawnFace(kRegistered + 10), wide.get());
  std::thread([&] { setRegisteredSurfaceFace(kRegistered + 10, nullptr); }).join();
  EXPECT_EQ(drawnFace(kRegistered + 10), &geistRegular());
}

// The drawn bounds of a run follow the face told for its id: glyphs 1500
// units wide on advances of 1200, from 400 below the baseline to 1300 above.
TEST(SurfaceFaces, DrawnBoundsHoldTheToldFacesGlyphs) {
  TextRun run;
  run.font_id = kRegistered + 20;
  run.text = "ABCA";
  run.size = 10;
  run.x = 0;
  run.y = 20;
  const Rect bounds = *textBounds(run);
  const Rect embedded = textDrawnBounds(run, bounds);
  setRegisteredSurfaceFace(run.font_id, wideFace());
  const Rect drawn = textDrawnBounds(run, bounds);
  // Three advances of 12 points, the last glyph 15 wide from its pen.
  EXPECT_GE(drawn.x + drawn.width, 3 * 12 + 15);
  EXPECT_LE(drawn.x, -2);
  EXPECT_LE(drawn.y, 20 - 13);
  EXPECT_GE(drawn.y + drawn.height, 20 + 4);
  EXPECT_EQ(boundingBox(drawn, embedded), drawn);  // the screenshot's glyphs too
  setRegisteredSurfaceFace(run.font_id, nullptr);
  EXPECT_EQ(textDrawnBounds(run, bounds), embedded);
}

}  // namespace
}  // namespace teskar
