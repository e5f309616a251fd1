#pragma once

// Rebuilding a canvas view's display list from its widget tree: the diff
// against the stored list, the dirty rectangles and frame request it leads
// to, the widget-driven render animations (caret blink, skeleton shimmer,
// spinners, toggle slides), and the refresh batches that fold a burst of
// state changes into one rebuild per view.
// refreshCanvasWidgetDisplayList itself is declared in widget_display.hpp.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/widgets/model/widget_render_state.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;
struct WidgetSemantics;
struct WidgetTextDrawForm;

// One refresh finds at most this many changes.
inline constexpr std::size_t kDisplayListChangeCapacity = 4097;
using DisplayListChanges = BoundedList<CanvasFrameChange, kDisplayListChangeCapacity>;

// Below this many commands on both sides, duplicate checks and id look-ups
// compare pairwise; from it on they go through the two diff-id indexes.
inline constexpr std::size_t kPairwiseDiffLimit = 64;

// The changes from `before` to `after`: keyed commands (push_clip and the
// drawing kinds with a diff id) as inserted, removed or updated (moved or
// changed), everything else as one `whole` change covering both lists when
// the un-keyed sequences differ, and one `whole` change with the bounds of
// the non-empty side (none when it holds text) when exactly one side is
// empty. DuplicateObjectId for an id repeated within one list, DiffListFull
// past the list's capacity. `changes` is cleared first.
Status diffCanvasDisplayLists(std::span<const CanvasCommand> before, std::span<const CanvasCommand> after,
                              DisplayListChanges& changes);

// What draws the widget tree and its floating overlay into the refresh's
// builder, its text widgets in the form the rebuild decided on. The widget
// drawing library's rebuild is the default; tests put a fake in its place
// to see the refresh apart from what the widgets draw.
using CanvasWidgetTreeEmitter = Status (*)(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                                           const CanvasWidgetRenderState& state, const WidgetTextDrawForm& form);
// Installs `emitter` (nullptr: the default again) and returns the previous one.
CanvasWidgetTreeEmitter setCanvasWidgetTreeEmitter(CanvasWidgetTreeEmitter emitter);

// The semantics of a change's tree when the refresh collected them before
// the commit (to publish them ahead of it); they view what the tree views.
using CollectedWidgetSemantics = std::optional<std::span<const WidgetSemantics>>;

// A change to a view's widgets that is kept only when the view can draw it.
// `tree` is the tree as the change leaves it, apart from the view's or in
// its own nodes: the refresh draws it and checks the list against the
// list's limits before `commit` makes the change the view's. The list kept
// for storing holds its own copies of what it draws, so the commit may move
// or overwrite the tree's texts (an edit packs the view's store anew),
// unless `texts_stay`. Until then nothing of the view has changed but what
// the change's maker put in place itself, which it undoes when the refresh
// is refused. `commit` is handed the semantics of `tree` when they were
// collected ahead of it, to keep in place of collecting them again; it
// makes no platform call; its error is answered with the change kept.
struct CanvasWidgetDrawnChange {
  WidgetLayoutTree tree;
  Status (*commit)(void* context, RuntimeView& view, CollectedWidgetSemantics collected) = nullptr;
  void* context = nullptr;
  // The view-local rectangle the change dirties (none: the whole view).
  std::optional<Rect> dirty{};
  // Drawn also while the view's widget-display flag is clear (an install,
  // which sets it).
  bool display = false;
  // The commit copies the texts `tree` views and leaves them where they are
  // (an install's packed tree): nothing moves them before the list is
  // stored, so the list kept for storing views them as they are.
  bool texts_stay = false;
  // A node whose drawing the change moves: in place of `dirty`, the change
  // dirties where the node's drawn extent before (`drawn_before`, in its own
  // coordinates) and after it is drawn on the view, through its transforms
  // and clips (none: nothing of it on the view). The extent after is what
  // the change's list draws of it (or, for a view that draws no list, what
  // it would draw). The rectangle dirtied is written to `dirtied`.
  std::optional<std::size_t> drawn_node{};
  Rect drawn_before{};
  std::optional<Rect>* dirtied = nullptr;
};

// Invalidates `change` as invalidateForCanvasWidgetDirty does, with the one
// rebuild it needs done first: the change's tree is drawn and checked;
// outside a batch the semantics of the change's tree are published (or
// deferred) before the view takes it (inside one the view is marked for the
// batch's end); then the change is committed, its rectangle dirtied and the
// list built for it stored (built again only when a refresh ran during the
// publication), with its animations, dirty rectangles and frame request.
// Inside a batch the list stored draws everything changed before it, so the
// view's pending refresh is done; a later change marks it again. A view
// without widget display commits the change and draws nothing. Errors
// before the commit (those of the refresh: CanvasTextTooLarge, unless the
// view's list already leaves text out, when the change's list is cut to the
// room as well; CanvasCommandLimitReached, DuplicateObjectId, ...; of the
// semantics; of the publication: the platform's refusal, ViewNotFound when
// the view went during it) leave the view as it was and `committed` clear;
// later ones are answered with the change kept.
Result<bool> refreshCanvasWidgetDisplayListForChange(Runtime& runtime, std::uint32_t view_index,
                                                     const CanvasWidgetDrawnChange& change, bool& committed);

// What the view's stored list draws of node `index` itself (its frame and
// its texts past it, in its own coordinates), when the list kept it (every
// store keeps it for the node its change moved, else for the focused text
// input) and neither the list nor the widgets changed since.
std::optional<Rect> keptCanvasWidgetDrawnExtent(const RuntimeView& view, std::size_t index);

// Builds again the list of a view whose text form was decided for a
// surface other than the view's surface now, when the form depends on it:
// a list in the reduced form (only what could be seen of a long text, also
// of a surface with no area), or a list drawn whole whose whole now costs
// more than the new surface shows. Inside a batch the view is marked
// pending instead. Neither this nor any other rebuild of what a view
// already took fails for the list's text room: when more text can be seen
// than a list holds, the texts are cut to the room: the lines of every
// caret and selection (the focused widget's first) with a line either
// side, then from the top of what they show; the view's first list that
// leaves text out logs one warning "canvas.text_left_out" (fields
// window_id, label, seen_bytes, drawn_bytes, room_bytes); the next once its
// lists held all they showed.
Status refreshCanvasWidgetTextForSurface(Runtime& runtime, std::uint32_t view_index);

// Tests only: every rebuild draws the text widgets in their reduced form
// (text_draw_form.hpp), every run in pieces, also when the full form fits.
// Returns the previous setting.
bool forceReducedCanvasWidgetText(bool forced);

// Opens a refresh batch: every view changed inside it is rebuilt and
// published once, when the outermost batch ends.
void beginCanvasWidgetDisplayListRefreshBatch(Runtime& runtime);
// Ends the batch; when ending fails the batch is cancelled and the ending
// error answered.
Status finishCanvasWidgetDisplayListRefreshBatch(Runtime& runtime);

// Closes the innermost refresh batch. The outermost close rebuilds every
// view marked pending, then publishes the accessibility of views that owe a
// publication and wait for no frame. The deferral count drops also when a
// step fails.
Status endCanvasWidgetDisplayListRefreshBatch(Runtime& runtime);
// Closes the innermost batch without rebuilding or publishing; the
// outermost forgets every pending mark.
void cancelCanvasWidgetDisplayListRefreshBatch(Runtime& runtime);

// Asks the platform for a frame of the view, after a change its stored list
// already shows. Granted (or on a platform without the operation), the
// further-frame flag is set; UnsupportedService leaves it clear. Any other
// refusal leaves it clear too: the change stands, the frame-needed flag is
// set and the next frame draws it. The first refusal after a request the
// platform took (or the view's first) is logged as
// "canvas.frame_request_failed" (the error's name, the window id and
// label); the refusals after it in a row are not. Never fails.
void requestCanvasWidgetFrame(Runtime& runtime, std::uint32_t view_index);

// Starts the knob slide of a toggle that flipped (key widget id × 16 + 3).
void scheduleCanvasWidgetToggleAnimation(Runtime& runtime, std::uint32_t view_index,
                                         const CanvasWidgetToggleTravel& travel);

// Where the widget animations start from: the later of the view's last
// frame and last input, on the view's motion clock.
std::uint64_t canvasWidgetAnimationBaseNs(const RuntimeView& view);

}  // namespace teskar
