#pragma once

// Helpers of the host's system services (clipboard, notifications, URLs,
// reveal, recent documents, keychain credentials, dialogs). The services
// themselves are the flat `teskar_appkit_*` functions; they accept the host
// handle and do not use it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskar {

namespace stand_in {
class SavePanel;
}

// The pasteboard type for a MIME text, compared after lower-casing: "text"
// and "text/plain" plain text, "text/html" HTML, "text/rtf" and
// "application/rtf" RTF; nothing for anything else, an empty text or bytes
// that are not UTF-8.
std::optional<std::string_view> TeskarPasteboardTypeForMime(const char* bytes, std::uint64_t length);

// The ";"-separated extension list as pieces trimmed of spaces and tabs,
// empty pieces dropped; nothing when the text is not given or no piece is
// left. Pieces are kept as written (a leading dot stays).
std::optional<std::vector<std::string>> TeskarParseExtensions(const char* bytes, std::uint64_t length);

// Limits the panel to the content types of the pieces that name one; when
// none does (or there is no list) the panel allows every file.
void TeskarConfigurePanelExtensions(stand_in::SavePanel& panel, const std::optional<std::vector<std::string>>& list);

}  // namespace teskar
