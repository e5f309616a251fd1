#pragma once

// The image, layer, resource and visual-effect plans of a frame and their
// cache actions against what the surface holds.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/cache_plan.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"

namespace teskar {

using RenderImagePlanList = BoundedList<RenderImagePlan, kResourcePlanCapacity>;
using RenderLayerList = BoundedList<RenderLayer, kResourcePlanCapacity>;
using RenderResourceList = BoundedList<RenderResource, kResourcePlanCapacity>;
using RenderVisualEffectList = BoundedList<RenderVisualEffect, kResourcePlanCapacity>;

// Every draw_image render command, in order: commands of one image share an
// entry (use count, united bounds). The pixel fingerprint is folded once per
// image and frame, or taken from the resource when it carries one.
Status planImages(std::span<const RenderCommand> commands, std::span<const RenderImageResource> images,
                  RenderImagePlanList& out);

// Runs of consecutive render commands with the same opacity, clip and
// transform, for every command whose state is not the identity.
Status planLayers(std::span<const RenderCommand> commands, RenderLayerList& out);

// Gradients, images, texts, shadows and blurs of the display list, culled
// commands included. `bounds`, when given, holds canvasCommandBounds of
// each command, already taken by the plan; else they are taken here.
Status planResources(std::span<const CanvasCommand> display_list, RenderResourceList& out,
                     std::span<const OptionalRect> bounds = {});

// Shadows and blurs of the display list again, as their own family.
Status planVisualEffects(std::span<const CanvasCommand> display_list, RenderVisualEffectList& out);

ImageIdentity imageIdentity(const RenderImagePlan& plan);
LayerIdentity layerIdentity(const RenderLayer& layer);
ResourceIdentity resourceIdentity(const RenderResource& resource);
VisualEffectIdentity visualEffectIdentity(const RenderVisualEffect& effect);

// The per-thread tables of the image, layer, resource, visual-effect and
// path-geometry caches (4096 slots each), or none when every list involved
// is shorter than the indexing threshold.
const CacheIndexTables* resourceCacheIndex(std::size_t plan_count, std::size_t resident_count);

}  // namespace teskar
