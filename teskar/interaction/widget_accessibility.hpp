#pragma once

// Publishing a canvas view's accessibility elements to the platform: at most
// 64 elements built from the semantics list, one hash over all of them to
// skip publications that change nothing, and postponement while a refresh
// batch is open or a display-list frame is on its way.
// flushDeferredCanvasWidgetAccessibility is declared in widget_display.hpp.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/accessibility_element.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;
struct WidgetSemantics;

// The element code of a semantic role.
AccessibilityElementCode accessibilityElementCode(SemanticRole role);

// Fills `out` from the first semantics records of the view (at most
// out.size()) and returns how many were written.
std::size_t buildCanvasAccessibilityElements(const RuntimeView& view, std::span<CanvasAccessibilityElement> out);
// The same from `semantics` in place of the view's list.
std::size_t buildCanvasAccessibilityElements(const RuntimeView& view, std::span<const WidgetSemantics> semantics,
                                             std::span<CanvasAccessibilityElement> out);

// The change hash of an element set: every field of every element in one
// fixed order, count first, texts as length and bytes, optionals as presence
// and value.
std::uint64_t canvasAccessibilityHash(std::span<const CanvasAccessibilityElement> elements);

// Publishes the view's elements unless they equal the last published set;
// with `may_defer` while the runtime defers, only marks the view. The
// published flag and hash change only on success; a publication the
// platform refuses leaves the view marked as postponed, so the next pass
// over postponed views (a frame's, a batch end's, an automation flush)
// sends it again, and is answered. The first refusal of a view after a
// publication that went through (or ever) is recorded as a dispatch error
// "widget_accessibility_update" with the view's label; those after it are
// not, so a platform that keeps refusing leaves one record. Invalid views
// and views that are not GPU surfaces are left alone.
Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& runtime, std::uint32_t view_index, bool may_defer);
// The same, with may defer, for a change already made to the view: a
// refusal leaves the publication owed and recorded as above, and is no
// error of the change (answered success); other errors are answered.
Status publishCanvasWidgetAccessibilityAfterChange(Runtime& runtime, std::uint32_t view_index);
// The same with `semantics` published in place of the view's list: those of
// a change to the view's widgets, published before the view takes it. A
// refusal marks nothing: the change is refused with it.
Status publishCanvasWidgetAccessibilityOf(Runtime& runtime, std::uint32_t view_index,
                                         std::span<const WidgetSemantics> semantics, bool may_defer);

// As flushDeferredCanvasWidgetAccessibility (widget_display.hpp), for the
// postponed views whose frame request is not outstanding; views still
// waiting for their frame keep their mark.
Status publishDeferredCanvasWidgetAccessibilityWithoutPendingFrame(Runtime& runtime);

}  // namespace teskar
