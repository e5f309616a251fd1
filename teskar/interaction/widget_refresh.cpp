#include "teskar/interaction/widget_refresh.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/base/checked.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_animation.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/chart_hover_overlay.hpp"
#include "teskar/interaction/widget_accessibility.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/launch_timing.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "teskar/widgets/widget_drawing.hpp"
#include "teskar/widgets/widget_semantics.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

// ------------------------------------------------------------------ diff

bool isKeyed(const CanvasCommand& command) {
  return canvasCommandHasDiffId(command.kind) && command.diff_id != 0;
}

std::optional<Rect> boundsOf(const CanvasCommand& command) { return canvasCommandBounds(command); }

CanvasFrameChange makeChange(CanvasFrameChangeKind kind, std::uint64_t id, std::optional<std::size_t> previous,
                             std::optional<std::size_t> current, std::optional<Rect> bounds) {
  CanvasFrameChange change;
  change.kind = kind;
  change.id = id;
  change.id_present = id != 0;
  change.has_previous = previous.has_value();
  change.previous = previous.value_or(0);
  change.has_current = current.has_value();
  change.current = current.value_or(0);
  change.bounds_present = bounds.has_value();
  if (bounds) change.bounds = *bounds;
  return change;
}

Status addChange(DisplayListChanges& changes, const CanvasFrameChange& change) {
  return changes.push(change, Error::DiffListFull);
}

// Finds keyed ids in one list: by the list's index when one was built, else
// by walking it.
struct KeyedLookup {
  std::span<const CanvasCommand> list;
  const DiffIdIndex* index = nullptr;

  std::optional<std::size_t> find(std::uint64_t id) const {
    if (index != nullptr) return findDiffId(list, *index, id);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (isKeyed(list[i]) && list[i].diff_id == id) return i;
    }
    return std::nullopt;
  }
};

Status checkPairwiseUnique(std::span<const CanvasCommand> list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!isKeyed(list[i])) continue;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (isKeyed(list[j]) && list[j].diff_id == list[i].diff_id) return fail(Error::DuplicateObjectId);
    }
  }
  return {};
}

std::optional<Rect> boundsOfAll(std::span<const CanvasCommand> a, std::span<const CanvasCommand> b) {
  std::optional<Rect> total;
  for (const CanvasCommand& c : a) total = commands::unionOptionalBounds(total, boundsOf(c));
  for (const CanvasCommand& c : b) total = commands::unionOptionalBounds(total, boundsOf(c));
  return total;
}

// True when the un-keyed commands of the two lists, taken in order, are
// pairwise equal and equally many.
bool unkeyedSequencesEqual(std::span<const CanvasCommand> before, std::span<const CanvasCommand> after) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < before.size() && isKeyed(before[i])) ++i;
    while (j < after.size() && isKeyed(after[j])) ++j;
    if (i == before.size() || j == after.size()) return i == before.size() && j == after.size();
    if (!commandsEqual(before[i], after[j])) return false;
    ++i;
    ++j;
  }
}

// ------------------------------------------------------------------ scratch

// A refresh's working storage: the new list under assembly with the arenas
// of its copied commands, the stored list read back with its slices, and
// the change list. Kept per thread because automation nests dispatches and
// the whole block is far too large for a stack; never held across a platform
// call, so a nested refresh cannot find it taken.
struct RefreshScratch {
  Builder builder;
  CanvasCommand commands[kDisplayListCommandCapacity];
  CanvasDisplayListScratch copied;
  CanvasCommand stored[kDisplayListCommandCapacity];
  DisplayListChanges changes;
  // Builds made in this scratch: a list kept across a platform call is
  // still the one built when the count has not moved.
  std::uint64_t builds = 0;
  // The text form of the last build, and whether it left texts out to fit
  // the list's text room (what it cut).
  WidgetTextDrawForm form{};
  bool left_out = false;
  TextRoomCut cut{};
  TextTop tops[kDisplayListCommandCapacity];
  // The node that drew each command of a list whose texts may be cut.
  std::uint32_t drawn_by[kDisplayListCommandCapacity];
  // Where the texts being edited are drawn: two bands a node at most.
  TextKeepBand bands[2 * kWidgetNodeCapacity];
  // What the last build drew of the node it watched.
  WidgetOwnTextsSeen seen{};
  bool in_use = false;
};

class RefreshScratchLease {
 public:
  RefreshScratchLease() : scratch_(LazyTls<RefreshScratch>::get()) {
    if (scratch_.in_use) panic("display-list refresh re-entered on one thread");
    scratch_.in_use = true;
  }
  ~RefreshScratchLease() { scratch_.in_use = false; }
  RefreshScratchLease(const RefreshScratchLease&) = delete;
  RefreshScratchLease& operator=(const RefreshScratchLease&) = delete;
  RefreshScratch& operator*() { return scratch_; }

 private:
  RefreshScratch& scratch_;
};

constexpr CanvasWidgetTreeEmitter kWidgetTreeEmitter = &emitWidgetTreeDisplayList;
CanvasWidgetTreeEmitter g_tree_emitter = kWidgetTreeEmitter;

// Steps up to the new list: retained prefix, widgets and their overlay, the
// chart hover detail, retained suffix.
Result<std::span<const CanvasCommand>> buildListInForm(const RuntimeView& view, WidgetLayoutTree tree,
                                                       const WidgetTextDrawForm& form, RefreshScratch& s) {
  const RetainedDisplayList& stored = view.canvas.display_list;
  startBuilder(s.builder, s.commands);
  clearDisplayListScratch(s.copied);
  const std::uint64_t n = stored.count;
  const std::uint64_t prefix = stored.prefix_count;
  const std::uint64_t suffix = stored.suffix_count;
  if (n < prefix || suffix > n - prefix) return fail(Error::InvalidCommand);
  for (std::uint64_t i = 0; i < prefix; ++i) TRY(appendCopiedCommand(s.copied, s.builder, s.stored[i]));

  const WidgetRenderTheme theme = view.canvas.theme;
  const CanvasWidgetRenderState state = canvasWidgetRenderState(view, tree);
  TRY(g_tree_emitter(s.builder, tree, theme, state, form));
  if (state.hovered.present && !tree.empty() && state.hovered.id != 0 && state.pointer_position_present) {
    TRY(emitChartHoverDetail(s.builder, tree, theme, state));
  }

  for (std::uint64_t i = n - suffix; i < n; ++i) TRY(appendCopiedCommand(s.copied, s.builder, s.stored[i]));
  if (s.builder.length + stored.reserved_count > kDisplayListCommandCapacity) {
    return fail(Error::CanvasCommandLimitReached);
  }
  return builtCommands(s.builder);
}

bool g_reduced_text_forced = false;

std::size_t drawnTextBytes(std::span<const CanvasCommand> list) {
  std::size_t total = 0;
  for (const CanvasCommand& c : list) {
    if (c.kind == CanvasCommandKind::draw_text) total += c.text.text.size();
  }
  return total;
}

// Selected-glyph redraws a text input of this kind may draw whole in the
// full form (the field emitters' rectangle capacities).
std::uint64_t selectedGlyphRedraws(WidgetKind kind) {
  return kind == WidgetKind::search_field || kind == WidgetKind::search_input ? 1 : 4;
}

// At most the text bytes the full form draws for the texts of `tree`: each
// text input its text, and once more for each selected-glyph redraw a
// selection may take; every other node its text.
std::uint64_t fullFormTextBound(WidgetLayoutTree tree) {
  std::uint64_t total = 0;
  for (const WidgetLayoutNode& layout : tree) {
    const WidgetNode& node = layout.node;
    std::uint64_t copies = 1;
    if (isEditableTextKind(node.kind) && node.selection_range.set &&
        textCharacterStart(node.text, node.selection_range.value.start) !=
            textCharacterStart(node.text, node.selection_range.value.end)) {
      copies += selectedGlyphRedraws(node.kind);
    }
    total += node.text.size() * copies;
  }
  return total;
}

// The view's surface in its own coordinates.
Rect viewTextSurface(const RuntimeView& view) {
  return {0, 0, std::max(std::fabs(view.frame.width), view.gpu_width),
          std::max(std::fabs(view.frame.height), view.gpu_height)};
}

// About how many text bytes the surface can show at once: lines of the
// theme's body text, of characters half an em wide on average. Up to this
// many, drawing every run whole costs no more than finding what can be seen.
std::uint64_t surfaceTextBytes(Rect surface, float text_size) {
  const float size = text_size > 1 ? text_size : 1.0f;
  const float columns = std::fabs(surface.width) / (0.5f * size);
  const float rows = std::fabs(surface.height) / (1.25f * size);
  const float bytes = columns * rows;
  return bytes < static_cast<float>(kDisplayListTextBytes) ? static_cast<std::uint64_t>(bytes) : kDisplayListTextBytes;
}

// The form a rebuild of `tree` draws its text in, decided before building
// from the texts' byte counts: the reduced form when the full form would
// draw more text than the surface can show (or than a list holds).
WidgetTextDrawForm textDrawFormFor(const RuntimeView& view, WidgetLayoutTree tree) {
  const Rect surface = viewTextSurface(view);
  const bool reduced = g_reduced_text_forced ||
                       fullFormTextBound(tree) > surfaceTextBytes(surface, view.canvas.theme.body_text_size);
  return {.reduced = reduced, .every_run = g_reduced_text_forced, .surface = surface};
}

// Where the texts being edited in `tree` are drawn (the focused widget's
// first), kept first by a cut of the list's texts to its room.
std::span<const TextKeepBand> editedBands(const RuntimeView& view, WidgetLayoutTree tree, Rect surface,
                                          RefreshScratch& s) {
  const CanvasWidgetRenderState state = canvasWidgetRenderState(view, tree);
  const std::optional<std::size_t> focused =
      state.focused.present ? widgetNodeIndexById(tree, state.focused.id) : std::nullopt;
  const Rect seen = standardizedRect(surface);
  return std::span<const TextKeepBand>(
      s.bands, editedTextBands(tree, view.canvas.theme, state, focused, seen.y + seen.height, s.bands));
}

// The list with its text in the form decided for it. A list whose text does
// not fit is drawn again in the reduced form, then with every run in pieces
// (short runs too). When more text can be seen than a list holds, the list
// is refused, or, when `may_leave_out`, its texts are cut to the room: the
// lines being edited first, then from the top of what they show.
Result<std::span<const CanvasCommand>> buildNewList(const RuntimeView& view, WidgetLayoutTree tree,
                                                    RefreshScratch& s, bool may_leave_out,
                                                    std::optional<std::size_t> watched) {
  WidgetTextDrawForm form = textDrawFormFor(view, tree);
  s.left_out = false;
  for (;;) {
    if (form.every_run) form.drawn_by = s.drawn_by;
    s.seen = WidgetOwnTextsSeen{.index = watched.value_or(0)};
    form.seen = watched ? &s.seen : nullptr;
    s.form = form;
    const std::span<const CanvasCommand> built = TRY(buildListInForm(view, tree, form, s));
    if (drawnTextBytes(built) <= kDisplayListTextBytes) return built;
    if (form.every_run) {
      if (!may_leave_out) return built;
      s.cut = cutTextsToRoom(std::span<CanvasCommand>(s.commands, built.size()), kDisplayListTextBytes, s.tops,
                             editedBands(view, tree, form.surface, s), form.drawn_by);
      s.left_out = true;
      return built;
    }
    if (form.reduced) form.every_run = true;
    form.reduced = true;
  }
}

// The new list of `tree` in the view and its changes against the stored
// list, which is read into the scratch first; what it draws of the node
// `watched` is kept in the scratch.
Result<std::span<const CanvasCommand>> buildAndDiff(const RuntimeView& view, WidgetLayoutTree tree,
                                                    RefreshScratch& s, bool may_leave_out,
                                                    std::optional<std::size_t> watched) {
  const RetainedDisplayList& stored = view.canvas.display_list;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(stored.count, kDisplayListCommandCapacity));
  ++s.builds;
  for (std::size_t i = 0; i < n; ++i) s.stored[i] = displayListCommand(stored, i);
  const std::span<const CanvasCommand> built = TRY(buildNewList(view, tree, s, may_leave_out, watched));
  TRY(diffCanvasDisplayLists(std::span<const CanvasCommand>(s.stored, n), built, s.changes));
  return built;
}

// ------------------------------------------------------------------ animations

constexpr float kCaretSpring[3] = {1.0f, 220.0f, 28.0f};
constexpr std::uint64_t kCaretHoldNs = 500'000'000;
constexpr std::uint32_t kCaretFadeMs = 500;
constexpr std::uint32_t kSkeletonPeriodMs = 1000;
constexpr std::uint64_t kNsPerMs = 1'000'000;

CanvasRenderAnimation* findAnimation(CanvasRenderAnimations& animations, std::uint64_t key) {
  for (std::uint64_t i = 0; i < animations.count; ++i) {
    if (animations.items[i].key == key) return &animations.items[i];
  }
  return nullptr;
}

// Overwrites the animation with the record's key in place, else appends it;
// false when the list is full.
bool writeAnimation(CanvasRenderAnimations& animations, const CanvasRenderAnimation& animation) {
  if (CanvasRenderAnimation* existing = findAnimation(animations, animation.key)) {
    *existing = animation;
    return true;
  }
  if (animations.count >= kRenderAnimationCapacity) return false;
  animations.items[animations.count++] = animation;
  return true;
}

CanvasRenderAnimation springAnimation(std::uint64_t key, std::uint64_t start_ns, std::uint32_t duration_ms) {
  CanvasRenderAnimation a;
  a.key = key;
  a.start_ns = start_ns;
  a.duration_ms = duration_ms;
  a.spring_mass = kCaretSpring[0];
  a.spring_stiffness = kCaretSpring[1];
  a.spring_damping = kCaretSpring[2];
  return a;
}

OptionalF32 some(float value) { return {value, 1}; }

MotionEasing themeEasing(const WidgetRenderTheme& theme) {
  return static_cast<MotionEasing>(theme.toggle_motion.curve & 3u);
}

// The caret key of the view's focused text input with a collapsed
// selection, and the input's index; key 0 when there is no caret.
std::uint64_t caretKey(const RuntimeView& view, std::size_t& at) {
  const ViewCanvasState& canvas = view.canvas;
  const std::uint64_t id = canvas.focused_widget_id;
  if (!view.focused || id == 0 || id != canvas.focus_visible_widget_id) return 0;
  if (!canEditCanvasWidgetText(view, id)) return 0;
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, id);
  if (!index) return 0;
  const WidgetNode& node = tree[*index].node;
  at = *index;
  if (node.kind == WidgetKind::text) return textCaretCommandId(node.kind, id);
  if (!node.selection_range.set) return 0;
  const ByteRange range = node.selection_range.value;
  if (textCharacterStart(node.text, range.start) != textCharacterStart(node.text, range.end)) return 0;
  return textCaretCommandId(node.kind, id);
}

// Where node `index` draws the command `key` of `list` on the view: the
// command's bounds (in the node's coordinates) through the node's and its
// ancestors' transforms and clips; what the node draws when the list does
// not hold it.
std::optional<Rect> drawnCommandDirty(const RuntimeView& view, std::size_t index, std::span<const CanvasCommand> list,
                                      std::uint64_t key) {
  for (const CanvasCommand& c : list) {
    if (c.diff_id != key || !canvasCommandHasDiffId(c.kind)) continue;
    const std::optional<Rect> local = canvasCommandBounds(c);
    if (!local) break;
    return canvasWidgetDirtyBounds(view, index, *local);
  }
  return canvasWidgetDirtyBounds(view, index, canvasWidgetDrawnExtent(view, index));
}

void scheduleCaret(RuntimeView& view, std::span<const CanvasCommand> list) {
  ViewCanvasState& canvas = view.canvas;
  std::size_t at = 0;
  const std::uint64_t key = caretKey(view, at);
  if (canvas.caret_animation_key != 0 && canvas.caret_animation_key != key) {
    removeCanvasRenderAnimation(canvas.render_animations, canvas.caret_animation_key);
    canvas.caret_animation_key = 0;
  }
  if (key == 0) return;
  CanvasRenderAnimation caret = springAnimation(key, canvasWidgetAnimationBaseNs(view) + kCaretHoldNs, kCaretFadeMs);
  caret.opacity_from = some(1.0f);
  caret.opacity_to = some(0.0f);
  caret.easing = MotionEasing::smoothstep;
  caret.repeat = RenderAnimationRepeat::ping_pong;
  if (!writeAnimation(canvas.render_animations, caret)) return;
  replaceCanvasRenderAnimationDirtyBounds(canvas.render_animations, key, drawnCommandDirty(view, at, list, key));
  canvas.caret_animation_key = key;
}

bool animatesAsWidget(WidgetLayoutTree tree, std::size_t i) {
  const WidgetNode& node = tree[i].node;
  if (node.widget_id == 0) return false;
  if (node.kind != WidgetKind::skeleton && node.kind != WidgetKind::spinner) return false;
  if (widgetLayoutNodeHiddenOrInHidden(tree, i)) return false;
  return node.opacity > 0 && hasArea(tree[i].frame);
}

float roundToScale(float v, float scale) { return std::round(v * scale) / scale; }

// The frame a spinner turns about: snapped to the pixel grid when the theme
// snaps frames.
Rect spinnerFrame(Rect frame, const WidgetRenderTheme& theme) {
  const float s = theme.snap_scale;
  if (theme.snap_frames == 0 || !std::isfinite(s) || !(s > 0)) return frame;
  const float x0 = roundToScale(frame.x, s);
  const float y0 = roundToScale(frame.y, s);
  const float x1 = roundToScale(frame.x + frame.width, s);
  const float y1 = roundToScale(frame.y + frame.height, s);
  return Rect{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

// Collects the keys of one refresh's widget animations.
struct WidgetAnimationWalk {
  RuntimeView& view;
  std::uint64_t base_ns;
  BoundedList<std::uint64_t, kWidgetAnimationKeyCapacity> keys;
  bool stopped = false;

  std::uint64_t existingStart(std::uint64_t key, std::uint64_t otherwise) {
    const CanvasRenderAnimation* a = findAnimation(view.canvas.render_animations, key);
    return a != nullptr ? a->start_ns : otherwise;
  }

  void write(const CanvasRenderAnimation& animation, std::optional<Rect> dirty) {
    CanvasRenderAnimations& animations = view.canvas.render_animations;
    if (!writeAnimation(animations, animation)) {
      stopped = true;
      return;
    }
    replaceCanvasRenderAnimationDirtyBounds(animations, animation.key, dirty);
    if (!keys.push(animation.key, Error::NoSpaceLeft)) stopped = true;
  }

  void skeleton(std::uint64_t id, std::optional<Rect> dirty, const WidgetRenderTheme& theme) {
    const std::uint64_t key = id * 16 + 1;
    CanvasRenderAnimation a = springAnimation(key, existingStart(key, base_ns), kSkeletonPeriodMs);
    a.opacity_from = some(1.0f);
    a.opacity_to = some(0.5f);
    a.easing = themeEasing(theme);
    a.repeat = RenderAnimationRepeat::ping_pong;
    write(a, dirty);
  }

  void plainSpinner(std::uint64_t id, Rect frame, std::optional<Rect> dirty, const WidgetRenderTheme& theme) {
    const std::uint64_t key = id * 16 + 2;
    CanvasRenderAnimation a = springAnimation(key, existingStart(key, base_ns), std::max(spinnerPeriodMs(theme), 1u));
    a.rotation_from_degrees = some(0.0f);
    a.rotation_to_degrees = some(360.0f);
    const Rect pivot = spinnerFrame(frame, theme);
    a.pivot = Point{pivot.x + pivot.width / 2, pivot.y + pivot.height / 2};
    a.easing = MotionEasing::linear;
    a.repeat = RenderAnimationRepeat::loop;
    write(a, dirty);
  }

  void segmentedSpinner(std::uint64_t id, std::optional<Rect> dirty, const WidgetRenderTheme& theme) {
    const std::uint32_t n = std::clamp<std::uint32_t>(theme.spoke_count, 3, 15);
    if (keys.size() + n > kWidgetAnimationKeyCapacity) {
      stopped = true;
      return;
    }
    const std::uint32_t period_ms = std::max(spinnerPeriodMs(theme), 1u);
    const std::uint64_t period_ns = period_ms * kNsPerMs;
    const std::uint64_t start = existingStart(id * 16 + 1, base_ns > period_ns ? base_ns - period_ns : 0);
    const float min_opacity = std::clamp(theme.spoke_min_opacity, 0.0f, 1.0f);
    for (std::uint32_t i = 0; i < n && !stopped; ++i) {
      CanvasRenderAnimation a = springAnimation(id * 16 + 1 + i, start + i * (period_ns / n), period_ms);
      a.opacity_from = some(1.0f);
      a.opacity_to = some(min_opacity);
      a.easing = MotionEasing::linear;
      a.repeat = RenderAnimationRepeat::loop;
      write(a, dirty);
    }
  }
};

void scheduleWidgetAnimations(RuntimeView& view) {
  ViewCanvasState& canvas = view.canvas;
  const WidgetRenderTheme& theme = canvas.theme;
  if (!widgetAnimationsOn(theme)) return;
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  WidgetAnimationWalk walk{view, canvasWidgetAnimationBaseNs(view), {}};
  for (std::size_t i = 0; i < tree.size() && !walk.stopped && !walk.keys.full(); ++i) {
    if (!animatesAsWidget(tree, i)) continue;
    const std::uint64_t id = tree[i].node.widget_id;
    // Where the node is drawn on the view, through transforms and clips.
    const std::optional<Rect> dirty = canvasWidgetDirtyBounds(view, i, canvasWidgetDrawnExtent(view, i));
    if (tree[i].node.kind == WidgetKind::skeleton) {
      walk.skeleton(id, dirty, theme);
    } else if (theme.spoke_mode == 0) {
      walk.plainSpinner(id, tree[i].frame, dirty, theme);
    } else {
      walk.segmentedSpinner(id, dirty, theme);
    }
  }
  for (std::uint64_t old_key : canvas.widget_animation_keys) {
    const bool kept = std::find(walk.keys.begin(), walk.keys.end(), old_key) != walk.keys.end();
    if (!kept) removeCanvasRenderAnimation(canvas.render_animations, old_key);
  }
  canvas.widget_animation_keys = walk.keys;
}

// ------------------------------------------------------------------ dirty rectangles

std::optional<Rect> intersectPositive(Rect a, Rect b) {
  const float left = std::max(a.x, b.x);
  const float top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  if (!(right - left > 0 && bottom - top > 0)) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

void markFrameNeeded(Runtime& runtime) {
  runtime.frame_needed = true;
  runtime.change_marker = 3;
}

void recordChangeDirt(Runtime& runtime, const RuntimeView& view, std::span<const CanvasFrameChange> changes) {
  const Result<Rect> placed = absoluteViewFrame(runtime, view.window_id, view.label.view());
  const Rect frame_as_stored = placed ? *placed : view.frame;
  const Rect frame = standardizedRect(frame_as_stored);
  bool any = false;
  for (const CanvasFrameChange& change : changes) {
    if (change.bounds_present == 0) continue;
    const std::optional<Rect> inside =
        intersectPositive(standardizedRect(change.bounds), Rect{0, 0, frame.width, frame.height});
    if (!inside) continue;
    any = true;
    markFrameNeeded(runtime);
    addDirtyRect(runtime, Rect{inside->x + frame.x, inside->y + frame.y, inside->width, inside->height});
  }
  if (any) return;
  markFrameNeeded(runtime);
  addDirtyRect(runtime, frame_as_stored);
}

// The semantics of a change's tree, collected to be published before the
// view takes the change; too large for the stack. Collections made on this
// thread, counted: a change published during the publication of another
// (a nested dispatch) collects into the same records.
struct ChangeSemantics {
  WidgetSemantics items[kWidgetSemanticsCapacity];
  std::uint64_t collections = 0;
};

// Whether a change's publication may be refused by the platform now: it is
// made at once (outside a batch, while nothing defers publications) and the
// platform publishes.
bool publicationMayBeRefused(const Runtime& runtime) {
  return runtime.refresh_batch_depth == 0 && runtime.accessibility_deferral_count == 0 &&
         runtime.platform.services.updateWidgetAccessibility != nullptr;
}

// A change's accessibility when the platform may refuse it: the semantics of
// the change's tree are published before the view takes it, so that a
// refusal leaves the view as it was; ViewNotFound when the view went during
// the publication. The answer holds them for the commit while no other
// change collected since (the platform call may dispatch).
Result<CollectedWidgetSemantics> publishChangeAhead(Runtime& runtime, std::uint32_t view_index,
                                                    WidgetLayoutTree tree) {
  const std::uint64_t view_id = runtime.views[view_index].id;
  ChangeSemantics& semantics = LazyTls<ChangeSemantics>::get();
  const std::size_t count = TRY(collectSemantics(tree, semantics.items));
  const std::uint64_t collection = ++semantics.collections;
  const std::span<const WidgetSemantics> collected(semantics.items, count);
  TRY(publishCanvasWidgetAccessibilityOf(runtime, view_index, collected, true));
  if (!isGpuSurface(runtime, view_index) || runtime.views[view_index].id != view_id) return fail(Error::ViewNotFound);
  if (semantics.collections != collection) return CollectedWidgetSemantics{};
  return CollectedWidgetSemantics{collected};
}

// A change's accessibility after the view took it, when no publication was
// made ahead: marked for the batch's end inside a batch, else published,
// which defers it or, on a platform that does not publish, cannot be
// refused.
Status publishChangeAfter(Runtime& runtime, std::uint32_t view_index) {
  if (runtime.refresh_batch_depth > 0) {
    if (view_index < kViewCapacity) runtime.accessibility_pending[view_index] = true;
    return {};
  }
  return publishCanvasWidgetAccessibilityAfterChange(runtime, view_index);
}

// The rectangle a committed change dirties: its own, or where its node was
// and is drawn (`drawn_now`: what its list draws of the node, when it drew
// one).
std::optional<Rect> changeDirty(const RuntimeView& view, const CanvasWidgetDrawnChange& change,
                                std::optional<Rect> drawn_now) {
  if (!change.drawn_node) return change.dirty;
  const std::size_t index = *change.drawn_node;
  if (index >= canvasWidgetTree(view).size()) return std::nullopt;
  const Rect now = drawn_now ? *drawn_now : canvasWidgetDrawnExtent(view, index);
  return canvasWidgetDirtyBounds(view, index, *commands::unionOptionalBounds(change.drawn_before, now));
}

// Makes `change` the view's and dirties its rectangle; `ahead` tells whether
// its accessibility was published before (with `collected`), else it is
// published now. `committed` is set as the commit starts.
Status commitChange(Runtime& runtime, std::uint32_t view_index, const CanvasWidgetDrawnChange& change, bool ahead,
                    CollectedWidgetSemantics collected, std::optional<Rect> drawn_now, bool& committed) {
  committed = true;
  TRY(change.commit(change.context, runtime.views[view_index], collected));
  const std::optional<Rect> dirty = changeDirty(runtime.views[view_index], change, drawn_now);
  if (change.dirtied != nullptr) *change.dirtied = dirty;
  recordCanvasWidgetDirtyRegion(runtime, view_index, dirty);
  if (!ahead) TRY(publishChangeAfter(runtime, view_index));
  return {};
}

// Reports a view's texts left out of its list to fit the list's room: one
// warning as the view's list starts leaving text out.
void warnTextLeftOut(Runtime& runtime, const RuntimeView& view, const TextRoomCut& cut) {
  logAt(runtime, TraceLevel::warn, "canvas.text_left_out", "more text can be seen than a display list holds",
        {TraceField::ofU64("window_id", view.window_id), TraceField::ofText("label", view.label.view()),
         TraceField::ofU64("seen_bytes", cut.seen_bytes), TraceField::ofU64("drawn_bytes", cut.drawn_bytes),
         TraceField::ofU64("room_bytes", kDisplayListTextBytes)});
}

// Keeps in the view the text form its stored list was built in.
void keepTextForm(Runtime& runtime, RuntimeView& view, const RefreshScratch& s) {
  ViewCanvasState& canvas = view.canvas;
  const bool reported = canvas.text_left_out;
  canvas.text_form_surface = s.form.surface;
  canvas.text_cut = s.form.reduced;
  canvas.text_left_out = s.left_out;
  if (s.left_out && !reported) warnTextLeftOut(runtime, view, s.cut);
}

// The node a build of `tree` with no node of its change to watch watches:
// the focused text input, which the next edit most likely changes.
std::optional<std::size_t> focusedTextInput(const RuntimeView& view, WidgetLayoutTree tree) {
  const std::uint64_t id = view.canvas.focused_widget_id;
  if (id == 0) return std::nullopt;
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, id);
  if (!index || !isEditableTextKind(tree[*index].node.kind)) return std::nullopt;
  return index;
}

// What the node at `seen.index` of `tree` draws itself, as a build saw it:
// its frame and its texts past it; none when the build did not draw it.
std::optional<Rect> drawnExtentSeen(WidgetLayoutTree tree, const WidgetOwnTextsSeen& seen) {
  if (!seen.drawn || seen.index >= tree.size()) return std::nullopt;
  const Rect frame = standardizedRect(tree[seen.index].frame);
  return seen.texts ? *commands::unionOptionalBounds(frame, *seen.texts) : frame;
}

// Keeps in the view what its stored list draws of the node its build
// watched.
void keepDrawnExtent(RuntimeView& view, const RefreshScratch& s) {
  ViewCanvasState& canvas = view.canvas;
  const std::optional<Rect> extent = drawnExtentSeen(canvasWidgetTree(view), s.seen);
  canvas.kept_drawn_extent = {.valid = extent.has_value(),
                              .node_index = s.seen.index,
                              .list_revision = canvas.display_list.revision,
                              .widget_revision = canvas.widget_revision,
                              .extent = extent.value_or(Rect{})};
}

// Stores the list of build `build` the scratch holds (the view's tree built
// afresh when there is none, or another build used the scratch since),
// schedules the animations, dirties what changed and asks for a frame.
Result<bool> storeAndRequest(Runtime& runtime, std::uint32_t view_index, std::optional<std::uint64_t> build) {
  RuntimeView& view = runtime.views[view_index];
  bool changed = false;
  {
    RefreshScratchLease lease;
    RefreshScratch& s = *lease;
    std::span<const CanvasCommand> built = builtCommands(s.builder);
    if (!build || *build != s.builds) {
      const WidgetLayoutTree tree = canvasWidgetTree(view);
      built = TRY(buildAndDiff(view, tree, s, true, focusedTextInput(view, tree)));
    }
    TRY(copyCanvasDisplayList(view.canvas.display_list, built));
    keepDrawnExtent(view, s);
    keepTextForm(runtime, view, s);
    scheduleCaret(view, built);
    scheduleWidgetAnimations(view);
    changed = !s.changes.empty();
    if (changed) recordChangeDirt(runtime, view, s.changes.span());
  }
  if (!changed) return false;
  requestCanvasWidgetFrame(runtime, view_index);
  return true;
}

// The list of a change, built from the change's tree and checked against
// the list's limits; kept in the scratch as build number the answer. The
// list views the texts of the change's tree, which the commit may pack anew
// (an edit moves every text stored behind the edited one): then the kept
// list copies what it draws first. Texts that stay where they are (an
// install's packed tree, which the commit copies) are viewed until the list
// is stored: no platform call comes between the commit and the store.
Result<std::uint64_t> buildChangeList(const RuntimeView& view, const CanvasWidgetDrawnChange& change) {
  RefreshScratchLease lease;
  RefreshScratch& s = *lease;
  const std::optional<std::size_t> watched = change.drawn_node ? change.drawn_node : focusedTextInput(view, change.tree);
  const std::span<const CanvasCommand> built =
      TRY(buildAndDiff(view, change.tree, s, view.canvas.text_left_out, watched));
  TRY(checkCanvasDisplayListBudget(built));
  if (!change.texts_stay) {
    TRY(keepCanvasCommandSlices(s.copied, std::span<CanvasCommand>(s.commands, built.size())));
  }
  return s.builds;
}

// One refresh, from the build to the frame request. With a change, its list
// is built and checked, its accessibility published outside a batch (a
// platform call, after which the view is found again), and only then is
// the change committed, its rectangle dirtied and the kept list stored:
// whatever refuses the change comes before the view takes it. `committed`
// tells whether the change got that far.
Result<bool> refreshView(Runtime& runtime, std::uint32_t view_index, const CanvasWidgetDrawnChange* change,
                         bool& committed) {
  if (change == nullptr) return storeAndRequest(runtime, view_index, std::nullopt);
  const std::uint64_t view_id = runtime.views[view_index].id;
  std::uint64_t build = TRY(buildChangeList(runtime.views[view_index], *change));
  const bool ahead = publicationMayBeRefused(runtime);
  CollectedWidgetSemantics collected;
  if (ahead) {
    collected = TRY(publishChangeAhead(runtime, view_index, change->tree));
    // A refresh made during the publication took the scratch.
    if (build != LazyTls<RefreshScratch>::get().builds) build = TRY(buildChangeList(runtime.views[view_index], *change));
  }
  // What the change's list draws of its node, read before the commit packs
  // the texts anew.
  const std::optional<Rect> drawn_now =
      change->drawn_node ? drawnExtentSeen(change->tree, LazyTls<RefreshScratch>::get().seen) : std::nullopt;
  TRY(commitChange(runtime, view_index, *change, ahead, collected, drawn_now, committed));
  if (!isGpuSurface(runtime, view_index) || runtime.views[view_index].id != view_id) return false;
  return storeAndRequest(runtime, view_index, build);
}

Status checkCanvasView(const Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  if (runtime.views[view_index].kind != ViewKind::gpu_surface) return fail(Error::InvalidViewOptions);
  return {};
}

// refreshView with the profile's emit phase and the launch milestone.
Result<bool> timedRefresh(Runtime& runtime, std::uint32_t view_index, const CanvasWidgetDrawnChange* change,
                          bool& committed) {
  const bool profiling = profilingEnabled(runtime);
  const std::uint64_t t0 = profiling ? monotonicClockNs(runtime) : 0;
  const Result<bool> result = refreshView(runtime, view_index, change, committed);
  lapOnce("first_display_list_emitted");
  if (profiling) {
    recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::emit, elapsedNs(t0, monotonicClockNs(runtime)));
  }
  return result;
}

}  // namespace

Status diffCanvasDisplayLists(std::span<const CanvasCommand> before, std::span<const CanvasCommand> after,
                              DisplayListChanges& changes) {
  changes.clear();
  KeyedLookup old_ids{before};
  KeyedLookup new_ids{after};
  if (after.size() <= kDisplayListCommandCapacity && before.size() < kPairwiseDiffLimit &&
      after.size() < kPairwiseDiffLimit) {
    TRY(checkPairwiseUnique(before));
    TRY(checkPairwiseUnique(after));
  } else {
    DiffIdScratch& indexes = diffIdScratch();
    TRY(buildDiffIdIndex(before, indexes.old_list));
    TRY(buildDiffIdIndex(after, indexes.new_list));
    old_ids.index = &indexes.old_list;
    new_ids.index = &indexes.new_list;
  }

  if (before.empty() != after.empty()) {
    const std::optional<Rect> bounds = displayListBoundsWithoutText(before.empty() ? after : before);
    return addChange(changes, makeChange(CanvasFrameChangeKind::whole, 0, std::nullopt, std::nullopt, bounds));
  }
  if (before.empty()) return {};

  if (!unkeyedSequencesEqual(before, after)) {
    TRY(addChange(changes, makeChange(CanvasFrameChangeKind::whole, 0, std::nullopt, std::nullopt,
                                      boundsOfAll(before, after))));
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!isKeyed(before[i])) continue;
    const std::uint64_t id = before[i].diff_id;
    const std::optional<std::size_t> j = new_ids.find(id);
    if (!j) {
      TRY(addChange(changes, makeChange(CanvasFrameChangeKind::removed, id, i, std::nullopt, boundsOf(before[i]))));
    } else if (*j != i || !commandsEqual(before[i], after[*j])) {
      const std::optional<Rect> bounds = commands::unionOptionalBounds(boundsOf(before[i]), boundsOf(after[*j]));
      TRY(addChange(changes, makeChange(CanvasFrameChangeKind::updated, id, i, *j, bounds)));
    }
  }
  for (std::size_t j = 0; j < after.size(); ++j) {
    if (!isKeyed(after[j]) || old_ids.find(after[j].diff_id)) continue;
    TRY(addChange(changes,
                  makeChange(CanvasFrameChangeKind::inserted, after[j].diff_id, std::nullopt, j, boundsOf(after[j]))));
  }
  return {};
}

Status refreshCanvasWidgetTextForSurface(Runtime& runtime, std::uint32_t view_index) {
  if (!isGpuSurface(runtime, view_index)) return {};
  RuntimeView& view = runtime.views[view_index];
  ViewCanvasState& canvas = view.canvas;
  const Rect surface = viewTextSurface(view);
  if (!canvas.widget_display || canvas.text_form_surface == surface) return {};
  // A list drawn whole does not depend on the surface: it stays while the
  // whole costs no more than what the new surface shows.
  if (!canvas.text_cut && !textDrawFormFor(view, canvasWidgetTree(view)).reduced) {
    canvas.text_form_surface = surface;
    return {};
  }
  if (runtime.refresh_batch_depth > 0 && view_index < kViewCapacity) {
    runtime.refresh_pending[view_index] = true;
    return {};
  }
  TRY(refreshCanvasWidgetDisplayList(runtime, view_index));
  return {};
}

bool forceReducedCanvasWidgetText(bool forced) {
  const bool previous = g_reduced_text_forced;
  g_reduced_text_forced = forced;
  return previous;
}

CanvasWidgetTreeEmitter setCanvasWidgetTreeEmitter(CanvasWidgetTreeEmitter emitter) {
  const CanvasWidgetTreeEmitter previous = g_tree_emitter;
  g_tree_emitter = emitter != nullptr ? emitter : kWidgetTreeEmitter;
  return previous;
}

std::optional<Rect> keptCanvasWidgetDrawnExtent(const RuntimeView& view, std::size_t index) {
  const ViewCanvasState::KeptDrawnExtent& kept = view.canvas.kept_drawn_extent;
  if (!kept.valid || kept.node_index != index || kept.list_revision != view.canvas.display_list.revision ||
      kept.widget_revision != view.canvas.widget_revision) {
    return std::nullopt;
  }
  return kept.extent;
}

std::uint64_t canvasWidgetAnimationBaseNs(const RuntimeView& view) {
  const MotionClock clock = motionClockOf(view.gpu_frame);
  return std::max(motionClockNow(clock), motionClockAt(clock, view.canvas.last_input_ns));
}

void requestCanvasWidgetFrame(Runtime& runtime, std::uint32_t view_index) {
  if (!isGpuSurface(runtime, view_index)) return;
  // Copied out of the table, which the platform call may move.
  const RuntimeView& view = runtime.views[view_index];
  const std::uint64_t view_id = view.id;
  const std::uint64_t window_id = view.window_id;
  const FixedString<kViewLabelBytes> label = view.label;
  const bool refused_before = view.canvas.frame_request_refused;
  Status requested;
  if (label.empty()) {
    requested = fail(Error::InvalidViewOptions);
  } else if (const PlatformServices& services = runtime.platform.services; services.requestGpuSurfaceFrame != nullptr) {
    requested = services.requestGpuSurfaceFrame(services.context, window_id, label.view());
  }
  if (!requested && requested.error() == Error::UnsupportedService) return;
  // The platform call may have run anything; find the view again.
  if (isGpuSurface(runtime, view_index) && runtime.views[view_index].id == view_id) {
    ViewCanvasState& canvas = runtime.views[view_index].canvas;
    if (requested) canvas.further_frame_requested = true;
    canvas.frame_request_refused = !requested;
  }
  // Refused, the view still holds what it shows and the frame-needed flag
  // is set: the next frame draws it. Only the request is missed. It is
  // asked again at every change and every frame of a running motion; the
  // refusals in a row are said once.
  if (requested || refused_before) return;
  logAt(runtime, TraceLevel::warn, "canvas.frame_request_failed", errorName(requested.error()),
        {TraceField::ofU64("window_id", window_id), TraceField::ofText("label", label.view())});
}

Result<bool> refreshCanvasWidgetDisplayList(Runtime& runtime, std::uint32_t view_index) {
  TRY(checkCanvasView(runtime, view_index));
  bool committed = false;
  return timedRefresh(runtime, view_index, nullptr, committed);
}

Result<bool> refreshCanvasWidgetDisplayListForChange(Runtime& runtime, std::uint32_t view_index,
                                                     const CanvasWidgetDrawnChange& change, bool& committed) {
  committed = false;
  TRY(checkCanvasView(runtime, view_index));
  if (!change.display && !runtime.views[view_index].canvas.widget_display) {
    const bool ahead = publicationMayBeRefused(runtime);
    CollectedWidgetSemantics collected;
    if (ahead) collected = TRY(publishChangeAhead(runtime, view_index, change.tree));
    TRY(commitChange(runtime, view_index, change, ahead, collected, std::nullopt, committed));
    if (runtime.refresh_batch_depth > 0 && view_index < kViewCapacity) runtime.refresh_pending[view_index] = true;
    return false;
  }
  // The list stored here draws everything changed before it in the batch
  // too; a change after it marks the view again.
  const bool batched = runtime.refresh_batch_depth > 0 && view_index < kViewCapacity;
  const bool was_pending = batched && runtime.refresh_pending[view_index];
  if (batched) runtime.refresh_pending[view_index] = false;
  const Result<bool> result = timedRefresh(runtime, view_index, &change, committed);
  if (!result && batched) runtime.refresh_pending[view_index] = was_pending || committed;
  return result;
}

void beginCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) {
  ++runtime.refresh_batch_depth;
  ++runtime.accessibility_deferral_count;
}

Status finishCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) {
  const Status ended = endCanvasWidgetDisplayListRefreshBatch(runtime);
  if (!ended) cancelCanvasWidgetDisplayListRefreshBatch(runtime);
  return ended;
}

Status endCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) {
  if (runtime.refresh_batch_depth == 0) return {};
  --runtime.refresh_batch_depth;
  Status result;
  if (runtime.refresh_batch_depth == 0) {
    const std::uint32_t slots = std::min<std::uint32_t>(runtime.view_count, kViewCapacity);
    for (std::uint32_t i = 0; i < slots && result; ++i) {
      // A change that stored its own list leaves only its publication.
      const bool refresh = runtime.refresh_pending[i];
      const bool publish = runtime.accessibility_pending[i];
      if (!refresh && !publish) continue;
      runtime.refresh_pending[i] = false;
      runtime.accessibility_pending[i] = false;
      if (!isGpuSurface(runtime, i)) continue;
      if (publish) result = publishCanvasWidgetAccessibilityAfterChange(runtime, i);
      if (refresh && result && isGpuSurface(runtime, i) && runtime.views[i].canvas.widget_display) {
        const Result<bool> refreshed = refreshCanvasWidgetDisplayList(runtime, i);
        if (!refreshed) result = fail(refreshed.error());
      }
    }
    if (result) result = publishDeferredCanvasWidgetAccessibilityWithoutPendingFrame(runtime);
  }
  if (runtime.accessibility_deferral_count > 0) --runtime.accessibility_deferral_count;
  return result;
}

void cancelCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) {
  if (runtime.refresh_batch_depth == 0) return;
  --runtime.refresh_batch_depth;
  if (runtime.accessibility_deferral_count > 0) --runtime.accessibility_deferral_count;
  if (runtime.refresh_batch_depth > 0) return;
  std::fill(std::begin(runtime.refresh_pending), std::end(runtime.refresh_pending), false);
  std::fill(std::begin(runtime.accessibility_pending), std::end(runtime.accessibility_pending), false);
}

void scheduleCanvasWidgetToggleAnimation(Runtime& runtime, std::uint32_t view_index,
                                         const CanvasWidgetToggleTravel& travel) {
  if (!isGpuSurface(runtime, view_index) || travel.widget_id == 0 || !(travel.travel > 0)) return;
  RuntimeView& view = runtime.views[view_index];
  CanvasRenderAnimations& animations = view.canvas.render_animations;
  const WidgetRenderTheme& theme = view.canvas.theme;
  const std::uint64_t key = travel.widget_id * 16 + 3;
  if (toggleMotionDurationMs(theme) == 0) {
    removeCanvasRenderAnimation(animations, key);
    return;
  }
  CanvasRenderAnimation a;
  a.key = key;
  a.start_ns = canvasWidgetAnimationBaseNs(view);
  a.duration_ms = toggleMotionDurationMs(theme);
  a.spring_mass = theme.toggle_motion.values[0];
  a.spring_stiffness = theme.toggle_motion.values[1];
  a.spring_damping = theme.toggle_motion.values[2];
  a.transform_from = {{1, 0, 0, 1, travel.on != 0 ? travel.travel : -travel.travel, 0}, 1};
  a.transform_to = {{1, 0, 0, 1, 0, 0}, 1};
  a.easing = themeEasing(theme);
  a.repeat = RenderAnimationRepeat::once;
  if (!writeAnimation(animations, a)) return;
  const bool has_dirty = travel.dirty.width > 0 && travel.dirty.height > 0;
  replaceCanvasRenderAnimationDirtyBounds(animations, key, has_dirty ? std::optional<Rect>(travel.dirty) : std::nullopt);
}

}  // namespace teskar
