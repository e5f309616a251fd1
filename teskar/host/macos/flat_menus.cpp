// The flat functions of menus, shortcuts, context menus and the tray.
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/menus.hpp"

using namespace teskar;

namespace {
using H = TeskarAppKitHandle;
using Str = const char*;
using U64 = std::uint64_t;
using I32 = std::int32_t;
using U32 = std::uint32_t;
}  // namespace

extern "C" {

void teskar_appkit_set_menus(H handle, const Str* titles, const U64* title_lens, U64 count,
                             const U32* item_menu_indices, const Str* item_labels, const U64* item_label_lens,
                             const Str* item_commands, const U64* item_command_lens, const Str* item_keys,
                             const U64* item_key_lens, const U32* item_modifiers, const I32* item_separators,
                             const I32* item_enabled, const I32* item_checked, U64 item_count) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (!h) return;
  // Groups the parallel arrays without copying them, so the caller's arrays must stay valid until
  // setMenus returns. Entries with the same index describe one item, with item_count covering the
  // item arrays and count the titles. The initializers go by position, so their order must follow
  // the members of TeskarMenuArrays.
  h->setMenus(TeskarMenuArrays{titles, title_lens, count, item_menu_indices, item_labels, item_label_lens,
                               item_commands, item_command_lens, item_keys, item_key_lens, item_modifiers,
                               item_separators, item_enabled, item_checked, item_count});
}

void teskar_appkit_set_shortcuts(H handle, const Str* ids, const U64* id_lens, const Str* keys, const U64* key_lens,
                                 const U32* modifiers, U64 count) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (!h) return;
  // The host gets the complete new list in one call. If count is 0 or no entry is usable,
  // setShortcuts still runs, with an empty list.
  std::vector<TeskarShortcut> shortcuts;
  for (U64 i = 0; i < count; ++i) {
    std::string id = arrayText(ids, id_lens, i);
    std::string key = arrayText(keys, key_lens, i);
    // One unusable entry is dropped without failing the rest: ids "save" and "" with keys "S" and
    // "P" leave only "save" with "s". Duplicates are kept, in the order given.
    if (id.empty() || key.empty()) continue;
    // Only the key is lowercased, so "S" and "s" are stored alike, while the id keeps its case.
    shortcuts.push_back({std::move(id), stand_in::lowercaseString(key), arrayValue(modifiers, i)});
  }
  h->setShortcuts(std::move(shortcuts));
}

bool teskar_appkit_show_context_menu(H handle, U64 id, Str label, U64 label_len, double x, double y, U64 token,
                                     const TeskarContextMenuItem* items, U64 count) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (!h) return false;
  // A null or badly encoded label becomes empty text and doesn't refuse the call. The token and
  // the items pass through unchanged.
  return h->showContextMenu(id, flatStringArgument(label, label_len).value_or(""), x, y, token, items, count);
}

void teskar_appkit_set_tray_callback(H handle, TeskarTrayCallback callback, void* context) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) h->setTrayCallback(callback, context);
}

void teskar_appkit_create_tray(H handle, Str icon_path, U64 icon_path_len, Str title, U64 title_len, Str tool_tip,
                               U64 tool_tip_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    // These fields tell left out from given: a null pointer or length 0 reaches the host as no
    // value, not as empty text.
    h->createTray(givenText(icon_path, icon_path_len), givenText(title, title_len), givenText(tool_tip, tool_tip_len));
  }
}

void teskar_appkit_update_tray_menu(H handle, const U32* item_ids, const Str* item_labels, const U64* item_label_lens,
                                    const I32* item_separators, const I32* item_enabled, U64 count) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->updateTrayMenu(item_ids, item_labels, item_label_lens, item_separators, item_enabled, count);
  }
}

void teskar_appkit_update_tray_title(H handle, Str title, U64 title_len) {
  // Unlike in create_tray, a null title is not treated as left out: it reaches the host as an
  // empty title.
  if (TeskarAppKitHost* h = hostFromHandle(handle)) h->updateTrayTitle(flatStringArgument(title, title_len).value_or(""));
}

void teskar_appkit_remove_tray(H handle) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) h->removeTray();
}

}  // extern "C"
