/*
 * Implements the bounded lists of delivered notifications and recent documents, the extension
 * lookup, and the conversion between paths and file URLs. The two conversions are inverses for
 * absolute UTF-8 paths: every byte that could be misread in a URL is escaped on the way out and
 * decoded on the way back.
 */
#include "teskar/host/macos/stand_in/desktop.hpp"

#include <algorithm>
#include <array>

#include "teskar/base/ascii_text.hpp"
#include "teskar/host/macos/stand_in/url.hpp"

namespace teskar::stand_in {

void UserNotificationCenter::deliverNotification(UserNotification notification) {
  // Dropping before adding keeps the queue from ever exceeding its limit.
  if (delivered_.size() >= kMaxDelivered) delivered_.pop_front();
  delivered_.push_back(std::move(notification));
}

void DocumentController::noteNewRecentDocumentURL(std::string_view url) {
  // Removing an equal entry first avoids duplicates, and means the list can be at most one over
  // the limit below.
  std::erase(recent_, url);
  recent_.emplace_front(url);
  if (recent_.size() > kMaxRecentDocuments) recent_.pop_back();
}

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view identifier;
};

constexpr std::array kContentTypes{
    ContentType{"png", "public.png"},         ContentType{"jpg", "public.jpeg"},
    ContentType{"jpeg", "public.jpeg"},       ContentType{"gif", "com.compuserve.gif"},
    ContentType{"pdf", "com.adobe.pdf"},      ContentType{"txt", "public.plain-text"},
    ContentType{"html", "public.html"},       ContentType{"htm", "public.html"},
    ContentType{"json", "public.json"},       ContentType{"rtf", "public.rtf"},
};

// Characters a URL path keeps as they are.
bool keptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The percent sign is not listed, so a literal one becomes %25 and survives decoding. The slash
  // is kept so that separators stay readable.
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> contentTypeForFilenameExtension(std::string_view extension) {
  for (const ContentType& type : kContentTypes) {
    if (equalsIgnoringCase(type.extension, extension)) return type.identifier;
  }
  return std::nullopt;
}

std::string fileURLWithPath(std::string_view path, std::string_view working_directory) {
  std::string absolute;
  if (!path.starts_with('/')) {
    absolute = working_directory;
    if (!absolute.ends_with('/')) absolute.push_back('/');
  }
  absolute.append(path);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + absolute.size());
  // Unsigned bytes keep the shift below within the hex table: 0xC3 gives C and 3.
  for (unsigned char c : absolute) {
    if (keptInPath(c)) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

std::optional<std::string> pathOfFileURL(std::string_view url) {
  auto parsed = parseUrl(url);
  if (!parsed || !schemeIs(*parsed, "file") || parsed->path.empty()) return std::nullopt;
  // Decoding never lengthens the text, so the encoded size is enough room; the string is cut to
  // the decoded length afterwards.
  std::string path(parsed->path.size(), '\0');
  ByteWriter writer(path.data(), path.size());
  if (!percentDecode(parsed->path, writer)) return std::nullopt;
  path.resize(writer.view().size());
  return path;
}

}  // namespace teskar::stand_in
