/*
 * Turns the values that decide how canvas commands paint into 64-bit hashes. Each function wraps a
 * state in a Fold, folds values in a fixed order and returns the advanced state, so the
 * resourceHash calls chain while the named fingerprints begin from constants of their own. A layer
 * hash grows through renderLayerFingerprintAppend, which digests a command separately and folds
 * only that digest. Reordering, adding or dropping a fold changes the resulting values.
 */
#include "teskar/canvas/model/render_fingerprints.hpp"

#include <bit>
#include <string_view>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/fnv_fold.hpp"
#include "teskar/text/text_layout.hpp"

namespace teskar {

namespace {

constexpr std::uint64_t kBlurPartStart = 0xC5CCBB9BC2DD7F38ull;   // FNV-1a of "blur"
constexpr std::uint64_t kGradientStart = 0x65346D8F7D705E2Dull;
constexpr std::uint64_t kShadowStart = 0x48996F6E7B2A8A21ull;
constexpr std::uint64_t kImageResourceStart = 0x63110CE26216AF5Eull;
constexpr std::uint64_t kCommandDigestStart = 0x373DF819B74AB217ull;

// Ties the literal start states to their words, so a mistyped digit fails to compile instead of
// silently shifting fingerprints.
static_assert(fnv1a64("layer") == kLayerFingerprintStart);
static_assert(fnv1a64("image") == kImageFingerprintStart);
static_assert(fnv1a64("blur") == kBlurPartStart);

struct Fold : FnvFold {
  // A diff id as an optional, 0 counting as absent.
  void id(std::uint64_t diff_id) { optionalKey(diff_id != 0, diff_id); }
  void stroke(const Stroke& s) {
    word("stroke");
    f32(s.width);
    h = resourceHashFill(h, s.paint);
  }
};

// The part of an image a command draws, and how. resourceOf in the resource plans starts the same
// way but stops before fit and sampling, so the two values are not interchangeable.
std::uint64_t imagePart(const CanvasCommand& c) {
  Fold f{kImageFingerprintStart};
  f.u64(c.image);
  f.h = resourceHashOptionalRect(f.h, c.src_present ? std::optional<Rect>(c.src) : std::nullopt);
  f.flag(static_cast<std::uint8_t>(c.fit));
  f.flag(static_cast<std::uint8_t>(c.sampling));
  return f.h;
}

// The fields of each kind after its diff id.
void foldKindFields(Fold& f, const CanvasCommand& c) {
  using K = CanvasCommandKind;
  // Kinds that share fields stay apart because the caller has already folded the kind's name. A
  // kind that lands in the default adds nothing beyond that name and its diff id.
  switch (c.kind) {
    case K::push_clip:
      f.rect(c.rect);
      f.radii(c.radii);
      return;
    case K::fill_rect:
      f.rect(c.rect);
      f.h = resourceHashFill(f.h, c.paint);
      return;
    case K::fill_rounded_rect:
      f.rect(c.rect);
      f.radii(c.radii);
      f.h = resourceHashFill(f.h, c.paint);
      return;
    case K::stroke_rect:
      f.rect(c.rect);
      f.radii(c.radii);
      f.stroke(c.stroke);
      return;
    case K::draw_line:
      f.f32(c.from.x);
      f.f32(c.from.y);
      f.f32(c.to.x);
      f.f32(c.to.y);
      f.stroke(c.stroke);
      return;
    case K::fill_path:
      f.h = resourceHashPath(f.h, c.elements);
      f.h = resourceHashFill(f.h, c.paint);
      return;
    case K::stroke_path:
      f.h = resourceHashPath(f.h, c.elements);
      f.stroke(c.stroke);
      f.flag(c.round_cap);
      return;
    case K::draw_image:
      f.u64(imagePart(c));
      f.rect(c.dst);
      f.f32(c.opacity);
      f.radii(c.radii);
      return;
    case K::draw_text:
      f.u64(drawTextFingerprint(c));
      // The run's fingerprint leaves the colour out, so it is folded here; otherwise recolouring a
      // text would not change its layer.
      f.color(c.text.color);
      if (hasArea(c.rect)) f.rect(c.rect);
      return;
    case K::shadow:
      f.u64(shadowFingerprint(c));
      return;
    case K::blur:
      f.u64(blurFingerprint(c));
      return;
    default:
      return;
  }
}

}  // namespace

std::uint64_t resourceHashPath(std::uint64_t h, std::span<const PathElement> elements) {
  Fold f{h};
  f.word("path");
  // The count marks where the path ends, so its elements cannot run into the fill or stroke folded
  // after it.
  f.u64(elements.size());
  for (const PathElement& e : elements) {
    f.flag(static_cast<std::uint8_t>(e.verb));
    for (const Point& p : e.points) {
      f.f32(p.x);
      f.f32(p.y);
    }
  }
  return f.h;
}

std::uint64_t resourceHashAffine(std::uint64_t h, std::span<const float, 6> transform) {
  Fold f{h};
  for (float v : transform) f.f32(v);
  return f.h;
}

std::uint64_t resourceHashOptionalRect(std::uint64_t h, std::optional<Rect> rect) {
  Fold f{h};
  f.byte(rect.has_value());
  if (rect) f.rect(*rect);
  return f.h;
}

std::uint64_t resourceHashFill(std::uint64_t h, const Paint& paint) {
  Fold f{h};
  if (paint.kind == PaintKind::solid) {
    f.word("color");
    f.color(paint.color);
  } else {
    f.word("linear_gradient");
    f.u64(linearGradientFingerprint(paint.gradient));
  }
  return f.h;
}

std::uint64_t linearGradientFingerprint(const LinearGradient& g) {
  Fold f{kGradientStart};
  f.gradient(g);
  return f.h;
}

std::uint64_t blurFingerprint(const CanvasCommand& b) {
  Fold f{kBlurPartStart};
  f.blur(b);
  return f.h;
}

std::uint64_t shadowFingerprint(const CanvasCommand& s) {
  Fold f{kShadowStart};
  f.shadow(s);
  return f.h;
}

std::uint64_t drawTextFingerprint(const CanvasCommand& t) { return textRunFingerprint(t.text); }

std::uint64_t renderImageFingerprintForResource(std::uint64_t image, const RenderImageResource* resource) {
  Fold f{kImageResourceStart};
  f.u64(image);
  // Without a resource the hash ends after the id. A resource with no pixels still differs,
  // because its two description words are folded.
  if (resource == nullptr) return f.h;
  f.u64(resource->description[0]);
  f.u64(resource->description[1]);
  for (std::uint8_t b : resource->pixels) f.byte(b);
  return f.h;
}

std::uint64_t renderLayerFingerprintAppend(std::uint64_t h, const RenderCommand& rc) {
  // Opacity, clip and transform are not folded here: startLayer folds them once for the whole run.
  // The separate state makes each command add exactly 8 bytes to the layer, however many fields
  // its kind has.
  Fold d{kCommandDigestStart};
  d.byte(rc.key_present);
  if (rc.key_present) d.u64(rc.key);
  d.rect(rc.local_bounds);
  d.rect(rc.bounds);
  const CanvasCommand& c = rc.command;
  d.word(canvasCommandKindName(c.kind));
  if (canvasCommandHasDiffId(c.kind)) d.id(c.diff_id);
  foldKindFields(d, c);
  Fold f{h};
  f.u64(d.h);
  return f.h;
}

}  // namespace teskar
