// Application-wide shortcuts: the declared set and its matching against key
// presses in the application's windows.
#include "teskar/host/macos/shortcuts.hpp"

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/surface/shortcut_key.hpp"
#include "teskar/host/macos/view_lookup.hpp"

namespace teskar {
namespace {

using stand_in::kModifierFlagCommand;
using stand_in::kModifierFlagControl;
using stand_in::kModifierFlagOption;
using stand_in::kModifierFlagShift;

// Whether a shortcut's modifiers agree with those held; in the second pass a
// shortcut without Shift ignores a held Shift.
bool modifiersMatch(std::uint32_t declared, std::uint64_t held, bool second_pass) {
  // Primary and Command both stand for the one held Command flag, so declaring either or both asks
  // for the same key. Only the four tested flags count; other held bits, such as Caps Lock, cannot
  // stop a match.
  const bool wants_command = (declared & (kTeskarModifierPrimary | kTeskarModifierCommand)) != 0;
  if (wants_command != ((held & kModifierFlagCommand) != 0)) return false;
  if (((declared & kTeskarModifierControl) != 0) != ((held & kModifierFlagControl) != 0)) return false;
  if (((declared & kTeskarModifierOption) != 0) != ((held & kModifierFlagOption) != 0)) return false;
  const bool shift_held = (held & kModifierFlagShift) != 0;
  if (declared & kTeskarModifierShift) return shift_held;
  // With Shift not declared, the first pass turns a held Shift down and the second lets it
  // through.
  return second_pass || !shift_held;
}

}  // namespace

bool keyHasShiftedSymbol(std::string_view key_name) {
  if (key_name.size() != 1) return false;
  const char c = key_name.front();
  return (c >= '0' && c <= '9') || std::string_view("',-./;=[\\]`").find(c) != std::string_view::npos;
}

bool keyDownMonitorConsumes(TeskarAppKitHost& host, const stand_in::KeyEvent& event) {
  // The focus test has to come first: handleShortcutEvent emits as soon as it matches, so asking
  // it earlier would fire shortcuts for keys meant for the adopted surface.
  if (keyFocusInAdoptedSurface(host, event.window_number)) return false;
  return host.handleShortcutEvent(event);
}

// Replaces the whole set. Order matters, because the first matching entry wins within a pass.
void TeskarAppKitHost::setShortcuts(std::vector<TeskarShortcut> shortcuts) { shortcuts_ = std::move(shortcuts); }

bool TeskarAppKitHost::handleShortcutEvent(const stand_in::KeyEvent& event) {
  if (event.type != stand_in::kEventTypeKeyDown) return false;
  const std::string key = TeskarShortcutKeyForEvent(event);
  if (key.empty()) return false;
  // The exact pass covers the whole set before the lenient one starts. With "1" declared under
  // Command and again under Command+Shift, holding both picks the second entry in pass 0, although
  // the first would match in pass 1.
  const int passes = (event.modifier_flags & kModifierFlagShift) && keyHasShiftedSymbol(key) ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (const TeskarShortcut& shortcut : shortcuts_) {
      if (shortcut.key != key || !modifiersMatch(shortcut.modifiers, event.modifier_flags, pass == 1)) continue;
      // The set may be replaced while the event is handled: emit a copy.
      const TeskarShortcut matched = shortcut;
      emitShortcut(matched, event);
      return true;
    }
  }
  return false;
}

void TeskarAppKitHost::emitShortcut(const TeskarShortcut& shortcut, const stand_in::KeyEvent& event) {
  const stand_in::Window* window = nullptr;
  std::shared_ptr<stand_in::Window> event_window;
  // A window number of 0 skips the lookup. That case, and a number that finds no window, fall back
  // to the key window.
  if (event.window_number != 0) event_window = world_.windowWithNumber(event.window_number);
  window = event_window ? event_window.get() : world_.keyWindow();
  TeskarAppKitEvent record{};
  record.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::shortcut);
  record.window_id = idOfWindowInTable(window).value_or(1);
  // The record borrows the shortcut's characters by pointer and length, so they are good only
  // while that shortcut lives; a receiver that keeps them must copy.
  record.shortcut_id = shortcut.identifier.data();
  record.shortcut_id_len = shortcut.identifier.size();
  record.shortcut_key = shortcut.key.data();
  record.shortcut_key_len = shortcut.key.size();
  record.modifiers = shortcut.modifiers;
  emitEvent(record);
}

}  // namespace teskar
