// Fonts, text measuring and image decoding for the core: the bundle's font
// files, and the four flat functions, which any thread may call.
#include "teskar/host/macos/host_fonts.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/asset_scheme.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/image/png_image.hpp"
#include "teskar/host/macos/surface/font_registry.hpp"

namespace teskar {
namespace {

namespace fs = std::filesystem;

// On a volume that ignores case, "fonts" and "Fonts" are one folder and are walked twice. The
// count stays right as long as a file already registered is refused the second time.
constexpr std::string_view kFontFolders[] = {"fonts", "Fonts", "assets/fonts"};
// Kept in lower case, because fontExtension lowers the file's extension before comparing.
constexpr std::string_view kFontExtensions[] = {".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2"};
// A font folder is walked this deep and this far at most.
constexpr int kMaxFontFolderDepth = 16;
// Counts entries visited, so folders, hidden files and files of other types use up the limit too.
constexpr std::size_t kMaxFontFolderEntries = 4096;

bool hidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

// Lowers ASCII letters by hand, so the result does not depend on the locale: ".TTF" matches
// ".ttf".
bool fontExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::string_view wanted : kFontExtensions) {
    if (extension == wanted) return true;
  }
  return false;
}

// Uses the error-code forms throughout, so a missing or unreadable folder ends in a count and not
// in an exception.
std::size_t registerFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return 0;
  std::size_t registered = 0;
  std::size_t seen = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
  // A failed increment ends the walk and keeps what was registered so far. An error from the file
  // checks in the body does not, because the next successful increment clears it.
  for (; !error && it != fs::recursive_directory_iterator() && seen < kMaxFontFolderEntries; it.increment(error)) {
    ++seen;
    const fs::directory_entry& entry = *it;
    if (hidden(entry.path()) || it.depth() >= kMaxFontFolderDepth) {
      // Skipping the entry alone would still descend into the folder. Depth starts at 0 for direct
      // children, so entries at depths 0 to 15 are considered.
      if (entry.is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(error) || !fontExtension(entry.path())) continue;
    if (stand_in::registerFontsForURL(entry.path().string())) ++registered;
  }
  return registered;
}

}  // namespace

std::size_t TeskarRegisterBundledFonts(const BundledFontRoots& roots) {
  const std::string_view root =
      runsFromApplicationBundle(roots.bundle_path) ? roots.resource_path : roots.working_directory;
  // A bundle without a resource path registers nothing; the working directory is not tried in its
  // place.
  if (root.empty()) return 0;
  std::size_t registered = 0;
  for (std::string_view name : kFontFolders) registered += registerFolder(fs::path(root) / name);
  if (registered > 0) tellBuiltInSurfaceFaces();
  return registered;
}

}  // namespace teskar

using namespace teskar;

extern "C" {

std::int32_t teskar_appkit_register_font(std::uint64_t font_id, const std::uint8_t* bytes, std::uint64_t length) {
  if (font_id == 0 || bytes == nullptr || length == 0) return 0;
  return registerFontDescriptor(font_id, {bytes, length}) ? 1 : 0;
}

// Answers 0 for no text but -1 for invalid UTF-8, so a caller must check for the negative value
// before using it as a width.
double teskar_appkit_measure_text(std::uint64_t font_id, const char* text, std::uint64_t length, double size) {
  if (text == nullptr || length == 0) return 0;
  const std::string_view bytes(text, length);
  if (!utf8Validate(bytes)) return -1;
  return measuredTextWidth(font_id, bytes, size);
}

// The advances array needs one float per byte of text, not per character. Invalid UTF-8 answers 0
// here, the same as missing input.
std::int32_t teskar_appkit_measure_text_advances(std::uint64_t font_id, const char* text, std::uint64_t length,
                                                 float* advances, double size) {
  if (text == nullptr || length == 0 || advances == nullptr) return 0;
  const std::string_view bytes(text, length);
  if (!utf8Validate(bytes)) return 0;
  return measuredTextAdvances(font_id, bytes, {advances, length}, size) ? 1 : 0;
}

std::int32_t teskar_appkit_decode_image(const std::uint8_t* bytes, std::uint64_t length, std::uint8_t* pixels,
                                        std::uint64_t capacity, std::uint64_t* out_width,
                                        std::uint64_t* out_height) {
  // Cleared first, so the early refusals leave 0 × 0 behind.
  if (out_width) *out_width = 0;
  if (out_height) *out_height = 0;
  if (bytes == nullptr || length == 0 || pixels == nullptr) return 0;
  const std::span<const std::uint8_t> file(bytes, length);
  const Result<PngSize> size = pngSize(file, kImageDecoderProfile);
  if (!size) return 0;
  if (out_width) *out_width = size->width;
  if (out_height) *out_height = size->height;
  // Sides are at most 8,192, so the byte count fits easily.
  const std::uint64_t needed = std::uint64_t{size->width} * 4 * size->height;
  // The size stays filled in on this answer, so the caller can allocate width × height × 4 bytes
  // and call again.
  if (capacity < needed) return -1;
  const std::span<std::uint8_t> out(pixels, needed);
  std::fill(out.begin(), out.end(), 0);
  if (!decodePngInto(file, kImageDecoderProfile, out)) {
    // Takes back the size already reported. The pixel buffer has been zeroed by now, so its
    // earlier contents are lost.
    if (out_width) *out_width = 0;
    if (out_height) *out_height = 0;
    return 0;
  }
  // Drawn into a premultiplied target and read back as straight alpha.
  for (std::uint64_t i = 0; i < needed; i += 4) {
    // Alpha itself is never changed, and opaque pixels pass through as they are. Zero alpha is
    // handled apart, since the way back divides by it.
    const std::uint32_t a = out[i + 3];
    for (int k = 0; k < 3; ++k) {
      std::uint32_t c = out[i + k];
      if (a == 0) {
        c = 0;
      } else if (a < 255) {
        // Both steps round, so faint pixels lose colour detail. With c = 100 and a = 3, (300 +
        // 127) / 255 gives 1, and (255 + 1) / 3 gives 85; c = 50 ends at 85 as well.
        const std::uint32_t premultiplied = (c * a + 127) / 255;
        c = std::min<std::uint32_t>((255 * premultiplied + a / 2) / a, 255);
      }
      out[i + k] = static_cast<std::uint8_t>(c);
    }
  }
  return 1;
}

}  // extern "C"
