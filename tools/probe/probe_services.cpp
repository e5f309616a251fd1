#include "tools/probe/probe_services.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/base64.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/desktop.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/system_services.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

using U64 = std::uint64_t;

constexpr U64 kDefaultCapacity = 4096;
// Caps the caller buffer at 1,048,576 bytes, so one input line cannot ask for an unlimited
// allocation.
constexpr U64 kMaxCapacity = 1u << 20;
// Bounds the size of the repeated text as a whole, not just the number of copies: bytesMember
// divides it by the length of one copy.
constexpr U64 kMaxRepeat = 1u << 20;

// --- Reading members of the line ---------------------------------------------------

std::optional<std::string> text(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  std::string out;
  // A member that is present but does not decode as a string counts as absent, so callers see one
  // kind of failure.
  if (!raw || !decodeJsonString(*raw, out)) return std::nullopt;
  return out;
}

std::optional<double> number(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  double value = 0;
  if (!raw || !isJsonNumber(*raw)) return std::nullopt;
  auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  // The whole token has to be consumed, and a value outside the range of double, such as 1e999, is
  // refused as well.
  if (ec != std::errc() || end != raw->data() + raw->size()) return std::nullopt;
  return value;
}

U64 count(std::string_view line, std::string_view key, U64 fallback) {
  std::optional<double> value = number(line, key);
  // The negated comparison would turn away NaN along with negatives. The upper bound lies below
  // 2^64 (about 1.845e19), which keeps the cast defined. Fractions are cut off, so 2.9 counts as
  // 2, while -1 gives the fallback.
  if (!value || !(*value >= 0) || *value >= 1.8e19) return fallback;
  return static_cast<U64>(*value);
}

bool flag(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  // Compares the raw token, so an absent member and any other spelling both mean false.
  return raw && (*raw == "true" || *raw == "1");
}

// A JSON array of strings; strings that do not decode are left out.
std::vector<std::string> textList(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  return raw ? decodeJsonStringList(*raw, std::numeric_limits<std::size_t>::max()) : std::vector<std::string>();
}

// A byte argument: `key` as text, or `key`_base64 decoded, repeated `repeat`
// times. Absent: a null pointer. `length` overrides the length passed.
struct Bytes {
  std::optional<std::string> bytes;
  U64 length = 0;
  // Points into `bytes`, so the struct must stay alive and unchanged during the call. Empty text
  // gives a non-null pointer with length 0, which keeps it distinct from an absent member.
  const char* data() const { return bytes ? bytes->data() : nullptr; }
};

std::optional<std::string> base64Member(std::string_view line, std::string key) {
  std::optional<std::string> encoded = text(line, key + "_base64");
  if (!encoded) return std::nullopt;
  // Sized as an upper bound and trimmed after decoding. For 12 characters this reserves 12 / 4 * 3
  // + 3 = 12 bytes; if the last group is padded with one `=`, 8 remain. The extra 3 also cover a
  // trailing group of fewer than four characters.
  std::string decoded(encoded->size() / 4 * 3 + 3, '\0');
  auto written = orvalis::decodeBase64(
      *encoded, std::span(reinterpret_cast<std::uint8_t*>(decoded.data()), decoded.size()));
  if (!written) return std::nullopt;
  decoded.resize(*written);
  return decoded;
}

Bytes bytesMember(std::string_view line, std::string_view key) {
  Bytes out;
  out.bytes = text(line, key);
  // Plain text wins when both forms are given; the base64 form is consulted only when the text is
  // absent or does not decode.
  if (!out.bytes) out.bytes = base64Member(line, std::string(key));
  if (out.bytes) {
    // Limits the copies so that the total stays within kMaxRepeat: a 3-byte text is repeated at
    // most 1048576 / 3 = 349525 times. Treating the size as at least 1 avoids a division by zero
    // for empty text.
    U64 repeat = std::min(count(line, "repeat", 1), kMaxRepeat / std::max<std::size_t>(out.bytes->size(), 1));
    // Appending needs a separate copy, because appending the growing string to itself would double
    // it on each round. The loop starts at 1 since one copy is already there; a repeat of 0
    // therefore still leaves one.
    std::string once = *out.bytes;
    for (U64 i = 1; i < repeat; ++i) out.bytes->append(once);
    out.length = out.bytes->size();
  }
  // `length` can shorten what is passed but not extend it: for 100 bytes, 10 passes 10 and 500 is
  // cut back to 100, which keeps the callee within the string. When the bytes are absent no cut
  // applies, so a line can pass a null pointer with a non-zero length.
  out.length = count(line, "length", out.length);
  if (out.bytes && out.length > out.bytes->size()) out.length = out.bytes->size();
  return out;
}

// A text argument: absent is a null pointer with length 0.
struct Text {
  std::optional<std::string> value;
  // Empty text yields a non-null pointer with size 0, so a call can tell it from an absent member.
  const char* data() const { return value ? value->data() : nullptr; }
  U64 size() const { return value ? value->size() : 0; }
};

Text textMember(std::string_view line, std::string_view key) { return Text{text(line, key)}; }

// The caller buffer of a call: `capacity` zero bytes, or a null pointer.
struct Buffer {
  std::string bytes;
  bool null = false;
  char* data() { return null ? nullptr : bytes.data(); }
  // Stays at the requested size even when data() is null, so a call can be given a null pointer
  // together with a non-zero capacity.
  U64 capacity() const { return bytes.size(); }
  // The first `length` bytes when the answer fits the buffer; otherwise the
  // buffer up to its last byte that is not 0 (empty when untouched).
  std::string_view shown(U64 length) const {
    // With capacity 4, an answer of 5 and "/a" written, the first test fails; the last non-zero
    // byte is at index 1, so 2 bytes are shown. In that case written zeros at the end look the
    // same as untouched ones. The view refers to `bytes` and must not outlive the buffer.
    if (length <= bytes.size()) return std::string_view(bytes).substr(0, length);
    std::size_t end = bytes.find_last_not_of('\0');
    return end == std::string::npos ? std::string_view() : std::string_view(bytes).substr(0, end + 1);
  }
};

Buffer bufferMember(std::string_view line) {
  Buffer buffer;
  // The zero fill is what lets shown() tell written bytes from untouched ones when the answer does
  // not fit.
  buffer.bytes.assign(std::min(count(line, "capacity", kDefaultCapacity), kMaxCapacity), '\0');
  buffer.null = flag(line, "null_buffer");
  return buffer;
}

// --- Writing ----------------------------------------------------------------------------

std::string base64(std::string_view bytes) {
  std::string out(orvalis::base64EncodedSize(bytes.size()), '\0');
  auto written = orvalis::encodeBase64(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
  // Trims to the bytes really written; a failed encode gives an empty string.
  out.resize(written ? *written : 0);
  return out;
}

std::string optionalText(const std::optional<std::string>& value) { return value ? jsonQuoted(*value) : "null"; }

std::string textList(const std::vector<std::string>& items) {
  std::string out = "[";
  // `out` holds only the opening bracket before the first item, so a size above 1 means a comma is
  // due.
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + jsonQuoted(item);
  return out + "]";
}

const char* yes(bool value) { return value ? "true" : "false"; }

// --- Calls ---------------------------------------------------------------------------------

struct Call {
  // Every method below passes nullptr as the first argument of the table function and returns JSON
  // members with a leading comma and no braces. That form lets the caller place them directly
  // after the "call" member.
  const TeskarAppKitInterface& fn = teskarAppKitFunctions();
  // Only a view: the text of the line has to outlive the Call.
  std::string_view line;

  Text member(std::string_view key) const { return textMember(line, key); }

  // "buffer" as text, or as base64 for RTF.
  static std::string bufferField(const Buffer& buffer, U64 length, bool raw) {
    if (raw) return ",\"buffer_base64\":" + jsonQuoted(base64(buffer.shown(length)));
    return ",\"buffer\":" + jsonQuoted(buffer.shown(length));
  }

  std::string clipboardRead(bool with_mime) const {
    // The plain read takes no MIME type, so the fixed "text/plain" serves only the choice of
    // output form below.
    Text mime = with_mime ? member("mime") : Text{std::string("text/plain")};
    Buffer buffer = bufferMember(line);
    U64 answer = with_mime ? fn.clipboardReadData(nullptr, mime.data(), mime.size(), buffer.data(), buffer.capacity())
                           : fn.clipboardRead(nullptr, buffer.data(), buffer.capacity());
    // The type is looked up here just to decide how to print: RTF goes out as base64, the rest as
    // text. The answer is printed as returned and can exceed the capacity, as when 100 bytes are
    // on the pasteboard and the buffer holds 64.
    auto type = TeskarPasteboardTypeForMime(mime.data(), mime.size());
    return ",\"answer\":" + std::to_string(answer) + bufferField(buffer, answer, type == stand_in::kPasteboardTypeRTF);
  }

  std::string clipboardWrite(bool with_mime) const {
    Text mime = member("mime");
    // Goes through bytesMember, so a write also accepts text_base64, repeat and length, and an
    // absent text passes a null pointer.
    Bytes bytes = bytesMember(line, "text");
    bool answer = with_mime ? fn.clipboardWriteData(nullptr, mime.data(), mime.size(), bytes.data(), bytes.length)
                            : fn.clipboardWrite(nullptr, bytes.data(), bytes.length);
    return std::string(",\"answer\":") + yes(answer);
  }

  std::string notification() const {
    Text title = member("title"), subtitle = member("subtitle"), body = member("body");
    return std::string(",\"answer\":") + yes(fn.showNotification(nullptr, title.data(), title.size(), subtitle.data(),
                                                                  subtitle.size(), body.data(), body.size()));
  }

  // Shared by the table entries that take one string and answer a bool. `call` points to a member
  // of the table, so `fn.*call` first fetches the function pointer stored there and then calls it.
  std::string path(bool (*TeskarAppKitInterface::*call)(void*, const char*, U64), std::string_view key) const {
    Text value = member(key);
    return std::string(",\"answer\":") + yes((fn.*call)(nullptr, value.data(), value.size()));
  }

  std::string setCredential() const {
    Text service = member("service"), account = member("account");
    // Read as bytes rather than text, so a secret can also be given as secret_base64, repeated or
    // shortened.
    Bytes secret = bytesMember(line, "secret");
    bool answer = fn.setCredential(nullptr, service.data(), service.size(), account.data(), account.size(),
                                   secret.data(), secret.length);
    return std::string(",\"answer\":") + yes(answer);
  }

  // The secret itself is never printed: only its length and a hash of the
  // bytes copied into the buffer.
  std::string getCredential() const {
    Text service = member("service"), account = member("account");
    Buffer buffer = bufferMember(line);
    U64 answer = fn.getCredential(nullptr, service.data(), service.size(), account.data(), account.size(),
                                  buffer.data(), buffer.capacity());
    // Only an answer that fits the capacity says which bytes belong to the secret. For 19 bytes
    // and capacity 64 the first 19 are hashed; with capacity 4 nothing is, and the result is the
    // FNV-1a starting value cbf29ce484222325.
    std::string_view copied = answer <= buffer.capacity() ? std::string_view(buffer.bytes).substr(0, answer) : "";
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(copied)));
    // Must follow the hash, because `copied` is a view into these same bytes.
    std::fill(buffer.bytes.begin(), buffer.bytes.end(), '\0');
    return ",\"answer\":" + std::to_string(answer) + ",\"hash\":\"" + hash + "\"";
  }

  std::string deleteCredential() const {
    Text service = member("service"), account = member("account");
    return std::string(",\"answer\":") +
           yes(fn.deleteCredential(nullptr, service.data(), service.size(), account.data(), account.size()));
  }

  std::string openDialog() const {
    Text title = member("title"), path = member("path"), extensions = member("extensions");
    // Filled by position, so the order must match the fields of the struct. It borrows pointers
    // from the Text locals above, which have to live until the call returns.
    TeskarOpenDialogOptions o{title.data(), title.size(), path.data(), path.size(), extensions.data(),
                              extensions.size(), flag(line, "directories"), flag(line, "multiple")};
    Buffer buffer = bufferMember(line);
    TeskarOpenDialogResult result = fn.showOpenDialog(nullptr, &o, buffer.data(), buffer.capacity());
    // `length` may be larger than the capacity; shown() then falls back to the non-zero part of
    // the buffer.
    return ",\"count\":" + std::to_string(result.count) + ",\"length\":" + std::to_string(result.length) +
           bufferField(buffer, result.length, false);
  }

  std::string saveDialog() const {
    Text title = member("title"), directory = member("directory"), name = member("name");
    Text extensions = member("extensions");
    // Positional as well: title, directory, name and extensions, each a pointer followed by its
    // size.
    TeskarSaveDialogOptions o{title.data(), title.size(), directory.data(), directory.size(),
                              name.data(),  name.size(),  extensions.data(), extensions.size()};
    Buffer buffer = bufferMember(line);
    U64 answer = fn.showSaveDialog(nullptr, &o, buffer.data(), buffer.capacity());
    return ",\"answer\":" + std::to_string(answer) + bufferField(buffer, answer, false);
  }

  std::string messageDialog() const {
    Text title = member("title"), message = member("message"), informative = member("informative");
    Text primary = member("primary"), secondary = member("secondary"), tertiary = member("tertiary");
    // An absent style becomes 0, and an absent button label is passed as a null pointer with size
    // 0.
    TeskarMessageDialogOptions o{static_cast<std::int32_t>(number(line, "style").value_or(0)),
                                 title.data(), title.size(), message.data(), message.size(),
                                 informative.data(), informative.size(), primary.data(), primary.size(),
                                 secondary.data(), secondary.size(), tertiary.data(), tertiary.size()};
    return ",\"answer\":" + std::to_string(fn.showMessageDialog(nullptr, &o));
  }

  // An empty optional means the name is unknown. A call that was made but failed still returns a
  // fragment, with its answer in it, so the two cases stay apart.
  std::optional<std::string> run(std::string_view name) const {
    if (name == "clipboard_read") return clipboardRead(false);
    if (name == "clipboard_read_data") return clipboardRead(true);
    if (name == "clipboard_write") return clipboardWrite(false);
    if (name == "clipboard_write_data") return clipboardWrite(true);
    if (name == "show_notification") return notification();
    // These names differ only in the table entry and in the member that holds the argument: "url"
    // here, "path" for the next two.
    if (name == "open_external_url") return path(&TeskarAppKitInterface::openExternalUrl, "url");
    if (name == "reveal_path") return path(&TeskarAppKitInterface::revealPath, "path");
    if (name == "add_recent_document") return path(&TeskarAppKitInterface::addRecentDocument, "path");
    if (name == "clear_recent_documents") return std::string(",\"answer\":") + yes(fn.clearRecentDocuments(nullptr));
    if (name == "set_credential") return setCredential();
    if (name == "get_credential") return getCredential();
    if (name == "delete_credential") return deleteCredential();
    if (name == "show_open_dialog") return openDialog();
    if (name == "show_save_dialog") return saveDialog();
    if (name == "show_message_dialog") return messageDialog();
    return std::nullopt;
  }
};

// --- Scripts and preloads ------------------------------------------------------------------

std::string panelScript(stand_in::World& world, std::string_view line) {
  stand_in::PanelScript script;
  std::optional<std::string> response = text(line, "response");
  // "cancel" sets the response, while "ok" matches no assignment and keeps the default of
  // PanelScript, so changing that default would change what "ok" means. When there is no text, a
  // number is used as it is, and without one the response is OK; a line with only paths therefore
  // accepts them.
  if (response == "cancel") script.response = stand_in::kModalResponseCancel;
  else if (response && response != "ok") return errorLine("panel_script: response is \"ok\", \"cancel\" or a number");
  else if (!response) script.response = static_cast<int>(number(line, "response").value_or(stand_in::kModalResponseOK));
  script.paths = textList(line, "paths");
  // The script is refused when too many are waiting. The empty string returned on success means
  // the happening was handled and prints nothing.
  if (!world.desktop().panels.scriptPanel(std::move(script))) return errorLine("panel_script: too many scripts");
  return "";
}

std::string alertScript(stand_in::World& world, std::string_view line) {
  int response = static_cast<int>(number(line, "response").value_or(stand_in::kAlertFirstButtonReturn));
  // `button` counts from 1 and overrides `response`: with the first button at 1000, button 3 gives
  // 1000 + 3 - 1 = 1002.
  if (std::optional<double> button = number(line, "button")) {
    response = stand_in::kAlertFirstButtonReturn + static_cast<int>(*button) - 1;
  }
  if (!world.desktop().panels.scriptAlert(response)) return errorLine("alert_script: too many scripts");
  return "";
}

std::string_view pasteboardType(std::string_view name) {
  if (name == "string") return stand_in::kPasteboardTypeString;
  if (name == "html") return stand_in::kPasteboardTypeHTML;
  if (name == "rtf") return stand_in::kPasteboardTypeRTF;
  // Other names are taken as literal pasteboard types. The result is then a view of the argument,
  // valid only as long as that text.
  return name;
}

std::string preloadPasteboard(stand_in::World& world, std::string_view line) {
  // The copy into a std::string is needed: pasteboardType may return a view of the temporary from
  // value_or, which is gone after this statement.
  std::string type(pasteboardType(text(line, "type").value_or("string")));
  Bytes bytes = bytesMember(line, "text");
  // Reached by an explicit empty type, since an absent one has already become "string".
  if (type.empty()) return errorLine("pasteboard: no type");
  // Absent bytes preload empty content. The check also avoids building a view from a null pointer,
  // whose length may be non-zero.
  world.desktop().general_pasteboard.preload(type, bytes.bytes ? std::string_view(bytes.data(), bytes.length) : "");
  return "";
}

std::string keychainStatus(stand_in::World& world, std::string_view line) {
  struct Kind {
    std::string_view name;
    stand_in::KeychainCall call;
  };
  static constexpr Kind kKinds[] = {{"update", stand_in::KeychainCall::update},
                                    {"add", stand_in::KeychainCall::add},
                                    {"copy", stand_in::KeychainCall::copy_matching},
                                    {"delete", stand_in::KeychainCall::remove}};
  std::string name = text(line, "call").value_or("");
  std::optional<double> status = number(line, "status");
  for (const Kind& kind : kKinds) {
    // Both a known call name and a numeric status are required; if either is missing, the loop
    // ends and the error below is returned.
    if (kind.name == name && status) {
      world.desktop().keychain.injectStatus(kind.call, static_cast<int>(*status));
      return "";
    }
  }
  return errorLine("keychain_status: call is update, add, copy or delete, with a status");
}

// Alerts have their own set of members and return early. Open and save panels share a prefix, then
// add either the selection flags or the name field. Optional texts print as null when unset, which
// keeps them distinct from empty ones.
std::string shownLine(const stand_in::ShownModal& shown) {
  using Kind = stand_in::ShownModal::Kind;
  if (shown.kind == Kind::alert) {
    return "{\"observe\":\"panel\",\"kind\":\"alert\",\"style\":" + std::to_string(shown.alert_style) +
           ",\"message\":" + optionalText(shown.message_text) +
           ",\"informative\":" + optionalText(shown.informative_text) +
           ",\"window_title\":" + optionalText(shown.window_title) + ",\"buttons\":" + textList(shown.buttons) +
           ",\"response\":" + std::to_string(shown.response) + "}";
  }
  std::string out = std::string("{\"observe\":\"panel\",\"kind\":\"") + (shown.kind == Kind::open ? "open" : "save") +
                    "\",\"title\":" + jsonQuoted(shown.title) + ",\"directory\":" + optionalText(shown.directory_url) +
                    ",\"types\":" + textList(shown.allowed_content_types);
  if (shown.kind == Kind::open) {
    out += std::string(",\"files\":") + yes(shown.can_choose_files) + ",\"directories\":" +
           yes(shown.can_choose_directories) + ",\"multiple\":" + yes(shown.allows_multiple_selection);
  } else {
    out += ",\"name\":" + jsonQuoted(shown.name_field);
  }
  return out + ",\"response\":" + std::to_string(shown.response) + "}";
}

}  // namespace

std::optional<std::string> systemServiceHappening(stand_in::World& world, std::string_view what,
                                                  std::string_view line) {
  if (what == "panel_script") return panelScript(world, line);
  if (what == "alert_script") return alertScript(world, line);
  if (what == "pasteboard") return preloadPasteboard(world, line);
  if (what == "keychain_status") return keychainStatus(world, line);
  if (what != "call") return std::nullopt;
  // A missing `fn` becomes an empty name, which matches no function and ends in the same error as
  // an unknown one.
  std::string name = text(line, "fn").value_or("");
  std::optional<std::string> fields = Call{.line = line}.run(name);
  if (!fields) return errorLine("call: unknown function");
  // `*fields` brings its own leading comma. The time is read after the call has run and is cut to
  // whole milliseconds: 1,999,999 ns prints as 1.
  return "{\"at_ms\":" + std::to_string(world.nowNs() / 1'000'000) + ",\"call\":" + jsonQuoted(name) + *fields + "}";
}

// Lines come out grouped by service in a fixed order: pasteboard, keychain, panels, notifications,
// revealed URLs, recent documents.
std::vector<std::string> systemServiceObservations(stand_in::World& world) {
  std::vector<std::string> out;
  stand_in::Desktop& desktop = world.desktop();
  for (const auto& [type, bytes] : desktop.general_pasteboard.contents()) {
    // String and HTML content is printed as text; other types go out as base64, because their
    // bytes need not form valid text.
    bool is_text = type == stand_in::kPasteboardTypeString || type == stand_in::kPasteboardTypeHTML;
    out.push_back("{\"observe\":\"pasteboard\",\"type\":" + jsonQuoted(type) +
                  (is_text ? ",\"text\":" + jsonQuoted(bytes) : ",\"base64\":" + jsonQuoted(base64(bytes))) + "}");
  }
  for (const auto& item : desktop.keychain.items()) {
    // Only the length of the secret is reported, which keeps its content out of the output.
    out.push_back("{\"observe\":\"keychain\",\"service\":" + jsonQuoted(item.service) + ",\"account\":" +
                  jsonQuoted(item.account) + ",\"secret_bytes\":" + std::to_string(item.secret_length) + "}");
  }
  for (const auto& shown : desktop.panels.shown()) out.push_back(shownLine(shown));
  for (const auto& n : desktop.notification_center.delivered()) {
    out.push_back("{\"observe\":\"notification\",\"title\":" + jsonQuoted(n.title) + ",\"subtitle\":" +
                  optionalText(n.subtitle) + ",\"informative_text\":" + optionalText(n.informative_text) + "}");
  }
  for (const auto& url : world.workspace().revealedURLs()) {
    out.push_back("{\"observe\":\"revealed_url\",\"url\":" + jsonQuoted(url) + "}");
  }
  for (const auto& url : desktop.document_controller.recentDocumentURLs()) {
    out.push_back("{\"observe\":\"recent_document\",\"url\":" + jsonQuoted(url) + "}");
  }
  return out;
}

}  // namespace teskar::probe
