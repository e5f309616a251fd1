// The text-input client of a GPU surface view: input-method composition,
// committed text and editing commands as kind-13 records, the Edit-menu
// actions, and the geometry input methods ask for. The client's ranges
// count UTF-16 units; the records carry UTF-8 byte offsets.
#include <algorithm>
#include <cmath>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/utf16_offsets.hpp"

namespace teskar {
namespace {

// Both bits are set on every synthetic command key.
constexpr std::uint32_t kCommandKeyBits = kTeskarModifierPrimary | kTeskarModifierCommand;

// Maps an editing selector to the key that stands for it. The views point at string literals, so
// the key text stays valid however long it is used.
struct EditingCommand {
  std::string_view selector;
  std::string_view key;
  std::uint32_t modifiers;
};

constexpr EditingCommand kEditingCommands[] = {
    {"deleteBackward:", "backspace", 0},
    {"deleteForward:", "delete", 0},
    {"moveLeft:", "arrowleft", 0},
    {"moveRight:", "arrowright", 0},
    {"moveUp:", "arrowup", 0},
    {"moveDown:", "arrowdown", 0},
    {"moveLeftAndModifySelection:", "arrowleft", kTeskarModifierShift},
    {"moveRightAndModifySelection:", "arrowright", kTeskarModifierShift},
    {"moveUpAndModifySelection:", "arrowup", kTeskarModifierShift},
    {"moveDownAndModifySelection:", "arrowdown", kTeskarModifierShift},
    {"moveToBeginningOfLine:", "home", 0},
    {"moveToEndOfLine:", "end", 0},
    {"moveToBeginningOfLineAndModifySelection:", "home", kTeskarModifierShift},
    {"moveToEndOfLineAndModifySelection:", "end", kTeskarModifierShift},
    {"selectAll:", "a", kCommandKeyBits},
    {"insertNewline:", "enter", 0},
    {"insertTab:", "tab", 0},
    {"insertBacktab:", "tab", kTeskarModifierShift},
    {"cancelOperation:", "escape", 0},
};

// An Edit-menu action and the letter sent for it with the command modifiers. needs_text_field
// holds the key back while no text field has focus; copy works without one.
struct EditAction {
  std::string_view action;
  std::string_view key;
  bool needs_text_field;
};

constexpr EditAction kEditActions[] = {
    {"copy:", "c", false},
    {"cut:", "x", true},
    {"paste:", "v", true},
    {"selectAll:", "a", true},
};

struct FieldSpread {
  double inset;
  double usable;
};

// Characters spread evenly over the field minus a side inset.
FieldSpread spreadOf(const stand_in::Rect& frame) {
  // Eight percent of the width, kept between 4 and 12: a field 100 wide has an inset of 8 and 84
  // usable, one 200 wide has 12 and 176. The usable width is at least 1, so callers can divide by
  // it.
  const double inset = std::min(std::max(0.08 * frame.width, 4.0), 12.0);
  return {inset, std::max(frame.width - 2 * inset, 1.0)};
}

}  // namespace

// --- Emitters

void TeskarMetalSurfaceView::emitTextInputEvent(SurfaceInputKind kind, std::string_view text, std::int64_t cursor) {
  // A negative cursor means the record carries none. The record points at the caller's text
  // without copying it, so that text must last until emitInputRecord returns.
  TeskarAppKitEvent record = inputRecord(kind, TeskarTimestampNanoseconds(world_));
  record.input_text = text.empty() ? "" : text.data();
  record.input_text_len = text.size();
  if (cursor >= 0) {
    record.has_composition_cursor = 1;
    // Converts the cursor to bytes: after the é of "éa" it is 1 in UTF-16 units but 2 in UTF-8.
    record.composition_cursor = utf8OffsetOfUtf16(text, static_cast<std::uint64_t>(cursor));
  }
  if (emitInputRecord(record)) interpreted_key_event_emitted_input_ = true;
}

void TeskarMetalSurfaceView::emitSyntheticKeyDown(std::string_view key, std::uint32_t modifiers) {
  if (key.empty()) return;
  TeskarAppKitEvent record = inputRecord(SurfaceInputKind::key_down, TeskarTimestampNanoseconds(world_));
  record.key_text = key.data();
  record.key_text_len = key.size();
  record.modifiers = modifiers;
  // Raised only when the record was accepted, as for text input.
  if (emitInputRecord(record)) interpreted_key_event_emitted_input_ = true;
}

// --- Composition and committed text

void TeskarMetalSurfaceView::setMarkedText(std::string_view text, TextRange selected) {
  // Read before the state is cleared, so a cancel goes out only if a composition was really open.
  const bool had_marked = hasMarkedText();
  if (text.empty()) {
    marked_text_.clear();
    marked_text_range_ = {kNotFound, 0};
    selected_text_range_ = {0, 0};
    if (had_marked) emitTextInputEvent(SurfaceInputKind::composition_cancel, {}, -1);
    return;
  }
  const auto n = static_cast<std::int64_t>(utf16Length(text));
  // Without a selection from the input method, the cursor sits at the end of the text.
  std::int64_t cursor = n;
  if (selected.location == kNotFound) {
    selected_text_range_ = {n, 0};
  } else {
    // The range is cut to the text. For "abc" and a selection of {1, 5}, start is 1, length 2, and
    // the cursor is the selection's end, min(3, 6) = 3.
    const std::int64_t start = std::clamp<std::int64_t>(selected.location, 0, n);
    const std::int64_t length = std::clamp<std::int64_t>(selected.length, 0, n - start);
    selected_text_range_ = {start, length};
    cursor = std::min(n, start + std::max<std::int64_t>(selected.length, 0));
  }
  // The new composition is stored before the record goes out, so a query made during the emission
  // sees it.
  marked_text_ = std::string(text);
  marked_text_range_ = {0, n};
  emitTextInputEvent(SurfaceInputKind::composition_update, text, cursor);
}

// Ends the composition by keeping its text. The commit record carries none, since the runtime
// already has it from the last update; with nothing marked, no record is sent.
void TeskarMetalSurfaceView::unmarkText() {
  const bool had_marked = hasMarkedText();
  marked_text_.clear();
  marked_text_range_ = {kNotFound, 0};
  selected_text_range_ = {0, 0};
  if (had_marked) emitTextInputEvent(SurfaceInputKind::composition_commit, {}, -1);
}

void TeskarMetalSurfaceView::insertText(std::string_view text) {
  if (text.empty()) return;
  const std::string previous = std::move(marked_text_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  marked_text_.clear();
  marked_text_range_ = {kNotFound, 0};
  selected_text_range_ = {static_cast<std::int64_t>(utf16Length(text)), 0};
  // Inserting exactly what was being composed is a plain commit. Composing "ka" and inserting "ka"
  // sends one commit; inserting "か" instead sends a cancel and then the new text.
  if (!previous.empty() && previous == text) {
    emitTextInputEvent(SurfaceInputKind::composition_commit, {}, -1);
    return;
  }
  // The cancel must come first, or the composed text would still be there when its replacement
  // arrives.
  if (!previous.empty()) emitTextInputEvent(SurfaceInputKind::composition_cancel, {}, -1);
  emitTextInputEvent(SurfaceInputKind::committed_text, text, -1);
}

void TeskarMetalSurfaceView::doCommandBySelector(std::string_view selector) {
  if (!focusedTextAccessibilityElement()) return;  // the raw key goes out instead
  // A selector missing from the table sends nothing.
  for (const EditingCommand& command : kEditingCommands) {
    if (command.selector == selector) {
      emitSyntheticKeyDown(command.key, command.modifiers);
      return;
    }
  }
}

// --- Edit menu

bool TeskarMetalSurfaceView::performEditAction(std::string_view action) {
  for (const EditAction& edit : kEditActions) {
    if (edit.action != action) continue;
    // Without a focused field the action is still reported as handled, but no key goes out.
    if (!edit.needs_text_field || focusedTextAccessibilityElement()) emitSyntheticKeyDown(edit.key, kCommandKeyBits);
    return true;
  }
  return false;
}

// Ignores focus, unlike validateMenuItem, which decides whether the action is available at the
// moment.
bool TeskarMetalSurfaceView::respondsToAction(std::string_view action) const {
  return std::ranges::any_of(kEditActions, [action](const EditAction& edit) { return edit.action == action; });
}

bool TeskarMetalSurfaceView::validateMenuItem(std::string_view action) const {
  for (const EditAction& edit : kEditActions) {
    if (edit.action == action) return !edit.needs_text_field || focusedTextAccessibilityElement() != nullptr;
  }
  // Actions outside the table aren't restricted here.
  return true;
}

// --- Geometry

std::int64_t TeskarMetalSurfaceView::characterIndexForPoint(double screen_x, double screen_y) const {
  const stand_in::Window* w = window();
  const std::optional<FocusedTextField> field = focusedTextField();
  if (!field || !w) return 0;
  const stand_in::Rect f = field->frame;
  const std::int64_t c = field->character_count;
  if (f.width <= 0 || f.height <= 0 || c <= 0) return 0;
  // Screen coordinates become window coordinates by subtracting the content rectangle's origin,
  // then view coordinates.
  const stand_in::Rect content = w->contentRect();
  const stand_in::Rect point = convertPointFromWindow({screen_x - content.x, screen_y - content.y, 0, 0});
  const FieldSpread spread = spreadOf(f);
  // Points left of the text count as its start and points right of it as its end.
  const double x = std::clamp(point.x, f.x + spread.inset, f.x + spread.inset + spread.usable);
  // Rounds to the nearest boundary between characters. In a field at x 0, 100 wide with 10
  // characters, a point at x 50 gives (50 - 8) / 84 * 10 = 5.
  const double index = std::round((x - f.x - spread.inset) / spread.usable * static_cast<double>(c));
  return std::clamp(static_cast<std::int64_t>(index), std::int64_t{0}, c);
}

stand_in::Rect TeskarMetalSurfaceView::firstRectForCharacterRange(TextRange range, TextRange* actual) const {
  // Used when no text field has focus: a strip 1 wide and as high as the view.
  stand_in::Rect rect{0, 0, 1, std::max(bounds().height, 1.0)};
  if (const std::optional<FocusedTextField> field = focusedTextField()) {
    const stand_in::Rect f = field->frame;
    const std::int64_t c = field->character_count;
    const std::int64_t m = std::max<std::int64_t>(c, 0);
    std::int64_t start = 0;
    std::int64_t length = 0;
    // A range that isn't found is answered as an empty one at the start, and others are cut to the
    // text; actual reports the range really used.
    if (range.location != kNotFound) {
      start = std::clamp<std::int64_t>(range.location, 0, m);
      length = std::clamp<std::int64_t>(range.length, 0, m - start);
    }
    if (actual) *actual = {start, length};
    // At least 1, so an empty field doesn't divide by zero.
    const double d = c >= 2 ? static_cast<double>(c) : 1.0;
    const double t0 = std::clamp(static_cast<double>(start) / d, 0.0, 1.0);
    // An empty range is measured as one character. With 10 characters in a field 100 wide, {3, 0}
    // spans 0.3 to 0.4 and is 8.4 wide. At the end of the text both fractions are 1, and the
    // minimum width of 1 applies.
    const double t1 = std::clamp(static_cast<double>(start + std::max<std::int64_t>(length, 1)) / d, 0.0, 1.0);
    const FieldSpread spread = spreadOf(f);
    rect = {f.x + spread.inset + spread.usable * t0, f.y, std::max(spread.usable * (t1 - t0), 1.0),
            std::max(f.height, 1.0)};
  } else if (actual) {
    *actual = range;
  }
  // The reverse of characterIndexForPoint: view to window, then to the screen by adding the
  // content rectangle's origin.
  rect = convertRectToView(rect, nullptr);
  if (const stand_in::Window* w = window()) {
    const stand_in::Rect content = w->contentRect();
    rect.x += content.x;
    rect.y += content.y;
  }
  return rect;
}

}  // namespace teskar
