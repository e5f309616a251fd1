#pragma once

// Font files of the application bundle, registered for the process at host
// start.
#include <string_view>

namespace teskar {

// The bundle's font folders ("fonts", "Fonts", "assets/fonts"), relative to
// its resource folder when the bundle's path ends in ".app", else to the
// working directory.
struct BundledFontRoots {
  std::string_view bundle_path;
  std::string_view resource_path;
  std::string_view working_directory;
};

// Walks the three font folders under the root (hidden files and folders
// skipped) and registers every ".ttf", ".otf", ".ttc", ".otc", ".woff" and
// ".woff2" file for the process; failures are ignored. When any was, the
// built-in ids may now be drawn in faces they found, and the text code is
// told (tellBuiltInSurfaceFaces). Answers how many files were registered.
std::size_t TeskarRegisterBundledFonts(const BundledFontRoots& roots);

}  // namespace teskar
