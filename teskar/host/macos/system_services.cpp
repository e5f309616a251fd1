// The fifteen system-service functions of the flat host interface over the
// platform's general pasteboard, user-notification centre, workspace,
// document controller, keychain and modal panels.
#include "teskar/host/macos/system_services.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/desktop.hpp"
#include "teskar/host/macos/stand_in/url.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/platform/platform.hpp"

using namespace teskar;

namespace {

using H = TeskarAppKitHandle;
using Str = const char*;
using U64 = std::uint64_t;
using I32 = std::int32_t;

// Asked for on each call and not kept, so a world installed by a test is the one reached.
stand_in::World& world() { return stand_in::World::shared(); }
stand_in::Desktop& desktop() { return world().desktop(); }

// Copies `bytes` into the caller's buffer only when they fit; answers their length.
U64 copyWhenFits(std::string_view bytes, char* buffer, U64 capacity) {
  // All or nothing: an answer above the capacity tells the caller that the buffer was left
  // untouched, as 100 bytes into room for 64 answer 100 and write nothing. The empty check is
  // there because an empty view may hold a null pointer, which memcpy must not be given.
  if (bytes.size() <= capacity && !bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return bytes.size();
}

// capacity + 1, held at the largest value.
U64 overflowLength(U64 capacity) { return capacity == std::numeric_limits<U64>::max() ? capacity : capacity + 1; }

// Plain text and HTML go through the pasteboard's string calls; RTF, the other mapped type, goes
// through its data calls as raw bytes.
bool isStringType(std::string_view type) {
  return type == stand_in::kPasteboardTypeString || type == stand_in::kPasteboardTypeHTML;
}

std::string fileURLForPath(std::string_view path) {
  return stand_in::fileURLWithPath(path, world().mainBundle().working_directory);
}

stand_in::GenericPasswordQuery credentialQuery(Str service, U64 service_len, Str account, U64 account_len) {
  return {textArgument(service, service_len), textArgument(account, account_len)};
}

// Both parts must be there before the keychain is asked. Text that is not UTF-8 has already become
// empty by this point, so it fails here too.
bool isComplete(const stand_in::GenericPasswordQuery& query) {
  return !query.service.empty() && !query.account.empty();
}

// A number without a style of its own, such as 7, is shown as informational, just as 0 is.
int alertStyleFor(I32 style) {
  if (style == 1) return stand_in::kAlertStyleWarning;
  if (style == 2) return stand_in::kAlertStyleCritical;
  return stand_in::kAlertStyleInformational;
}

// Answers the button's position counted from 0. Whatever is neither the first nor the second gives
// 2, so a third button and a modal that was stopped without a button answer alike.
I32 buttonFor(int response) {
  if (response == stand_in::kAlertFirstButtonReturn) return 0;
  if (response == stand_in::kAlertSecondButtonReturn) return 1;
  return 2;
}

// Writes the chosen paths, "\n" between them, while they fit.
TeskarOpenDialogResult writeChosenPaths(const std::vector<std::string>& urls, char* buffer, U64 capacity) {
  TeskarOpenDialogResult result{0, 0};
  for (const std::string& url : urls) {
    std::optional<std::string> path = stand_in::pathOfFileURL(url);
    // A skipped URL does not raise the count, so the next path written still comes first and gets
    // no newline before it.
    if (!path) continue;
    U64 needed = path->size() + (result.count > 0 ? 1 : 0);
    // length never passes capacity, so this subtraction cannot wrap, while length + needed could.
    // With capacity 4 and "/a" written, "\n/bc" needs 4 bytes and 2 are left: the answer is count
    // 1 and length 5, and "/a" stays in the buffer.
    if (needed > capacity - result.length) return TeskarOpenDialogResult{result.count, overflowLength(capacity)};
    if (result.count > 0) buffer[result.length++] = '\n';
    if (!path->empty()) std::memcpy(buffer + result.length, path->data(), path->size());
    result.length += path->size();
    ++result.count;
  }
  return result;
}

}  // namespace

namespace teskar {

std::optional<std::string_view> TeskarPasteboardTypeForMime(const char* bytes, std::uint64_t length) {
  struct Entry {
    std::string_view type;
    std::string_view pasteboard_type;
  };
  static constexpr Entry kTypes[] = {
      {"text/plain", stand_in::kPasteboardTypeString},
      {"text/html", stand_in::kPasteboardTypeHTML},
      {"text/rtf", stand_in::kPasteboardTypeRTF},
  };
  // Case and aliases such as "text" and "application/rtf" are settled once this has answered, so
  // the table needs one name per type and an exact comparison.
  const std::optional<std::string_view> type = clipboardTypeOf(textArgument(bytes, length));
  if (!type) return std::nullopt;
  for (const Entry& entry : kTypes) {
    if (entry.type == *type) return entry.pasteboard_type;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> TeskarParseExtensions(const char* bytes, std::uint64_t length) {
  std::optional<std::string_view> text = givenText(bytes, length);
  if (!text) return std::nullopt;
  std::vector<std::string> pieces;
  std::string_view rest = *text;
  // Takes one piece per round. "png; jpg;;txt" gives "png", then " jpg" trimmed to "jpg", then an
  // empty piece that is dropped, then "txt".
  while (true) {
    std::size_t cut = rest.find(';');
    // With no separator left, cut is npos and substr runs to the end, so the last piece needs no
    // case of its own.
    std::string_view piece = rest.substr(0, cut);
    std::size_t first = piece.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      std::size_t last = piece.find_last_not_of(" \t");
      pieces.emplace_back(piece.substr(first, last - first + 1));
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // A text of separators and blanks only, such as " ; ;", answers like a list that was not given,
  // and the panel stays unfiltered.
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

void TeskarConfigurePanelExtensions(stand_in::SavePanel& panel,
                                    const std::optional<std::vector<std::string>>& list) {
  std::vector<std::string> types;
  if (list) {
    for (const std::string& piece : *list) {
      // A piece that names no content type is passed over and the others still count. ".png" is
      // such a piece, because its dot is kept.
      if (auto type = stand_in::contentTypeForFilenameExtension(piece)) types.emplace_back(*type);
    }
  }
  panel.setAllowedContentTypes(std::move(types));
}

}  // namespace teskar

extern "C" {

// --- Clipboard ----------------------------------------------------------------

U64 teskar_appkit_clipboard_read_data(H, Str mime_type, U64 mime_type_len, char* buffer, U64 capacity) {
  std::optional<std::string_view> type = TeskarPasteboardTypeForMime(mime_type, mime_type_len);
  // A null buffer answers 0 even when there is text to read. To learn the length alone, pass a
  // real buffer with capacity 0.
  if (!type || !buffer) return 0;
  const stand_in::Pasteboard& pasteboard = desktop().general_pasteboard;
  // A type that is absent and one that is present but empty both become empty bytes, so the caller
  // sees 0 for either.
  std::string bytes = isStringType(*type) ? pasteboard.stringForType(*type).value_or("")
                                          : pasteboard.dataForType(*type).value_or("");
  return copyWhenFits(bytes, buffer, capacity);
}

U64 teskar_appkit_clipboard_read(H host, char* buffer, U64 capacity) {
  static constexpr std::string_view kPlain = "text/plain";
  return teskar_appkit_clipboard_read_data(host, kPlain.data(), kPlain.size(), buffer, capacity);
}

bool teskar_appkit_clipboard_write_data(H, Str mime_type, U64 mime_type_len, Str bytes, U64 length) {
  std::optional<std::string_view> type = TeskarPasteboardTypeForMime(mime_type, mime_type_len);
  // Decided before the pasteboard is touched, so a refused call leaves the old contents in place.
  // Null bytes with length 0 pass and stand for the empty text.
  if (!type || (!bytes && length != 0)) return false;
  stand_in::Pasteboard& pasteboard = desktop().general_pasteboard;
  // Drops the other types as well; otherwise older plain text would remain beside newly written
  // HTML.
  pasteboard.clearContents();
  // Bytes that are not UTF-8 arrive here as the empty string, which is then written like any other
  // text.
  if (isStringType(*type)) return pasteboard.setString(textArgument(bytes, length), *type);
  // RTF is passed on without decoding, so zero bytes and bytes such as 0xff come through
  // unchanged.
  return pasteboard.setData(bytes ? std::string_view(bytes, length) : std::string_view(), *type);
}

bool teskar_appkit_clipboard_write(H host, Str bytes, U64 length) {
  static constexpr std::string_view kPlain = "text/plain";
  return teskar_appkit_clipboard_write_data(host, kPlain.data(), kPlain.size(), bytes, length);
}

// --- Notifications, URLs, reveal, recent documents ----------------------------

bool teskar_appkit_show_notification(H, Str title, U64 title_len, Str subtitle, U64 subtitle_len, Str body,
                                     U64 body_len) {
  stand_in::UserNotification notification;
  notification.title = textArgument(title, title_len);
  // Also catches a title that is not UTF-8, since it has become empty by now.
  if (notification.title.empty()) return false;
  std::string_view subtitle_text = textArgument(subtitle, subtitle_len);
  std::string_view body_text = textArgument(body, body_len);
  // Left unset instead of set to "", so an empty and a missing subtitle give the same
  // notification.
  if (!subtitle_text.empty()) notification.subtitle = std::string(subtitle_text);
  if (!body_text.empty()) notification.informative_text = std::string(body_text);
  desktop().notification_center.deliverNotification(std::move(notification));
  return true;
}

bool teskar_appkit_open_external_url(H, Str url, U64 url_len) {
  std::string_view text = textArgument(url, url_len);
  if (text.empty()) return false;
  auto parsed = parseUrl(text);
  // Text without a scheme stops here and never reaches the workspace; "zz-app:open" goes on. After
  // that the workspace's own answer is the result, false when it cannot open the URL.
  if (!parsed || parsed->scheme.empty()) return false;
  return world().workspace().openURL(text);
}

bool teskar_appkit_reveal_path(H, Str path, U64 path_len) {
  std::string_view text = textArgument(path, path_len);
  if (text.empty()) return false;
  world().workspace().activateFileViewerSelectingURLs({fileURLForPath(text)});
  // True says that the request was made, not that the path exists; nothing here looks for the
  // file.
  return true;
}

bool teskar_appkit_add_recent_document(H, Str path, U64 path_len) {
  std::string_view text = textArgument(path, path_len);
  if (text.empty()) return false;
  desktop().document_controller.noteNewRecentDocumentURL(fileURLForPath(text));
  return true;
}

bool teskar_appkit_clear_recent_documents(H) {
  desktop().document_controller.clearRecentDocuments();
  return true;
}

// --- Keychain credentials -------------------------------------------------------

bool teskar_appkit_set_credential(H, Str service, U64 service_len, Str account, U64 account_len, Str secret,
                                  U64 secret_len) {
  stand_in::GenericPasswordQuery query = credentialQuery(service, service_len, account, account_len);
  // An empty secret is refused here, so it can neither replace nor remove the one stored for this
  // service and account.
  if (!isComplete(query) || !secret || secret_len == 0) return false;
  std::string_view data(secret, secret_len);
  stand_in::Keychain& keychain = desktop().keychain;
  int status = keychain.update(query, data);
  // Only "not found" leads to an add. Another failure, such as kSecAuthFailed, keeps its status
  // and the call answers false.
  if (status == stand_in::kSecItemNotFound) status = keychain.add(query, data);
  return status == stand_in::kSecSuccess;
}

U64 teskar_appkit_get_credential(H, Str service, U64 service_len, Str account, U64 account_len, char* buffer,
                                 U64 capacity) {
  stand_in::GenericPasswordQuery query = credentialQuery(service, service_len, account, account_len);
  if (!isComplete(query) || !buffer) return 0;
  std::string data;
  U64 length = 0;
  // A missing item and a failed lookup both leave length at 0; a secret larger than the buffer
  // gives its full length with nothing copied.
  if (desktop().keychain.copyMatching(query, data) == stand_in::kSecSuccess) length = copyWhenFits(data, buffer, capacity);
  // Reached whether the lookup failed, the secret fitted or it was too long, so the local copy is
  // wiped before each return from here on.
  stand_in::wipeSecret(data);
  return length;
}

bool teskar_appkit_delete_credential(H, Str service, U64 service_len, Str account, U64 account_len) {
  stand_in::GenericPasswordQuery query = credentialQuery(service, service_len, account, account_len);
  if (!isComplete(query)) return false;
  return desktop().keychain.remove(query) == stand_in::kSecSuccess;
}

// --- Dialogs ----------------------------------------------------------------------

TeskarOpenDialogResult teskar_appkit_show_open_dialog(H, const TeskarOpenDialogOptions* options, char* buffer,
                                                      U64 capacity) {
  // No buffer to take the paths: nothing is asked, as the pasteboard and
  // keychain reads answer a null buffer.
  if (!buffer) return TeskarOpenDialogResult{0, 0};
  // Null options act as zeroed ones: no title or directory, files only, a single selection and no
  // filter.
  TeskarOpenDialogOptions o{};
  if (options) o = *options;
  stand_in::OpenPanel panel(desktop().panels);
  if (auto title = givenText(o.title, o.title_len)) panel.setTitle(*title);
  if (auto path = givenText(o.default_path, o.default_path_len)) panel.setDirectoryURL(fileURLForPath(*path));
  panel.setCanChooseFiles(true);
  panel.setCanChooseDirectories(o.allow_directories != 0);
  panel.setAllowsMultipleSelection(o.allow_multiple != 0);
  TeskarConfigurePanelExtensions(panel, TeskarParseExtensions(o.extensions, o.extensions_len));
  // Cancelling gives length 0, while paths that do not fit give a length above the capacity, so
  // the caller can tell the two apart.
  if (panel.runModal() != stand_in::kModalResponseOK) return TeskarOpenDialogResult{0, 0};
  return writeChosenPaths(panel.URLs(), buffer, capacity);
}

U64 teskar_appkit_show_save_dialog(H, const TeskarSaveDialogOptions* options, char* buffer, U64 capacity) {
  if (!buffer) return 0;  // as the open dialog
  TeskarSaveDialogOptions o{};
  if (options) o = *options;
  stand_in::SavePanel panel(desktop().panels);
  if (auto title = givenText(o.title, o.title_len)) panel.setTitle(*title);
  if (auto directory = givenText(o.default_directory, o.default_directory_len)) {
    panel.setDirectoryURL(fileURLForPath(*directory));
  }
  if (auto name = givenText(o.default_name, o.default_name_len)) panel.setNameFieldStringValue(*name);
  TeskarConfigurePanelExtensions(panel, TeskarParseExtensions(o.extensions, o.extensions_len));
  if (panel.runModal() != stand_in::kModalResponseOK) return 0;
  std::optional<std::string> url = panel.URL();
  std::optional<std::string> path = url ? stand_in::pathOfFileURL(*url) : std::nullopt;
  // An accepted panel whose URL yields no path answers 0, the same as a cancelled one.
  if (!path) return 0;
  // The clipboard and credential reads answer the true length; this answers one more than the
  // capacity. An 18-byte path with room for 8 gives 9.
  if (path->size() > capacity) return overflowLength(capacity);
  return copyWhenFits(*path, buffer, capacity);
}

I32 teskar_appkit_show_message_dialog(H, const TeskarMessageDialogOptions* options) {
  TeskarMessageDialogOptions o{};
  // Null options still show an alert: informational, without texts and with a single "OK" button.
  if (options) o = *options;
  stand_in::Alert alert(desktop().panels);
  alert.setAlertStyle(alertStyleFor(o.style));
  std::string_view title = textArgument(o.title, o.title_len);
  std::optional<std::string_view> message = givenText(o.message, o.message_len);
  // The message is the main text when it has one; without it the title moves into that place.
  if (message && !message->empty()) {
    alert.setMessageText(*message);
  } else if (!title.empty()) {
    alert.setMessageText(title);
  }
  std::string_view informative = textArgument(o.informative_text, o.informative_text_len);
  if (!informative.empty()) alert.setInformativeText(informative);
  // Goes by whether a message was given, not whether it has text. With no message the title
  // already serves as the main text, so the window title stays unset.
  if (message) alert.setWindowTitle(title);
  std::optional<std::string_view> primary = givenText(o.primary_button, o.primary_button_len);
  // The buttons are added in the order of their answers, since buttonFor turns the first into 0
  // and the second into 1.
  alert.addButtonWithTitle(primary.value_or("OK"));
  if (auto secondary = givenText(o.secondary_button, o.secondary_button_len)) alert.addButtonWithTitle(*secondary);
  if (auto tertiary = givenText(o.tertiary_button, o.tertiary_button_len)) alert.addButtonWithTitle(*tertiary);
  return buttonFor(alert.runModal());
}

}  // extern "C"
