#pragma once

#include <cstddef>
#include <string_view>

#include "app/document_commands.hpp"
#include "teskar/base/result.hpp"

namespace teskar::orvalis {

// Writes the web frontend folder inside the bundle's resource folder,
// `resource_path` + "/frontend/dist", NUL-terminated, into `buffer` and
// returns its length without the NUL. Returns 0 when the buffer is null or
// empty, the resource path is empty or holds a NUL byte, or the path does not
// fit with its NUL.
std::size_t orvalis_console_resource_path(std::string_view resource_path, char* buffer, std::size_t capacity);

// Stores the frontend folder as the app's asset root (at most 2,047 bytes);
// MissingBundleResources when there is none.
Status resolveAssetRoot(App& app, std::string_view resource_path);

}  // namespace teskar::orvalis
