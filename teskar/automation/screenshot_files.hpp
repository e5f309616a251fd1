#pragma once

// The screenshot's file names, its journal record and the file write that
// replaces the final name in one rename.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/automation_server.hpp"

namespace teskar {

struct ScreenshotPixelSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

inline constexpr std::size_t kScreenshotNameBytes = 128;

// "screenshot-" + the label with every byte other than an ASCII letter,
// digit, '-', '.' or '_' replaced by '-' + ".png". CommandTooLarge when it
// does not fit 128 bytes.
Result<std::string_view> screenshotFileName(std::string_view label, FixedString<kScreenshotNameBytes>& name);

// The kind-5 journal payload, little-endian without padding: event count
// (u64), label length (u32), label, scale (f32), image hash (u64), image
// size (u64). `out` holds at least the label length + 32 bytes; answers the
// length written.
std::size_t screenshotJournalPayload(std::uint64_t event_count, std::string_view label, float scale,
                                     std::uint64_t image_hash, std::uint64_t image_size, std::span<std::uint8_t> out);

// Replaces the screenshot file with `png` in one step (replaceAutomationFile:
// a private temporary file name + ".tmp", never through a link, renamed over
// the final name; on failure the old file stays and no temporary file).
Status writeAutomationScreenshotFile(const Server& server, std::string_view label, std::string_view png);

// Removes the screenshot file of the label, left by an earlier screenshot,
// once one has failed; a label too long for a file name has none.
Status removeAutomationScreenshotFile(const Server& server, std::string_view label);

}  // namespace teskar
