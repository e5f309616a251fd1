#pragma once

// How the text widgets of one rebuild draw their text. In the full form each
// text input draws its whole run, and each redraw of its selected glyphs
// repeats the whole run under the selection rectangle's clip. A display list
// holds a bounded number of text bytes, so when the full form does not fit,
// the rebuild draws the reduced form instead: a text input draws only what
// can be seen of it, and each selected-glyph redraw only what can be seen
// of its rectangle. What can be seen follows the clips and transforms the
// drawing has pushed, by the rule the frame planner draws with
// (pushedRenderClip), within the view's surface. Lines are cut down to those
// that can be seen and, where a line reaches past what can be seen, across
// to its characters that can; every piece is placed where the whole run
// puts it, so both forms paint the same pixels.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

// The form one rebuild draws its text widgets in, handed down with the
// drawing.
struct WidgetTextDrawForm {
  bool reduced = false;
  // The view's surface, (0, 0, width, height) in view coordinates.
  Rect surface{};
};

// A box in a run's local coordinates; everywhere when `bounded` is clear.
struct TextSeenBox {
  bool bounded = false;
  Rect box{};
};

// The inverse of `t`; none when it has none (a determinant of 0 or one that
// is not a number).
std::optional<Affine> inverseAffine(const Affine& t);

// Where the commands drawn next can be seen: the transform from their local
// coordinates to the view's, the clip in force (view coordinates) and the
// view's surface.
struct TextDrawArea {
  Affine transform{};
  std::optional<Rect> clip;
  Rect surface{};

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
  // Where the next command can be seen on a surface of `surface`.
  TextDrawArea area(Rect surface) const;

 private:
  static constexpr std::size_t kDepth = kRenderStackDepth;
  Affine transform_{};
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

// A part of a run drawn as a run of its own, with its origin: whole lines
// (laid out as the run lays them out), or the characters of one line that
// can be seen (`cut`, laid out as one line).
struct TextPiece {
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  float x = 0;
  float y = 0;
  bool cut = false;
};

// At most this many pieces per span; a span of more lines that would need
// cutting is drawn as whole lines.
inline constexpr std::size_t kTextPieceCapacity = 64;

// The pieces `span` is drawn in: none when it found no line; one of whole
// lines when no line reaches past what can be seen (or the span sees
// everywhere); else one per line that shows characters, each cut across to
// those that can be seen, widened by one line height each way.
std::size_t textPiecesOfSpan(const TextRun& run, const TextLineSpan& span, std::span<TextPiece> out);

// The piece as a run: the same font, size, colour and options (a cut piece
// without wrapping), at the piece's origin.
TextRun textRunOfPiece(const TextRun& run, const TextPiece& piece);

// The lines of `span` as one run of whole lines (textRunOfPiece of its
// whole-line piece); an empty text when it found none.
TextRun textRunOfLineSpan(const TextRun& run, const TextLineSpan& span);

}  // namespace teskar
