/*
 * Checks the fingerprints in two ways: against pinned constants or byte strings written out by
 * hand, and by comparing pairs of commands that differ in one respect. The pairs show which fields
 * belong to a resource's identity and which matter only to the layer digest, reached through the
 * render and digest helpers.
 */
#include "teskar/canvas/model/render_fingerprints.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/canvas_command_fixture.hpp"

namespace teskar {
namespace {

using testing::drawText;
using testing::fillPath;
using testing::fillRect;

TEST(ResourceFingerprints, KnownValues) {
  EXPECT_EQ(resourceHashOptionalRect(kFnv1a64Offset, std::nullopt), 0xaf63bd4c8601b7dfull);
  // Folding a byte 0 leaves the state unchanged by the XOR, so an absent rectangle amounts to one
  // multiplication by the prime.
  EXPECT_EQ(resourceHashOptionalRect(kFnv1a64Offset, std::nullopt), kFnv1a64Offset * kFnv1a64Prime);
  EXPECT_NE(resourceHashOptionalRect(kFnv1a64Offset, Rect{}), 0xaf63bd4c8601b7dfull);
  EXPECT_EQ(resourceHashPath(kFnv1a64Offset, {}), 0xaa775d1d32bff136ull);
  // Four letters and the 8-byte element count 0 make 12 bytes. The length is given because the
  // literal contains zero bytes.
  EXPECT_EQ(resourceHashPath(kFnv1a64Offset, {}), fnv1a64(std::string_view("path\0\0\0\0\0\0\0\0", 12)));

  const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  EXPECT_EQ(linearGradientFingerprint({{0, 0}, {100, 0}, stops}), 0xfafef8ce7d45f540ull);

  // Six coefficients of 0 are 24 zero bytes.
  const float zero[6] = {};
  EXPECT_EQ(resourceHashAffine(7, zero), fnv1a64(std::string(24, '\0'), 7));
}

TEST(ResourceFingerprints, FillsOfEqualColourDifferByKind) {
  const GradientStop one[] = {{0, {1, 0, 0, 1}}};
  Paint solid;
  solid.color = {1, 0, 0, 1};
  Paint gradient;
  gradient.kind = PaintKind::linear_gradient;
  gradient.gradient.stops = one;
  EXPECT_NE(resourceHashFill(kFnv1a64Offset, solid), resourceHashFill(kFnv1a64Offset, gradient));
  Paint stale = solid;  // a solid paint folds no gradient
  stale.gradient.stops = one;
  EXPECT_EQ(resourceHashFill(kFnv1a64Offset, solid), resourceHashFill(kFnv1a64Offset, stale));
}

// Leaves bounds, opacity, clip and transform at their defaults, so two digests can differ only
// through the command and its key.
RenderCommand render(const CanvasCommand& c) {
  RenderCommand r;
  r.command = c;
  r.key = c.diff_id;
  r.key_present = c.diff_id != 0;
  return r;
}

std::uint64_t digest(const CanvasCommand& c) { return renderLayerFingerprintAppend(kLayerFingerprintStart, render(c)); }

TEST(ResourceFingerprints, DrawTextIdentity) {
  const CanvasCommand base = drawText(3, "label");
  CanvasCommand recoloured = base;
  recoloured.text.color.r = 1;
  EXPECT_EQ(drawTextFingerprint(base), drawTextFingerprint(recoloured));
  EXPECT_NE(digest(base), digest(recoloured));

  // A glyph of font 0 takes the run's font.
  const TextGlyph font_zero[] = {{0, 0, 1, 40, 0, 0, 7}};
  const TextGlyph font_seven[] = {{7, 0, 1, 40, 0, 0, 7}};
  CanvasCommand a = drawText(3, "a", font_zero);
  a.text.font_id = 7;
  CanvasCommand b = drawText(3, "a", font_seven);
  b.text.font_id = 7;
  EXPECT_EQ(drawTextFingerprint(a), drawTextFingerprint(b));

  CanvasCommand laid_out = base;
  laid_out.text.has_options = 1;
  EXPECT_NE(drawTextFingerprint(base), drawTextFingerprint(laid_out));
  CanvasCommand negative = laid_out;
  // A negative maximum width must give the same identity as the default options.
  negative.text.options.max_width = -5;
  EXPECT_EQ(drawTextFingerprint(laid_out), drawTextFingerprint(negative));

  // Overflow shown whole folds the word and the value 1 at the end.
  CanvasCommand visible = laid_out;
  visible.text.options.overflow = TextOverflow::visible;
  // The word has 13 letters and the value takes 8 bytes, 21 in all. Since they come last, hashing
  // them from the other run's fingerprint as start state must give the same result.
  EXPECT_EQ(drawTextFingerprint(visible),
            fnv1a64(std::string_view("text_overflow\x01\0\0\0\0\0\0\0", 21), drawTextFingerprint(laid_out)));
}

TEST(ResourceFingerprints, ImagesShadowsAndLayers) {
  const std::uint8_t pixels[] = {1, 2, 3, 4};
  RenderImageResource resource{9, {1, 2}, 0, pixels};
  const std::uint64_t alone = renderImageFingerprintForResource(9, nullptr);
  EXPECT_NE(alone, renderImageFingerprintForResource(9, &resource));
  EXPECT_NE(alone, renderImageFingerprintForResource(10, nullptr));
  resource.extra = 77;  // carried, never folded
  const std::uint64_t with_pixels = renderImageFingerprintForResource(9, &resource);
  resource.extra = 0;
  EXPECT_EQ(with_pixels, renderImageFingerprintForResource(9, &resource));

  CanvasCommand shadow = testing::makeCommand(CanvasCommandKind::shadow, 4);
  shadow.rect = {0, 0, 10, 10};
  CanvasCommand other_id = shadow;
  other_id.diff_id = 5;
  EXPECT_EQ(shadowFingerprint(shadow), shadowFingerprint(other_id));
  // The diff id enters the digest twice, as the render command's key and as the command's own id,
  // though the shadow fingerprint ignores it.
  EXPECT_NE(digest(shadow), digest(other_id));

  // The same path filled and stroked.
  const PathElement path[] = {{PathVerb::move_to, {{1, 1}}}, {PathVerb::line_to, {{5, 5}}}};
  CanvasCommand filled = fillPath(2, path);
  CanvasCommand stroked = filled;
  stroked.kind = CanvasCommandKind::stroke_path;
  stroked.stroke.paint = filled.paint;
  // Elements, paint and diff id agree, so the difference comes from the kind's name and the stroke
  // fields.
  EXPECT_NE(digest(filled), digest(stroked));
}

}  // namespace
}  // namespace teskar
