#pragma once

// How the widgets of one rebuild draw their text. In the full form every
// text run is drawn whole, and each redraw of an input's selected glyphs
// repeats the whole run under the selection rectangle's clip. A display list
// holds a bounded number of text bytes, and a long run costs its whole
// length in every later stage (layout, planning, drawing), so a rebuild may
// draw the reduced form instead: a long run draws only what can be seen of
// it. What can be seen follows the clips and transforms the drawing has
// pushed, by the rule the frame planner draws with (pushedRenderClip),
// within the view's surface.
//
// A run in the reduced form is drawn as one piece per line that can be seen,
// widened by one line height each way, each piece cut across to the
// characters that can be seen (and the ellipsis of a shortened line drawn
// as a piece of its own). Every piece is a one-line run placed where the
// whole run draws its first character, at the line's own baseline, and
// carries the whole run's bounds, so both forms paint the same pixels.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

// Runs shorter than this are drawn whole in the reduced form too: cutting
// them costs more than it saves.
inline constexpr std::size_t kLongTextRunBytes = 1024;

// What one rebuild drew of the node at `index` itself (not its children):
// whether it drew it, and where its texts go in the node's coordinates
// before its transform (widgetOwnTextBounds, of the commands drawn).
struct WidgetOwnTextsSeen {
  std::size_t index = 0;
  bool drawn = false;
  std::optional<Rect> texts{};
};

// The form one rebuild draws its text in, handed down with the drawing.
struct WidgetTextDrawForm {
  bool reduced = false;
  // In the reduced form, every run with layout options is drawn in pieces,
  // however short, and a long run (or any run of a text being edited) line
  // by line even when every line can be seen: the form a list is drawn in
  // before its texts are cut to its room.
  bool every_run = false;
  // The view's surface, (0, 0, width, height) in view coordinates.
  Rect surface{};
  // When not empty, the walk drawing a tree writes here, for each place of
  // the list it draws into, the node whose drawing put the command there
  // (its index in the tree plus one; 0 for commands no node drew, those
  // before and after the tree's): the texts of one widget for a cut of the
  // list's texts to its room (cutTextsToRoom).
  std::span<std::uint32_t> drawn_by{};
  // When set, the walk writes here what it draws of the node it names.
  WidgetOwnTextsSeen* seen = nullptr;
};

// Whether `form` draws `run` in pieces: the reduced form, a run with layout
// options and without glyphs, long (or every run cut).
bool drawsTextInPieces(const TextRun& run, const WidgetTextDrawForm& form);

// A box in a run's local coordinates; everywhere when `bounded` is clear.
// With `by_lines` set, a long run (kLongTextRunBytes or more) is drawn line
// by line even when every line of it can be seen, so that a cut of the
// list's texts to its room can keep some of its lines (cutTextsToRoom);
// with `edited` set too (a text with a caret or a selection), so is a short
// one, so that the cut can keep the lines being edited.
struct TextSeenBox {
  bool bounded = false;
  Rect box{};
  bool by_lines = false;
  bool edited = false;
};

// Where the commands drawn next can be seen: the transform from their local
// coordinates to the view's, the clip in force (view coordinates) and the
// view's surface.
struct TextDrawArea {
  Affine transform{};
  std::optional<Rect> clip;
  Rect surface{};
  // Long runs, and every run of an edited text, are drawn line by line
  // even when wholly seen (TextSeenBox).
  bool by_lines = false;
  bool edited = false;

  // The area after a push_clip of `rect` (local coordinates).
  TextDrawArea pushed(Rect rect) const;
  // The box in local coordinates around what can be seen: the clip within
  // the surface, taken back through the transform. Everywhere when the
  // transform cannot be undone.
  TextSeenBox seen() const;
};

// Follows the clips and transforms of a list under construction as the
// frame planner will walk them, reading each command once.
class DrawnClipTracker {
 public:
  // Reads the commands appended since the last call.
  void follow(const Builder& builder);
  // Reads the commands of `commands` past those read so far.
  void follow(std::span<const CanvasCommand> commands);
  // Where the next command can be seen on the surface of `form`; long runs
  // are drawn line by line when the form draws every run in pieces.
  TextDrawArea area(const WidgetTextDrawForm& form) const;

 private:
  static constexpr std::size_t kDepth = kRenderStackDepth;
  TransformTrail transform_{};
  std::optional<Rect> clip_;
  std::optional<Rect> stack_[kDepth];
  std::size_t depth_ = 0;
  // Pushes past the planner's depth (which refuses the list): while any is
  // open, everything counts as seen.
  std::size_t beyond_ = 0;
  std::size_t read_ = 0;
};

// The lines of a run meeting a box, widened by one line height each way so
// that ink reaching past a line's box is kept.
struct TextLineSpan {
  TextSeenBox seen{};
  bool found = false;
  std::uint64_t first_line = 0;
  std::uint64_t line_count = 0;
  float first_baseline = 0;
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  // The walk's state before its first line.
  TextLineIterator first{};
};

// Fills every span in one walk over the lines of `run` (laid out under
// `options`), stopping after the last line any bounded span can meet. When
// `marks` holds states of an earlier walk over the same lines (at any
// origin), the walk starts from the last one before the spans.
void findTextLineSpans(const TextRun& run, const TextLayoutOptions& options, std::span<TextLineSpan> spans,
                       const TextLineMarks* marks = nullptr);

// The bounds of a whole run, found at most once for all the pieces drawn of
// it.
struct WholeRunBounds {
  bool known = false;
  std::optional<Rect> value;

  std::optional<Rect> of(const TextRun& run);
};

// Which ids the pieces of one run take: the first keeps the command's own
// id, piece j after it hashedWidgetDiffId(kReducedTextPieceDiffIdState,
// widget, run × 2^32 + j), `run` telling the runs of one widget apart.
struct TextPieceIds {
  std::uint64_t widget_id = 0;
  std::uint64_t run = 0;
};

// Appends the draw_text `text` (a run with layout options) in the reduced
// form for the lines `span` found of it: unchanged when the span sees
// everywhere, or (unless it draws a long run by lines) holds every line and
// none reaches past what can be seen or is shortened; the run emptied
// (keeping its id in the list) when nothing of it can be seen; else its
// pieces, each carrying the whole run's bounds (`bounds`).
Status appendTextPiecesOfSpan(Builder& builder, const CanvasCommand& text, const TextLineSpan& span,
                              TextPieceIds ids, WholeRunBounds& bounds);

// The same for the lines of `text` seen in `area`.
Status appendTextInPieces(Builder& builder, const CanvasCommand& text, const TextDrawArea& area, TextPieceIds ids);

// One draw_text of a list, for cutting a list's texts to its room: where
// its line starts in the view (the top-left of its first character's box,
// through the transforms drawn before it), the top of that box down the
// view, the line it belongs to (the index of the line's first text in the
// list) and whether the cut keeps it.
struct TextTop {
  float top = 0;
  float x = 0;
  float y = 0;
  std::uint32_t index = 0;
  std::uint32_t line = 0;
  // The transform commands before it.
  std::uint32_t transforms = 0;
  // The node that drew it (WidgetTextDrawForm::drawn_by), 0 when unknown.
  std::uint32_t drawn_by = 0;
  bool kept = false;
};

// Where a line of a text drawn at (x, baseline - size) under `transform`
// starts in the view.
Point textStartInView(const Affine& transform, float x, float top);

// Lines of a text whose texts a cut to the room keeps before the rest: where
// a caret or a selection lies. `box` holds the starts of the lines (x from
// the lines' left to their right, y from the first line's top to the
// last's) in the text's own coordinates, `to_local` takes the view's
// coordinates back to them. A text is held when its start lies in the box
// widened by half a line height; the lines either side of a caret's (rank
// 0) are those held with the box widened by a line height more up and down.
// Carets' lines are kept first, then selections' (rank 1), then the lines
// either side of carets, each in the order given. A band of the node
// `drawn_by` (as WidgetTextDrawForm::drawn_by counts nodes) holds only the
// texts that node drew, when the cut knows who drew them; one of 0 holds
// any text.
struct TextKeepBand {
  Affine to_local{};
  Rect box{};
  float line_height = 0;
  std::uint8_t rank = 0;
  std::uint32_t drawn_by = 0;
};

// The band of the lines starting in `box` of a text drawn under
// `transform` by the node `drawn_by`; none when the transform cannot be
// undone.
std::optional<TextKeepBand> textKeepBand(const Affine& transform, Rect box, float line_height, std::uint8_t rank,
                                         std::uint32_t drawn_by = 0);

// Whether the band holds a text starting at (x, y) in the view, its box
// widened `more` each way down its lines.
bool textKeepBandHolds(const TextKeepBand& band, float x, float y, float more = 0);

// The top in a text's own coordinates that lies at `bottom` down the view
// under `transform`: a walk down the text's lines may stop at the first
// line starting below it. Infinite when its lines do not run down the view.
float textTopAtViewBottom(const Affine& transform, float bottom);

// What cutting a list's texts to a room did: the text bytes the list drew
// before and after.
struct TextRoomCut {
  std::size_t seen_bytes = 0;
  std::size_t drawn_bytes = 0;
};

// Cuts the texts of `list` to at most `room` bytes, line by line. A line is
// the texts one node drew (`drawn_by`, one entry per command of the list,
// as WidgetTextDrawForm::drawn_by writes it; all of one unknown node when
// empty) at one baseline with no transform command between them: its
// pieces, its ellipsis, its fragments in rich spans and the redraws of its
// selected glyphs, kept or emptied together; a run drawn whole is one line
// however many it shows. Texts of other nodes on that baseline are lines
// of their own. First the lines `first` holds are kept, band by band
// (TextKeepBand), each that still fits; then the rest, ordered by the top
// of their start down the view (in list order at one top), while whole
// lines fit: the first that does not ends the cut. The texts not kept are
// emptied (keeping their ids and bounds); every text kept draws what it
// drew. `tops` holds one entry per command of the list.
TextRoomCut cutTextsToRoom(std::span<CanvasCommand> list, std::size_t room, std::span<TextTop> tops,
                           std::span<const TextKeepBand> first = {},
                           std::span<const std::uint32_t> drawn_by = {});

}  // namespace teskar
