/*
 * Joins the bundle's resource path and the frontend folder in a caller's buffer, then hands the
 * result to the app as its asset root. A zero length is the one failure signal between the two
 * steps.
 */
#include "app/resource_path.hpp"

#include <cstring>

#include "app/configuration.hpp"

namespace teskar::orvalis {

std::size_t orvalis_console_resource_path(std::string_view resource_path, char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  if (resource_path.empty() || resource_path.find('\0') != std::string_view::npos) return 0;
  // Appending a path component drops the folder's trailing slashes.
  while (resource_path.size() > 1 && resource_path.back() == '/') resource_path.remove_suffix(1);
  // The loop leaves a lone slash, which already serves as separator: "/" gives 1 + 0 + 13 = 14
  // bytes, "/r" gives 2 + 1 + 13 = 16.
  const bool root = resource_path == "/";
  const std::size_t length = resource_path.size() + (root ? 0 : 1) + kBundleFrontendFolder.size();
  // Checked before the first write, so a refused path leaves the buffer untouched.
  if (length + 1 > capacity) return 0;
  char* out = buffer;
  std::memcpy(out, resource_path.data(), resource_path.size());
  out += resource_path.size();
  if (!root) *out++ = '/';
  std::memcpy(out, kBundleFrontendFolder.data(), kBundleFrontendFolder.size());
  buffer[length] = '\0';
  return length;
}

Status resolveAssetRoot(App& app, std::string_view resource_path) {
  char buffer[kAssetRootCapacity];
  const std::size_t length = orvalis_console_resource_path(resource_path, buffer, sizeof buffer);
  if (length == 0) return fail(Error::MissingBundleResources);
  return app.asset_root.assign(std::string_view(buffer, length), Error::MissingBundleResources);
}

}  // namespace teskar::orvalis
