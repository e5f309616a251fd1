/*
 * Hands out the embedded script bytes as text views that share the static arrays, so callers
 * neither free nor copy them.
 */
#include "teskar/resources/page_scripts.hpp"

#include <cstddef>

namespace teskar {

namespace embedded {
extern const unsigned char kBridgeScript[];
extern const std::size_t kBridgeScriptSize;
extern const unsigned char kCoveredAreaScript[];
extern const std::size_t kCoveredAreaScriptSize;
}  // namespace embedded

namespace {
// The cast only changes how the bytes are viewed; the length comes from size, not from a
// terminator.
std::string_view bytesView(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}
}  // namespace

std::string_view bridgeScriptSource() {
  return bytesView(embedded::kBridgeScript, embedded::kBridgeScriptSize);
}

std::string_view coveredAreaScriptSource() {
  return bytesView(embedded::kCoveredAreaScript, embedded::kCoveredAreaScriptSize);
}

}  // namespace teskar
