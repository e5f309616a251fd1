/*
 * Exposes the embedded shader byte arrays as text views without copying them, so the views stay
 * valid for the whole run.
 */
#include "teskar/resources/gpu_shaders.hpp"

#include <cstddef>

namespace teskar {

namespace embedded {
// Each size is a separate symbol because the array declarations carry no length.
extern const unsigned char kCanvasShader[];
extern const std::size_t kCanvasShaderSize;
extern const unsigned char kCompositeShader[];
extern const std::size_t kCompositeShaderSize;
}  // namespace embedded

std::string_view canvasShaderSource() {
  return {reinterpret_cast<const char*>(embedded::kCanvasShader), embedded::kCanvasShaderSize};
}

std::string_view compositeShaderSource() {
  return {reinterpret_cast<const char*>(embedded::kCompositeShader), embedded::kCompositeShaderSize};
}

}  // namespace teskar
