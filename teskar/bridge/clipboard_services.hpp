#pragma once

// The runtime's clipboard services: the MIME-type and size rules, and the
// choice between the platform's plain-text and typed clipboard operations.
// Shared by the bridge's clipboard commands and by text editing.
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/platform/platform.hpp"

namespace teskar {

inline constexpr std::size_t kClipboardTypeMaxBytes = 128;
inline constexpr std::size_t kClipboardDataMaxBytes = 65536;

// 1 to 128 bytes, each above 32 and neither backslash nor 127.
Status checkClipboardType(std::string_view type);

// Writes `data` as `type`; plain text ("text/plain" or "text") falls back to
// the plain-text operation when the typed one is absent.
Status writeClipboardData(const PlatformServices& services, std::string_view type, std::string_view data);

// Reads the plain text into `buffer`; returns the filled part.
Result<std::string_view> readClipboard(const PlatformServices& services, std::span<char> buffer);

// Reads `type` into `buffer` (type already checked).
Result<std::string_view> readClipboardType(const PlatformServices& services, std::string_view type,
                                           std::span<char> buffer);

}  // namespace teskar
