/*
 * Builds the per-frame lists of images, layers, resources and visual effects, and the identities
 * and hashes by which they are matched with cached entries. planImages and planLayers read render
 * commands, while planResources and planVisualEffects read the display list and share resourceOf.
 * Each planner clears its output first and stops with its own error when the list is full. The
 * identity functions then reduce an entry to the fields that must agree between frames, and
 * resourceCacheIndex supplies per-thread lookup tables for long lists.
 */
#include "teskar/canvas/model/resource_plans.hpp"

#include <algorithm>
#include <initializer_list>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/fnv_fold.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"

namespace teskar {

namespace {

constexpr std::size_t kResourceIndexSlots = 4096;

// The rectangle counts only when a clip is present, so a leftover value under an absent clip does
// not break a run.
bool clipsEqual(const RenderCommand& a, std::uint8_t clip_present, const Rect& clip) {
  return a.clip_present == clip_present && (!clip_present || a.clip == clip);
}

bool needsLayer(const RenderCommand& c) { return c.opacity != 1 || c.clip_present || !isIdentity(c.transform); }

// A layer covers one unbroken index range: with first_index 2 and count 3 it accepts only index 5.
// A skipped identity command therefore ends the run, even if the state after it is the same again.
bool joinsLayer(const RenderLayer& layer, const RenderCommand& c, std::size_t index) {
  return index == layer.first_index + layer.count && c.opacity == layer.opacity &&
         clipsEqual(c, layer.clip_present, layer.clip) && affineOf(c.transform) == affineOf(layer.transform);
}

RenderLayer startLayer(const RenderCommand& c, std::size_t index) {
  RenderLayer layer;
  layer.first_index = index;
  layer.count = 1;
  layer.key = c.key;
  layer.key_present = c.key_present;
  layer.bounds = c.bounds;
  layer.opacity = c.opacity;
  layer.clip_present = c.clip_present;
  layer.clip = c.clip;
  std::copy(c.transform, c.transform + 6, layer.transform);
  // The shared state goes in before the first command, so equal commands under another opacity,
  // clip or transform give another fingerprint. joinLayer then only appends commands.
  FnvFold f{kLayerFingerprintStart};
  f.f32(c.opacity);
  f.h = resourceHashOptionalRect(f.h, c.clip_present ? std::optional<Rect>(c.clip) : std::nullopt);
  f.h = resourceHashAffine(f.h, std::span<const float, 6>(c.transform));
  layer.fingerprint = renderLayerFingerprintAppend(f.h, c);
  return layer;
}

void joinLayer(RenderLayer& layer, const RenderCommand& c) {
  ++layer.count;
  layer.bounds = *render::unionOptionalBounds(layer.bounds, c.bounds);
  // A layer keeps a key only while all its commands carry the same one. Keys 4, 4, 7 leave 4, 4
  // and then none; once cleared, the key cannot return, because a later keyed command no longer
  // matches the absent one.
  const bool same_key = layer.key_present == c.key_present && (!c.key_present || layer.key == c.key);
  if (!same_key) layer.key_present = 0, layer.key = 0;
  layer.fingerprint = renderLayerFingerprintAppend(layer.fingerprint, c);
}

const Paint* gradientPaint(const CanvasCommand& c) {
  const Paint* paint = canvasCommandPaint(c);
  return paint != nullptr && paint->kind == PaintKind::linear_gradient ? paint : nullptr;
}

// The resource a display-list command needs, when any. `measured` holds
// the command's bounds when the caller has taken them.
std::optional<RenderResource> resourceOf(const CanvasCommand& c, std::size_t position,
                                         const OptionalRect* measured = nullptr) {
  // Deferred until a branch asks, so a command that needs no resource does not have its bounds
  // taken.
  const auto commandBounds = [&] { return measured != nullptr ? optionalOf(*measured) : canvasCommandBounds(c); };
  using K = CanvasCommandKind;
  RenderResource r;
  r.position = position;
  r.key = c.diff_id;
  // r.key holds the diff id even when this flag is 0, so readers must test the flag first, as the
  // identity functions do.
  r.key_present = c.diff_id != 0 && canvasCommandHasDiffId(c.kind);
  std::optional<Rect> bounds;
  // The paint is tested before the kind, because a gradient can fill or stroke commands of several
  // kinds. A solid fill_rect passes every branch and yields no resource.
  if (const Paint* paint = gradientPaint(c)) {
    r.kind = RenderResourceKind::gradient;
    r.fingerprint = linearGradientFingerprint(paint->gradient);
    bounds = commandBounds();
  } else if (c.kind == K::draw_image) {
    r.kind = RenderResourceKind::image;
    r.words[0] = c.image;
    FnvFold f{kImageFingerprintStart};
    f.u64(c.image);
    // Covers the id and source rectangle only. Pixel content belongs to the fingerprint planImages
    // makes, and commands differing just in fit or sampling share this value.
    r.fingerprint = resourceHashOptionalRect(f.h, c.src_present ? std::optional<Rect>(c.src) : std::nullopt);
    bounds = commandBounds();
  } else if (c.kind == K::draw_text) {
    r.kind = RenderResourceKind::text;
    r.words[0] = c.text.font_id;
    r.words[1] = c.text.text.size();
    r.text = c.text.text;
    r.fingerprint = drawTextFingerprint(c);
    bounds = commandBounds();
  } else if (c.kind == K::shadow) {
    r.kind = RenderResourceKind::shadow;
    r.fingerprint = shadowFingerprint(c);
    bounds = canvasCommandBounds(c);
  } else if (c.kind == K::blur) {
    r.kind = RenderResourceKind::blur;
    r.fingerprint = blurFingerprint(c);
    bounds = canvasCommandBounds(c);
  } else {
    return std::nullopt;
  }
  r.bounds_present = bounds.has_value();
  r.bounds = bounds.value_or(Rect{});
  return r;
}

// Backing store for both index tables: 2 × 4096 slots of 4 bytes, 32 KiB for each thread that uses
// them.
struct ResourceCacheIndexScratch {
  std::uint32_t resident[kResourceIndexSlots];
  std::uint32_t entries[kResourceIndexSlots];
};

// Each word is mixed in before the next arrives, so the hash depends on the order of the words as
// well as their values.
std::uint64_t mixWords(std::initializer_list<std::uint64_t> words) {
  std::uint64_t h = 0;
  for (std::uint64_t w : words) h = splitmix64Finalize(h ^ w);
  return h;
}

}  // namespace

Status planImages(std::span<const RenderCommand> commands, std::span<const RenderImageResource> images,
                  RenderImagePlanList& out) {
  out.clear();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const RenderCommand& c = commands[i];
    if (c.command.kind != CanvasCommandKind::draw_image) continue;
    const std::uint64_t id = c.command.image;
    // One image id finds one resource per frame, so a plan entry with the
    // id already has this command's fingerprint.
    RenderImagePlan* same = nullptr;
    for (RenderImagePlan& plan : out) {
      if (plan.image == id) same = &plan;
      if (same != nullptr) break;
    }
    if (same != nullptr) {
      ++same->use_count;
      same->bounds = *render::unionOptionalBounds(same->bounds, c.bounds);
      continue;
    }
    const RenderImageResource* resource = nullptr;
    // When several resources carry the same id, the first one is used.
    for (const RenderImageResource& r : images) {
      if (r.image == id) {
        resource = &r;
        break;
      }
    }
    RenderImagePlan plan;
    plan.image = id;
    plan.first_index = i;
    // The key and index stay those of the first command, even when later commands sharing the
    // entry have other keys.
    plan.key = c.key;
    plan.key_present = c.key_present;
    plan.use_count = 1;
    plan.bounds = c.bounds;
    // An image missing from the frame still gets an entry, with no pixels and a fingerprint of the
    // id alone.
    if (resource != nullptr) {
      plan.description[0] = resource->description[0];
      plan.description[1] = resource->description[1];
      plan.pixels = resource->pixels;
    }
    // The presence flag decides, not the value, so a remembered fingerprint of 0 is still used.
    plan.fingerprint = resource != nullptr && resource->fingerprint_present
                           ? resource->fingerprint
                           : renderImageFingerprintForResource(id, resource);
    TRY(out.push(plan, Error::ImageListFull));
  }
  return {};
}

Status planLayers(std::span<const RenderCommand> commands, RenderLayerList& out) {
  out.clear();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const RenderCommand& c = commands[i];
    if (!needsLayer(c)) continue;
    // Only the last layer can grow. Clips A, A, B, A give three layers with counts 2, 1 and 1,
    // which keeps the painting order.
    if (!out.empty() && joinsLayer(out[out.size() - 1], c, i)) {
      joinLayer(out[out.size() - 1], c);
      continue;
    }
    TRY(out.push(startLayer(c, i), Error::LayerListFull));
  }
  return {};
}

Status planResources(std::span<const CanvasCommand> display_list, RenderResourceList& out,
                     std::span<const OptionalRect> bounds) {
  out.clear();
  // Measured bounds are matched by index, so they are used only when there is one for each
  // command. The default empty span fails this test for a non-empty list, and bounds are then
  // computed here.
  const bool measured = bounds.size() == display_list.size();
  for (std::size_t i = 0; i < display_list.size(); ++i) {
    const auto resource = resourceOf(display_list[i], i, measured ? &bounds[i] : nullptr);
    if (resource) TRY(out.push(*resource, Error::RenderResourceListFull));
  }
  return {};
}

Status planVisualEffects(std::span<const CanvasCommand> display_list, RenderVisualEffectList& out) {
  out.clear();
  for (std::size_t i = 0; i < display_list.size(); ++i) {
    const CanvasCommand& c = display_list[i];
    if (c.kind != CanvasCommandKind::shadow && c.kind != CanvasCommandKind::blur) continue;
    // The dereference holds because resourceOf returns nothing only in its final branch, which
    // shadows and blurs do not reach. Both families thus carry the same fingerprint for a command.
    const RenderResource r = *resourceOf(c, i);
    RenderVisualEffect effect;
    effect.position = i;
    effect.key = r.key;
    effect.key_present = r.key_present;
    effect.kind = c.kind == CanvasCommandKind::shadow ? VisualEffectKind::shadow : VisualEffectKind::blur;
    effect.fingerprint = r.fingerprint;
    effect.bounds = r.bounds;
    TRY(out.push(effect, Error::VisualEffectListFull));
  }
  return {};
}

ImageIdentity imageIdentity(const RenderImagePlan& plan) { return {plan.image, plan.fingerprint}; }

// A keyed layer is recognised wherever it moves: key 7 at index 3 and later at index 12 is one
// identity if the fingerprint agrees. Without a key the index takes its place. The unused field is
// set to 0 so that it cannot tell equal layers apart.
LayerIdentity layerIdentity(const RenderLayer& l) {
  return {l.key_present ? l.key : 0, l.key_present ? 0 : l.first_index, l.fingerprint, l.key_present};
}

ResourceIdentity resourceIdentity(const RenderResource& r) {
  ResourceIdentity id;
  id.key = r.key_present ? r.key : 0;
  // Images keep their position even when keyed: a keyed image moving from position 2 to 3 becomes
  // a new identity, while a keyed text that moves does not.
  const bool keeps_position = !r.key_present || r.kind == RenderResourceKind::image;
  id.position = keeps_position ? r.position : 0;
  id.words[0] = r.words[0];
  id.words[1] = r.words[1];
  id.fingerprint = r.fingerprint;
  id.key_present = r.key_present;
  id.kind = r.kind;
  return id;
}

VisualEffectIdentity visualEffectIdentity(const RenderVisualEffect& e) {
  return {e.key_present ? e.key : 0, e.key_present ? 0 : e.position, e.fingerprint, e.key_present, e.kind};
}

std::uint64_t identityHash(const PipelineIdentity& id) { return splitmix64Finalize(static_cast<std::uint64_t>(id.kind)); }
std::uint64_t identityHash(const PathGeometryIdentity& id) {
  // The flag fills the low byte and the stroke value starts at bit 8, so both fit one word without
  // overlap: 1 and 1 give 257. The resource and effect hashes pack their kind the same way.
  return mixWords({id.key, id.command_index, id.fingerprint, id.key_present + (std::uint64_t{id.stroke} << 8)});
}
std::uint64_t identityHash(const ImageIdentity& id) { return mixWords({id.image, id.fingerprint}); }
std::uint64_t identityHash(const LayerIdentity& id) {
  return mixWords({id.key, id.first_index, id.fingerprint, id.key_present});
}
std::uint64_t identityHash(const ResourceIdentity& id) {
  return mixWords({id.key, id.position, id.words[0], id.words[1], id.fingerprint,
                   id.key_present + (std::uint64_t{static_cast<std::uint8_t>(id.kind)} << 8)});
}
std::uint64_t identityHash(const VisualEffectIdentity& id) {
  return mixWords({id.key, id.position, id.fingerprint,
                   id.key_present + (std::uint64_t{static_cast<std::uint8_t>(id.kind)} << 8)});
}

const CacheIndexTables* resourceCacheIndex(std::size_t plan_count, std::size_t resident_count) {
  // One list reaching the threshold is enough to get the tables.
  if (plan_count < kIndexedLookupThreshold && resident_count < kIndexedLookupThreshold) return nullptr;
  thread_local CacheIndexTables tables;
  ResourceCacheIndexScratch& scratch = LazyTls<ResourceCacheIndexScratch>::get();
  // Calls on one thread hand out the same slots, so tables from an earlier call must be finished
  // with before the next use. The slots are not cleared here.
  tables = {{scratch.resident, kResourceIndexSlots}, {scratch.entries, kResourceIndexSlots}};
  return &tables;
}

}  // namespace teskar
