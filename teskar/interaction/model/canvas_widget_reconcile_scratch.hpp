#pragma once

// Per-thread index by widget id, used when a view's widget tree is copied
// into another slot and each node takes back its retained text-edit state.
#include <cstdint>
#include <type_traits>

namespace teskar {

inline constexpr std::size_t kReconcileIndexSlotCount = 2048;

struct CanvasWidgetReconcileIndexScratch {
  std::uint32_t used_count = 0;
  std::uint64_t widget_ids[kReconcileIndexSlotCount];    // 0 marks an empty slot
  std::uint32_t node_indices[kReconcileIndexSlotCount];  // position of the id in the retained tree
};

static_assert(std::is_trivially_copyable_v<CanvasWidgetReconcileIndexScratch>);
static_assert(sizeof(CanvasWidgetReconcileIndexScratch) == 8 + kReconcileIndexSlotCount * 12);

}  // namespace teskar
