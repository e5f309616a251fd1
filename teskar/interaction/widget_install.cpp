#include "teskar/interaction/widget_install.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/interaction/canvas_tree_packing.hpp"
#include "teskar/interaction/model/canvas_widget_reconcile_scratch.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

namespace {

// The tree being built, kept apart from the view until it is complete so a
// refused tree leaves the view as it was.
struct InstallScratch {
  std::uint64_t supplied_length[kWidgetNodeCapacity];
  std::uint64_t supplied_hash[kWidgetNodeCapacity];
  RetainedTextRecord retained[kWidgetNodeCapacity];
  CanvasWidgetReconcileIndexScratch index;
};

// Up to this many retained text records are searched one by one.
constexpr std::size_t kWalkedRetainedRecords = 8;

bool finite(float v) { return std::isfinite(v); }

Status validateNode(std::span<const WidgetLayoutNode> nodes, std::size_t i) {
  const WidgetLayoutNode& layout = nodes[i];
  if (!isValidWidgetKind(layout.node.kind)) return fail(Error::InvalidViewOptions);
  if (layout.depth >= kWidgetDepthLimit) return fail(Error::WidgetDepthExceeded);
  if (layout.parent_index.set) {
    const std::uint64_t parent = layout.parent_index.value;
    if (parent >= i || nodes[parent].depth + 1 != layout.depth) return fail(Error::InvalidViewOptions);
  }
  const Rect& f = layout.frame;
  if (!finite(f.x) || !finite(f.y) || !finite(f.width) || !finite(f.height)) return fail(Error::InvalidViewOptions);
  if (f.width < 0 || f.height < 0) return fail(Error::InvalidViewOptions);
  if (layout.node.context_menu.size() > kWidgetMenuItemCapacity) return fail(Error::WidgetNodeLimitReached);
  return {};
}

// Makes the packed tree the view's: nodes, store, arenas, the texts as
// supplied, semantics and the widget-display flag. Semantics collected from
// the packed tree ahead of the commit move in with it; else they are
// collected from the view's tree.
struct InstallCommit {
  const PackedCanvasTree& packed;
  const InstallScratch& scratch;
  std::size_t count;

  static Status run(void* context, RuntimeView& view, CollectedWidgetSemantics collected) {
    const InstallCommit& c = *static_cast<const InstallCommit*>(context);
    ViewCanvasState& canvas = view.canvas;
    movePackedCanvasTreeIntoView(c.packed, c.count, canvas, collected.value_or(std::span<const WidgetSemantics>{}));
    std::copy_n(c.scratch.supplied_length, c.count, canvas.supplied_text_length);
    std::copy_n(c.scratch.supplied_hash, c.count, canvas.supplied_text_hash);
    if (collected) {
      ++canvas.widget_revision;  // as collecting them again raises it
    } else {
      TRY(refreshCanvasWidgetSemantics(view));
    }
    canvas.widget_display = true;
    return {};
  }
};

}  // namespace

Status installCanvasWidgetTree(Runtime& runtime, std::uint32_t view_index, std::span<const WidgetLayoutNode> nodes) {
  const WidgetChangeGuard guard;
  TRY(guard.taken());
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  RuntimeView& view = runtime.views[view_index];
  if (view.kind != ViewKind::gpu_surface) return fail(Error::InvalidViewOptions);
  if (nodes.size() > kWidgetNodeCapacity) return fail(Error::WidgetNodeLimitReached);
  std::size_t anchored = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    TRY(validateNode(nodes, i));
    anchored += nodes[i].node.floating != 0 ? 1 : 0;
  }
  if (anchored > kViewAnchoredSurfaceCapacity) return fail(Error::WidgetNodeLimitReached);

  InstallScratch& scratch = LazyTls<InstallScratch>::get();
  PackedCanvasTree& packed = startPackedCanvasTree();
  // The records view the old store, which stays intact until the new tree
  // is complete.
  const std::size_t retained_count = collectRetainedTextRecords(view, scratch.retained);
  const std::span<const RetainedTextRecord> retained(scratch.retained, retained_count);
  // A few records are found faster by walking them than by filling the
  // 2048-slot index.
  const CanvasWidgetReconcileIndexScratch* index = nullptr;
  if (retained_count > kWalkedRetainedRecords) {
    buildCanvasWidgetReconcileIndex(retained, scratch.index);
    index = &scratch.index;
  }
  const WidgetLayoutTree incoming(nodes.data(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Only the kinds whose text state is kept read the supplied text back.
    const WidgetNode& supplied = nodes[i].node;
    const bool keeps_text_state = keepsTextStateAcrossInstalls(supplied.kind);
    scratch.supplied_length[i] = supplied.text.size();
    scratch.supplied_hash[i] = keeps_text_state ? wyhash(supplied.text, 0) : 0;
    // The node is copied once, into the packed tree, and completed there.
    WidgetLayoutNode& layout = packed.nodes[i];
    layout = nodes[i];
    if (keeps_text_state) restoreRetainedTextState(layout, incoming, i, retained, index);
    // Drawing and geometry read the laid-out frame from the node itself.
    layout.node.frame = layout.frame;
    clampTextInputScrollOffset(layout, view.canvas.theme);
    TRY(packCanvasWidgetNode(packed, layout.node));
  }
  // Everything that can refuse the tree runs before the view changes: the
  // semantics cannot fail for a validated tree, and the display list it
  // draws is built, and kept, before the tree becomes the view's.
  InstallCommit commit{packed, scratch, nodes.size()};
  const CanvasWidgetDrawnChange change{.tree = WidgetLayoutTree(packed.nodes, nodes.size()),
                                  .commit = &InstallCommit::run,
                                  .context = &commit,
                                  .dirty = Rect{0, 0, std::fabs(view.frame.width), std::fabs(view.frame.height)},
                                  .display = true,
                                  .texts_stay = true};
  bool committed = false;
  TRY(refreshCanvasWidgetDisplayListForChange(runtime, view_index, change, committed));
  return {};
}

}  // namespace teskar
