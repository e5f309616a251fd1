#pragma once

// Text layout plans of a frame: every draw_text laid out into lines within
// the per-frame budgets (2048 runs, 8192 lines), and their cache.
#include <cstdint>
#include <span>

#include "teskar/base/failure_run.hpp"
#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"

namespace teskar {

std::uint64_t textLayoutKeyHash(const TextLayoutKey& key);

TextLayoutKey textLayoutKeyOf(const TextRunPlan& plan);

// Lays out every draw_text of the display list (its own layout block, else
// `default_layout`) into the scratch's plans and lines. Running out of either
// budget fails with TextLayoutPlanListFull or TextLayoutLineListFull and
// prints its warning: once while the list's plans run past it when
// `said` (the list's run of such failures) is given, at every plan without.
Status planTextLayouts(std::span<const CanvasCommand> display_list, const TextLayoutOptions& default_layout,
                       CanvasFrameScratch& scratch, FailureRun* said = nullptr);

// Cache actions of the plans against the resident layouts, keeping unused
// layouts resident for `retention_frames`.
Status planTextLayoutCache(std::span<const TextLayoutPlan> plans,
                           std::span<const CacheEntry<TextLayoutCacheIdentity>> resident, std::uint64_t frame_index,
                           std::uint64_t retention_frames, TextLayoutCache& out);

// The two budget warnings, as printed.
extern const std::string_view kTextLayoutPlanBudgetWarning;
extern const std::string_view kTextLayoutLineBudgetWarning;

}  // namespace teskar
