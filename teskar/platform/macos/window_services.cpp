// Platform operations for clipboard, web content, windows, native views,
// child web views, dialogs, system services and tray.
#include <array>
#include <cmath>

#include "teskar/platform/macos/mac_services.hpp"

namespace teskar {
namespace {

using mac::check;
using mac::platformOf;

// Sizes the five parallel arrays in updateTrayMenuOnHost, which live on the stack. The limit is
// also written out in that function's comment, so the two change together.
constexpr std::size_t kTrayItemCapacity = 32;
// Room for the joined extension list of one dialog, separators included. No byte is set aside for
// a terminator, because the text travels with its length.
constexpr std::size_t kExtensionTextBytes = 1024;

using U64 = std::uint64_t;
using I32 = std::int32_t;

// The host's functions take booleans as 32-bit integers, so each bool passes through here as
// exactly 1 or 0.
I32 flag(bool value) { return value ? 1 : 0; }

// ---------------------------------------------------------------- clipboard

Result<std::size_t> fittedLength(U64 needed, std::span<char> buffer) {
  // The host reports the length it needs, which can exceed the buffer. A need of 300 against a
  // buffer of 256 fails, while 256 against 256 fits. The test is made on the 64-bit value, before
  // the cast narrows it, and the error does not carry the needed length back to the caller.
  if (needed > buffer.size()) return fail(Error::NoSpaceLeft);
  return static_cast<std::size_t>(needed);
}

// The context is the MacPlatform record as an untyped pointer; its fn holds the host's functions
// and its host is the handle each of them takes. A length of 0 counts as a successful read of
// nothing, unlike in getCredential.
Result<std::size_t> readClipboard(void* context, std::span<char> buffer) {
  auto& p = platformOf(context);
  return fittedLength(p.fn->clipboardRead(p.host, buffer.data(), buffer.size()), buffer);
}

// A refused write is reported: the text did not reach the pasteboard.
Status writeClipboard(void* context, std::string_view text) {
  auto& p = platformOf(context);
  return check(p.fn->clipboardWrite(p.host, text.data(), text.size()), Error::UnsupportedService);
}

// The MIME type chooses the representation to read. The result follows the same rule as
// readClipboard: content longer than the buffer is an error, not a shortened read.
Result<std::size_t> readClipboardData(void* context, std::string_view mime_type, std::span<char> buffer) {
  auto& p = platformOf(context);
  U64 needed = p.fn->clipboardReadData(p.host, mime_type.data(), mime_type.size(), buffer.data(), buffer.size());
  return fittedLength(needed, buffer);
}

Status writeClipboardData(void* context, const ClipboardData& data) {
  auto& p = platformOf(context);
  // The content may be any bytes, zeros included, since its end is given by the length. The cast
  // changes only the pointer type the host's function expects, not the data.
  bool written = p.fn->clipboardWriteData(p.host, data.mime_type.data(), data.mime_type.size(),
                                          reinterpret_cast<const char*>(data.data.data()), data.data.size());
  return check(written, Error::UnsupportedService);
}

// ---------------------------------------------------------------- web content and bridge

Status loadWindowWebView(void* context, U64 window_id, const WindowSource& source) {
  auto& p = platformOf(context);
  // Without has_assets the host gets default options, so whatever source.assets happens to hold is
  // not passed on.
  AssetSourceOptions assets = source.has_assets ? source.assets : AssetSourceOptions{};
  // The source kind crosses as its enumerator's number, so renumbering WindowSourceKind changes
  // what the host is told. No outcome of the call is looked at: success here means the load was
  // handed over, not that the page has loaded.
  p.fn->loadWindowWebview(p.host, window_id, source.text.data(), source.text.size(), static_cast<I32>(source.kind),
                          assets.asset_root.data(), assets.asset_root.size(), assets.entry.data(),
                          assets.entry.size(), assets.origin.data(), assets.origin.size(),
                          flag(assets.single_page_fallback));
  return {};
}

// Window ids start at 1 and the first start-up window is the main one, so a load that names no
// window goes to window 1.
Status loadWebView(void* context, const WindowSource& source) { return loadWindowWebView(context, 1, source); }

// The three bridge replies differ only in how closely they name the receiver: here nothing is
// named, below a window, then a web view within a window. Each returns success once the text is
// handed over, so a reply that reaches no page is not reported to the caller.
Status completeBridge(void* context, std::string_view response) {
  auto& p = platformOf(context);
  p.fn->bridgeRespond(p.host, response.data(), response.size());
  return {};
}

Status completeWindowBridge(void* context, U64 window_id, std::string_view response) {
  auto& p = platformOf(context);
  p.fn->bridgeRespondWindow(p.host, window_id, response.data(), response.size());
  return {};
}

// The label is passed together with the window id, so the host looks for the web view within that
// window.
Status completeWebViewBridge(void* context, U64 window_id, std::string_view label, std::string_view response) {
  auto& p = platformOf(context);
  p.fn->bridgeRespondWebview(p.host, window_id, label.data(), label.size(), response.data(), response.size());
  return {};
}

// ---------------------------------------------------------------- windows

// A minimum component counts only when finite and above 0; 0 keeps the
// window's current one.
double minimumComponent(float value) { return std::isfinite(value) && value > 0 ? value : 0; }

// Works in three steps: the host makes the window, the minimum content size is applied to it, and
// a record is built from the request. Only a failure of the first step is reported.
Result<WindowStateRecord> createWindow(void* context, const PlatformWindowOptions& o) {
  auto& p = platformOf(context);
  // A window without a title of its own takes the application's name. The record returned below
  // carries this chosen title, not the empty one asked for.
  std::string_view title = o.title.empty() ? p.options.name.view() : o.title;
  bool created = p.fn->createWindow(p.host, o.id, title.data(), title.size(), o.label.data(), o.label.size(), o.x,
                                    o.y, o.width, o.height, flag(o.restore_frame), flag(o.resizable),
                                    o.title_bar_style, o.show_policy);
  // Leaving here keeps the minimum size from being set on an id for which the host made no window.
  if (!created) return fail(Error::CreateFailed);
  double min_width = minimumComponent(o.min_content_width);
  double min_height = minimumComponent(o.min_content_height);
  // A request of 320 by NaN becomes 320 by 0, which sets the width and keeps the current height.
  // When both are 0 the call is skipped. A refusal is ignored because the window already exists by
  // now, and an error would tell the caller that it does not.
  if (min_width > 0 || min_height > 0) (void)p.fn->setWindowContentMinSize(p.host, o.id, min_width, min_height);
  // These are the requested values, not ones read back from the host. The frame can differ from
  // the real one, for example when restore_frame is set, and scale 1 and unfocused are only
  // starting values. The window's actual frame arrives later, in the event it reports once shown.
  return WindowStateRecord{
      .id = o.id,
      .label = o.label,
      .title = title,
      .x = o.x,
      .y = o.y,
      .width = o.width,
      .height = o.height,
      .scale = 1,
      .open = true,
      .focused = false,
  };
}

// Success means the host accepted the request. The record from createWindow starts unfocused and
// is not changed here.
Status focusWindow(void* context, U64 id) {
  auto& p = platformOf(context);
  return check(p.fn->focusWindow(p.host, id), Error::FocusFailed);
}

Status closeWindow(void* context, U64 id) {
  auto& p = platformOf(context);
  return check(p.fn->closeWindow(p.host, id), Error::CloseFailed);
}

// A false from the host is reported as an unknown window, for minimizing and for dragging alike;
// focusing and closing have error codes of their own.
Status minimizeWindow(void* context, U64 id) {
  auto& p = platformOf(context);
  return check(p.fn->minimizeWindow(p.host, id), Error::WindowNotFound);
}

Status startWindowDrag(void* context, U64 id) {
  auto& p = platformOf(context);
  return check(p.fn->startWindowDrag(p.host, id), Error::WindowNotFound);
}

// An unknown window has no chrome: all insets 0, no error.
Result<WindowChrome> windowChrome(void* context, U64 id) {
  auto& p = platformOf(context);
  // The host writes its answer through these pointers as doubles, and they are narrowed to float
  // for the result. If it returns false they are ignored and a default WindowChrome is returned
  // instead.
  double top = 0, left = 0, bottom = 0, right = 0, bx = 0, by = 0, bw = 0, bh = 0;
  if (!p.fn->windowChromeInsets(p.host, id, &top, &left, &bottom, &right, &bx, &by, &bw, &bh)) return WindowChrome{};
  return WindowChrome{
      .top = static_cast<float>(top),
      .left = static_cast<float>(left),
      .bottom = static_cast<float>(bottom),
      .right = static_cast<float>(right),
      .buttons = Rect{static_cast<float>(bx), static_cast<float>(by), static_cast<float>(bw), static_cast<float>(bh)},
  };
}

// ---------------------------------------------------------------- native views

// Host numbers of the native view kinds, indexed by ViewKind (webview has
// no native kind; it is created as a web view).
constexpr std::array<I32, kViewKindCount> kHostViewKinds = {
    0,   // webview
    1,   // toolbar
    2,   // titlebar_accessory
    3,   // sidebar
    4,   // statusbar
    5,   // split
    6,   // stack
    7,   // button
    17,  // icon_button
    18,  // list_item
    13,  // checkbox
    14,  // toggle
    16,  // segmented_control
    8,   // text_field
    9,   // search_field
    10,  // label
    11,  // spacer
    12,  // gpu_surface
    15,  // progress_indicator
};

// Shared by createView, for the webview kind, and by createWebView, so that a web view is made
// from the same values whichever way it is asked for.
bool createWebViewOnHost(MacPlatform& p, U64 window_id, std::string_view label, std::string_view url, Rect frame,
                         I32 layer, bool transparent, bool bridge) {
  return p.fn->createWebview(p.host, window_id, label.data(), label.size(), url.data(), url.size(), frame.x, frame.y,
                             frame.width, frame.height, layer, flag(transparent), flag(bridge));
}

Status createView(void* context, const ViewOptions& o) {
  auto& p = platformOf(context);
  // This branch comes before the limited-host test, so web views can be created on such a host
  // while native views are refused. It also keeps kind 0 from being looked up in the native table.
  if (o.kind == ViewKind::webview) {
    return check(createWebViewOnHost(p, o.window_id, o.label, o.url, o.frame, o.layer, o.transparent, o.bridge),
                 Error::CreateFailed);
  }
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  auto index = static_cast<std::size_t>(o.kind);
  // Guards the table against a kind value outside the enumeration: with 19 entries, index 19 is
  // refused. A valid index is translated, since the two numberings part after button: checkbox is
  // index 10 but host number 13. A new ViewKind needs its own row at the matching place, or it
  // reads 0.
  if (index >= kHostViewKinds.size()) return fail(Error::UnsupportedViewKind);
  // An empty name tells the host there is no parent; o.parent counts only when has_parent is set.
  std::string_view parent = o.has_parent ? o.parent : std::string_view();
  bool created = p.fn->createView(p.host, o.window_id, o.label.data(), o.label.size(), kHostViewKinds[index],
                                  parent.data(), parent.size(), o.layer, o.frame.x, o.frame.y, o.frame.width,
                                  o.frame.height, flag(o.visible), flag(o.enabled), o.role.data(), o.role.size(),
                                  o.accessibility_label.data(), o.accessibility_label.size(), o.text.data(),
                                  o.text.size(), o.command.data(), o.command.size());
  return check(created, Error::CreateFailed);
}

// Blanks a value whose has flag is off. The flag is sent beside the value, so the host can tell
// "set to empty text" (1 with length 0) from "leave as it is" (0 with length 0).
std::string_view present(bool has, std::string_view value) { return has ? value : std::string_view(); }

Status updateView(void* context, U64 window_id, std::string_view label, const ViewUpdate& u) {
  auto& p = platformOf(context);
  // Tested before the host is called, so an update that carries a URL together with other changes
  // applies none of them. A web view's URL is changed through navigateWebView.
  if (u.has_url) return fail(Error::InvalidViewOptions);
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  Rect frame = u.has_frame ? u.frame : Rect{};
  std::string_view role = present(u.has_role, u.role);
  std::string_view accessibility_label = present(u.has_accessibility_label, u.accessibility_label);
  std::string_view text = present(u.has_text, u.text);
  std::string_view command = present(u.has_command, u.command);
  // Each property goes as a flag and a value. For visibility, 1 and 0 hides the view, 1 and 1
  // shows it, and 0 and 0 leaves it alone; the && keeps a stray u.visible from being sent without
  // its flag. The order of the arguments is the host's and must be kept, because many neighbours
  // share a type and a swap would still compile.
  bool updated = p.fn->updateView(
      p.host, window_id, label.data(), label.size(), flag(u.has_frame), frame.x, frame.y, frame.width, frame.height,
      flag(u.has_layer), u.has_layer ? u.layer : 0, flag(u.has_visible), flag(u.has_visible && u.visible),
      flag(u.has_enabled), flag(u.has_enabled && u.enabled), flag(u.has_role), role.data(), role.size(),
      flag(u.has_accessibility_label), accessibility_label.data(), accessibility_label.size(), flag(u.has_text),
      text.data(), text.size(), flag(u.has_command), command.data(), command.size());
  return check(updated, Error::ViewNotFound);
}

// The single-property calls from here on refuse a limited host before reaching its function, as
// updateView does. Afterwards a false from the host is taken to mean that no view has this label
// in this window.
Status setViewFrame(void* context, U64 window_id, std::string_view label, Rect frame) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  bool done = p.fn->setViewFrame(p.host, window_id, label.data(), label.size(), frame.x, frame.y, frame.width,
                                 frame.height);
  return check(done, Error::ViewNotFound);
}

Status setViewVisible(void* context, U64 window_id, std::string_view label, bool visible) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  return check(p.fn->setViewVisible(p.host, window_id, label.data(), label.size(), flag(visible)),
               Error::ViewNotFound);
}

// Unlike view kinds, the cursor has no translation table: the enumerator's own number is sent, so
// ViewCursor must keep the numbering the host uses.
Status setViewCursor(void* context, U64 window_id, std::string_view label, ViewCursor cursor) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  return check(p.fn->setViewCursor(p.host, window_id, label.data(), label.size(), static_cast<I32>(cursor)),
               Error::ViewNotFound);
}

// A limited host and a refused focus give the same error, so a caller cannot tell the two apart.
Status focusView(void* context, U64 window_id, std::string_view label) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedViewFocus);
  return check(p.fn->focusView(p.host, window_id, label.data(), label.size()), Error::UnsupportedViewFocus);
}

Status closeView(void* context, U64 window_id, std::string_view label) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedViewKind);
  return check(p.fn->closeView(p.host, window_id, label.data(), label.size()), Error::ViewNotFound);
}

// The surface is an opaque pointer handed straight to the host; nothing here retains or frees it.
// A limited host gives UnsupportedService here and in releaseViewSurface, not the
// UnsupportedViewKind of the other view calls.
Status adoptViewSurface(void* context, U64 window_id, std::string_view label, void* surface) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  return check(p.fn->adoptViewSurface(p.host, window_id, label.data(), label.size(), surface), Error::ViewNotFound);
}

Status releaseViewSurface(void* context, U64 window_id, std::string_view label) {
  auto& p = platformOf(context);
  if (p.limitedHost) return fail(Error::UnsupportedService);
  return check(p.fn->releaseViewSurface(p.host, window_id, label.data(), label.size()), Error::ViewNotFound);
}

// ---------------------------------------------------------------- child web views

Status createWebView(void* context, const WebViewOptions& o) {
  auto& p = platformOf(context);
  return check(createWebViewOnHost(p, o.window_id, o.label, o.url, o.frame, o.layer, o.transparent, o.bridge),
               Error::CreateFailed);
}

// Failures in this section are reported as WebViewNotFound, where the native view calls say
// ViewNotFound, so callers must match the error to the family they used.
Status setWebViewFrame(void* context, U64 window_id, std::string_view label, Rect frame) {
  auto& p = platformOf(context);
  bool done = p.fn->setWebviewFrame(p.host, window_id, label.data(), label.size(), frame.x, frame.y, frame.width,
                                    frame.height);
  return check(done, Error::WebViewNotFound);
}

Status navigateWebView(void* context, U64 window_id, std::string_view label, std::string_view url) {
  auto& p = platformOf(context);
  return check(p.fn->navigateWebview(p.host, window_id, label.data(), label.size(), url.data(), url.size()),
               Error::WebViewNotFound);
}

Status setWebViewZoom(void* context, U64 window_id, std::string_view label, double zoom) {
  auto& p = platformOf(context);
  return check(p.fn->setWebviewZoom(p.host, window_id, label.data(), label.size(), zoom), Error::WebViewNotFound);
}

Status setWebViewLayer(void* context, U64 window_id, std::string_view label, std::int32_t layer) {
  auto& p = platformOf(context);
  return check(p.fn->setWebviewLayer(p.host, window_id, label.data(), label.size(), layer), Error::WebViewNotFound);
}

Status closeWebView(void* context, U64 window_id, std::string_view label) {
  auto& p = platformOf(context);
  return check(p.fn->closeWebview(p.host, window_id, label.data(), label.size()), Error::WebViewNotFound);
}

// ---------------------------------------------------------------- dialogs

// Every extension of every filter, in order, joined with ";". Text beyond
// the area is cut, at a character boundary so the rest still decodes.
class ExtensionText {
 public:
  // The grouping into filters is lost: {png, jpg} and {txt} become "png;jpg;txt".
  explicit ExtensionText(std::span<const DialogFilter> filters) {
    for (const DialogFilter& filter : filters) {
      for (std::string_view extension : filter.extensions) {
        // Asks whether anything was appended, not whether the length is above 0, so an empty first
        // extension still gets its separator: "" and "png" give ";png".
        if (wrote_any_) append(";");
        append(extension);
        wrote_any_ = true;
      }
    }
  }
  // Points into this object and has no guaranteed terminator, so it must be used with size() and
  // only while the object lives. The dialogs keep theirs in a local variable until the host call
  // has returned.
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return length_; }

 private:
  void append(std::string_view text) {
    // Once something was cut, later pieces are dropped even if they are short enough to fit;
    // otherwise text from further on would be joined straight onto the cut end.
    if (cut_) return;
    // length_ never exceeds the array's size, because each append adds at most this room, so the
    // unsigned subtraction cannot wrap.
    std::size_t room = bytes_.size() - length_;
    std::size_t take = text.size();
    // text[take] is the first byte left out, and it exists because take is below the text's size.
    // While it is a UTF-8 continuation byte the cut would split a character, so take steps back.
    // With room 2 for "aé" (bytes 61 C3 A9), A9 is a continuation and C3 is not, so take ends at 1
    // and only "a" is kept. A piece that fits exactly is not a cut.
    if (take > room) {
      // Never end inside a multi-byte character.
      take = room;
      while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xc0) == 0x80) --take;
      cut_ = true;
    }
    for (std::size_t i = 0; i < take; ++i) bytes_[length_ + i] = text[i];
    length_ += take;
  }

  std::array<char, kExtensionTextBytes> bytes_{};
  std::size_t length_ = 0;
  bool wrote_any_ = false;
  bool cut_ = false;
};

Result<std::size_t> showOpenDialog(void* context, const OpenDialogOptions& o, std::span<char> buffer) {
  auto& p = platformOf(context);
  ExtensionText extensions(o.filters);
  // The request holds bare pointers into the options and into extensions, with nothing copied, so
  // both must stay alive until the host call returns.
  TeskarOpenDialogOptions request{
      .title = o.title.data(),
      .title_len = o.title.size(),
      .default_path = o.default_path.data(),
      .default_path_len = o.default_path.size(),
      .extensions = extensions.data(),
      .extensions_len = extensions.size(),
      .allow_directories = flag(o.allow_directories),
      .allow_multiple = flag(o.allow_multiple),
  };
  TeskarOpenDialogResult result = p.fn->showOpenDialog(p.host, &request, buffer.data(), buffer.size());
  return fittedLength(result.length, buffer);
}

// 0 bytes: the dialog was cancelled (no path, no error).
Result<std::size_t> showSaveDialog(void* context, const SaveDialogOptions& o, std::span<char> buffer) {
  auto& p = platformOf(context);
  ExtensionText extensions(o.filters);
  TeskarSaveDialogOptions request{
      .title = o.title.data(),
      .title_len = o.title.size(),
      .default_directory = o.default_directory.data(),
      .default_directory_len = o.default_directory.size(),
      .default_name = o.default_name.data(),
      .default_name_len = o.default_name.size(),
      .extensions = extensions.data(),
      .extensions_len = extensions.size(),
  };
  return fittedLength(p.fn->showSaveDialog(p.host, &request, buffer.data(), buffer.size()), buffer);
}

// The three button texts go in the order primary, secondary, tertiary, and a button left empty is
// sent with length 0. The host's answer is returned as its plain number, without being checked
// against the buttons given.
Result<std::uint32_t> showMessageDialog(void* context, const MessageDialogOptions& o) {
  auto& p = platformOf(context);
  TeskarMessageDialogOptions request{
      .style = o.style,
      .title = o.title.data(),
      .title_len = o.title.size(),
      .message = o.message.data(),
      .message_len = o.message.size(),
      .informative_text = o.detail.data(),
      .informative_text_len = o.detail.size(),
      .primary_button = o.buttons[0].data(),
      .primary_button_len = o.buttons[0].size(),
      .secondary_button = o.buttons[1].data(),
      .secondary_button_len = o.buttons[1].size(),
      .tertiary_button = o.buttons[2].data(),
      .tertiary_button_len = o.buttons[2].size(),
  };
  return static_cast<std::uint32_t>(p.fn->showMessageDialog(p.host, &request));
}

// ---------------------------------------------------------------- system services

Status showNotification(void* context, const NotificationOptions& o) {
  auto& p = platformOf(context);
  bool shown = p.fn->showNotification(p.host, o.title.data(), o.title.size(), o.subtitle.data(), o.subtitle.size(),
                                      o.body.data(), o.body.size());
  return check(shown, Error::UnsupportedService);
}

// The secret goes to the host straight from the caller's memory; no copy is made or kept here.
Status setCredential(void* context, const Credential& c) {
  auto& p = platformOf(context);
  bool stored = p.fn->setCredential(p.host, c.service.data(), c.service.size(), c.account.data(), c.account.size(),
                                    c.secret.data(), c.secret.size());
  return check(stored, Error::UnsupportedService);
}

Result<std::size_t> getCredential(void* context, const CredentialKey& key, std::span<char> buffer) {
  auto& p = platformOf(context);
  U64 length = p.fn->getCredential(p.host, key.service.data(), key.service.size(), key.account.data(),
                                   key.account.size(), buffer.data(), buffer.size());
  // The host answers 0 when there is no entry. This has to be tested before fittedLength, which
  // would pass 0 on as a successful read. A secret that exists but is too long for the buffer
  // gives NoSpaceLeft instead.
  if (length == 0) return fail(Error::CredentialNotFound);
  return fittedLength(length, buffer);
}

// A false from the host is an error here, so a caller that only wants the entry gone must accept
// CredentialNotFound.
Status deleteCredential(void* context, const CredentialKey& key) {
  auto& p = platformOf(context);
  bool deleted =
      p.fn->deleteCredential(p.host, key.service.data(), key.service.size(), key.account.data(), key.account.size());
  return check(deleted, Error::CredentialNotFound);
}

Status openExternalUrl(void* context, std::string_view url) {
  auto& p = platformOf(context);
  return check(p.fn->openExternalUrl(p.host, url.data(), url.size()), Error::UnsupportedService);
}

Status revealPath(void* context, std::string_view path) {
  auto& p = platformOf(context);
  return check(p.fn->revealPath(p.host, path.data(), path.size()), Error::UnsupportedService);
}

Status addRecentDocument(void* context, std::string_view path) {
  auto& p = platformOf(context);
  return check(p.fn->addRecentDocument(p.host, path.data(), path.size()), Error::UnsupportedService);
}

Status clearRecentDocuments(void* context) {
  auto& p = platformOf(context);
  return check(p.fn->clearRecentDocuments(p.host), Error::UnsupportedService);
}

// ---------------------------------------------------------------- tray

// Items beyond the 32nd are dropped.
void updateTrayMenuOnHost(MacPlatform& p, std::span<const TrayMenuItem> items) {
  // Every loop and the host call below use this clamped count; with 40 items it is 32, which keeps
  // the writes inside the arrays.
  std::size_t count = items.size() < kTrayItemCapacity ? items.size() : kTrayItemCapacity;
  // The host takes the menu as columns, not as structures: entry i of each array describes item i.
  std::array<std::uint32_t, kTrayItemCapacity> ids{};
  std::array<const char*, kTrayItemCapacity> labels{};
  std::array<U64, kTrayItemCapacity> label_lens{};
  std::array<I32, kTrayItemCapacity> separators{};
  std::array<I32, kTrayItemCapacity> enabled{};
  for (std::size_t i = 0; i < count; ++i) {
    ids[i] = items[i].id;
    // Only the pointer is stored, so the caller's label text must stay valid until updateTrayMenu
    // returns. The length goes along because a string_view need not end in a zero byte.
    labels[i] = items[i].label.data();
    label_lens[i] = items[i].label.size();
    separators[i] = flag(items[i].separator);
    enabled[i] = flag(items[i].enabled);
  }
  p.fn->updateTrayMenu(p.host, ids.data(), labels.data(), label_lens.data(), separators.data(), enabled.data(),
                       count);
}

Status createTray(void* context, const TrayOptions& o) {
  auto& p = platformOf(context);
  p.fn->createTray(p.host, o.icon_path.data(), o.icon_path.size(), o.title.data(), o.title.size(), o.tooltip.data(),
                   o.tooltip.size());
  // The menu is sent only after the tray has been created. With no items the menu call is skipped
  // altogether, whereas updateTrayMenu with an empty span does call the host, with a count of 0.
  if (!o.items.empty()) updateTrayMenuOnHost(p, o.items);
  return {};
}

Status updateTrayMenu(void* context, std::span<const TrayMenuItem> items) {
  updateTrayMenuOnHost(platformOf(context), items);
  return {};
}

Status updateTrayTitle(void* context, std::string_view title) {
  auto& p = platformOf(context);
  p.fn->updateTrayTitle(p.host, title.data(), title.size());
  return {};
}

Status removeTray(void* context) {
  auto& p = platformOf(context);
  p.fn->removeTray(p.host);
  return {};
}

}  // namespace

// The functions above are local to this source, and this table is how the rest of the program
// reaches them. Entries not assigned here, the context among them, keep what they held. Callers
// must pass the MacPlatform record as the context, since each function turns it back with
// platformOf.
void fillWindowServices(PlatformServices& s) {
  s.readClipboard = readClipboard;
  s.writeClipboard = writeClipboard;
  s.readClipboardData = readClipboardData;
  s.writeClipboardData = writeClipboardData;
  s.loadWebView = loadWebView;
  s.loadWindowWebView = loadWindowWebView;
  s.completeBridge = completeBridge;
  s.completeWindowBridge = completeWindowBridge;
  s.completeWebViewBridge = completeWebViewBridge;
  s.createWindow = createWindow;
  s.focusWindow = focusWindow;
  s.closeWindow = closeWindow;
  s.minimizeWindow = minimizeWindow;
  s.startWindowDrag = startWindowDrag;
  s.windowChrome = windowChrome;
  s.createView = createView;
  s.updateView = updateView;
  s.setViewFrame = setViewFrame;
  s.setViewVisible = setViewVisible;
  s.setViewCursor = setViewCursor;
  s.focusView = focusView;
  s.closeView = closeView;
  s.adoptViewSurface = adoptViewSurface;
  s.releaseViewSurface = releaseViewSurface;
  s.createWebView = createWebView;
  s.setWebViewFrame = setWebViewFrame;
  s.navigateWebView = navigateWebView;
  s.setWebViewZoom = setWebViewZoom;
  s.setWebViewLayer = setWebViewLayer;
  s.closeWebView = closeWebView;
  s.showOpenDialog = showOpenDialog;
  s.showSaveDialog = showSaveDialog;
  s.showMessageDialog = showMessageDialog;
  s.showNotification = showNotification;
  s.setCredential = setCredential;
  s.getCredential = getCredential;
  s.deleteCredential = deleteCredential;
  s.openExternalUrl = openExternalUrl;
  s.revealPath = revealPath;
  s.addRecentDocument = addRecentDocument;
  s.clearRecentDocuments = clearRecentDocuments;
  s.createTray = createTray;
  s.updateTrayMenu = updateTrayMenu;
  s.updateTrayTitle = updateTrayTitle;
  s.removeTray = removeTray;
}

}  // namespace teskar
