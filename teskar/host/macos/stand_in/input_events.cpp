/*
 * Turns one key down into an editing command, text to insert, or nothing. The first scalar of the
 * characters without modifiers is looked up in a fixed table, and the modifier flags pick the
 * selector within the matching row. Keys outside the table go on to a Command or Control check and
 * then to insertion. Nothing is kept between calls, and the selectors are views of string
 * literals, so they stay valid after the event is gone.
 */
#include "teskar/host/macos/stand_in/input_events.hpp"

#include "teskar/base/utf8.hpp"

namespace teskar::stand_in {
namespace {

// Gives 0 for empty, truncated or undecodable text. No table row has unit 0, and 0 lies below
// 0x20, so such text is never inserted.
char32_t firstScalar(std::string_view text) {
  if (text.empty()) return 0;
  const std::uint8_t length = utf8SequenceLength(static_cast<unsigned char>(text.front()));
  if (length == 0 || length > text.size()) return 0;
  Result<char32_t> scalar = utf8Decode(text.substr(0, length));
  return scalar ? *scalar : 0;
}

struct Binding {
  char32_t unit;
  std::string_view plain;
  std::string_view shift;
  std::string_view option;
  std::string_view command;
};

// The first matching row wins, so units must stay unique. Units from 0xF700 up are AppKit's
// private-use code points for function keys.
constexpr Binding kBindings[] = {
    {13, "insertNewline:", "insertNewline:", "insertNewlineIgnoringFieldEditor:", "noop:"},
    {3, "insertNewline:", "insertNewline:", "insertNewline:", "noop:"},
    {9, "insertTab:", "insertBacktab:", "insertTabIgnoringFieldEditor:", "noop:"},
    {25, "insertBacktab:", "insertBacktab:", "insertBacktab:", "noop:"},
    {27, "cancelOperation:", "cancelOperation:", "cancelOperation:", "cancelOperation:"},
    {127, "deleteBackward:", "deleteBackward:", "deleteWordBackward:", "deleteToBeginningOfLine:"},
    {0xF728, "deleteForward:", "deleteForward:", "deleteWordForward:", "deleteToEndOfLine:"},
    {0xF700, "moveUp:", "moveUpAndModifySelection:", "moveBackward:", "moveToBeginningOfDocument:"},
    {0xF701, "moveDown:", "moveDownAndModifySelection:", "moveForward:", "moveToEndOfDocument:"},
    {0xF702, "moveLeft:", "moveLeftAndModifySelection:", "moveWordLeft:", "moveToBeginningOfLine:"},
    {0xF703, "moveRight:", "moveRightAndModifySelection:", "moveWordRight:", "moveToEndOfLine:"},
    {0xF729, "scrollToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:",
     "scrollToBeginningOfDocument:", "scrollToBeginningOfDocument:"},
    {0xF72B, "scrollToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:", "scrollToEndOfDocument:",
     "scrollToEndOfDocument:"},
};

}  // namespace

KeyBinding interpretKeyBinding(const KeyEvent& event) {
  KeyBinding out;
  const char32_t unit = firstScalar(event.characters_ignoring_modifiers);
  const std::uint64_t flags = event.modifier_flags;
  for (const Binding& b : kBindings) {
    if (b.unit != unit) continue;
    out.kind = KeyBinding::Kind::command;
    // Command outranks Option, which outranks Shift: Command and Shift with 0xF702 give
    // "moveToBeginningOfLine:". Control is not looked at here.
    if (flags & kModifierFlagCommand) {
      out.selector = b.command;
    } else if (flags & kModifierFlagOption) {
      out.selector = b.option;
    } else if (flags & kModifierFlagShift) {
      out.selector = b.shift;
    } else {
      out.selector = b.plain;
    }
    return out;
  }
  // Must follow the table, or Command with 127 would end as "noop:" instead of
  // "deleteToBeginningOfLine:".
  if (flags & (kModifierFlagCommand | kModifierFlagControl)) {
    out.kind = KeyBinding::Kind::command;
    out.selector = "noop:";
    return out;
  }
  const char32_t typed = firstScalar(event.characters);
  // Control characters and the function-key range insert nothing.
  if (typed < 0x20 || typed == 0x7F || (typed >= 0xF700 && typed <= 0xF8FF)) return out;
  out.kind = KeyBinding::Kind::insert_text;
  out.text = event.characters;
  return out;
}

}  // namespace teskar::stand_in
