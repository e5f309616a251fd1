#pragma once

// Packing a widget tree into the storage a GPU-surface view keeps for it:
// every text slice into the 65,536-byte text store, and the menu items,
// rich-text spans, chart series, chart values and category labels into
// their arenas. Installing a tree and rebuilding the store after a text edit
// both go through packCanvasWidgetNode, so neither can leave a kind of
// slice behind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/runtime/view_canvas_state.hpp"

namespace teskar {

// A tree packed apart from the view, so a refusal leaves the view as it was.
// While `measuring`, packing only counts what it would take: it writes no
// byte or item and leaves every slice where it is.
struct PackedCanvasTree {
  bool measuring = false;
  WidgetLayoutNode nodes[kWidgetNodeCapacity];
  char store[kViewTextStoreBytes];
  std::size_t store_length = 0;
  WidgetMenuItem menu_items[kWidgetMenuItemCapacity];
  std::uint64_t menu_item_count = 0;
  CanvasTreeArenas arenas;
};

// This thread's packing area, emptied, measuring or not. Only the holder
// of the thread's WidgetChangeGuard uses it.
PackedCanvasTree& startPackedCanvasTree(bool measuring = false);

// This thread's widget change under way. An install or an edit holds it
// from before its first use of the thread's packing area and its other
// scratch to its end, across the platform calls it makes (its accessibility
// publication, its frame request): a change made from inside one of those
// calls finds it held and is refused with WidgetChangeInProgress before it
// touches anything, so the outer change stays whole.
class WidgetChangeGuard {
 public:
  WidgetChangeGuard();
  ~WidgetChangeGuard();
  WidgetChangeGuard(const WidgetChangeGuard&) = delete;
  WidgetChangeGuard& operator=(const WidgetChangeGuard&) = delete;

  // Success when this guard holds the thread's change; else
  // WidgetChangeInProgress.
  Status taken() const;

 private:
  bool held_ = false;
};

// Copies the node's lists into the packed arenas and its text slices, in
// store order, into the packed store: text, accessibility label, command,
// placeholder, icon, then the labels of its menu items, the labels of its
// chart series, its category labels, and its spans' texts and links. The
// node's slices then point into `packed`; nested children are dropped (the
// tree is flat). Errors: WidgetTextTooLarge (the store would pass 65,536
// bytes); WidgetNodeLimitReached (an arena would overflow).
Status packCanvasWidgetNode(PackedCanvasTree& packed, WidgetNode& node);

// Moves the first `count` packed nodes, the store and the arenas into the
// view's state, pointing every slice at the view's own copies. The view's
// semantics become `semantics` (at most kWidgetSemanticsCapacity), those
// collected from the packed nodes, their slices moved with the nodes';
// none drops them, to be collected again.
void movePackedCanvasTreeIntoView(const PackedCanvasTree& packed, std::size_t count, ViewCanvasState& canvas,
                                  std::span<const WidgetSemantics> semantics = {});

// The same for a tree packed in place, in the view's own nodes: only the
// store and the arenas move.
void movePackedStorageIntoView(const PackedCanvasTree& packed, ViewCanvasState& canvas);

}  // namespace teskar
