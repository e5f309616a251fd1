/*
 * Gathers the text and lists that widget nodes point at into one packing area per thread, then
 * copies the used parts into a view and redirects the slices there. A caller starts the area,
 * packs its nodes one after another, and calls one of the two move functions once all of them fit.
 * Packing appends, so the order of calls fixes the layout of the store, and the first error ends
 * the attempt with the area partly filled. The view's own store and arenas are written only by the
 * move. A thread-wide flag, held through WidgetChangeGuard, keeps a nested change from reusing the
 * area midway.
 */
#include "teskar/interaction/canvas_tree_packing.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/lazy_tls.hpp"

namespace teskar {

namespace {

Result<std::string_view> packText(PackedCanvasTree& packed, std::string_view text) {
  // An empty slice takes no room and loses its old pointer, so it needs no redirecting later.
  if (text.empty()) return std::string_view{};
  // store_length never passes the capacity, so the subtraction cannot wrap; comparing this way
  // also avoids overflow in a sum.
  if (text.size() > kViewTextStoreBytes - packed.store_length) return fail(Error::WidgetTextTooLarge);
  // Measuring runs the same limit check and advances the same count, so it meets the same errors
  // as a real pack.
  if (packed.measuring) {
    packed.store_length += text.size();
    return text;
  }
  // Appends without a terminator: with 5 bytes stored, "abc" takes bytes 5 to 7 and the length
  // becomes 8.
  char* at = packed.store + packed.store_length;
  std::memcpy(at, text.data(), text.size());
  packed.store_length += text.size();
  return std::string_view(at, text.size());
}

// Copies `items` into the next free places of an arena holding `used` of
// `capacity`, packing each copy's own slices with `pack_item`.
template <class T, class PackItem>
Result<std::span<const T>> packList(PackedCanvasTree& packed, T* arena, std::uint64_t& used, std::size_t capacity,
                                    std::span<const T> items, PackItem pack_item) {
  if (items.empty()) return std::span<const T>{};
  if (items.size() > capacity - used) return fail(Error::WidgetNodeLimitReached);
  if (packed.measuring) {
    used += items.size();
    // Each item is a copy, so whatever pack_item assigns is dropped with it; the call is made for
    // what it counts and for its errors.
    for (T item : items) TRY(pack_item(packed, item));
    return items;
  }
  T* first = arena + used;
  std::copy(items.begin(), items.end(), first);
  // The whole run is claimed before its items are packed, so it stays contiguous. If an item then
  // fails, the count stays advanced and the pack has to be started again.
  used += items.size();
  for (std::size_t k = 0; k < items.size(); ++k) TRY(pack_item(packed, first[k]));
  return std::span<const T>(first, items.size());
}

Status packMenuItem(PackedCanvasTree& packed, WidgetMenuItem& item) {
  item.label = TRY(packText(packed, item.label));
  return {};
}

Status packLabel(PackedCanvasTree& packed, std::string_view& label) {
  label = TRY(packText(packed, label));
  return {};
}

// Numbers own no slices; this only gives packList something to call.
Status packValue(PackedCanvasTree&, float&) { return {}; }

Status packSeries(PackedCanvasTree& packed, ChartSeries& series) {
  CanvasTreeArenas& arenas = packed.arenas;
  series.label = TRY(packText(packed, series.label));
  // Both value lists draw on one arena and one count: 3 values and 2 second values take places 0
  // to 2 and 3 to 4, and their total is what the capacity limits.
  series.values = TRY(packList(packed, arenas.chart_values, arenas.chart_value_count, kViewChartValueCapacity,
                               series.values, packValue));
  series.second_values = TRY(packList(packed, arenas.chart_values, arenas.chart_value_count,
                                      kViewChartValueCapacity, series.second_values, packValue));
  return {};
}

Status packSpan(PackedCanvasTree& packed, TextSpan& span) {
  span.text = TRY(packText(packed, span.text));
  span.link = TRY(packText(packed, span.link));
  return {};
}

// Copies the used part of each arena; the counts lead the arenas.
void copyArenas(const CanvasTreeArenas& from, CanvasTreeArenas& to) {
  to.text_span_count = from.text_span_count;
  to.chart_series_count = from.chart_series_count;
  to.chart_value_count = from.chart_value_count;
  to.chart_category_label_count = from.chart_category_label_count;
  // Entries past the counts keep their old contents. The copied series, spans and labels still
  // point into `from` until their slices are moved.
  std::copy_n(from.text_spans, from.text_span_count, to.text_spans);
  std::copy_n(from.chart_series, from.chart_series_count, to.chart_series);
  std::copy_n(from.chart_values, from.chart_value_count, to.chart_values);
  std::copy_n(from.chart_category_labels, from.chart_category_label_count, to.chart_category_labels);
}

// Set while a WidgetChangeGuard of this thread holds its change.
thread_local bool t_change_under_way = false;

}  // namespace

// held_ reads the flag before the body sets it, so only the outermost guard on the thread gets
// true.
WidgetChangeGuard::WidgetChangeGuard() : held_(!t_change_under_way) { t_change_under_way = true; }

WidgetChangeGuard::~WidgetChangeGuard() {
  // A refused inner guard must leave the flag set, or its end would release the outer change.
  if (held_) t_change_under_way = false;
}

// The constructor cannot refuse, so a caller has to check this before touching the packing area.
Status WidgetChangeGuard::taken() const {
  if (!held_) return fail(Error::WidgetChangeInProgress);
  return {};
}

// Resets the counts but not the contents, and leaves `nodes` as they were. A second start on the
// same thread overwrites what the first one packed, so slices into it must have been moved by
// then.
PackedCanvasTree& startPackedCanvasTree(bool measuring) {
  PackedCanvasTree& packed = LazyTls<PackedCanvasTree>::get();
  packed.measuring = measuring;
  packed.store_length = 0;
  packed.menu_item_count = 0;
  packed.arenas.text_span_count = 0;
  packed.arenas.chart_series_count = 0;
  packed.arenas.chart_value_count = 0;
  packed.arenas.chart_category_label_count = 0;
  return packed;
}

// Rewrites the node's slices in place, field by field. After an error the earlier fields already
// point into `packed` and the later ones still at their source, so the node is not usable as it
// stands.
Status packCanvasWidgetNode(PackedCanvasTree& packed, WidgetNode& node) {
  node.text = TRY(packText(packed, node.text));
  node.accessibility_label = TRY(packText(packed, node.accessibility_label));
  node.command = TRY(packText(packed, node.command));
  node.placeholder = TRY(packText(packed, node.placeholder));
  node.icon = TRY(packText(packed, node.icon));
  node.context_menu = TRY(packList(packed, packed.menu_items, packed.menu_item_count, kWidgetMenuItemCapacity,
                                   node.context_menu, packMenuItem));
  CanvasTreeArenas& arenas = packed.arenas;
  // packSeries also packs each series' label and values, so this one call can fail on the text
  // store or on either chart arena.
  node.chart_series = TRY(packList(packed, arenas.chart_series, arenas.chart_series_count, kViewChartSeriesCapacity,
                                   node.chart_series, packSeries));
  node.chart_category_labels = TRY(packList(packed, arenas.chart_category_labels, arenas.chart_category_label_count,
                                            kViewChartCategoryLabelCapacity, node.chart_category_labels, packLabel));
  node.spans = TRY(packList(packed, arenas.text_spans, arenas.text_span_count, kViewTextSpanCapacity, node.spans,
                            packSpan));
  // Cleared when measuring too, unlike the other slices.
  node.children = {};
  return {};
}

namespace {

// Copies the store, the menu items and the arenas, and drops the semantics,
// which view the old store: those of the packed tree take their place, or
// they are collected again.
void copyPackedStorage(const PackedCanvasTree& packed, ViewCanvasState& canvas) {
  std::copy_n(packed.store, packed.store_length, canvas.text_store);
  std::copy_n(packed.menu_items, packed.menu_item_count, canvas.context_menu_items);
  copyArenas(packed.arenas, canvas.tree_arenas);
  canvas.text_store_length = packed.store_length;
  canvas.context_menu_item_count = packed.menu_item_count;
  canvas.semantics_count = 0;
}

// Where the slices into the packed storage go in the view, store by store
// (an empty one has none pointing into it).
BoundedList<ViewCanvasSliceMove, 3> packedSliceMoves(const PackedCanvasTree& packed, const ViewCanvasState& canvas) {
  // There is room for one move per store and at most three are pushed, so the ignored results
  // cannot be failures.
  BoundedList<ViewCanvasSliceMove, 3> moves;
  const CanvasTreeArenas& a = packed.arenas;
  const bool arenas_used =
      a.text_span_count + a.chart_series_count + a.chart_value_count + a.chart_category_label_count != 0;
  if (packed.store_length != 0) {
    (void)moves.push({packed.store, sizeof(packed.store), canvas.text_store}, Error::NoSpaceLeft);
  }
  if (packed.menu_item_count != 0) {
    (void)moves.push({packed.menu_items, sizeof(packed.menu_items), canvas.context_menu_items}, Error::NoSpaceLeft);
  }
  // The four arenas move as one block: both sides have the same type, so an offset inside one is
  // valid in the other.
  if (arenas_used) (void)moves.push({&packed.arenas, sizeof(packed.arenas), &canvas.tree_arenas}, Error::NoSpaceLeft);
  return moves;
}

}  // namespace

// `count` has to be the number of nodes packed, since `packed` keeps no count of its own. Storage
// goes first, so the view already holds the bytes its new slices will point at.
void movePackedCanvasTreeIntoView(const PackedCanvasTree& packed, std::size_t count, ViewCanvasState& canvas,
                                  std::span<const WidgetSemantics> semantics) {
  copyPackedStorage(packed, canvas);
  // Each node and semantics record is copied once, its slices following as
  // it goes.
  copyViewCanvasNodes(canvas, {packed.nodes, count}, semantics, packedSliceMoves(packed, canvas).span());
}

void movePackedStorageIntoView(const PackedCanvasTree& packed, ViewCanvasState& canvas) {
  copyPackedStorage(packed, canvas);
  // Everything is in place: now the slices follow.
  for (const ViewCanvasSliceMove& move : packedSliceMoves(packed, canvas)) {
    // The old ranges lie in `packed` and the new ones in the view, so a slice moved in one round
    // is not matched again in a later one.
    moveViewCanvasSlices(canvas, move.old_begin, move.bytes, move.new_begin);
  }
}

}  // namespace teskar
